#pragma once

#include "../ExactMaths.h"

/*  What each instruction-set file beside this one (Sse2.cpp, Avx2.cpp, Avx512.cpp) provides: the
    exact maths of ExactMaths and the network's steps, compiled for that instruction set alone. The
    callers pick one at run time, for a processor that runs it.
*/
namespace GruStep
{
constexpr int units = 24;
constexpr int columns = 3 * units;

/** What the steps work on: the model's state and weights and its working rows. */
struct State
{
    float* h;
    float* gates;     // the gate values of the latest step: update, reset, candidate
    float* recurrent; // h U
    const float* w;
    const float* v;
    const float* unitRows; // U with one contiguous row of 72 weights per hidden unit
    ExactMaths::Functions maths;
};

using Steps = void (*) (const State&, float* samples, int numSamples) noexcept;

/** One instruction set's steps: with its own exact maths inline, or with the maths of
    State::maths (tests and benchmarks combine each product with each way of doing the maths). */
struct Code
{
    Steps withOwnMaths;
    Steps withGivenMaths;
};

} // namespace GruStep

namespace VectorCode
{
struct Code
{
    ExactMaths::Functions maths;
    GruStep::Code steps;
};

Code sse2() noexcept;
Code avx2() noexcept;
Code avx512() noexcept;
} // namespace VectorCode

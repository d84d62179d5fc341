#pragma once

#include "Model/RADedu24.h"
#include "ReferenceGru.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace quilma_benchmark
{
/** The calling thread's own CPU time, so that a busy machine skews the sides of a comparison alike. */
inline double threadCpuSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

/** The arguments of every exponential and tanh the step takes for the input, from a fresh state. */
struct StepArguments
{
    std::vector<float> sigmoid; // 48 per sample in gate-column order: update, then reset pre-activations
    std::vector<float> tanh;    // 24 per sample
};

/** Runs the plain reference step and records what its maths is asked for. */
inline StepArguments recordStepArguments (const RADedu24& model, const std::vector<float>& input)
{
    constexpr int units = RADedu24::numUnits;

    StepArguments args;
    args.sigmoid.reserve (input.size() * 2 * units);
    args.tanh.reserve (input.size() * units);
    quilma_test::ReferenceGru reference (model);

    for (const float x : input)
    {
        reference.step (x);
        args.sigmoid.insert (args.sigmoid.end(), reference.sigmoidArguments, reference.sigmoidArguments + 2 * units);
        args.tanh.insert (args.tanh.end(), reference.tanhArguments, reference.tanhArguments + units);
    }

    return args;
}
} // namespace quilma_benchmark

#pragma once

#include "ExactMathsKernels.h"
#include "VectorCode.h"

/*  The network's steps over a block, written once for every vector width: instantiated with the
    width policies of the instruction-set files beside this one (see ExactMathsKernels.h), so that
    the recurrent product, the loops around the maths and the maths itself share one width.
*/
namespace GruStep
{
template <class P>
struct StepKernels
{
    using F = typename P::Floats;
    using Maths = ExactMaths::Kernels::ExactMathsKernels<P>;

    struct OwnMaths
    {
        static void sigmoids (const State&, const float* v, float* out, int count) noexcept { Maths::template exponentials<true> (v, out, count); }
        static void tanhs (const State&, const float* x, float* out, int count) noexcept { Maths::hyperbolicTangents (x, out, count); }
    };

    // Inside the template, like everything compiled here, so that each instruction set has its own.
    struct GivenMaths
    {
        static void sigmoids (const State& s, const float* v, float* out, int count) noexcept { s.maths.sigmoids (v, out, count); }
        static void tanhs (const State& s, const float* x, float* out, int count) noexcept { s.maths.hyperbolicTangents (x, out, count); }
    };

    /*  The recurrent product h U for the gate columns [first, first + count): column j sums
        h[0] * U(0, j) + h[1] * U(1, j) + ... in unit order from zero, exactly as the plain product
        does, whatever the width. Each vector of columns stays in a register across all 24 units, so
        the weights are the only memory the product reads. Fully unrolled, so that the sums stay in
        registers and leave as whole vectors, and no loop counting is left between the products. */
    template <int first, int count>
    [[gnu::noinline]] static void product (const float* h, const float* unitRows, float* result) noexcept
    {
        constexpr int width = P::width;
        constexpr int whole = count / width;
        constexpr int rest = count % width;
        F sums[static_cast<unsigned> (whole + 1)];

#pragma GCC unroll 16
        for (int g = 0; g <= whole; ++g)
            sums[g] = P::floats (0.0f);

#pragma GCC unroll 24
        for (int k = 0; k < units; ++k)
        {
            const F hk = P::broadcast (h + k);
            const float* const row = unitRows + k * columns + first;

#pragma GCC unroll 16
            for (int g = 0; g < whole; ++g)
                sums[g] = P::add (sums[g], P::mul (hk, P::load (row + width * g)));

            if constexpr (rest != 0)
                sums[whole] = P::add (sums[whole], P::mul (hk, P::loadFirst (row + width * whole, rest)));
        }

#pragma GCC unroll 16
        for (int g = 0; g < whole; ++g)
            P::store (result + first + width * g, sums[g]);

        if constexpr (rest != 0)
            P::storeFirst (result + first + width * whole, sums[whole], rest);
    }

    /*  The product comes in two parts: the reset gate's and the candidate's columns, which the tanh
        values wait for, before the gates are taken; the update gate's while the reset gate's
        exponentials are being taken (before the tanh values rather than after them, because their
        long chains then have the rest of the step to overlap with). A policy with few registers
        (P::productInOnePart) takes it all first, half of the columns at a time. */
    template <class StepMaths>
    static void run (const State& s, float* samples, int numSamples) noexcept
    {
        constexpr int u = units;

        float* const h = s.h;
        float* const gates = s.gates;
        float* const recurrent = s.recurrent;
        const float* const w = s.w;
        const float* const v = s.v;
        const float* const unitRows = s.unitRows;

        float preactivations[2 * u];
        float candidateInputs[u];
        float weightedState[u];

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];

            if constexpr (P::productInOnePart)
            {
                product<0, columns / 2> (h, unitRows, recurrent);
                product<columns / 2, columns / 2> (h, unitRows, recurrent);
            }
            else
            {
                product<u, 2 * u> (h, unitRows, recurrent);
            }

            for (int j = u; j < 2 * u; ++j)
                preactivations[j] = x * w[j] + recurrent[j];

            StepMaths::sigmoids (s, preactivations + u, gates + u, u);

            if constexpr (! P::productInOnePart)
                product<0, u> (h, unitRows, recurrent);

            for (int j = 0; j < u; ++j)
                candidateInputs[j] = x * w[2 * u + j] + gates[u + j] * recurrent[2 * u + j];

            StepMaths::tanhs (s, candidateInputs, gates + 2 * u, u);

            for (int j = 0; j < u; ++j)
                preactivations[j] = x * w[j] + recurrent[j];

            StepMaths::sigmoids (s, preactivations, gates, u);

            for (int j = 0; j < u; ++j)
                h[j] = (1.0f - gates[j]) * gates[2 * u + j] + gates[j] * h[j];

            for (int k = 0; k < u; ++k)
                weightedState[k] = h[k] * v[k];

            float y = 0.0f;

            for (int k = 0; k < u; ++k)
                y += weightedState[k];

            samples[i] = y;
        }
    }

    static Code code() noexcept { return { run<OwnMaths>, run<GivenMaths> }; }
};
} // namespace GruStep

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

    static constexpr int width = P::width;
    static constexpr int vectors = (units + width - 1) / width; // per gate, the last one partly used
    static constexpr int lastLanes = units - (vectors - 1) * width;

    /** 24 values of one gate, in registers. */
    using Gate = F[static_cast<unsigned> (vectors)];

    static F load (const float* p, int v) noexcept { return v < vectors - 1 || lastLanes == width ? P::load (p + v * width) : P::loadFirst (p + v * width, lastLanes); }

    static void store (float* p, int v, F x) noexcept
    {
        if (v < vectors - 1 || lastLanes == width)
            P::store (p + v * width, x);
        else
            P::storeFirst (p + v * width, x, lastLanes);
    }

    static void storeGate (float* p, const Gate& g) noexcept
    {
        for (int v = 0; v < vectors; ++v)
            store (p, v, g[v]);
    }

    static void loadGate (const float* p, Gate& g) noexcept
    {
        for (int v = 0; v < vectors; ++v)
            g[v] = load (p, v);
    }

    /** The step's maths on values in registers, inline. Lanes the vector code leaves to the library
        (beyond expf's range, infinities, NaN) are rare: then the whole gate goes through memory. */
    struct OwnMaths
    {
        static void sigmoids (const State&, const Gate& v, Gate& out) noexcept
        {
            int library = 0;

            for (int i = 0; i < vectors; ++i)
                library |= Maths::template expVector<true> (v[i], out[i]);

            if (library != 0)
            {
                float in[units], result[units];
                storeGate (in, v);
                storeGate (result, out);
                ExactMaths::Kernels::exponentialsLeftToTheLibrary (in, result, units, true);
                loadGate (result, out);
            }
        }

        static void tanhs (const State&, const Gate& x, Gate& out) noexcept
        {
            int beyond = 0;

            for (int i = 0; i < vectors; ++i)
                beyond |= Maths::lanesBeyondNearZero (x[i]) & (i < vectors - 1 ? ~0 : (1 << lastLanes) - 1);

            if (beyond == 0)
            {
                for (int i = 0; i < vectors; ++i)
                    out[i] = Maths::tanhNearZero (x[i]);

                return;
            }

            int library = 0;

            for (int i = 0; i < vectors; ++i)
                library |= Maths::tanhVector (x[i], out[i]);

            if (library != 0)
            {
                float in[units], result[units];
                storeGate (in, x);
                storeGate (result, out);
                ExactMaths::Kernels::hyperbolicTangentsLeftToTheLibrary (in, result, units);
                loadGate (result, out);
            }
        }
    };

    // Inside the template, like everything compiled here, so that each instruction set has its own.
    struct GivenMaths
    {
        static void sigmoids (const State& s, const Gate& v, Gate& out) noexcept
        {
            float in[units], result[units];
            storeGate (in, v);
            s.maths.sigmoids (in, result, units);
            loadGate (result, out);
        }

        static void tanhs (const State& s, const Gate& x, Gate& out) noexcept
        {
            float in[units], result[units];
            storeGate (in, x);
            s.maths.hyperbolicTangents (in, result, units);
            loadGate (result, out);
        }
    };

    /*  The recurrent product h U for the gate columns [first, first + 24): column j sums
        h[0] * U(0, j) + h[1] * U(1, j) + ... in unit order from zero, exactly as the plain product
        does, whatever the width. Each vector of columns stays in a register across all 24 units, so
        the weights are the only memory the product reads. Fully unrolled, so that no loop counting
        is left between the products. */
    template <int first>
    static void product (const float* h, const float* unitRows, Gate& sums) noexcept
    {
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
            sums[v] = P::floats (0.0f);

#pragma GCC unroll 24
        for (int k = 0; k < units; ++k)
        {
            const F hk = P::floats (h[k]);

#pragma GCC unroll 16
            for (int v = 0; v < vectors; ++v)
                sums[v] = P::add (sums[v], P::mul (hk, load (unitRows + k * columns + first, v)));
        }
    }

    /*  One step after another, each a chain of dependent operations (the product waits for the
        state, the tanh values for the reset gate, the state for the tanh values): the step's values
        stay in registers from the product to the new state, and memory only keeps the state and
        the gates for the next step and the display. The reset gate's and the candidate's products
        come first, which the tanh values wait for; the update gate's product while the reset gate's
        exponentials are being taken. */
    template <class StepMaths>
    static void run (const State& s, float* samples, int numSamples) noexcept
    {
        float* const h = s.h;

        for (int i = 0; i < numSamples; ++i)
        {
            const F x = P::floats (samples[i]);
            Gate reset, candidate, update, z, r, n;

            product<units> (h, s.unitRows, reset);
            product<2 * units> (h, s.unitRows, candidate);

            for (int v = 0; v < vectors; ++v)
                reset[v] = P::add (P::mul (x, load (s.w + units, v)), reset[v]);

            StepMaths::sigmoids (s, reset, r);
            product<0> (h, s.unitRows, update);

            for (int v = 0; v < vectors; ++v)
                candidate[v] = P::add (P::mul (x, load (s.w + 2 * units, v)), P::mul (r[v], candidate[v]));

            StepMaths::tanhs (s, candidate, n);

            for (int v = 0; v < vectors; ++v)
                update[v] = P::add (P::mul (x, load (s.w, v)), update[v]);

            StepMaths::sigmoids (s, update, z);

            for (int v = 0; v < vectors; ++v)
                store (h, v, P::add (P::mul (P::sub (P::floats (1.0f), z[v]), n[v]), P::mul (z[v], load (h, v))));

            storeGate (s.gates, z);
            storeGate (s.gates + units, r);
            storeGate (s.gates + 2 * units, n);

            float weightedState[units];
            for (int k = 0; k < units; ++k)
                weightedState[k] = h[k] * s.v[k];

            float y = 0.0f;

            for (int k = 0; k < units; ++k)
                y += weightedState[k];

            samples[i] = y;
        }
    }

    static Code code() noexcept { return { run<OwnMaths>, run<GivenMaths> }; }
};
} // namespace GruStep

#include "RADedu24.h"

#include "RADedu24Weights.h"

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define QUILMA_AVX_PRODUCT 1
#endif

namespace
{
/*  The recurrent product h U for the gate columns [first, first + count): column j sums
    h[0] * U(0, j) + h[1] * U(1, j) + ... in unit order from zero, exactly as the plain product
    does. Each group of four columns stays in a register across all 24 units, so the weights
    are the only memory the product reads; half of the 72 columns at a time fit the sixteen
    vector registers of the baseline instruction set.
*/
template <int first, int count>
inline void recurrentProduct (const float* h, const float* unitRows, float* result) noexcept
{
    static_assert (first % 4 == 0 && count % 4 == 0, "whole groups of four columns");

    constexpr std::size_t groups = count / 4;
    Eigen::Array4f sums[groups];

    for (auto& s : sums)
        s.setZero();

    for (int k = 0; k < RADedu24::numUnits; ++k)
    {
        const Eigen::Array4f hk = Eigen::Array4f::Constant (h[k]);
        const float* const row = unitRows + k * RADedu24::numGateColumns + first;

        for (std::size_t g = 0; g < groups; ++g)
            sums[g] += hk * Eigen::Array4f::Map (row + 4 * g);
    }

    for (std::size_t g = 0; g < groups; ++g)
        Eigen::Array4f::Map (result + first + 4 * g) = sums[g];
}

/*  The product h U comes in two parts: the leading part before the gates are taken, the
    trailing part while the reset gate's exponentials are being taken. With AVX the leading part
    is the reset gate's and the candidate's columns, which the tanh values wait for, and the update
    gate's columns trail (measured: before the tanh values rather than after them, because their
    long chains then have the rest of the step to overlap with). On the baseline instruction set,
    where sixteen registers hold half of the columns, splitting the product three ways costs more
    than the overlap gains, so all of it leads.
*/
void leadingProductBaseline (const float* h, const float* unitRows, float* result) noexcept
{
    recurrentProduct<0, RADedu24::numGateColumns / 2> (h, unitRows, result);
    recurrentProduct<RADedu24::numGateColumns / 2, RADedu24::numGateColumns / 2> (h, unitRows, result);
}

void trailingProductBaseline (const float*, const float*, float*) noexcept {}

#if QUILMA_AVX_PRODUCT
/** The same products eight columns at a time, for processors with AVX: the same
    single-precision operations in the same order (no fused multiply-add), so the results are
    bit-identical to the baseline's.
*/
template <int first, int count>
__attribute__ ((target ("avx"), always_inline)) inline void recurrentProductAvx (const float* h, const float* unitRows, float* result) noexcept
{
    constexpr std::size_t groups = count / 8;
    __m256 sums[groups];

    // Fully unrolled, so that the sums stay in registers and leave as whole vectors (GCC otherwise
    // keeps them in memory and copies them out in halves, which later wide loads wait for), and
    // no loop counting is left between the products.
 #pragma GCC unroll 8
    for (std::size_t g = 0; g < groups; ++g)
        sums[g] = _mm256_setzero_ps();

 #pragma GCC unroll 24
    for (int k = 0; k < RADedu24::numUnits; ++k)
    {
        const __m256 hk = _mm256_broadcast_ss (h + k);
        const float* const row = unitRows + k * RADedu24::numGateColumns + first;

 #pragma GCC unroll 8
        for (std::size_t g = 0; g < groups; ++g)
            sums[g] = _mm256_add_ps (sums[g], _mm256_mul_ps (hk, _mm256_loadu_ps (row + 8 * g)));
    }

 #pragma GCC unroll 8
    for (std::size_t g = 0; g < groups; ++g)
        _mm256_storeu_ps (result + first + 8 * g, sums[g]);
}

__attribute__ ((target ("avx"))) void leadingProductAvx (const float* h, const float* unitRows, float* result) noexcept
{
    recurrentProductAvx<RADedu24::numUnits, 2 * RADedu24::numUnits> (h, unitRows, result);
}

__attribute__ ((target ("avx"))) void trailingProductAvx (const float* h, const float* unitRows, float* result) noexcept
{
    recurrentProductAvx<0, RADedu24::numUnits> (h, unitRows, result);
}
#endif

using ProductFunction = void (*) (const float*, const float*, float*) noexcept;

bool processorHasAvx() noexcept
{
#if QUILMA_AVX_PRODUCT
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

// The plug-in is built for the baseline instruction set; the product, the step's largest cost
// after the library calls, uses AVX where the processor has it.
const bool avxAvailable = processorHasAvx();
std::atomic<bool> avxAllowed { true };

constexpr int fastestMaths = -1;
std::atomic<int> mathsChoice { fastestMaths };

/** What one step works on: the model's state and weights, its working rows, and the ways of
    computing the product and the maths that this block uses. */
struct StepState
{
    float* h;
    float* gates;
    float* recurrent;
    const float* w;
    const float* v;
    const float* unitRows;
    ProductFunction leadingProduct;
    ProductFunction trailingProduct;
    ExactMaths::Functions maths;
};

/*  The steps over a block, compiled twice below: for the baseline instruction set and for AVX2,
    so that with the AVX2 maths the loops around it store and load in the same width. (A wide
    load of values just written by narrower stores waits until they reach the cache.) */
[[gnu::always_inline]] inline void runSteps (const StepState& step, float* samples, int numSamples) noexcept
{
    constexpr int u = RADedu24::numUnits;

    float* const h = step.h;
    float* const gates = step.gates;
    float* const recurrent = step.recurrent;
    const float* const w = step.w;
    const float* const v = step.v;
    const float* const unitRows = step.unitRows;
    const auto& maths = step.maths;

    float preactivations[2 * u];
    float candidateInputs[u];
    float weightedState[u];

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];

        step.leadingProduct (h, unitRows, recurrent);

        for (int j = u; j < 2 * u; ++j)
            preactivations[j] = x * w[j] + recurrent[j];

        maths.sigmoids (preactivations + u, gates + u, u);

        step.trailingProduct (h, unitRows, recurrent);

        for (int j = 0; j < u; ++j)
            candidateInputs[j] = x * w[2 * u + j] + gates[u + j] * recurrent[2 * u + j];

        maths.hyperbolicTangents (candidateInputs, gates + 2 * u, u);

        for (int j = 0; j < u; ++j)
            preactivations[j] = x * w[j] + recurrent[j];

        maths.sigmoids (preactivations, gates, u);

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

void runStepsBaseline (const StepState& step, float* samples, int numSamples) noexcept
{
    runSteps (step, samples, numSamples);
}

#if QUILMA_AVX_PRODUCT
__attribute__ ((target ("avx2"))) void runStepsAvx2 (const StepState& step, float* samples, int numSamples) noexcept
{
    runSteps (step, samples, numSamples);
}
#endif

std::uint32_t makeJitterSeed() noexcept
{
    static std::atomic<std::uint32_t> instanceCount { 0 };
    auto seed = 0x9e3779b9u * (instanceCount.fetch_add (1, std::memory_order_relaxed) + 1u);
    return seed != 0 ? seed : 0x2545f491u;
}
} // namespace

RADedu24::RADedu24()
    : activations (numActivations),
      jitterState (makeJitterSeed())
{
    hiddenState.setZero();
    loadWeights (RADedu24Weights::input, RADedu24Weights::recurrent, RADedu24Weights::output);

    for (auto& a : activations)
        a.store (0.0f, std::memory_order_relaxed);
}

void RADedu24::loadWeights (const InputWeightArray& input,
                            const RecurrentWeightArray& recurrent,
                            const OutputWeightArray& output) noexcept
{
    for (int j = 0; j < numGateColumns; ++j)
        inputWeights (0, j) = input[j];

    for (int k = 0; k < numUnits; ++k)
        recurrentWeights.row (k) = Eigen::Map<const Eigen::Matrix<float, 1, numGateColumns>> (recurrent[k]);

    for (int k = 0; k < numUnits; ++k)
        outputWeights (k) = output[k];

    recurrentWeightsByUnit = recurrentWeights;
}

void RADedu24::predict (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    StepState step { hiddenState.data(), inputGates.data(), recurrentGates.data(), inputWeights.data(),
                     outputWeights.data(), recurrentWeightsByUnit.data(),
                     leadingProductBaseline, trailingProductBaseline, ExactMaths::functionsOf (mathsPath()) };

#if QUILMA_AVX_PRODUCT
    if (usesWideVectors())
    {
        step.leadingProduct = leadingProductAvx;
        step.trailingProduct = trailingProductAvx;
    }

    if (mathsPath() == ExactMaths::Path::avx2)
        runStepsAvx2 (step, samples, numSamples);
    else
#endif
        runStepsBaseline (step, samples, numSamples);

    publishActivations();
}

void RADedu24::allowWideVectors (bool allowed) noexcept
{
    avxAllowed.store (allowed, std::memory_order_relaxed);
}

bool RADedu24::usesWideVectors() noexcept
{
    return avxAvailable && avxAllowed.load (std::memory_order_relaxed);
}

void RADedu24::useMaths (ExactMaths::Path path) noexcept
{
    mathsChoice.store (static_cast<int> (path), std::memory_order_relaxed);
}

void RADedu24::useFastestMaths() noexcept
{
    mathsChoice.store (fastestMaths, std::memory_order_relaxed);
}

ExactMaths::Path RADedu24::mathsPath() noexcept
{
    const int choice = mathsChoice.load (std::memory_order_relaxed);

    if (choice == fastestMaths)
        return ExactMaths::fastestPath();

    const auto path = static_cast<ExactMaths::Path> (choice);
    return ExactMaths::isAvailable (path) ? path : ExactMaths::Path::library;
}

float RADedu24::nextJitter() noexcept
{
    // xorshift32: cheap, lock-free and owned by this instance.
    jitterState ^= jitterState << 13;
    jitterState ^= jitterState >> 17;
    jitterState ^= jitterState << 5;

    const float u = static_cast<float> (jitterState >> 8) * (1.0f / 16777216.0f);
    return (u - 0.5f) / 5.0f;
}

void RADedu24::publishActivations() noexcept
{
    const float* const gates = inputGates.data();

    for (int j = 0; j < numActivations; ++j)
        activations[static_cast<size_t> (j)].store (gates[j] + nextJitter(), std::memory_order_relaxed);
}

/*
 * Runs the 24-unit recurrent network over blocks of samples and chooses, per call, which compiled
 * step and which exact-maths functions to use. predict points a GruStep::State at the member
 * matrices and the chosen maths functions, then runs one of the step's two variants. Afterwards it
 * copies the first 48 input-gate columns, each with a small jitter, into the atomic activations.
 * Both choices are process-wide atomics read at the start of each predict, so a change reaches
 * every instance from its next block. loadWeights fills the unit-ordered copy the step reads, so
 * new weights take effect only through it.
 */
#include "RADedu24.h"

#include "RADedu24Weights.h"

#include "Vector/GruStepKernel.h"

namespace
{
// The kernel is compiled for fixed dimensions, so a change to numUnits must be made in both
// places.
static_assert (GruStep::units == RADedu24::numUnits && GruStep::columns == RADedu24::numGateColumns);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #define QUILMA_X86_VECTOR_CODE 1
constexpr bool hasVectorCode = true;
#else
 #define QUILMA_X86_VECTOR_CODE 0
constexpr bool hasVectorCode = false;

/** One float at a time, for processors without the x86 vector code; the maths come from the
    library (ExactMaths has no other path there). */
struct Plain
{
    static constexpr int width = 1;
    static constexpr bool productInOnePart = true;
    using Floats = float;

    static float floats (float f) noexcept { return f; }
    static float load (const float* p) noexcept { return *p; }
    static float broadcast (const float* p) noexcept { return *p; }
    static void store (float* p, float v) noexcept { *p = v; }
    static float loadFirst (const float* p, int) noexcept { return *p; }
    static void storeFirst (float* p, float v, int) noexcept { *p = v; }
    static float add (float a, float b) noexcept { return a + b; }
    static float sub (float a, float b) noexcept { return a - b; }
    static float mul (float a, float b) noexcept { return a * b; }
};
#endif

// On x86 the search is AVX-512, then AVX2. SSE2 is the final fallback because every x86-64
// processor has it. Elsewhere only the library path exists.
ExactMaths::Path findFastestVectorCode() noexcept
{
    if (! hasVectorCode)
        return ExactMaths::Path::library;

    // In the order of ExactMaths::fastestPath, which says why.
    for (auto path : { ExactMaths::Path::avx512, ExactMaths::Path::avx2 })
        if (ExactMaths::runsOnThisProcessor (path))
            return path;

    return ExactMaths::Path::sse2;
}

// Initialised once at program start, so later calls do not query the processor again.
const ExactMaths::Path fastestVectorCodeHere = findFastestVectorCode();

// -1 marks "no explicit choice" in the atomic, as opposed to a stored Path value.
constexpr int fastestVectorCode = -1;
std::atomic<int> vectorCodeChoice { fastestVectorCode };

constexpr int fastestMaths = -1;
std::atomic<int> mathsChoice { fastestMaths };

// Path::library and any unknown value fall through to the last return below.
GruStep::Code stepsOf (ExactMaths::Path path) noexcept
{
    switch (path)
    {
        case ExactMaths::Path::avx512: return VectorCode::avx512().steps;
        case ExactMaths::Path::avx2: return VectorCode::avx2().steps;
        case ExactMaths::Path::sse2: return VectorCode::sse2().steps;
        case ExactMaths::Path::library:
        default: break;
    }

#if ! QUILMA_X86_VECTOR_CODE
    using Steps = GruStep::StepKernels<Plain>;
    // Plain has no maths of its own, so both variants call the given functions. Which variant
    // predict picks then makes no difference.
    return { Steps::run<Steps::GivenMaths>, Steps::run<Steps::GivenMaths> };
#else
    return VectorCode::sse2().steps;
#endif
}

// Each instance gets the odd constant times its creation count: the first gets 0x9e3779b9, the
// second twice that, mod 2^32. A zero seed would keep xorshift at zero forever, so zero is
// replaced.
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
    // The state starts at zero, so the first output depends only on the first input and the
    // weights.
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

    // The step reads this row-major copy. Writing recurrentWeights directly without calling
    // loadWeights leaves predict on the old weights.
    recurrentWeightsByUnit = recurrentWeights;
}

void RADedu24::predict (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Both choices are read once per block, so a concurrent change never splits a block between
    // two paths.
    const auto maths = mathsPath();
    const auto vectors = vectorCode();
    const GruStep::State step { hiddenState.data(), inputGates.data(), recurrentGates.data(), inputWeights.data(),
                                outputWeights.data(), recurrentWeightsByUnit.data(), ExactMaths::functionsOf (maths) };
    // When the maths path equals the vector path, the step uses its own inlined maths. Otherwise,
    // including library maths, it calls through functionsOf.
    const auto steps = stepsOf (vectors);

    (maths == vectors ? steps.withOwnMaths : steps.withGivenMaths) (step, samples, numSamples);
    publishActivations();
}

void RADedu24::useVectorCode (ExactMaths::Path path) noexcept
{
    vectorCodeChoice.store (static_cast<int> (path), std::memory_order_relaxed);
}

void RADedu24::useFastestVectorCode() noexcept
{
    vectorCodeChoice.store (fastestVectorCode, std::memory_order_relaxed);
}

ExactMaths::Path RADedu24::vectorCode() noexcept
{
    const int choice = vectorCodeChoice.load (std::memory_order_relaxed);

    // Unsupported choices fall back; for example, useVectorCode(avx512) on a processor with only
    // AVX2 yields avx2.
    if (choice == fastestVectorCode || choice == static_cast<int> (ExactMaths::Path::library)
        || ! ExactMaths::runsOnThisProcessor (static_cast<ExactMaths::Path> (choice)))
        return fastestVectorCodeHere;

    return static_cast<ExactMaths::Path> (choice);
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

    // The top 24 bits scaled by 2^-24 give u in [0, 1), so the jitter lies in [-0.1, 0.1). For
    // example, 0x80000000 gives u = 0.5 and a jitter of 0.
    const float u = static_cast<float> (jitterState >> 8) * (1.0f / 16777216.0f);
    return (u - 0.5f) / 5.0f;
}

void RADedu24::publishActivations() noexcept
{
    const float* const gates = inputGates.data();

    // Only the block's last sample is published, one relaxed store per element. A reader may
    // therefore see elements from two different blocks.
    for (int j = 0; j < numActivations; ++j)
        activations[static_cast<size_t> (j)].store (gates[j] + nextJitter(), std::memory_order_relaxed);
}

/*
 * Chooses, per processor, which implementation of array exp, tanh and sigmoid to run, and checks
 * each vector implementation against the system library before it is used. While the program
 * loads, checkPaths builds inputs with checkInputs and keeps only the paths that
 * runsOnThisProcessor accepts and countMismatches finds exact. The results go into a static table
 * that isAvailable and fastestPath read. functionsOf hands out each path's three function
 * pointers, with per-value library calls as the fallback.
 */
#include "ExactMaths.h"

#include "Vector/ExactMathsKernels.h"
#include "Vector/VectorCode.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 // __builtin_cpu_supports is a GCC and Clang builtin for x86, so other compilers and targets build
 // only the library path.
 #define QUILMA_EXACT_MATHS_X86 1
#else
 #define QUILMA_EXACT_MATHS_X86 0
#endif

// The vector code is written once, in Vector/ExactMathsKernels.h, and compiled for each
// instruction set by the files beside it; this file chooses among them and checks them at load.

namespace ExactMaths
{
namespace Kernels
{
namespace
{
float sigmoidOfExponential (float e) noexcept
{
    // Adds and divides in double and rounds once to float, the same as the scalar reference in
    // countMismatches.
    return static_cast<float> (1.0 / (1.0 + static_cast<double> (e)));
}

std::uint32_t bitsOf (float f) noexcept
{
    std::uint32_t b;
    // memcpy reads the bit pattern without breaking aliasing rules; comparing those bits tells +0
    // from -0 and makes NaNs with equal bits compare equal.
    std::memcpy (&b, &f, sizeof (b));
    return b;
}
} // namespace

// Repairs out after a vector pass by recomputing with expf only the inputs at or above
// firstLibraryMagnitude, or equal to either buildDependentInputs value; other outputs are left as
// they are. For sigmoids the test applies to -x, whose exponential is taken.
void exponentialsLeftToTheLibrary (const float* x, float* out, int count, bool sigmoid) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float v = sigmoid ? -x[i] : x[i];
        const auto bits = bitsOf (v);

        if ((bits & magnitudeBits) >= Exp::firstLibraryMagnitude || bits == Exp::buildDependentInputs[0] || bits == Exp::buildDependentInputs[1])
            out[i] = sigmoid ? sigmoidOfExponential (::expf (v)) : ::expf (v);
    }
}

// Likewise recomputes with tanhf only inputs whose magnitude bits reach infinityMagnitude, leaving
// the rest as the vector code wrote them.
void hyperbolicTangentsLeftToTheLibrary (const float* x, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if ((bitsOf (x[i]) & magnitudeBits) >= Tanh::infinityMagnitude)
            out[i] = ::tanhf (x[i]);
}
} // namespace Kernels

namespace
{
using namespace Kernels;

float floatFromBits (std::uint32_t b) noexcept
{
    float f;
    std::memcpy (&f, &b, sizeof (f));
    return f;
}

void libraryExponentials (const float* x, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = ::expf (x[i]);
}

void libraryHyperbolicTangents (const float* x, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = ::tanhf (x[i]);
}

void librarySigmoids (const float* v, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = sigmoidOfExponential (::expf (-v[i]));
}

/*  The inputs of the check at load: the whole range in coarse steps, the range the network uses
    densely, and a few units in the last place on either side of every boundary of both algorithms. */
std::vector<float> checkInputs()
{
    std::vector<float> inputs;

    // The 64-bit counter can pass the last 32-bit pattern and stop, where a 32-bit one would wrap
    // and loop forever. Negative and NaN patterns are sampled too.
    for (std::uint64_t b = 0; b <= 0xffffffffu; b += 0x100000u - 7u)
        inputs.push_back (floatFromBits (static_cast<std::uint32_t> (b)));

    // 4097 evenly spaced values: i = 0 gives -105 and i = 4096 gives 95.
    for (int i = 0; i <= 4096; ++i)
        inputs.push_back (-105.0f + 200.0f * static_cast<float> (i) / 4096.0f);

    const float ln2 = 0.693147180559945f;
    std::vector<float> boundaries {
        0.0f, 1.0e-45f, 1.17549435e-38f, floatFromBits (Exp::firstLibraryMagnitude), 0x1.62e42ep6f, -0x1.9fe368p6f,
        -0x1.9d1d9ep6f, floatFromBits (Exp::buildDependentInputs[0]), floatFromBits (Exp::buildDependentInputs[1]),
        floatFromBits (Tanh::saturatedMagnitude), floatFromBits (Tanh::firstExpm1Magnitude), floatFromBits (Tanh::oneMagnitude),
        floatFromBits (Tanh::infinityMagnitude), 0.5f * floatFromBits (Expm1::halfLn2Magnitude),
        0.5f * floatFromBits (Expm1::threeHalvesLn2Magnitude), 0.5f * floatFromBits (Expm1::tinyMagnitude)
    };

    // Where expm1's k changes (tanh takes expm1 of 2|x| or -2|x|) and where expf's k changes.
    for (int k = -3; k <= 64; ++k)
        boundaries.push_back ((static_cast<float> (k) + 0.5f) * ln2 / 2.0f);

    // Only every 97th boundary from k = -4800 to 4096 is taken, 92 in all, to keep the set small.
    for (int k = -150 * 32; k <= 128 * 32; k += 97)
        boundaries.push_back ((static_cast<float> (k) + 0.5f) * ln2 / 32.0f);

    for (float b : boundaries)
    {
        for (std::int32_t step = -12; step <= 12; ++step)
        {
            // Tries 12 patterns on either side of each boundary's magnitude. A pattern is kept
            // only when it lies within magnitudeBits, and is then added both plain and with
            // signBit set.
            const std::uint32_t bits = bitsOf (std::abs (b)) + static_cast<std::uint32_t> (step);

            if ((bits & magnitudeBits) == bits)
            {
                inputs.push_back (floatFromBits (bits));
                inputs.push_back (floatFromBits (bits | signBit));
            }
        }
    }

    return inputs;
}

constexpr int numPaths = static_cast<int> (std::size (allPaths));

struct Availability
{
    // Only the first element, the library path, starts true; the vector paths stay false unless
    // checkPaths sets them.
    bool available[numPaths] { true };
};

Availability checkPaths() noexcept
{
    Availability result;
    const auto inputs = checkInputs();

    // The && means the mismatch count runs only on a processor that has the path's instructions.
    for (Path path : { Path::sse2, Path::avx2, Path::avx512 })
        result.available[static_cast<int> (path)] = runsOnThisProcessor (path)
                                                    && countMismatches (path, inputs.data(), static_cast<long> (inputs.size())) == 0;

    return result;
}

// Checked once, while the program loads, before any audio runs.
const Availability availability = checkPaths();
} // namespace

//==============================================================================
const char* nameOf (Path path) noexcept
{
    switch (path)
    {
        case Path::library: return "library";
        case Path::sse2: return "sse2";
        case Path::avx2: return "avx2";
        case Path::avx512: return "avx512";
    }

    return "?";
}

bool runsOnThisProcessor (Path path) noexcept
{
#if QUILMA_EXACT_MATHS_X86
    // Fills in the data __builtin_cpu_supports reads; needed because checkPaths calls this while
    // globals are still being initialised.
    __builtin_cpu_init();

    switch (path)
    {
        case Path::library: return true;
        case Path::sse2: return true;
        // Both vector paths use fused multiply-adds, so FMA support is required as well as the
        // vector width.
        case Path::avx2: return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case Path::avx512:
            return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("fma");
    }

    return false;
#else
    return path == Path::library;
#endif
}

bool isAvailable (Path path) noexcept
{
    return availability.available[static_cast<int> (path)];
}

// AVX-512 (at the same width as AVX2, see Vector/Avx512.cpp) first: its masks shorten the tanh
// values' selects, which heavy drive takes most (RADedu24/level).
Path fastestPath() noexcept
{
    // Tries the newest instruction set first; library is the fallback, since its entry is always
    // true.
    for (Path path : { Path::avx512, Path::avx2, Path::sse2 })
        if (isAvailable (path))
            return path;

    return Path::library;
}

Functions functionsOf (Path path) noexcept
{
    switch (path)
    {
#if QUILMA_EXACT_MATHS_X86
        case Path::sse2: return VectorCode::sse2().maths;
        case Path::avx2: return VectorCode::avx2().maths;
        case Path::avx512: return VectorCode::avx512().maths;
#else
        case Path::sse2:
        case Path::avx2:
        case Path::avx512:
#endif
        case Path::library:
        // Without x86 support the vector cases fall through to here, as does any value outside the
        // enumerators.
        default: return { libraryExponentials, libraryHyperbolicTangents, librarySigmoids };
    }
}

long countMismatches (Path path, const float* inputs, long count) noexcept
{
    // Chunks of 256 keep the reference and result arrays a fixed size on the stack; 600 inputs run
    // as 256, 256 and 88.
    constexpr int chunk = 256;
    const auto f = functionsOf (path);
    long mismatches = 0;

    for (long start = 0; start < count; start += chunk)
    {
        const int n = static_cast<int> (count - start < chunk ? count - start : chunk);
        const float* x = inputs + start;
        float expected[3][chunk], actual[3][chunk];

        for (int i = 0; i < n; ++i)
        {
            expected[0][i] = ::expf (x[i]);
            expected[1][i] = ::tanhf (x[i]);
            expected[2][i] = static_cast<float> (1.0 / (1.0 + static_cast<double> (::expf (-x[i]))));
        }

        f.exponentials (x, actual[0], n);
        f.hyperbolicTangents (x, actual[1], n);
        f.sigmoids (x, actual[2], n);

        // An input counts once however many of the three functions differ on it.
        for (int i = 0; i < n; ++i)
            if (bitsOf (expected[0][i]) != bitsOf (actual[0][i]) || bitsOf (expected[1][i]) != bitsOf (actual[1][i])
                || bitsOf (expected[2][i]) != bitsOf (actual[2][i]))
                ++mismatches;
    }

    return mismatches;
}
} // namespace ExactMaths

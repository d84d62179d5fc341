#include "Model/ExactMaths.h"
#include "TestChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
 #include <xmmintrin.h>
 #define QUILMA_TEST_MXCSR 1
#endif

namespace
{
using ExactMaths::Path;

using quilma_test::bitsOf;
using quilma_test::floatFromBits;

float librarySigmoid (float v)
{
    return static_cast<float> (1.0 / (1.0 + static_cast<double> (::expf (-v))));
}

std::vector<Path> vectorPathsHere()
{
    std::vector<Path> paths;

    for (Path path : ExactMaths::allPaths)
        if (path != Path::library && ExactMaths::runsOnThisProcessor (path))
            paths.push_back (path);

    return paths;
}

/** Runs all three functions of the path over the inputs and returns a description of the first
    input on which any differs from the library, or an empty string. */
std::string firstDifference (Path path, const std::vector<float>& inputs)
{
    const auto f = ExactMaths::functionsOf (path);
    const int n = static_cast<int> (inputs.size());
    std::vector<float> e (inputs.size()), t (inputs.size()), s (inputs.size());

    f.exponentials (inputs.data(), e.data(), n);
    f.hyperbolicTangents (inputs.data(), t.data(), n);
    f.sigmoids (inputs.data(), s.data(), n);

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const float x = inputs[i];
        const struct
        {
            const char* name;
            float expected, actual;
        } results[] {
            { "expf", ::expf (x), e[i] },
            { "tanhf", ::tanhf (x), t[i] },
            { "sigmoid", librarySigmoid (x), s[i] }
        };

        for (const auto& r : results)
            if (bitsOf (r.expected) != bitsOf (r.actual))
            {
                char text[200];
                std::snprintf (text, sizeof (text), "%s (%a, bits %08x): library %a, %s path %a",
                               r.name, static_cast<double> (x), bitsOf (x), static_cast<double> (r.expected),
                               ExactMaths::nameOf (path), static_cast<double> (r.actual));
                return text;
            }
    }

    return {};
}

std::vector<float> aroundEachOf (std::initializer_list<std::uint32_t> centres, std::uint32_t reach)
{
    std::vector<float> inputs;

    for (std::uint32_t c : centres)
        for (std::uint32_t b = c - reach; b != c + reach + 1; ++b)
            inputs.push_back (floatFromBits (b));

    return inputs;
}

/** Each value sixteen times over, so that whole vectors of every width hold nothing else. */
std::vector<float> wholeVectorsOf (std::initializer_list<std::uint32_t> values)
{
    std::vector<float> inputs;

    for (std::uint32_t b : values)
        inputs.insert (inputs.end(), 16, floatFromBits (b));

    return inputs;
}
} // namespace

//==============================================================================
TEST (ExactMaths, EveryPathThisProcessorRunsPassedItsCheckAtLoad)
{
    EXPECT_TRUE (ExactMaths::isAvailable (Path::library));

    for (Path path : vectorPathsHere())
        EXPECT_TRUE (ExactMaths::isAvailable (path)) << ExactMaths::nameOf (path) << " disagreed with this system's library";

    // The latest instruction set the processor runs.
    Path preferred = Path::library;

    for (Path path : ExactMaths::allPaths)
        if (ExactMaths::isAvailable (path))
            preferred = path;

    EXPECT_EQ (ExactMaths::fastestPath(), preferred);
}

// The library's expf comes in two builds that differ on two inputs; which one this process has
// is told by its results there. QUILMA_EXPECT_EXPF_BUILD names the build a test run forces.
TEST (ExactMaths, LibraryExpfIsOneOfItsTwoKnownBuilds)
{
    // Read through volatile: the compiler would otherwise take expf of the constants itself.
    volatile std::uint32_t inputs[] { 0x4202422fu, 0xc27c65d9u };
    const float a = ::expf (floatFromBits (inputs[0]));
    const float b = ::expf (floatFromBits (inputs[1]));
    const bool fused = bitsOf (a) == bitsOf (0x1.f93e38p+46f) && bitsOf (b) == bitsOf (0x1.f45326p-92f);
    const bool generic = bitsOf (a) == bitsOf (0x1.f93e36p+46f) && bitsOf (b) == bitsOf (0x1.f45324p-92f);

    ASSERT_TRUE (fused || generic) << "an expf of neither known build: " << a << ", " << b;
    std::printf ("expf here is the library's %s build\n", fused ? "FMA" : "generic");

    if (const char* expected = std::getenv ("QUILMA_EXPECT_EXPF_BUILD"))
    {
        EXPECT_EQ (std::string (expected), fused ? "fma" : "generic");
    }
}

struct InputSet
{
    const char* name;
    std::vector<float> inputs;
};

class ExactMathsOnInputs : public ::testing::TestWithParam<InputSet>
{
};

TEST_P (ExactMathsOnInputs, EveryVectorPathEqualsTheLibrary)
{
    for (Path path : vectorPathsHere())
        EXPECT_EQ (firstDifference (path, GetParam().inputs), "");
}

INSTANTIATE_TEST_SUITE_P (
    Sets,
    ExactMathsOnInputs,
    ::testing::Values (
        // clang-format off
        InputSet { "zeros_subnormals_and_the_smallest_normals", aroundEachOf ({ 0x00000000u, 0x80000000u, 0x00800000u, 0x80800000u }, 300) },
        InputSet { "infinities_and_nans", { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                            floatFromBits (0x7f800001u), floatFromBits (0xffc12345u), floatFromBits (0x7fbfffffu) } },
        // expf: from 88 to the library, its overflow and underflow limits, the inputs its two builds round apart.
        InputSet { "exp_limits", aroundEachOf ({ 0x42b00000u, 0xc2b00000u, 0x42b17217u, 0xc2cff1b4u, 0xc2ce8ecfu, 0x4202422fu, 0xc27c65d9u }, 40) },
        // tanh: 2^-55, 2^-26, 1, 22; expm1's ln2 / 2, 1.5 ln2 and 27 ln2, halved.
        InputSet { "tanh_branches", aroundEachOf ({ 0x24000000u, 0xa4000000u, 0x32800000u, 0x3f800000u, 0xbf800000u, 0x41b00000u,
                                                    0xc1b00000u, 0x3e317218u, 0xbe317218u, 0x3f051592u, 0xbf051592u, 0x4115b844u }, 40) },
        // expm1's k changes from 22 to 23 and from 56 to 57 (arguments 22.5 ln2 and 56.5 ln2, halved).
        InputSet { "tanh_scaling_ranges", aroundEachOf ({ 0x40f98872u, 0x419ca6b9u }, 4000) },
        // tanh takes a shorter way for calls whose values all lie within 2^-26 <= |x| <= ln2 / 4: the
        // values at its limits alone (their neighbours outside are in tanh_branches).
        InputSet { "tanh_near_zero_limits", wholeVectorsOf ({ 0x32800000u, 0x32800001u, 0x3e317217u, 0x3e317218u,
                                                              0xb2800000u, 0xb2800001u, 0xbe317217u, 0xbe317218u }) },
        // tanh's way for values below one alone: its upper limit.
        InputSet { "tanh_below_one_limit", wholeVectorsOf ({ 0x3f7fffffu, 0x3f7ffffeu, 0xbf7fffffu, 0xbf7ffffeu }) },
        // Counts that are not a multiple of any vector width, in place: any values, values near
        // zero alone, values below one alone.
        InputSet { "odd_count", aroundEachOf ({ 0x40000000u }, 9) },
        InputSet { "odd_count_near_zero", aroundEachOf ({ 0x3d000000u }, 9) },
        InputSet { "odd_count_below_one", aroundEachOf ({ 0x3f000000u }, 9) }),
    // clang-format on
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ExactMaths, WorksInPlaceAndOnEveryShortCount)
{
    for (Path path : vectorPathsHere())
    {
        const auto f = ExactMaths::functionsOf (path);

        for (int count = 0; count <= 40; ++count)
        {
            std::vector<float> x (static_cast<size_t> (count) + 1, 123.0f);

            for (int i = 0; i < count; ++i)
                x[static_cast<size_t> (i)] = 0.37f * static_cast<float> (i - 20);

            auto e = x, t = x, s = x;
            f.exponentials (e.data(), e.data(), count);
            f.hyperbolicTangents (t.data(), t.data(), count);
            f.sigmoids (s.data(), s.data(), count);

            for (int i = 0; i < count; ++i)
            {
                const auto xi = x[static_cast<size_t> (i)];
                ASSERT_EQ (bitsOf (e[static_cast<size_t> (i)]), bitsOf (::expf (xi))) << ExactMaths::nameOf (path) << " count " << count;
                ASSERT_EQ (bitsOf (t[static_cast<size_t> (i)]), bitsOf (::tanhf (xi))) << ExactMaths::nameOf (path) << " count " << count;
                ASSERT_EQ (bitsOf (s[static_cast<size_t> (i)]), bitsOf (librarySigmoid (xi))) << ExactMaths::nameOf (path) << " count " << count;
            }

            // Nothing beyond count is written.
            EXPECT_EQ (e.back(), 123.0f);
            EXPECT_EQ (t.back(), 123.0f);
            EXPECT_EQ (s.back(), 123.0f);
        }
    }
}

#if QUILMA_TEST_MXCSR
// The audio thread runs with subnormal numbers flushed to zero, in results and in operands. The
// vector code rounds where the library does, so they must flush alike: every subnormal input, and
// the inputs whose exponentials and tanh values are subnormal.
TEST (ExactMaths, EqualsTheLibraryWithSubnormalsFlushed)
{
    std::vector<float> inputs;

    for (std::uint32_t b = 1; b < 0x00800000u; b += 3)
    {
        inputs.push_back (floatFromBits (b));
        inputs.push_back (floatFromBits (b | 0x80000000u));
    }

    for (std::uint32_t b = 0xc2ae0000u; b < 0xc2b00000u; ++b) // expf from -87 to -88: subnormal results
        inputs.push_back (floatFromBits (b));

    const unsigned int saved = _mm_getcsr();
    _mm_setcsr (saved | 0x8040u); // flush to zero, denormals are zero

    std::string difference;

    for (Path path : vectorPathsHere())
        if (difference.empty())
            difference = firstDifference (path, inputs);

    _mm_setcsr (saved);
    EXPECT_EQ (difference, "");
}
#endif

/*  The vector maths against the system library on every one of the 2^32 float inputs, for each
    vector path this processor runs. Minutes rather than seconds: CTest labels these "long".
*/

#include "Model/ExactMaths.h"
#include "TestChecks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

namespace
{
using ExactMaths::Path;

using quilma_test::bitsOf;
using quilma_test::floatFromBits;

using PathFunction = void (*) (const float*, float*, int) noexcept;

/** Compares function (as chosen from each path) with reference over all inputs, a block at a time,
    and prints each path's time and mismatches. */
void compareOnAllInputs (const char* name, const std::function<float (float)>& reference,
                         PathFunction ExactMaths::Functions::*function)
{
    constexpr std::uint32_t block = 1u << 16;
    std::vector<float> x (block), expected (block), actual (block);

    struct Result
    {
        Path path;
        long mismatches = 0;
        double seconds = 0.0;
    };
    std::vector<Result> results;

    for (Path path : ExactMaths::allPaths)
        if (path != Path::library && ExactMaths::runsOnThisProcessor (path))
            results.push_back ({ path });

    ASSERT_FALSE (results.empty()) << "no vector path runs on this processor";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "hours under a sanitizer; the plain build runs it";
#endif

    double referenceSeconds = 0.0;

    for (std::uint64_t start = 0; start < (1ull << 32); start += block)
    {
        for (std::uint32_t i = 0; i < block; ++i)
            x[i] = floatFromBits (static_cast<std::uint32_t> (start + i));

        const auto t0 = std::chrono::steady_clock::now();

        for (std::uint32_t i = 0; i < block; ++i)
            expected[i] = reference (x[i]);

        referenceSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();

        for (auto& r : results)
        {
            const auto t1 = std::chrono::steady_clock::now();
            (ExactMaths::functionsOf (r.path).*function) (x.data(), actual.data(), static_cast<int> (block));
            r.seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t1).count();

            for (std::uint32_t i = 0; i < block; ++i)
            {
                if (bitsOf (actual[i]) != bitsOf (expected[i]) && r.mismatches++ < 5)
                    ADD_FAILURE() << name << " on the " << ExactMaths::nameOf (r.path) << " path at " << x[i] << " (bits "
                                  << std::hex << bitsOf (x[i]) << "): library bits " << bitsOf (expected[i])
                                  << ", path bits " << bitsOf (actual[i]) << std::dec;
            }
        }
    }

    std::printf ("%s over 2^32 inputs: library %.1f s", name, referenceSeconds);

    for (const auto& r : results)
    {
        std::printf (", %s %.1f s", ExactMaths::nameOf (r.path), r.seconds);
        EXPECT_EQ (r.mismatches, 0) << ExactMaths::nameOf (r.path);
    }

    std::printf ("\n");
}
} // namespace

TEST (ExactMathsOnAllInputs, Expf)
{
    compareOnAllInputs (
        "expf", [] (float x) { return ::expf (x); }, &ExactMaths::Functions::exponentials);
}

TEST (ExactMathsOnAllInputs, Tanhf)
{
    compareOnAllInputs (
        "tanhf", [] (float x) { return ::tanhf (x); }, &ExactMaths::Functions::hyperbolicTangents);
}

// tanh takes the shortest of four ways that computes every value of a call: one for values near
// zero (2^-26 <= |x| <= ln2 / 4), one below one, one for every finite value from 2^-26 on, and the
// general way. Blocks of the sweep above take each value the shortest way for its block; here each
// finite value from 2^-26 on also takes every longer way: in calls of such values alone, and in the
// same calls with one value below one, one beyond, or one tiny value (which only the general way takes).
TEST (ExactMathsOnAllInputs, TanhfEveryWay)
{
    constexpr int block = 1 << 16;
    constexpr std::uint32_t first = 0x32800000u, end = 0x7f800000u; // 2^-26, infinity
    constexpr float forcing[] { 0.0f, 0.5f, 3.0f, 1.0e-30f };       // none (the value is not passed), below one, beyond, tiny
    std::vector<float> x (block + 1), expected (block), actual (block + 1);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "long under a sanitizer; the plain build runs it";
#endif

    std::vector<Path> paths;

    for (Path path : ExactMaths::allPaths)
        if (path != Path::library && ExactMaths::runsOnThisProcessor (path))
            paths.push_back (path);

    std::vector<long> mismatches (paths.size());

    for (std::uint32_t sign : { 0u, 0x80000000u })
        for (std::uint32_t b = first; b < end;)
        {
            int n = 0;

            for (; n < block && b < end; ++n, ++b)
            {
                x[static_cast<size_t> (n)] = floatFromBits (b | sign);
                expected[static_cast<size_t> (n)] = ::tanhf (x[static_cast<size_t> (n)]);
            }

            for (size_t p = 0; p < paths.size(); ++p)
                for (size_t f = 0; f < std::size (forcing); ++f)
                {
                    x[static_cast<size_t> (n)] = forcing[f];
                    ExactMaths::functionsOf (paths[p]).hyperbolicTangents (x.data(), actual.data(), n + (f == 0 ? 0 : 1));

                    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
                        if (bitsOf (actual[i]) != bitsOf (expected[i]) && mismatches[p]++ < 5)
                            ADD_FAILURE() << "tanhf on the " << ExactMaths::nameOf (paths[p]) << " path at bits " << std::hex
                                          << bitsOf (x[i]) << std::dec << " next to " << forcing[f];
                }
        }

    for (size_t p = 0; p < paths.size(); ++p)
        EXPECT_EQ (mismatches[p], 0) << ExactMaths::nameOf (paths[p]);
}

TEST (ExactMathsOnAllInputs, Sigmoid)
{
    compareOnAllInputs (
        "sigmoid", [] (float v) { return static_cast<float> (1.0 / (1.0 + static_cast<double> (::expf (-v)))); },
        &ExactMaths::Functions::sigmoids);
}

#include "BiquadCascade.h"
#include "TestChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using quilma_test::bitsOf;

struct FilterCase
{
    const char* name;
    double rate, cutoff, q;
};

class BiquadCascadeAgainstFramework : public ::testing::TestWithParam<FilterCase>
{
};

// Two channels and one channel, over blocks of changing length (the state and its snapping to
// zero carry across them), must give the framework filter's output bit for bit. The signal ends
// in a long silence so the state decays through the snapping threshold.
TEST_P (BiquadCascadeAgainstFramework, MatchesItBitForBit)
{
    const auto& c = GetParam();
    const auto coefficients = juce::IIRCoefficients::makeLowPass (c.rate, c.cutoff, c.q);

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    const int length = 6000;
    std::vector<float> left ((size_t) length), right ((size_t) length, 0.0f);

    for (int i = 0; i < 3000; ++i)
    {
        left[(size_t) i] = dist (rng);
        right[(size_t) i] = 0.3f * dist (rng);
    }

    auto expectedLeft = left, expectedRight = right, mono = left;
    juce::SingleThreadedIIRFilter referenceLeft, referenceRight;
    referenceLeft.setCoefficients (coefficients);
    referenceRight.setCoefficients (coefficients);

    BiquadCascade stereo ({ coefficients }), single ({ coefficients });

    const int blockLengths[] = { 1, 512, 37, 0, 1024, 441, 3 };
    int start = 0;

    for (int b = 0; start < length; ++b)
    {
        const int n = std::min (blockLengths[b % 7], length - start);
        referenceLeft.processSamples (expectedLeft.data() + start, n);
        referenceRight.processSamples (expectedRight.data() + start, n);

        float* both[] = { left.data() + start, right.data() + start };
        stereo.process (both, 2, n);

        float* one[] = { mono.data() + start };
        single.process (one, 1, n);
        start += n;
    }

    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ (bitsOf (left[(size_t) i]), bitsOf (expectedLeft[(size_t) i])) << "left, sample " << i;
        ASSERT_EQ (bitsOf (right[(size_t) i]), bitsOf (expectedRight[(size_t) i])) << "right, sample " << i;
        ASSERT_EQ (bitsOf (mono[(size_t) i]), bitsOf (expectedLeft[(size_t) i])) << "mono, sample " << i;
    }

#if JUCE_INTEL // off x86 the framework snaps nothing to zero, and a subnormal state may be left
    EXPECT_EQ (expectedLeft.back(), 0.0f) << "the silence should have decayed the state to zero";
#endif
}

INSTANTIATE_TEST_SUITE_P (Filters,
                          BiquadCascadeAgainstFramework,
                          ::testing::Values (FilterCase { "anti_alias_96k", 96000.0, 24000.0, 1.0 },
                                             FilterCase { "anti_alias_88k", 88200.0, 22050.0, 1.0 },
                                             FilterCase { "reconstruction_192k", 192000.0, 20000.0, 1.0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Sections run in order, each with its own state; in the sample-by-sample mode every output is
// snapped as the framework's raw single-sample call does, and the state never is.
TEST (BiquadCascade, TwoSectionsMatchTheFrameworksSampleBySampleFiltersInSeries)
{
    const auto first = juce::IIRCoefficients::makeLowPass (48000.0, 12000.0, 0.4);
    const auto second = juce::IIRCoefficients::makeHighPass (48000.0, 300.0, 0.7);
    juce::SingleThreadedIIRFilter referenceFirst, referenceSecond;
    referenceFirst.setCoefficients (first);
    referenceSecond.setCoefficients (second);

    BiquadCascade cascade ({ first, second });
    cascade.setSnapping (BiquadCascade::Snapping::everyOutput);

    std::mt19937 rng (9);
    std::uniform_real_distribution<float> dist (-1.0e-5f, 1.0e-5f);
    std::vector<float> samples (4000);

    for (auto& x : samples)
        x = dist (rng);

    auto expected = samples;

    for (auto& x : expected)
        x = referenceSecond.processSingleSampleRaw (referenceFirst.processSingleSampleRaw (x));

    for (size_t start = 0; start < samples.size(); start += 333)
    {
        float* one[] = { samples.data() + start };
        cascade.process (one, 1, (int) std::min<size_t> (333, samples.size() - start));
    }

    int snapped = 0;

    for (size_t i = 0; i < samples.size(); ++i)
    {
        ASSERT_EQ (bitsOf (samples[i]), bitsOf (expected[i])) << "sample " << i;
        snapped += expected[i] == 0.0f ? 1 : 0;
    }

#if JUCE_INTEL
    EXPECT_GT (snapped, 0) << "the signal should be quiet enough for some outputs to snap";
#else
    juce::ignoreUnused (snapped); // the framework snaps nothing to zero off x86
#endif
}

TEST (BiquadCascade, DoesNothingWithoutSectionsOrChannels)
{
    BiquadCascade filter;
    float data[] = { 0.5f, -0.25f };
    float* channels[] = { data };
    filter.process (channels, 1, 2);
    EXPECT_EQ (data[0], 0.5f);
    EXPECT_EQ (data[1], -0.25f);

    filter.design ({ juce::IIRCoefficients::makeLowPass (48000.0, 1000.0, 1.0) });
    filter.process (channels, 0, 2);
    EXPECT_EQ (data[0], 0.5f);
}
} // namespace

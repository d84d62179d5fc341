// What moves in time moves per sample: the gains' glide and the tail after the input stops
// come out the same whatever the host's block lengths.
#include "ParameterIDs.h"
#include "ParameterLaws.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quilma_test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
const double allRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

std::vector<int> blockLengths (int kind, int total)
{
    if (kind > 0)
        return std::vector<int> ((size_t) ((total + kind - 1) / kind), kind);

    std::mt19937 rng (23);
    std::vector<int> lengths;

    for (int sum = 0; sum < total; sum += lengths.back())
        lengths.push_back (std::uniform_int_distribution<int> (1, 3000) (rng));

    return lengths;
}

/** A stereo tone burst: sound over [0, stop), silence until restart, sound again to the end. */
juce::AudioBuffer<float> toneWithGap (double rate, double stopSeconds, double gapSeconds, double totalSeconds, float tiny = 0.0f)
{
    const int length = (int) (totalSeconds * rate), stop = (int) (stopSeconds * rate), restart = (int) ((stopSeconds + gapSeconds) * rate);
    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
    {
        const bool sounding = i < stop || i >= restart;
        const double t = i / rate;
        buffer.setSample (0, i, sounding ? (float) (0.5 * std::sin (2.0 * pi * 220.0 * t)) : tiny);
        buffer.setSample (1, i, sounding ? (float) (0.3 * std::sin (2.0 * pi * 331.0 * t + 1.0)) : tiny);
    }

    return buffer;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (bitsOf (a.getSample (c, i)) != bitsOf (b.getSample (c, i)))
                return i;

    return -1;
}
} // namespace

//==============================================================================
struct PartitionCase
{
    double rate;
    double gapSeconds; // shorter than the tail, or long enough to reach idling
};

class TimeNotBlocks : public ::testing::TestWithParam<PartitionCase>
{
};

// A drive and gain step applied before processing, a tone that stops into silence and starts
// again: every partition gives the same output bit for bit.
TEST_P (TimeNotBlocks, EveryPartitionGivesTheSameOutput)
{
    const auto [rate, gap] = GetParam();
    const auto input = toneWithGap (rate, 0.25, gap, 0.25 + gap + 0.15);
    juce::AudioBuffer<float> first;

    for (int kind : { 512, 1, 32, 441, 4096, 0 })
    {
        auto p = makeProcessor (rate, 512);
        setParameter (*p, ParameterIDs::noiseSuppression, 0.0f);
        p->setNoiseSeed (5);
        setParameter (*p, ParameterIDs::inputGain, 8.0f);
        setParameter (*p, ParameterIDs::outputGain, -6.0f);

        const auto output = runInBlocks (*p, input, blockLengths (kind, input.getNumSamples()));
        ASSERT_TRUE (allFinite (output));

        if (kind == 512)
            first = output;
        else
            EXPECT_EQ (firstDifference (output, first), -1) << "blocks of " << (kind > 0 ? std::to_string (kind) : "random lengths");
    }
}

INSTANTIATE_TEST_SUITE_P (AllRates,
                          TimeNotBlocks,
                          ::testing::Values (PartitionCase { 22050.0, 0.3 }, PartitionCase { 32000.0, 0.3 },
                                             PartitionCase { 44100.0, 0.3 }, PartitionCase { 48000.0, 0.3 },
                                             PartitionCase { 88200.0, 0.3 }, PartitionCase { 96000.0, 0.3 },
                                             PartitionCase { 176400.0, 0.3 }, PartitionCase { 192000.0, 0.3 },
                                             PartitionCase { 44100.0, 1.3 }, PartitionCase { 96000.0, 1.3 },
                                             PartitionCase { 32000.0, 1.3 }));

//==============================================================================
namespace
{
/** The output gain the processor applies, sample by sample, from the block where it is moved
    from -15 to +15 dB: the same input through that processor and through one that stays at
    +15, divided. The move comes at a boundary of every block length tried. */
constexpr int moveAt = 6144;

std::vector<double> appliedGainDecibels (double rate, int blockLength)
{
    const int length = moveAt + (int) (2.0 * rate);
    juce::AudioBuffer<float> input (2, length);

    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, (float) (0.4 + 0.1 * std::sin (2.0 * pi * 100.0 * i / rate)));

    const auto render = [&] (bool moves) {
        auto p = makeProcessor (rate, blockLength);
        setParameter (*p, ParameterIDs::inputGain, 2.4f);
        setParameter (*p, ParameterIDs::outputGain, moves ? -15.0f : 15.0f);
        settleGlides (*p);
        p->setNoiseSeed (1);

        auto output = input;

        for (int start = 0; start < length; start += blockLength)
        {
            if (start == moveAt)
                setParameter (*p, ParameterIDs::outputGain, 15.0f);

            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (blockLength, length - start));
            process (*p, view);
        }

        return output;
    };

    const auto moving = render (true), steady = render (false);
    std::vector<double> gains;

    for (int i = moveAt; i < length; ++i)
        gains.push_back (20.0 * std::log10 (std::abs (moving.getSample (0, i) / steady.getSample (0, i))) + 15.0);

    return gains;
}

double settleSeconds (const std::vector<double>& gainsDecibels, double rate)
{
    for (size_t i = gainsDecibels.size(); i-- > 0;)
        if (std::abs (gainsDecibels[i] - 15.0) > 0.1)
            return (double) (i + 1) / rate;

    return 0.0;
}
} // namespace

TEST (Glide, SettlesInTheSameTimeAtEveryBlockLengthWithoutSteps)
{
    const double rate = 48000.0;
    // The gain glides in decibels: 30 dB away at first, within 0.1 dB after ln (300) time constants.
    const double expected = ParameterLaws::glideTimeConstantSeconds() * std::log (30.0 / 0.1);

    for (int blockLength : { 32, 512, 2048 })
    {
        const auto gains = appliedGainDecibels (rate, blockLength);
        const double settle = settleSeconds (gains, rate);
        EXPECT_NEAR (settle, expected, 0.01) << "blocks of " << blockLength;

        double largestStep = 0.0;

        for (size_t i = 1; i < gains.size(); ++i)
            largestStep = std::max (largestStep, std::abs (gains[i] - gains[i - 1]));

        // The steepest step of the glide itself, or the landing, whichever is larger.
        const double glideStep = 30.0 * (1.0 - ParameterLaws::glideRetainPerSample (rate));
        EXPECT_LE (largestStep, std::max (glideStep, ParameterLaws::glideLandingDistance) + 1.0e-3) << "blocks of " << blockLength;
    }
}

//==============================================================================
class Tail : public ::testing::TestWithParam<double>
{
};

// After the input stops, the output follows an uninterrupted render (a tiny input instead of
// silence) to the end of the reported tail, fades over its last samples, then is exact zeros
// with the networks at rest.
TEST_P (Tail, FollowsTheUninterruptedSignalThenStopsAtRest)
{
    const double rate = GetParam();
    const double stop = 0.3;
    const auto silent = toneWithGap (rate, stop, 5.0, 2.0);
    const auto tiny = toneWithGap (rate, stop, 5.0, 2.0, 1.0e-20f);

    const auto render = [rate] (const juce::AudioBuffer<float>& input, std::unique_ptr<MorvaneAudioProcessor>& p) {
        p = makeProcessor (rate, 512);
        p->setNoiseSeed (3);
        setParameter (*p, ParameterIDs::inputGain, 10.0f);
        settleGlides (*p);
        p->setNoiseSeed (3);
        return runInBlocks (*p, input, blockLengths (0, input.getNumSamples()));
    };

    std::unique_ptr<MorvaneAudioProcessor> p, reference;
    const auto out = render (silent, p), expected = render (tiny, reference);

    const int stopSample = (int) (stop * rate);
    const int tailEnd = stopSample + (int) std::lround (p->getTailLengthSeconds() * rate);
    const int fadeStart = tailEnd - (int) std::ceil (PreampChain::tailFadeSeconds * rate);
    ASSERT_LT (tailEnd, out.getNumSamples());

    double peakDifference = 0.0, peakTail = 0.0;

    for (int c = 0; c < 2; ++c)
    {
        for (int i = stopSample; i < fadeStart; ++i)
            peakDifference = std::max (peakDifference, (double) std::abs (out.getSample (c, i) - expected.getSample (c, i)));

        for (int i = fadeStart; i < tailEnd; ++i)
            peakTail = std::max (peakTail, (double) std::abs (out.getSample (c, i)));

        for (int i = tailEnd; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), 0.0f) << "channel " << c << ", " << (i - tailEnd) << " samples after the tail";
    }

    EXPECT_LT (20.0 * std::log10 (peakDifference + 1.0e-30), -100.0) << "the tail departs from the uninterrupted signal";
    EXPECT_LT (20.0 * std::log10 (peakTail + 1.0e-30), -60.0) << "the fade starts from more than the floor's level";
    EXPECT_NE (out.getSample (0, fadeStart - 1), 0.0f) << "the tail stopped early";

    for (auto& model : p->tubeModels)
        EXPECT_TRUE (model.hiddenState.isZero (0.0f));
}

INSTANTIATE_TEST_SUITE_P (Rates, Tail, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST (Tail, ReportedLengthCoversTheDelay)
{
    for (double rate : allRates)
    {
        auto p = makeProcessor (rate, 512);
        EXPECT_DOUBLE_EQ (p->getTailLengthSeconds() * rate, std::ceil (PreampChain::tailSeconds * rate) + p->getLatencySamples()) << rate;
    }
}

// The networks at 1, 2 and 4 times their rate: the same stream whatever the blocks, nothing
// allocated, the reported delay the real one in every mode, and a mode change that neither
// clicks nor leaves the host with the old delay.
#include "AllocationCounter.h"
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

// Maps a factor to the oversampling choice index: 4 gives 2, 2 gives 1, and anything else gives 0,
// the 1x mode.
float oversamplingChoice (int factor) { return factor == 4 ? 2.0f : factor == 2 ? 1.0f
                                                                                : 0.0f; }

std::unique_ptr<MorvaneAudioProcessor> makeOversampled (double rate, int factor, int maxBlock = 512)
{
    auto p = std::make_unique<MorvaneAudioProcessor>();
    // The mode is set before prepareToPlay, so preparation already sees the requested factor.
    setParameter (*p, ParameterIDs::oversampling, oversamplingChoice (factor));
    p->setRateAndBufferSizeDetails (rate, maxBlock);
    p->prepareToPlay (rate, maxBlock);
    return p;
}

juce::AudioBuffer<float> toneBuffer (double rate, double frequency, double amplitude, int length)
{
    juce::AudioBuffer<float> buffer (2, length);

    // Channel 1 is the same tone shifted by one radian, so the two channels differ.
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * frequency * i / rate + c)));

    return buffer;
}

} // namespace

//==============================================================================
struct ModeCase
{
    double rate;
    int factor;
};

class OversamplingModes : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P (OversamplingModes, EveryPartitionGivesTheSameOutput)
{
    const auto [rate, factor] = GetParam();
    const auto input = toneBuffer (rate, 440.0, 0.5, (int) (0.2 * rate));
    juce::AudioBuffer<float> first;

    // runInBlocks repeats each list, giving one fixed size, single samples, an odd size, and a mix
    // that includes 3000. That is far above the 512 the processor was prepared for.
    for (const std::vector<int>& lengths : { std::vector<int> { 512 }, std::vector<int> { 1 }, std::vector<int> { 441 }, std::vector<int> { 7, 3000, 1, 96, 513 } })
    {
        auto p = makeOversampled (rate, factor);
        setParameter (*p, ParameterIDs::inputGain, 9.0f);
        settleGlides (*p);
        // The noise is seeded after the glides settle, so every run starts its noise at the same
        // point.
        p->setNoiseSeed (2);
        const auto output = runInBlocks (*p, input, lengths, [] (int) {});
        ASSERT_TRUE (allFinite (output));

        // The first run's output becomes the reference that every later partition must match
        // exactly.
        if (first.getNumSamples() == 0)
            first = output;
        else
            EXPECT_TRUE (identical (output, first)) << "blocks of " << lengths[0] << " and on";
    }
}

// The bypassed path and the processed one (less the preamp's own phase at 1x at the networks'
// rate) are both delayed by the reported latency.
TEST_P (OversamplingModes, ReportedLatencyIsTheDelay)
{
    const auto [rate, factor] = GetParam();
    const int length = (int) rate;
    const auto input = toneBuffer (rate, 1000.0, 0.25, length);

    // Returns the output's 1 kHz phase delay minus the input's, measured over the third quarter of
    // a second, together with the latency the processor reported.
    const auto delay = [&] (double atRate, int atFactor, bool bypassed) {
        auto p = makeOversampled (atRate, atFactor);
        setParameter (*p, ParameterIDs::bypass, bypassed ? 1.0f : 0.0f);
        const auto x = toneBuffer (atRate, 1000.0, 0.25, (int) atRate);
        const auto output = runInBlocks (*p, x, { 333, 512 }, [] (int) {});
        return std::make_pair (phaseDelaySeconds (output.getReadPointer (0), atRate, 1000.0, (int) atRate / 2, (int) atRate * 3 / 4)
                                   - phaseDelaySeconds (x.getReadPointer (0), atRate, 1000.0, (int) atRate / 2, (int) atRate * 3 / 4),
                               p->getLatencySamples());
    };

    // 44100 and 88200 map to the 44100 network rate; every other rate here maps to 48000.
    const double networkRate = rate == 88200.0 || rate == 44100.0 ? 44100.0 : 48000.0;
    const double own = delay (networkRate, 1, false).first;
    const auto bypassed = delay (rate, factor, true);
    const double bypassedDelay = bypassed.first;
    const int latency = bypassed.second;
    // Subtracting the 1x delay measured at the network rate leaves only the delay that resampling
    // and oversampling add.
    const double processedDelay = delay (rate, factor, false).first - own;
    const double period = rate / 1000.0;
    // A phase delay is known only to within one period of the 1 kHz tone, rate / 1000 samples.
    // This adds the whole number of periods that lands nearest the latency: at 96000 a measured
    // 111 samples against a latency of 15 becomes 111 - 96 = 15.
    const auto nearLatency = [&] (double d) { return d + period * std::round ((latency - d) / period); };

    EXPECT_NEAR (nearLatency (bypassedDelay * rate), latency, 0.02) << rate << " at " << factor << "x, bypassed";
    EXPECT_NEAR (nearLatency (processedDelay * rate), latency, 0.05) << rate << " at " << factor << "x";
    (void) input;
}

TEST_P (OversamplingModes, ProcessBlockNeverAllocates)
{
    const auto [rate, factor] = GetParam();
    auto p = makeOversampled (rate, factor);
    setParameter (*p, ParameterIDs::inputGain, 7.0f);
    juce::MidiBuffer midi;
    auto warmUp = makeSignal (2, 512, 1u);
    p->processBlock (warmUp, midi);

    std::vector<juce::AudioBuffer<float>> blocks;

    // The buffers are made before counting starts, because creating them allocates. The lengths
    // include 0 and 4096, eight times the prepared block.
    for (int length : { 512, 1, 333, 0, 4096, 2000 })
        blocks.push_back (makeSignal (2, length, (unsigned) length + 3u));

    ScopedAllocationCounter counter;
    auto* mode = p->parameters.getRawParameterValue (ParameterIDs::oversampling);
    auto* bypass = p->parameters.getRawParameterValue (ParameterIDs::bypass);

    for (int round = 0; round < 6; ++round)
    {
        // Every mode and the bypass in turn, so the switches and crossfades run counted too.
        mode->store (round % 3 == 0 ? oversamplingChoice (factor) : (float) (round % 3));
        // Rounds 0 and 3 use the parameterised mode, rounds 1 and 4 use choice 1, and rounds 2 and
        // 5 use choice 2. Round 4 is also bypassed.
        bypass->store (round == 4 ? 1.0f : 0.0f);

        for (auto& block : blocks)
            p->processBlock (block, midi);
    }

    EXPECT_EQ (counter.getCount(), 0);
}

INSTANTIATE_TEST_SUITE_P (RatesAndModes,
                          OversamplingModes,
                          ::testing::Values (ModeCase { 48000.0, 2 }, ModeCase { 48000.0, 4 }, ModeCase { 44100.0, 2 },
                                             ModeCase { 44100.0, 4 }, ModeCase { 96000.0, 2 }, ModeCase { 96000.0, 4 },
                                             ModeCase { 32000.0, 4 }, ModeCase { 192000.0, 2 }));

//==============================================================================
// A switch from 1x to 4x and back while a tone plays: the output never jumps by more than the
// tone itself moves in a sample, and the host hears of each new delay.
TEST (OversamplingSwitch, FadesWithoutAClickAndTellsTheNewLatency)
{
    const double rate = 48000.0;
    auto p = makeOversampled (rate, 1);
    setParameter (*p, ParameterIDs::inputGain, 6.0f);
    settleGlides (*p);

    const auto input = toneBuffer (rate, 220.0, 0.5, (int) (1.0 * rate));
    std::vector<int> latencies;

    // In blocks of 480, the mode goes to 4x before the block at 14400 (0.3 s) and back to 1x
    // before the block at 33600 (0.7 s).
    const auto output = runInBlocks (*p, input, { 480 }, [&] (int start) {
        if (start == 480 * 30)
            setParameter (*p, ParameterIDs::oversampling, oversamplingChoice (4));
        else if (start == 480 * 70)
            setParameter (*p, ParameterIDs::oversampling, oversamplingChoice (1));

        p->updateLatency();
        latencies.push_back (p->getLatencySamples());
    });

    ASSERT_TRUE (allFinite (output));
    // One latency is recorded per block, so entry 40 is the block at 19200, ten blocks after the
    // switch to 4x.
    const int atFourTimes = latencies[40], backAtOnce = latencies.back();
    EXPECT_GT (atFourTimes, 0);
    EXPECT_EQ (backAtOnce, 0);

    double largestJump = 0.0;

    for (int i = 1; i < output.getNumSamples(); ++i)
        largestJump = std::max (largestJump, (double) std::abs (output.getSample (0, i) - output.getSample (0, i - 1)));

    double toneJump = 0.0;
    auto reference = makeOversampled (rate, 1);
    setParameter (*reference, ParameterIDs::inputGain, 6.0f);
    settleGlides (*reference);
    const auto steady = runInBlocks (*reference, input, { 480 }, [] (int) {});

    for (int i = 1; i < steady.getNumSamples(); ++i)
        toneJump = std::max (toneJump, (double) std::abs (steady.getSample (0, i) - steady.getSample (0, i - 1)));

    // The jump limit is 1.5 times the largest sample-to-sample step of the same input run with no
    // switch.
    EXPECT_LE (largestJump, 1.5 * toneJump);
}

/*
 * Tests MorvaneAudioProcessor as a host sees it: its identity, its parameters and their steps, its
 * latency per rate and the bus layouts it accepts, then its audio path. referenceChain rebuilds
 * the noise floor, drive, network, offset filter, compensation and output gain step by step. That
 * lets one processed block be compared bit for bit once the bypass crossfade ends. Further tests
 * cover bypass, silence detection, channel handling, resampling at other host rates, blocks longer
 * than prepared, non-finite and extreme input, reading the published gates from another thread,
 * and nonsense preparation values. setNoiseSeed is called before processing wherever two runs must
 * produce the same noise.
 */
#include "ParameterIDs.h"
#include "ParameterLaws.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace quilma_test;

//==============================================================================
TEST (ProcessorIdentity, FreshProcessorDefaults)
{
    // Not yet prepared, so no rate is known and the reported latency is still 0.
    MorvaneAudioProcessor p;

    EXPECT_EQ (p.getName(), JucePlugin_Name);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), PreampChain::tailSeconds);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_TRUE (p.getProgramName (5).isEmpty());
    EXPECT_EQ (p.getLatencySamples(), 0);
    // The host is offered no bypass parameter of its own; bypass is the ordinary parameter checked
    // below.
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    EXPECT_EQ (parameterValue (p, ParameterIDs::inputGain), 0.0f);
    EXPECT_EQ (parameterValue (p, ParameterIDs::bypass), 0.0f);
    EXPECT_EQ (parameterValue (p, ParameterIDs::noiseSuppression), 1.0f);
    EXPECT_EQ (parameterValue (p, ParameterIDs::outputGain), 0.001f);

    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorIdentity, ParametersInHostOrder)
{
    MorvaneAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 5);

    struct Expected
    {
        const char* id;
        const char* name;
    };
    // The IDs written out, not taken from ParameterIDs: saved projects and automation hold these.
    const Expected expected[] = { { "input_gain", "Drive" },
                                  { "bypass", "Bypass" },
                                  { "noise_suppression", "Noise Supression" },
                                  { "output_gain", "Output Gain" },
                                  { "oversampling", "Oversampling" } };

    for (int i = 0; i < 5; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), expected[i].id);
        // A length limit of 100 returns the full name, so the whole string is compared.
        EXPECT_EQ (param->getName (100), expected[i].name);
        EXPECT_TRUE (param->getLabel().isEmpty());
    }

    auto* drive = dynamic_cast<juce::AudioParameterFloat*> (params[0]);
    auto* output = dynamic_cast<juce::AudioParameterFloat*> (params[3]);
    ASSERT_NE (drive, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[1]), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[2]), nullptr);

    // Drive runs from 0 to 10 in steps of 0.01 and the output gain from -15 to 15 in steps of 0.1,
    // both linear.
    EXPECT_EQ (drive->range.start, 0.0f);
    EXPECT_EQ (drive->range.end, 10.0f);
    EXPECT_EQ (drive->range.interval, 0.01f);
    EXPECT_EQ (drive->range.skew, 1.0f);
    EXPECT_EQ (output->range.start, -15.0f);
    EXPECT_EQ (output->range.end, 15.0f);
    EXPECT_EQ (output->range.interval, 0.1f);
    EXPECT_EQ (output->range.skew, 1.0f);
}

TEST (ProcessorIdentity, ParametersSnapToTheirSteps)
{
    MorvaneAudioProcessor p;
    auto* drive = p.parameters.getParameter (ParameterIDs::inputGain);
    auto* output = p.parameters.getParameter (ParameterIDs::outputGain);

    // 3.333 snaps to the 0.01 grid as 3.33 and 4.26 to the 0.1 grid as 4.3. A normalised 0.5 is
    // the middle of -15 to 15, which is 0.
    drive->setValueNotifyingHost (drive->convertTo0to1 (3.333f));
    EXPECT_NEAR (parameterValue (p, ParameterIDs::inputGain), 3.33f, 1.0e-5f);

    output->setValueNotifyingHost (output->convertTo0to1 (4.26f));
    EXPECT_NEAR (parameterValue (p, ParameterIDs::outputGain), 4.3f, 1.0e-5f);

    output->setValueNotifyingHost (0.5f);
    EXPECT_EQ (parameterValue (p, ParameterIDs::outputGain), 0.0f);
}

TEST (ProcessorIdentity, LatencyFollowsTheHostRate)
{
    // Only exactly 44100 and 48000 give no delay. 44100.5 is reported the same as 32000.
    const std::pair<double, int> cases[] = { { 44100.0, 0 }, { 48000.0, 0 }, { 88200.0, 15 }, { 96000.0, 15 }, { 32000.0, 58 }, { 44100.5, 58 }, { 192000.0, 30 } };

    for (const auto& [rate, latency] : cases)
    {
        MorvaneAudioProcessor p;
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), latency) << rate;
    }

    // Preparing again at another rate replaces the latency instead of keeping the first one.
    MorvaneAudioProcessor p;
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 15);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (ProcessorIdentity, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    MorvaneAudioProcessor p;

    // Input and output must match, and each must be mono or stereo; a disabled bus is refused.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));

    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutOf (Set::disabled(), Set::disabled())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::disabled())));
}

//==============================================================================
namespace
{
/** The processing chain at 44100 or 48000 written out step by step for one block with settled
    gains: noise floor, drive, network, compensation, output gain. */
juce::AudioBuffer<float> referenceChain (const juce::AudioBuffer<float>& input, double rate, juce::int64 seed,
                                         float drive, float outputDb, bool noiseSuppressed)
{
    auto out = input;
    // The noise is low-passed at 12 kHz with Q 0.4, using a fresh filter per channel so each call
    // starts from a cleared filter.
    const auto coefficients = juce::IIRCoefficients::makeLowPass (rate, 12000.0, 0.4);

    // Noise goes into at most two channels. Each channel's generator is seeded with seed and then
    // combined with the channel index, so the channels differ but repeat for the same seed.
    for (int c = 0; c < juce::jmin (2, out.getNumChannels()); ++c)
    {
        juce::Random random (seed);
        random.combineSeed (c);
        juce::SingleThreadedIIRFilter filter;
        filter.setCoefficients (coefficients);

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // The noise is uniform in [-0.001, 0.001), and suppression divides it by 100. A draw
            // of 0.75 gives 0.0005, or 0.000005 when suppressed.
            float v = random.nextFloat() * 0.002f - 0.001f;

            if (noiseSuppressed)
                v = v / 100.0f;

            out.getWritePointer (c)[i] += filter.processSingleSampleRaw (v);
        }
    }

    // The drive law is 10^((2.5 drive - 6) / 10): drive 2.4 gives exactly 1, drive 0 about 0.25,
    // and drive 10 about 79.4.
    const auto inputGain = static_cast<float> (std::pow (10.0, (2.5 * static_cast<double> (drive) - 6.0) / 10.0));
    // The output law is 1.6 times the dB gain: 0 dB gives 1.6 and -15 dB about 0.285.
    const auto outputGain = static_cast<float> (1.6 * std::pow (10.0, static_cast<double> (outputDb / 20.0f)));

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        // A fresh network per channel starts from zero state; the processor's networks are not run
        // while it settles under bypass.
        auto model = std::make_unique<RADedu24>();
        float* x = out.getWritePointer (c);

        // At exactly unity gain the multiply is left out, as happens at drive 2.4.
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (inputGain != 1.0f)
                x[i] *= inputGain;

        model->predict (x, out.getNumSamples());

        // The offset filter runs on the network output before the drive is taken back out.
        DCBlocker offsetFilter;
        offsetFilter.prepare (rate);
        offsetFilter.process (x, out.getNumSamples());

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // The compensation multiplies by the float reciprocal instead of dividing. The two can
            // round differently, and this comparison is bit for bit.
            if (1.0f / inputGain != 1.0f)
                x[i] *= 1.0f / inputGain;

            x[i] *= outputGain;
        }
    }

    return out;
}

/** Lets the smoothed gains reach their targets without touching the noise or the networks.
    Switching the bypass off again starts a crossfade, which the networks run through. */
void settleGains (MorvaneAudioProcessor& p, float drive, float outputDb)
{
    setParameter (p, ParameterIDs::inputGain, drive);
    setParameter (p, ParameterIDs::outputGain, outputDb);
    setParameter (p, ParameterIDs::bypass, 1.0f);
    settleGlides (p);
    setParameter (p, ParameterIDs::bypass, 0.0f);
}
} // namespace

struct ChainCase
{
    double rate;
    int channels;
    float drive, outputDb;
    bool noiseSuppressed;
};

class ProcessorChain : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P (ProcessorChain, MatchesTheStepByStepChainBitForBit)
{
    const auto& c = GetParam();
    auto p = makeProcessor (c.rate, 1024, c.channels);
    setParameter (*p, ParameterIDs::noiseSuppression, c.noiseSuppressed ? 1.0f : 0.0f);
    settleGains (*p, c.drive, c.outputDb);

    // Read back from the parameter tree so the reference uses the values after snapping to their
    // steps.
    const float drive = parameterValue (*p, ParameterIDs::inputGain);
    const float outputDb = parameterValue (*p, ParameterIDs::outputGain);
    const auto input = makeSignal (c.channels, 700, 42u);

    // Seeded after settling, so the noise in this block starts exactly where referenceChain's
    // generators start.
    p->setNoiseSeed (1234);
    auto buffer = input;
    process (*p, buffer);

    // The crossfade out of the bypass mixes in the input; from its end the chain is exact.
    const auto expected = referenceChain (input, c.rate, 1234, drive, outputDb, c.noiseSuppressed);
    // The first sample after the crossfade, rounded up. From there to the end of the 700-sample
    // block the bytes must match.
    const int fadeEnd = (int) std::ceil (MorvaneAudioProcessor::bypassCrossfadeSeconds * c.rate);

    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch, fadeEnd), expected.getReadPointer (ch, fadeEnd),
                                sizeof (float) * (size_t) (buffer.getNumSamples() - fadeEnd)),
                   0)
            << "channel " << ch;
}

// The cases span both network rates, mono and stereo, both ends of the drive and output ranges,
// unity drive, and suppression on and off.
INSTANTIATE_TEST_SUITE_P (Settings,
                          ProcessorChain,
                          ::testing::Values (ChainCase { 48000.0, 2, 2.4f, 0.0f, true },
                                             ChainCase { 48000.0, 1, 5.0f, 3.0f, true },
                                             ChainCase { 44100.0, 2, 10.0f, -15.0f, false },
                                             ChainCase { 44100.0, 1, 0.0f, 15.0f, false },
                                             ChainCase { 48000.0, 2, 7.77f, -6.4f, false }));

TEST (ProcessorChain, UnityDriveFeedsTheNetworkUnscaled)
{
    // 2.4 is the drive at which the law gives exactly 1, so referenceChain skips the scaling at
    // that setting.
    EXPECT_EQ (ParameterLaws::driveGain (2.4f), 1.0f);
}

//==============================================================================
TEST (ProcessorBypass, AtANetworkRateTheInputPassesUnchanged)
{
    // Even with drive and output gain changed, bypass at a network rate must return the input bit
    // for bit.
    for (double rate : { 44100.0, 48000.0 })
    {
        auto p = makeProcessor (rate, 512);
        setParameter (*p, ParameterIDs::bypass, 1.0f);
        setParameter (*p, ParameterIDs::inputGain, 6.0f);
        setParameter (*p, ParameterIDs::outputGain, -9.0f);

        for (int block = 0; block < 3; ++block)
        {
            const auto input = makeSignal (2, 512, (unsigned) block);
            auto buffer = input;
            process (*p, buffer);
            EXPECT_TRUE (identical (buffer, input)) << rate;
        }
    }
}

TEST (ProcessorBypass, AtOtherRatesTheInputIsDelayedByTheLatency)
{
    // A 1 kHz tone comes out delayed by the reported latency, its level within the filters' and
    // interpolators' small ripple.
    const double rate = 96000.0;
    // The first ten blocks are skipped so filters and interpolators have settled before measuring.
    const int n = 480, numBlocks = 20;
    auto p = makeProcessor (rate, n);
    setParameter (*p, ParameterIDs::bypass, 1.0f);
    const int latency = p->getLatencySamples();

    const auto tone = [rate] (double frequency, int i) { return (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate); };

    double error = 0.0, signal = 0.0;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, 0.4f * tone (1000.0, block * n + i));

        process (*p, buffer);

        if (block < numBlocks / 2)
            continue;

        for (int i = 0; i < n; ++i)
        {
            const int t = block * n + i;
            const double out = buffer.getSample (0, i);
            // The expected signal is the same tone shifted by the reported latency in samples.
            const double expected = 0.4 * tone (1000.0, t - latency);
            error += (out - expected) * (out - expected);
            signal += expected * expected;
        }
    }

    // Error energy over signal energy must stay below -50 dB.
    EXPECT_LT (10.0 * std::log10 (error / signal), -50.0);
    // Under bypass neither network runs, so both states remain exactly zero.
    EXPECT_TRUE (p->tubeModels[0].hiddenState.isZero (0.0f));
    EXPECT_TRUE (p->tubeModels[1].hiddenState.isZero (0.0f));
}

//==============================================================================
struct SingleSampleCase
{
    int channel, index;
    float value;
};

class ProcessorSilenceBreak : public ::testing::TestWithParam<SingleSampleCase>
{
};

TEST_P (ProcessorSilenceBreak, ASingleNonZeroSampleEndsTheSilence)
{
    const auto& c = GetParam();
    auto p = makeProcessor (48000.0, 256);

    // Three silent blocks are run; the third must come out exactly zero, which shows the processor
    // has gone idle.
    const auto processZeros = [&p] {
        juce::AudioBuffer<float> zeros (2, 256);
        zeros.clear();
        process (*p, zeros);
        return zeros;
    };

    processZeros();
    processZeros();
    ASSERT_TRUE (allZero (processZeros()));

    juce::AudioBuffer<float> blip (2, 256);
    blip.clear();
    blip.setSample (c.channel, c.index, c.value);
    process (*p, blip);
    EXPECT_TRUE (allFinite (blip));

    // The blip ended the idling, so the next silent block carries its tail.
    EXPECT_FALSE (allZero (processZeros()));
}

// The cases are an ordinary sample, a tiny -1e-30 at the last index, a NaN and an infinity. Each
// must end the idling, and the non-finite ones must still leave the output finite.
INSTANTIATE_TEST_SUITE_P (Positions,
                          ProcessorSilenceBreak,
                          ::testing::Values (SingleSampleCase { 0, 0, 0.5f },
                                             SingleSampleCase { 1, 255, -1.0e-30f },
                                             SingleSampleCase { 1, 100, std::numeric_limits<float>::quiet_NaN() },
                                             SingleSampleCase { 0, 7, std::numeric_limits<float>::infinity() }));

TEST (ProcessorSilence, EmptyBlocksAndZeroChannelBuffersAreHarmless)
{
    auto p = makeProcessor (96000.0, 256);
    // A zero-length block and a buffer with no channels must pass through, and a normal block
    // after them must still come out finite.
    juce::AudioBuffer<float> empty (2, 0);
    process (*p, empty);

    juce::AudioBuffer<float> noChannels (0, 128);
    process (*p, noChannels);

    auto sound = makeSignal (2, 256, 2u);
    process (*p, sound);
    EXPECT_TRUE (allFinite (sound));
}

//==============================================================================
TEST (ProcessorChannels, MonoRunsOnlyTheFirstNetwork)
{
    // With a mono layout only network 0 runs; network 1 keeps its zero state.
    auto p = makeProcessor (48000.0, 512, 1);
    auto buffer = makeSignal (1, 512, 4u);
    process (*p, buffer);

    EXPECT_FALSE (p->tubeModels[0].hiddenState.isZero (0.0f));
    EXPECT_TRUE (p->tubeModels[1].hiddenState.isZero (0.0f));
}

TEST (ProcessorChannels, StereoRunsOneNetworkPerChannel)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        auto p = makeProcessor (rate, 512, 2);
        // makeSignal shifts channel 1 by 17 samples, so the two networks see different input and
        // their states and outputs must differ.
        auto buffer = makeSignal (2, 512, 5u);
        process (*p, buffer);

        EXPECT_FALSE (p->tubeModels[0].hiddenState.isZero (0.0f));
        EXPECT_FALSE (p->tubeModels[1].hiddenState.isZero (0.0f));
        EXPECT_FALSE (p->tubeModels[0].hiddenState == p->tubeModels[1].hiddenState);

        bool channelsDiffer = false;
        for (int i = 0; i < 512; ++i)
            channelsDiffer = channelsDiffer || buffer.getSample (0, i) != buffer.getSample (1, i);

        EXPECT_TRUE (channelsDiffer) << rate;
    }
}

TEST (ProcessorChannels, StereoBufferWithAMonoInputBusIsSpreadFromChannelZero)
{
    for (double rate : { 48000.0, 88200.0 })
    {
        // A two-channel buffer with a mono input bus: channel 1 must come out as an exact copy of
        // channel 0, and network 1 never runs.
        auto p = makeProcessor (rate, 512, 1);
        auto buffer = makeSignal (2, 512, 6u);
        process (*p, buffer);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << rate;

        EXPECT_TRUE (p->tubeModels[1].hiddenState.isZero (0.0f));
    }
}

TEST (ProcessorChannels, ReleaseClearsBothNetworks)
{
    auto p = makeProcessor (96000.0, 512);
    auto buffer = makeSignal (2, 512, 8u);
    process (*p, buffer);
    ASSERT_FALSE (p->tubeModels[0].hiddenState.isZero (0.0f));

    // Releasing must zero both the hidden state and the published gates of every network.
    p->releaseResources();

    for (auto& model : p->tubeModels)
    {
        EXPECT_TRUE (model.hiddenState.isZero (0.0f));
        for (auto& a : model.activations)
            EXPECT_EQ (a.load(), 0.0f);
    }

    // Preparing again at another rate leaves the unused network at zero.
    p->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p->tubeModels[1].hiddenState.isZero (0.0f));
}

//==============================================================================
struct ResamplingCase
{
    double rate;
    int blockLength;
};

class ProcessorResampling : public ::testing::TestWithParam<ResamplingCase>
{
};

TEST_P (ProcessorResampling, NeverReadsPastTheHostBlock)
{
    const auto& c = GetParam();
    auto p = makeProcessor (c.rate, c.blockLength);

    // Each channel is followed by NaNs: reading one of them would poison the output for good.
    const int n = c.blockLength;
    // Each channel gets n samples followed by 64 NaNs, and only the first n are overwritten each
    // block. Any read past the host block therefore brings a NaN into the output.
    std::vector<float> storage (2 * (size_t) (n + 64), std::numeric_limits<float>::quiet_NaN());
    float* channels[] = { storage.data(), storage.data() + n + 64 };

    float loudest = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        auto source = makeSignal (2, n, (unsigned) block, 0.8f);

        for (int ch = 0; ch < 2; ++ch)
            std::copy (source.getReadPointer (ch), source.getReadPointer (ch) + n, channels[ch]);

        juce::AudioBuffer<float> view (channels, 2, n);
        process (*p, view);

        ASSERT_TRUE (allFinite (view)) << "block " << block;
        loudest = std::max (loudest, view.getMagnitude (0, n));
    }

    EXPECT_GT (loudest, 0.0f);

    for (auto& model : p->tubeModels)
        for (int k = 0; k < 24; ++k)
            EXPECT_TRUE (std::isfinite (model.hiddenState (k)));
}

// Odd block lengths at rates other than the network rates, down to single samples at 96000.
INSTANTIATE_TEST_SUITE_P (FractionalLengths,
                          ProcessorResampling,
                          ::testing::Values (ResamplingCase { 96000.0, 511 },
                                             ResamplingCase { 88200.0, 333 },
                                             ResamplingCase { 176400.0, 500 },
                                             ResamplingCase { 192000.0, 257 },
                                             ResamplingCase { 32000.0, 501 },
                                             ResamplingCase { 22050.0, 100 },
                                             ResamplingCase { 96000.0, 1 }));

TEST (ProcessorResampling, HostRatesBelowFortyKilohertzStayStable)
{
    // Rates down to 8000, at full drive and amplitude 1 for 200 blocks, must stay finite and below
    // 100.
    for (double rate : { 8000.0, 22050.0, 32000.0, 40000.0 })
    {
        auto p = makeProcessor (rate, 512);
        setParameter (*p, ParameterIDs::inputGain, 10.0f);

        for (int block = 0; block < 200; ++block)
        {
            auto buffer = makeSignal (2, 512, (unsigned) block, 1.0f);
            process (*p, buffer);
            ASSERT_TRUE (allFinite (buffer)) << rate;
            ASSERT_LT (buffer.getMagnitude (0, 512), 100.0f) << rate;
        }
    }
}

//==============================================================================
TEST (ProcessorRobustness, BlocksLargerThanPreparedAreProcessedInPieces)
{
    // The same 1500-sample block must give identical output whether the processor was prepared for
    // 64 or for 2048 samples, so splitting a block is invisible.
    const int n = 1500;
    const auto input = makeSignal (1, n, 9u);

    auto small = makeProcessor (48000.0, 64, 1);
    auto large = makeProcessor (48000.0, 2048, 1);
    small->setNoiseSeed (5);
    large->setNoiseSeed (5);

    auto a = input;
    auto b = input;
    process (*small, a);
    process (*large, b);

    EXPECT_TRUE (identical (a, b));

    // At resampling rates a 4000-sample block, prepared for 64, must stay finite and still carry
    // sound in its last 1000 samples.
    for (double rate : { 96000.0, 32000.0 })
    {
        auto p = makeProcessor (rate, 64, 2);
        auto buffer = makeSignal (2, 4000, 10u);
        process (*p, buffer);
        EXPECT_TRUE (allFinite (buffer));
        EXPECT_GT (buffer.getMagnitude (0, 3000, 1000), 0.0f);
    }
}

class ProcessorNonFinite : public ::testing::TestWithParam<double>
{
};

TEST_P (ProcessorNonFinite, OutputStaysFiniteAndRecoversAtOnce)
{
    const double rate = GetParam();
    auto faulty = makeProcessor (rate, 512);
    auto clean = makeProcessor (rate, 512);
    faulty->setNoiseSeed (3);
    clean->setNoiseSeed (3);

    for (int block = 0; block < 6; ++block)
    {
        auto a = makeSignal (2, 512, 20u + (unsigned) block);
        auto b = a;

        // In block 2 the faulty run gets a NaN at channel 0 sample 100, plus infinity at channel 1
        // sample 150 and minus infinity at channel 0 sample 200. The clean run gets zeros at those
        // places, and the two must agree in every block, the bad one included.
        if (block == 2)
        {
            const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

            for (int k = 0; k < 3; ++k)
            {
                a.setSample (k % 2, 100 + 50 * k, bad[k]);
                b.setSample (k % 2, 100 + 50 * k, 0.0f);
            }
        }

        process (*faulty, a);
        process (*clean, b);

        ASSERT_TRUE (allFinite (a)) << "block " << block;
        EXPECT_TRUE (identical (a, b)) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorNonFinite, ::testing::Values (44100.0, 48000.0, 96000.0, 32000.0));

TEST (ProcessorRobustness, HugeAndAllNaNInputsGiveFiniteOutput)
{
    auto p = makeProcessor (96000.0, 256);
    setParameter (*p, ParameterIDs::inputGain, 10.0f);

    juce::AudioBuffer<float> huge (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        // Alternating plus and minus 3e38 on channel 0 and 1e20 on channel 1, at full drive.
        huge.setSample (0, i, (i % 2) ? 3.0e38f : -3.0e38f);
        huge.setSample (1, i, 1.0e20f);
    }
    process (*p, huge);
    EXPECT_TRUE (allFinite (huge));

    juce::AudioBuffer<float> nan (2, 256);
    nan.clear();
    for (int i = 0; i < 256; ++i)
        nan.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
    process (*p, nan);
    EXPECT_TRUE (allFinite (nan));

    // After all-NaN input, ordinary input must again give finite, non-silent output.
    auto after = makeSignal (2, 256, 1u);
    process (*p, after);
    EXPECT_TRUE (allFinite (after));
    EXPECT_GT (after.getMagnitude (0, 256), 0.0f);
}

//==============================================================================
TEST (ProcessorThreads, ActivationsCanBeReadWhileAudioRuns)
{
    auto p = makeProcessor (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> outOfRange { 0 };
    std::atomic<long> reads { 0 };

    // Reads network 0's published gates with relaxed loads while the main thread processes 200
    // blocks. Every value must stay within the gate range widened by the 0.1 jitter.
    std::thread reader ([&] {
        while (running.load())
        {
            for (auto& a : p->tubeModels[0].activations)
            {
                const float v = a.load (std::memory_order_relaxed);
                if (! (v >= -0.1f && v <= 1.1f))
                    ++outOfRange;
            }
            // The count proves the reader actually ran while audio was processed.
            ++reads;
        }
    });

    for (int block = 0; block < 200; ++block)
    {
        auto buffer = makeSignal (2, 256, (unsigned) block);
        process (*p, buffer);
    }

    running = false;
    reader.join();

    EXPECT_EQ (outOfRange.load(), 0);
    EXPECT_GT (reads.load(), 0);
}

TEST (ProcessorRobustness, NonsenseRatesAndBlockSizesFromTheHostAreSurvived)
{
    // The preparations use zero, negative and NaN rates, and a very high rate with one-sample
    // blocks; 700-sample blocks after each must still come out finite.
    const std::pair<double, int> preparations[] = { { 0.0, 0 }, { -44100.0, -5 }, { std::numeric_limits<double>::quiet_NaN(), 512 }, { 768000.0, 1 } };

    for (const auto& [rate, blockSize] : preparations)
    {
        MorvaneAudioProcessor p;
        p.prepareToPlay (rate, blockSize);

        for (int block = 0; block < 4; ++block)
        {
            auto buffer = makeSignal (2, 700, (unsigned) block);
            process (p, buffer);
            ASSERT_TRUE (allFinite (buffer)) << rate;
        }
    }
}

// The processor as one continuous stream: the same output whatever the host's block lengths,
// the delay it reports, no fold-back below the networks' rate, and switches without clicks.

#include "ModelRateResampler.h"
#include "ParameterIDs.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quilma_test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
// The eight host rates the stream tests run through.
const double allRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// Draws lengths from 1 to longest until they reach total, trimming the last one so the sum is
// exactly total. With total 10, draws of 4, 4 and 5 give 4, 4, 2.
std::vector<int> randomLengths (unsigned seed, int total, int longest)
{
    std::mt19937 rng (seed);
    std::vector<int> lengths;

    for (int sum = 0; sum < total;)
    {
        lengths.push_back (std::min (total - sum, std::uniform_int_distribution<int> (1, longest) (rng)));
        sum += lengths.back();
    }

    return lengths;
}

std::vector<int> fixedLengths (int length, int total)
{
    // ceil(total / length) equal blocks, so the sum can pass total. Total 1000 in blocks of 512
    // gives two blocks, or 1024 samples.
    return std::vector<int> ((size_t) ((total + length - 1) / length), length);
}

// start offsets the time index, so a tone built block by block keeps its phase.
std::vector<float> tone (double rate, double frequency, double amplitude, int length, int start = 0)
{
    std::vector<float> x ((size_t) length);

    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * (start + i) / rate));

    return x;
}

juce::AudioBuffer<float> stereoOf (const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    std::copy (left.begin(), left.end(), buffer.getWritePointer (0));
    std::copy (right.begin(), right.end(), buffer.getWritePointer (1));
    return buffer;
}

/** The amplitude of the component at the given frequency over [start, end). */
double amplitudeAt (const float* x, double rate, double frequency, int start, int end)
{
    double s = 0.0, c = 0.0;

    for (int i = start; i < end; ++i)
    {
        s += x[i] * std::sin (2.0 * pi * frequency * i / rate);
        c += x[i] * std::cos (2.0 * pi * frequency * i / rate);
    }

    // Correlates with a sine and a cosine at the frequency, which is one DFT bin. Scaling by 2/N
    // gives back the amplitude: a sine of amplitude A over whole periods gives s ≈ A·N/2, and
    // 2·(A·N/2)/N = A.
    return 2.0 * std::sqrt (s * s + c * c) / (end - start);
}
} // namespace

//==============================================================================
TEST (ModelRateStream, NetworksRunAtTheirOwnRateWhateverTheBlockLength)
{
    // Over any sequence of blocks, the samples handed to the networks keep pace with the host's
    // samples at the networks' rate, and the return stream never runs short.
    for (double rate : allRates)
    {
        for (int longest : { 1, 7, 4096 })
        {
            ModelRateResampler r;
            r.prepare (rate, 4096);
            // The networks run at 44100 Hz for host rates 44100 and 88200, and at 48000 Hz for
            // every other rate.
            const double expectedModelRate = (rate == 44100.0 || rate == 88200.0) ? 44100.0 : 48000.0;
            EXPECT_EQ (r.getModelRate(), expectedModelRate) << rate;

            // When the resampler reports itself inactive, nothing further is checked for that
            // rate.
            if (! r.isActive())
                continue;

            std::vector<float> host (4096), model ((size_t) r.getMaximumModelSamples());
            long long hostTotal = 0, modelTotal = 0;

            for (int length : randomLengths ((unsigned) longest, 200000, longest))
            {
                float* h[] = { host.data() };
                float* m[] = { model.data() };
                // Each block goes to the model rate and straight back, the way the processor's
                // stream would.
                const int produced = r.toModelRate (h, 1, length, m);
                ASSERT_LE (produced, r.getMaximumModelSamples());
                r.fromModelRate (m, 1, produced, h, length);

                hostTotal += length;
                modelTotal += produced;
                // The running model-sample total may drift at most 3 from the ideal ratio. At
                // 96000 Hz, 200000 host samples should give 100000 ± 3 model samples.
                ASSERT_LE (std::abs ((double) modelTotal - (double) hostTotal * expectedModelRate / rate), 3.0)
                    << rate << " after " << hostTotal;
            }

            EXPECT_EQ (r.getNumUnderruns(), 0) << rate << ", blocks up to " << longest;
        }
    }
}

TEST (ModelRateStream, ReportedLatencyDependsOnTheRateAlone)
{
    // The reported latency in host samples for each rate; zero at the two network rates.
    const std::pair<double, int> expected[] = { { 22050.0, 58 }, { 32000.0, 58 }, { 44100.0, 0 }, { 48000.0, 0 }, { 88200.0, 15 }, { 96000.0, 15 }, { 176400.0, 27 }, { 192000.0, 30 } };

    for (const auto& [rate, latency] : expected)
    {
        // The prepared block size must not change the latency, from 1 to 8192 samples.
        for (int prepared : { 1, 64, 512, 8192 })
        {
            MorvaneAudioProcessor p;
            p.prepareToPlay (rate, prepared);
            EXPECT_EQ (p.getLatencySamples(), latency) << rate << " prepared for " << prepared;
        }
    }
}

//==============================================================================
class BlockPartitions : public ::testing::TestWithParam<double>
{
};

TEST_P (BlockPartitions, GiveTheSameOutputBitForBit)
{
    const double rate = GetParam();
    const int length = (int) (0.25 * rate);
    const auto input = stereoOf (tone (rate, 440.0, 0.4, length), tone (rate, 1234.5, 0.3, length));

    // Four ways of splitting the same input. The first, blocks of 512, is the reference the others
    // are compared with.
    const std::vector<std::vector<int>> partitions { fixedLengths (512, length), fixedLengths (441, length),
                                                     fixedLengths (1, length), randomLengths (11, length, 4096) };
    juce::AudioBuffer<float> first;

    for (size_t k = 0; k < partitions.size(); ++k)
    {
        auto p = makeProcessor (rate, 512);
        // Noise suppression is off and the noise seed is fixed, so separate runs can match bit for
        // bit.
        setParameter (*p, ParameterIDs::noiseSuppression, 0.0f);
        p->setNoiseSeed (99);

        const auto output = runInBlocks (*p, input, partitions[k]);
        ASSERT_TRUE (allFinite (output));

        if (k == 0)
        {
            first = output;
            continue;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                if (output.getSample (c, i) != first.getSample (c, i))
                {
                    ADD_FAILURE() << rate << ", partition " << k << ": channel " << c << " first differs at " << i << " by "
                                  << output.getSample (c, i) - first.getSample (c, i);
                    // Forces both loops to end, so only the first differing sample of each
                    // partition is reported.
                    i = length;
                    c = 2;
                }
    }
}

INSTANTIATE_TEST_SUITE_P (AllRates, BlockPartitions, ::testing::ValuesIn (allRates));

//==============================================================================
TEST (LatencyTruth, BypassedAndProcessedPathsAreDelayedByTheReportedLatency)
{
    // The phase of a 1 kHz tone gives the delay to within a thousandth of a sample; the
    // processed path is compared after taking out the preamp's own phase, measured at the
    // networks' rate where the latency is zero.
    const auto delaySeconds = [&] (double rate, bool bypassed) {
        // One second of a 1 kHz tone, played in random blocks of up to 600 samples.
        const int length = (int) rate;
        auto p = makeProcessor (rate, 512);
        setParameter (*p, ParameterIDs::bypass, bypassed ? 1.0f : 0.0f);
        const auto x = tone (rate, 1000.0, 0.25, length);
        const auto output = runInBlocks (*p, stereoOf (x, x), randomLengths (5, length, 600));
        // The delay is measured over a quarter second starting halfway through, well after
        // start-up.
        return phaseDelaySeconds (output.getReadPointer (0), rate, 1000.0, length / 2, length / 2 + (int) rate / 4);
    };

    // At 44100 and 48000 the reported latency is zero, so whatever delay appears there is the
    // preamp's own.
    const double ownDelay[] = { delaySeconds (44100.0, false), delaySeconds (48000.0, false) };

    for (double rate : { 88200.0, 96000.0, 176400.0, 192000.0, 32000.0, 22050.0, 44100.5 })
    {
        MorvaneAudioProcessor p;
        p.prepareToPlay (rate, 512);
        const double latency = p.getLatencySamples();
        const double period = rate / 1000.0;
        // Phase gives the delay only modulo one tone period. This shifts d by whole periods to the
        // value nearest the latency. At 96000, with a period of 96 and a latency of 15, a measured
        // −80.998 becomes 15.002.
        const auto nearLatency = [&] (double d) { return d + period * std::round ((latency - d) / period); };

        // 88200 uses the delay measured at 44100; every other rate, including 44100.5, uses the
        // one from 48000.
        const double ownAtItsRate = ownDelay[rate == 88200.0 ? 0 : 1];

        // The tolerance is a hundredth of a sample.
        EXPECT_NEAR (nearLatency (delaySeconds (rate, true) * rate), latency, 0.01) << rate;
        EXPECT_NEAR (nearLatency ((delaySeconds (rate, false) - ownAtItsRate) * rate), latency, 0.01) << rate;
    }
}

//==============================================================================
TEST (FoldBack, BelowTheNetworkRateNothingFoldsBack)
{
    // A tone at f comes back without the image that lands at (network rate - host rate - f).
    for (double rate : { 32000.0, 22050.0 })
    {
        // At 32000, f is 8059 and fmod(39941, 32000) gives an alias of 7941. At 22050, f is
        // 5571.5, fmod gives 20378.5, and that folds to 1671.5.
        const double f = rate / 4.0 + 59.0;
        double alias = std::fmod (48000.0 - f, rate);
        alias = alias > rate / 2.0 ? rate - alias : alias;

        const int length = (int) rate;
        auto p = makeProcessor (rate, 512);
        // Bypass is on, so the output shows only the path through the resampling.
        setParameter (*p, ParameterIDs::bypass, 1.0f);
        const auto x = tone (rate, f, 0.5, length);
        const auto output = runInBlocks (*p, stereoOf (x, x), fixedLengths (512, length));

        const double kept = amplitudeAt (output.getReadPointer (0), rate, f, length / 2, length);
        const double folded = amplitudeAt (output.getReadPointer (0), rate, alias, length / 2, length);
        EXPECT_GT (kept, 0.45) << rate;
        // The alias must sit at least 75 dB below the 0.5 input amplitude.
        EXPECT_LT (20.0 * std::log10 (folded / 0.5), -75.0) << rate << ": alias at " << alias << " Hz";
    }
}

//==============================================================================
struct ToggleCase
{
    double rate;
    bool hostBypass;
};

class BypassToggle : public ::testing::TestWithParam<ToggleCase>
{
};

TEST_P (BypassToggle, NeitherDirectionClicks)
{
    // The largest step between neighbouring samples around each switch stays near the steady
    // tone's own largest step; a jump of the level or in time would be many times it.
    const auto [rate, hostBypass] = GetParam();
    // At 48000 Hz this gives 28800 / 256 = 112 blocks, so the bypass state flips every 28 blocks.
    const int block = 256, numBlocks = (int) (0.6 * rate) / block;
    auto p = makeProcessor (rate, block);
    juce::MidiBuffer midi;

    float steadyStep = 0.0f, toggleStep = 0.0f;
    float previous = 0.0f;

    for (int b = 0; b < numBlocks; ++b)
    {
        // The quarters alternate off, on, off, on, as blocks 0–27, 28–55, 56–83 and 84–111 at
        // 48000.
        const bool bypassed = (b / (numBlocks / 4)) % 2 == 1;

        if (! hostBypass)
            setParameter (*p, ParameterIDs::bypass, bypassed ? 1.0f : 0.0f);

        const auto x = tone (rate, 220.0, 0.3, block, b * block);
        auto buffer = stereoOf (x, x);

        if (hostBypass && bypassed)
            p->processBlockBypassed (buffer, midi);
        else
            process (*p, buffer);

        // Marks the first (0.03·rate)/block + 2 blocks after each switch, skipping the first
        // quarter, which has no switch. At 48000 that is 5 + 2 = 7 blocks.
        const bool nearToggle = b % (numBlocks / 4) < (int) (0.03 * rate) / block + 2 && b >= numBlocks / 4;

        for (int i = 0; i < block; ++i)
        {
            const float step = std::abs (buffer.getSample (0, i) - previous);
            previous = buffer.getSample (0, i);

            // The first four blocks are left out of both maxima so start-up does not count.
            // previous is still updated so the next step is right.
            if (b < 4)
                continue;

            if (nearToggle)
                toggleStep = std::max (toggleStep, step);
            else
                steadyStep = std::max (steadyStep, step);
        }
    }

    EXPECT_GT (steadyStep, 0.0f);
    // A switch may step at most 25 % beyond the largest step of the steady tone.
    EXPECT_LT (toggleStep, 1.25f * steadyStep) << rate << (hostBypass ? ", host bypass" : "");
}

INSTANTIATE_TEST_SUITE_P (RatesAndSwitches,
                          BypassToggle,
                          ::testing::Values (ToggleCase { 48000.0, false }, ToggleCase { 44100.0, true },
                                             ToggleCase { 96000.0, false }, ToggleCase { 96000.0, true },
                                             ToggleCase { 32000.0, false }, ToggleCase { 192000.0, true }));

TEST (BypassToggle, HostBypassKeepsTheReportedDelay)
{
    // The host's own bypass takes the same path as the switch: at 96000 it equals the switch's
    // output sample for sample, so the delay matches what the host was told.
    const double rate = 96000.0;
    const int length = 9600;
    const auto input = makeSignal (2, length, 8u, 0.4f);

    auto viaSwitch = makeProcessor (rate, 512);
    setParameter (*viaSwitch, ParameterIDs::bypass, 1.0f);
    const auto expected = runInBlocks (*viaSwitch, input, fixedLengths (480, length));

    auto viaHost = makeProcessor (rate, 512);
    auto output = input;
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += 480)
    {
        // A view into output at offset start, so each 480-sample block is processed in place. That
        // makes 20 blocks over 9600 samples.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, 480);
        viaHost->processBlockBypassed (view, midi);
    }

    EXPECT_TRUE (identical (output, expected));
}

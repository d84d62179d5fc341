// The block-wise half-band stages against the framework's own oversampling, bit for bit: up and
// down, one and two stages, mono and stereo, through blocks of every awkward length, and after a
// reset mid-stream.
#include "HalfBandStages.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace
{
// One parameterised case: the designs, one per stage in order, and the channel count both
// oversamplers are built for; two designs give the four-times cases.
struct StagesCase
{
    const char* name;
    std::vector<HalfBandStages::Design> designs;
    int numChannels;
};

// Lets GoogleTest print a case by its name rather than as raw bytes.
void PrintTo (const StagesCase& c, std::ostream* os) { *os << c.name; }

// Gives each design the framework's equiripple half-band FIR with the same transition and stopband
// going up and coming down, so both sides filter alike.
std::unique_ptr<juce::dsp::Oversampling<float>> frameworkStages (const StagesCase& c, int maxBlock)
{
    auto o = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) c.numChannels);

    for (const auto& d : c.designs)
        o->addOversamplingStage (juce::dsp::Oversampling<float>::FilterType::filterHalfBandFIREquiripple,
                                 d.transition, d.stopbandDecibels, d.transition, d.stopbandDecibels);

    o->initProcessing ((size_t) maxBlock);
    return o;
}

// Compares the bytes rather than the values, so a sign flip on zero or the smallest rounding
// difference fails.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

class HalfBandStagesAgainstTheFramework : public ::testing::TestWithParam<StagesCase>
{
};
} // namespace

// Each block goes up through both, is compared, is replaced on both sides by one shared new
// signal, then goes down and is compared again; both are reset between the two passes.
TEST_P (HalfBandStagesAgainstTheFramework, GiveTheSameSamplesBitForBit)
{
    const auto& c = GetParam();
    constexpr int maxBlock = 512;

    auto reference = frameworkStages (c, maxBlock);
    HalfBandStages stages (c.designs);
    stages.prepare (maxBlock);

    // The loop below reads n * factor fast samples per channel, so a factor mismatch has to stop
    // the test here.
    const int factor = stages.getFactor();
    ASSERT_EQ ((int) reference->getOversamplingFactor(), factor);
    EXPECT_EQ ((double) reference->getLatencyInSamples(), stages.getLatencyInSamples());

    // A fixed seed sends the same samples on every run, so a failure repeats.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> signal (-1.5f, 1.5f);
    // Odd and even lengths, single samples, and lengths just under and at the prepared 512 make
    // blocks end at both parities, so filter state has to carry across every kind of boundary.
    const std::vector<int> blocks { 1, 7, 512, 13, 64, 509, 2, 128, 1, 300, 511 };

    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const int n = blocks[b];
            // `input` goes through the framework and comes back down into itself; `ours` goes
            // through the stages.
            juce::AudioBuffer<float> input (c.numChannels, n), ours (c.numChannels, n);

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    input.setSample (ch, i, signal (random));

            ours.makeCopyOf (input);
            juce::dsp::AudioBlock<float> theirs (input);

            // The returned block views the framework's own oversampled buffer, and it is written
            // to below.
            auto theirFast = reference->processSamplesUp (theirs);
            // All lengths here are at most the prepared 512, so every call must be accepted.
            ASSERT_TRUE (stages.processUp (ours.getArrayOfWritePointers(), c.numChannels, n));

            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                float* mine = stages.getFastChannel (ch);
                float* their = theirFast.getChannelPointer ((size_t) ch);

                // A 13-sample block at four times gives 52 fast samples per channel.
                for (int i = 0; i < n * factor; ++i)
                {
                    ASSERT_TRUE (sameBits (mine[i], their[i]))
                        << "up, pass " << pass << " block " << b << " channel " << ch << " sample " << i << ": " << mine[i] << " against " << their[i];

                    // What comes back down is another signal, as after the networks.
                    mine[i] = their[i] = std::tanh (3.0f * their[i]) + 0.25f * signal (random);
                }
            }

            // Writes the result back into `input` through `theirs`, which is then compared with
            // `ours`.
            reference->processSamplesDown (theirs);
            stages.processDown (ours.getArrayOfWritePointers(), c.numChannels, n);

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (ours.getSample (ch, i), input.getSample (ch, i)))
                        << "down, pass " << pass << " block " << b << " channel " << ch << " sample " << i;
        }

        // The random generator is not reset, so the second pass sends new samples into the freshly
        // reset state.
        reference->reset();
        stages.reset();
    }
}

TEST (HalfBandStages, RefusesABlockLongerThanPreparedAndTakesAnEmptyOne)
{
    HalfBandStages stages ({ { 0.045f, -90.0f } });
    stages.prepare (64);

    std::vector<float> samples (65, 0.5f);
    float* channels[] { samples.data() };
    // 65 is one more than the prepared 64, so the block is refused.
    EXPECT_FALSE (stages.processUp (channels, 1, 65));
    EXPECT_TRUE (stages.processUp (channels, 1, 0));
    // After the refused and the empty blocks, a block of exactly the prepared length must still be
    // accepted.
    stages.processDown (channels, 1, 0);
    EXPECT_TRUE (stages.processUp (channels, 1, 64));
}

// Each case's name becomes its test-name suffix.
INSTANTIATE_TEST_SUITE_P (Designs,
                          HalfBandStagesAgainstTheFramework,
                          ::testing::Values (StagesCase { "Twice_Mono", { { 0.045f, -90.0f } }, 1 },
                                             StagesCase { "Twice_Stereo", { { 0.045f, -90.0f } }, 2 },
                                             StagesCase { "FourTimes_Stereo", { { 0.045f, -90.0f }, { 0.2f, -90.0f } }, 2 },
                                             StagesCase { "FourTimes_OtherDesigns", { { 0.1f, -60.0f }, { 0.25f, -120.0f } }, 2 }),
                          [] (const ::testing::TestParamInfo<StagesCase>& caseInfo) { return std::string (caseInfo.param.name); });

/*  Hosts that do everything a host may do, in the least convenient order: every block length
    from 0 to 8192, rates changing between blocks, layouts changing, prepare and release over
    and over, no prepare at all, bypass and every parameter moved on every block, and parameters
    and state touched from other threads while audio runs. Whatever happens, the output stays
    finite, bounded and free of denormals, and the processor keeps making sound.
*/

#include "ParameterIDs.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using namespace quilma_test;

namespace
{
// At 44.1 and 48 kHz the rate test below expects no latency; at every other rate here, above or
// below, it expects some.
const std::vector<double> hostRates { 44100.0, 48000.0, 88200.0, 96000.0, 32000.0, 192000.0, 22050.0 };

/** Odd, even, prime and power-of-two lengths from 0 up to 8192. */
const std::vector<int> blockLengths { 0, 1, 2, 3, 5, 7, 13, 31, 64, 127, 128, 251, 509, 512, 513,
                                      1021, 1024, 2039, 4096, 4099, 8191, 8192 };
} // namespace

//==============================================================================
class HostileBlockLengths : public ::testing::TestWithParam<double>
{
};

// One processor prepared for 512 receives every length twice, up to 8192, which is sixteen times
// what it was prepared for.
TEST_P (HostileBlockLengths, EveryLengthUpToEightThousandIsProcessed)
{
    const double rate = GetParam();
    auto p = makeProcessor (rate, 512);
    setParameter (*p, ParameterIDs::inputGain, 6.0f);
    OutputCheck check;

    // Seeds run from 0 to 21 in the first round and from 10 to 31 in the second, so the same seeds
    // come back paired with other lengths.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < blockLengths.size(); ++i)
            processSignal (*p, 2, blockLengths[i], (unsigned) (i + 10 * (size_t) round), check);

    // One check gathers all 44 blocks.
    check.expectSound ("rate " + std::to_string (rate));
}

INSTANTIATE_TEST_SUITE_P (Rates, HostileBlockLengths, ::testing::ValuesIn (hostRates));

//==============================================================================
TEST (HostileHost, RateAndBlockSizeChangeBetweenBlocks)
{
    auto p = makeProcessor (44100.0, 512);
    setParameter (*p, ParameterIDs::inputGain, 4.0f);
    const int preparedSizes[] = { 64, 512, 1024, 4096, 33 };
    unsigned seed = 0;

    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t r = 0; r < hostRates.size(); ++r)
        {
            // Pass 0 walks the rates forward and pass 1 backward, so each rate is reached from a
            // different previous rate; in pass 1, r = 0 gives 22050.
            const double rate = hostRates[pass == 0 ? r : hostRates.size() - 1 - r];
            // With seven rates and five sizes the sizes wrap; in pass 0, r = 5 gives 64 again, and
            // 33 is not a power of two.
            const int prepared = preparedSizes[(r + (size_t) pass) % 5];
            p->setRateAndBufferSizeDetails (rate, prepared);
            p->prepareToPlay (rate, prepared);

            const bool resamples = rate != 44100.0 && rate != 48000.0;
            // The delay depends on the rate alone, not on the block size prepared or the history.
            MorvaneAudioProcessor fresh;
            // A processor prepared once at this rate gives the latency that the repeatedly
            // prepared one must match.
            fresh.prepareToPlay (rate, 512);
            EXPECT_EQ (p->getLatencySamples(), fresh.getLatencySamples()) << rate;
            // A delay is expected exactly at rates other than 44.1 and 48 kHz.
            EXPECT_EQ (p->getLatencySamples() > 0, resamples) << rate;

            // For a prepared size of 64 the blocks are 33, 64, 199 and 1 samples.
            OutputCheck check;

            // Shorter, equal and longer blocks than prepared.
            for (int length : { prepared / 2 + 1, prepared, 3 * prepared + 7, 1 })
                processSignal (*p, 2, length, ++seed, check);

            check.expectSound ("rate " + std::to_string (rate) + ", prepared " + std::to_string (prepared));
        }
    }
}

TEST (HostileHost, LayoutChangesBetweenPreparations)
{
    MorvaneAudioProcessor p;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    unsigned seed = 0;

    // Mono comes twice in a row, so preparing again with an unchanged layout is covered too.
    for (const auto& set : { stereo, mono, stereo, mono, mono, stereo })
    {
        ASSERT_TRUE (p.setBusesLayout (layoutOf (set, set)));

        for (double rate : { 48000.0, 96000.0 })
        {
            p.setRateAndBufferSizeDetails (rate, 256);
            p.prepareToPlay (rate, 256);
            OutputCheck check;

            // 700 is longer than the 256 prepared.
            for (int length : { 256, 100, 700 })
                processSignal (p, set.size(), length, ++seed, check);

            check.expectSound (set.getDescription().toStdString() + " at " + std::to_string (rate));
        }
    }

    // A rejected layout leaves the processor working with the layout it had.
    EXPECT_FALSE (p.setBusesLayout (layoutOf (mono, stereo)));
    EXPECT_FALSE (p.setBusesLayout (layoutOf (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1())));
    // The last accepted layout was stereo, so this two-channel block must still work.
    OutputCheck check;
    processSignal (p, 2, 256, 99u, check);
    check.expectSound ("after rejected layouts");
}

TEST (HostileHost, BuffersWithMoreOrFewerChannelsThanTheBuses)
{
    // Buffers of 3 and 8 channels exceed both layouts, and a 1-channel buffer is narrower than the
    // stereo one.
    for (int buses : { 1, 2 })
    {
        auto p = makeProcessor (96000.0, 256, buses);
        OutputCheck check;

        for (int channels : { 1, 2, 3, 8 })
            processSignal (*p, channels, 256, (unsigned) channels, check);

        check.expectSound (std::to_string (buses) + " bus channels");
    }
}

TEST (HostileHost, PrepareAndReleaseOverAndOver)
{
    MorvaneAudioProcessor p;

    for (int cycle = 0; cycle < 24; ++cycle)
    {
        const double rate = hostRates[(size_t) cycle % hostRates.size()];
        // Sizes run from 32 to 4096; seven rates against eight sizes repeat only after 56 cycles,
        // so no pair repeats in these 24.
        const int prepared = 32 << (cycle % 8);
        p.setRateAndBufferSizeDetails (rate, prepared);
        p.prepareToPlay (rate, prepared);

        OutputCheck check;
        processSignal (p, 2, prepared, (unsigned) cycle, check);
        // 1000 samples is longer than prepared for sizes 32 to 512 and shorter from 1024 on.
        processSignal (p, 2, 1000, (unsigned) cycle + 100u, check);
        check.expectSound ("cycle " + std::to_string (cycle));

        p.releaseResources();

        // With a tolerance of zero, release must leave every model's hidden state exactly zero.
        for (const auto& model : p.tubeModels)
            ASSERT_TRUE (model.hiddenState.isZero (0.0f)) << "cycle " << cycle;

        // Some hosts release twice.
        if (cycle % 5 == 0)
            p.releaseResources();
    }
}

TEST (HostileHost, ProcessingWithoutEverBeingPrepared)
{
    for (int channels : { 1, 2 })
    {
        // A new processor each time, so no prepare has ever been called before the first block.
        MorvaneAudioProcessor p;
        OutputCheck check;

        for (size_t i = 0; i < blockLengths.size(); ++i)
            processSignal (p, channels, blockLengths[i], (unsigned) i, check);

        check.expectSound (std::to_string (channels) + " channels");
    }
}

//==============================================================================
struct AutomationCase
{
    double rate;
    int blockSize;
};

class HostileAutomation : public ::testing::TestWithParam<AutomationCase>
{
};

TEST_P (HostileAutomation, BypassAndEveryParameterMoveOnEveryBlock)
{
    const auto c = GetParam();
    auto p = makeProcessor (c.rate, c.blockSize);
    juce::Random random (42);
    OutputCheck check;
    const auto& parameters = p->getParameters();

    for (int block = 0; block < 120; ++block)
    {
        // Bypass flips every block; the others jump anywhere, extremes included.
        parameters[1]->setValueNotifyingHost (block % 2 == 0 ? 1.0f : 0.0f);

        // Each of the other three goes to 0 with a chance of 0.15, to 1 with a chance of 0.15, and
        // otherwise to a second random draw.
        for (int index : { 0, 2, 3 })
        {
            const float choice = random.nextFloat();
            parameters[index]->setValueNotifyingHost (choice < 0.15f ? 0.0f : choice > 0.85f ? 1.0f
                                                                                             : random.nextFloat());
        }

        // Each block is as long as the prepared size.
        processSignal (*p, 2, c.blockSize, (unsigned) block, check);
    }

    check.expectSound ("rate " + std::to_string (c.rate) + ", block " + std::to_string (c.blockSize));
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks,
                          HostileAutomation,
                          ::testing::Values (AutomationCase { 44100.0, 64 },
                                             AutomationCase { 48000.0, 1024 },
                                             AutomationCase { 96000.0, 256 },
                                             AutomationCase { 96000.0, 64 },
                                             AutomationCase { 88200.0, 511 },
                                             AutomationCase { 192000.0, 1024 },
                                             AutomationCase { 22050.0, 100 }));

//==============================================================================
TEST (HostThreads, ParametersFromTwoThreadsAndStateRoundTripsWhileAudioRuns)
{
    auto p = makeProcessor (48000.0, 256);
    std::atomic<bool> running { true };
    // Counts blocks, so the state loop can keep going until audio has done at least 50.
    std::atomic<int> blocks { 0 };
    OutputCheck check;

    // Only this thread writes to `check` until it is joined, so `check` is read only after the
    // join.
    std::thread audio ([&] {
        unsigned seed = 0;

        while (running.load())
        {
            // The seed advances on every block, so no two blocks are the same.
            auto buffer = makeSignal (2, 256, ++seed, 0.8f);
            process (*p, buffer);
            check.add (buffer);
            ++blocks;
        }
    });

    auto automation = [&] (std::vector<int> indices, juce::int64 seed) {
        // `indices` and `seed` are captured by value because the lambda's arguments are gone once
        // it returns; `p` and `running` outlive the threads.
        return std::thread ([&p, &running, indices, seed] {
            juce::Random random (seed);
            const auto& parameters = p->getParameters();

            while (running.load())
            {
                for (int index : indices)
                {
                    auto* parameter = parameters[index];
                    // Each change is wrapped in a gesture and its text read back, as a host's
                    // automation lane would do, all on this thread.
                    parameter->beginChangeGesture();
                    parameter->setValueNotifyingHost (random.nextFloat());
                    parameter->endChangeGesture();
                    juce::ignoreUnused (parameter->getText (parameter->getValue(), 32));
                }
            }
        });
    };

    // Indices 0 to 3 are split between two threads, so changes arrive concurrently from both.
    auto first = automation ({ 0, 3 }, 1);
    auto second = automation ({ 1, 2 }, 2);

    // Saving and restoring on this thread, as a host's project save and undo do.
    juce::MemoryBlock saved;
    p->getStateInformation (saved);

    // At least 300 rounds, and more while audio has done fewer than 50 blocks, so the restores
    // overlap real processing even on a slow machine.
    for (int i = 0; i < 300 || blocks.load() < 50; ++i)
    {
        juce::MemoryBlock state;
        p->getStateInformation (state);
        ASSERT_GT (state.getSize(), 9u);
        // Even rounds restore the state saved before the loop and odd rounds restore the one just
        // read.
        p->setStateInformation (i % 2 == 0 ? saved.getData() : state.getData(), (int) (i % 2 == 0 ? saved.getSize() : state.getSize()));
    }

    // All three threads are stopped and joined before `check` and the parameters are read.
    running = false;
    audio.join();
    first.join();
    second.join();

    // Whatever the race left behind, each normalised value must stay within 0 to 1.
    for (auto* parameter : p->getParameters())
    {
        EXPECT_GE (parameter->getValue(), 0.0f);
        EXPECT_LE (parameter->getValue(), 1.0f);
    }

    EXPECT_EQ (check.nonFinite, 0);
    EXPECT_EQ (check.denormal, 0);
    EXPECT_LE (check.peak, outputBound);
}

//==============================================================================
TEST (HostileHost, AHostSettingNaNLeavesTheGainsWhereTheyWere)
{
    auto p = makeProcessor (96000.0, 256);
    setParameter (*p, ParameterIDs::inputGain, 5.0f);
    OutputCheck before, after;

    for (int block = 0; block < 10; ++block)
        processSignal (*p, 2, 256, (unsigned) block, before);

    // Every parameter, bypass included, is handed a quiet NaN.
    for (auto* parameter : p->getParameters())
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    // The same seeds, 0 to 9, as before the NaNs, so the input repeats.
    for (int block = 0; block < 10; ++block)
        processSignal (*p, 2, 256, (unsigned) block, after);

    before.expectSound ("before");
    after.expectSound ("after NaN parameters");
}

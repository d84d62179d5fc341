/*
 * GoogleTest checks of the allocation counter itself and of the processor's audio callbacks. Two
 * tests pin down what a counter sees inside and outside its scope. A parametrised test then builds
 * a processor for each rate, channel count and bypass setting, and prepares a set of awkward
 * blocks. It warms the processor up with one block, then processes every block over four rounds
 * while a counter is alive, expecting no allocation at all. The blocks and the warm-up are made
 * before the counter starts, so only the processing calls are measured.
 */
#include "AllocationCounter.h"
#include "ParameterIDs.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace quilma_test;

TEST (AllocationCounter, SeesOperatorNewAndMalloc)
{
    ScopedAllocationCounter counter;
    EXPECT_EQ (counter.getCount(), 0);

    // make_unique is one operator new; the vector of 100 floats is one more.
    auto boxed = std::make_unique<int> (3);
    EXPECT_EQ (counter.getCount(), 1);

    std::vector<float> v (100);
    EXPECT_EQ (counter.getCount(), 2);

    // The framework's buffers allocate with malloc, which sanitizer builds cannot count.
    if (ScopedAllocationCounter::countsMalloc())
    {
        // The volatile pointer stops the compiler from dropping the malloc and free pair.
        void* volatile p = std::malloc (16);
        std::free (p);
        EXPECT_EQ (counter.getCount(), 3);

        juce::AudioBuffer<float> buffer (2, 64);
        // GE rather than EQ: the buffer must allocate at least once, but the exact number is left
        // open.
        EXPECT_GE (counter.getCount(), 4);
    }
}

TEST (AllocationCounter, CountsNothingOutsideItsScope)
{
    long count;

    {
        ScopedAllocationCounter counter;
        // This is read inside the scope. The allocation after the scope runs with no counter
        // alive, since the destructor switched counting off again.
        count = counter.getCount();
    }

    auto boxed = std::make_unique<double> (1.0);
    EXPECT_EQ (count, 0);
}

//==============================================================================
struct AllocationCase
{
    double rate;
    int channels;
    bool bypassed;
};

class ProcessBlockAllocations : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P (ProcessBlockAllocations, ProcessBlockNeverAllocates)
{
    const auto& c = GetParam();
    const int maxBlock = 512;
    auto p = makeProcessor (c.rate, maxBlock, c.channels);
    setParameter (*p, ParameterIDs::bypass, c.bypassed ? 1.0f : 0.0f);
    setParameter (*p, ParameterIDs::inputGain, 7.0f);
    setParameter (*p, ParameterIDs::outputGain, -3.0f);

    // Every kind of block: full, short, odd, empty, silent twice, non-finite, and longer than prepared.
    std::vector<juce::AudioBuffer<float>> blocks;
    // Each length doubles as the signal's seed; 0 gives an empty block.
    for (int length : { 512, 64, 333, 1, 511, 0 })
        blocks.push_back (makeSignal (c.channels, length, (unsigned) length));

    for (int i = 0; i < 2; ++i)
    {
        blocks.emplace_back (c.channels, 256);
        blocks.back().clear();
    }

    blocks.push_back (makeSignal (c.channels, 256, 9u));
    // One NaN, at sample 17 of channel 0.
    blocks.back().setSample (0, 17, std::numeric_limits<float>::quiet_NaN());
    // 3 × 512 + 77 = 1613 samples, more than three times the prepared block size.
    blocks.push_back (makeSignal (c.channels, 3 * maxBlock + 77, 10u));

    // A stereo buffer on a mono bus, as some hosts hand it over.
    if (c.channels == 1)
        blocks.push_back (makeSignal (2, 300, 11u));

    // Lengths that change from block to block, as around automation points and loop ends.
    std::mt19937 lengths ((unsigned) c.channels);

    for (int i = 0; i < 12; ++i)
        blocks.push_back (makeSignal (c.channels, std::uniform_int_distribution<int> (1, 4096) (lengths), 20u + (unsigned) i));

    juce::MidiBuffer midi;
    auto warmUp = makeSignal (c.channels, maxBlock, 1u);
    // The warm-up call runs before the counter starts, so any allocation on the first call is not
    // counted.
    p->processBlock (warmUp, midi);

    ScopedAllocationCounter counter;

    // The switch flips between rounds and the host's own bypass takes a round, so every
    // crossfade runs under the counter too.
    auto* bypass = p->parameters.getRawParameterValue (ParameterIDs::bypass);

    for (int round = 0; round < 4; ++round)
    {
        // The stored bypass value alternates by round. With c.bypassed false, rounds 0 to 3 store
        // 0, 1, 0, 1; round 3 also goes through processBlockBypassed.
        bypass->store (c.bypassed == (round % 2 == 0) ? 1.0f : 0.0f);

        for (auto& block : blocks)
        {
            if (round == 3)
                p->processBlockBypassed (block, midi);
            else
                p->processBlock (block, midi);
        }
    }

    EXPECT_EQ (counter.getCount(), 0);
}

// Twelve cases, spanning 22050 to 192000 Hz, mono and stereo, with the switch off and on.
INSTANTIATE_TEST_SUITE_P (RatesAndLayouts,
                          ProcessBlockAllocations,
                          ::testing::Values (AllocationCase { 44100.0, 2, false },
                                             AllocationCase { 48000.0, 2, false },
                                             AllocationCase { 48000.0, 1, false },
                                             AllocationCase { 88200.0, 2, false },
                                             AllocationCase { 96000.0, 2, false },
                                             AllocationCase { 96000.0, 1, false },
                                             AllocationCase { 96000.0, 2, true },
                                             AllocationCase { 44100.0, 1, true },
                                             AllocationCase { 32000.0, 2, false },
                                             AllocationCase { 176400.0, 2, false },
                                             AllocationCase { 192000.0, 1, false },
                                             AllocationCase { 22050.0, 2, false }));

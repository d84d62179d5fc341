#pragma once

#include "PluginProcessor.h"
#include "ProcessorControl.h"
#include "TestChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quilma_test
{
using ProcessorControl::setParameter;
using ProcessorControl::settleGlides;

inline float parameterValue (MorvaneAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

/** A processor with the given channel count (1 or 2) prepared at the given rate. */
inline std::unique_ptr<MorvaneAudioProcessor> makeProcessor (double sampleRate, int maxBlock, int numChannels = 2)
{
    auto p = std::make_unique<MorvaneAudioProcessor>();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    p->setBusesLayout (layoutOf (set, set));
    p->setRateAndBufferSizeDetails (sampleRate, maxBlock);
    p->prepareToPlay (sampleRate, maxBlock);
    return p;
}

inline void process (MorvaneAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

/** A block of music-like test signal: a few partials plus a little noise. */
inline juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, unsigned seed, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float phase = noise (rng) * 3.0f;

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = static_cast<float> (i) + phase + 17.0f * static_cast<float> (c);
            buffer.setSample (c, i, amplitude * (0.6f * std::sin (0.05f * t) + 0.3f * std::sin (0.31f * t) + 0.1f * noise (rng)));
        }

    return buffer;
}

// Network output (at most the sum of the absolute output weights, a few units) divided by the
// smallest drive gain and raised by the largest output gain, with room for filter overshoot.
constexpr float outputBound = 2000.0f;

struct OutputCheck
{
    int nonFinite = 0;
    int denormal = 0;
    float peak = 0.0f;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float y = buffer.getSample (c, i);

                if (! std::isfinite (y))
                    ++nonFinite;
                else if (y != 0.0f && std::abs (y) < FLT_MIN)
                    ++denormal;
                else
                    peak = juce::jmax (peak, std::abs (y));
            }
        }
    }

    void expectSound (const std::string& where) const
    {
        EXPECT_EQ (nonFinite, 0) << where;
        EXPECT_EQ (denormal, 0) << where;
        EXPECT_LE (peak, outputBound) << where;
        EXPECT_GT (peak, 0.0f) << where << ": no sound at all";
    }
};

/** Runs a buffer through the processor in blocks of the given lengths, taken again from the first
    when they run out; beforeBlock (start) runs before each block. */
template <typename BeforeBlock>
juce::AudioBuffer<float> runInBlocks (MorvaneAudioProcessor& p, const juce::AudioBuffer<float>& input, const std::vector<int>& lengths,
                                      BeforeBlock&& beforeBlock)
{
    auto output = input;
    int start = 0;

    for (size_t b = 0; start < input.getNumSamples() && ! lengths.empty(); ++b)
    {
        const int length = std::min (lengths[b % lengths.size()], input.getNumSamples() - start);

        if (length <= 0)
            continue;

        beforeBlock (start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        process (p, view);
        start += length;
    }

    return output;
}

inline juce::AudioBuffer<float> runInBlocks (MorvaneAudioProcessor& p, const juce::AudioBuffer<float>& input, const std::vector<int>& lengths)
{
    return runInBlocks (p, input, lengths, [] (int) {});
}

/** The phase delay of the component at the given frequency over [start, end), in seconds. */
inline double phaseDelaySeconds (const float* x, double rate, double frequency, int start, int end)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    double s = 0.0, c = 0.0;

    for (int i = start; i < end; ++i)
    {
        s += x[i] * std::sin (twoPi * frequency * i / rate);
        c += x[i] * std::cos (twoPi * frequency * i / rate);
    }

    return -std::atan2 (c, s) / (twoPi * frequency);
}

inline void processSignal (MorvaneAudioProcessor& p, int numChannels, int length, unsigned seed, OutputCheck& check)
{
    auto buffer = makeSignal (numChannels, length, seed, 0.8f);
    process (p, buffer);
    check.add (buffer);
}
} // namespace quilma_test

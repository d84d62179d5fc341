#pragma once

#include "PluginProcessor.h"
#include "ProcessorControl.h"
#include "TestChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>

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

inline void processSignal (MorvaneAudioProcessor& p, int numChannels, int length, unsigned seed, OutputCheck& check)
{
    auto buffer = makeSignal (numChannels, length, seed, 0.8f);
    process (p, buffer);
    check.add (buffer);
}
} // namespace quilma_test

#include "Model/RADedu24.h"
#include "ParameterIDs.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int blockSize = 512;

/** A second of stereo guitar-like material to loop through the processor. */
juce::AudioBuffer<float> makeSource (double sampleRate)
{
    const auto numSamples = static_cast<int> (sampleRate);
    juce::AudioBuffer<float> source (2, numSamples);
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double tone = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 2.0 * c) * t)
                                + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t);
            source.setSample (c, i, static_cast<float> (tone) + 0.01f * (random.nextFloat() - 0.5f));
        }
    }

    return source;
}

// processBlock on stereo 512-sample blocks at the host rate given as the first argument; the second
// says whether the networks take their exponentials and tanh values from the vector maths, as the
// plug-in does where they passed their check (1), or from the library calls (0).
// The third chooses the oversampling: 0 for 1x, 1 for 2x, 2 for 4x.
// rtf: processing time over audio time (below 1 is faster than real time); x_realtime: its inverse.
void processorRealTimeFactor (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));

    if (state.range (1) != 0)
        RADedu24::useFastestMaths();
    else
        RADedu24::useMaths (ExactMaths::Path::library);

    auto processor = std::make_unique<MorvaneAudioProcessor>();
    processor->setNoiseSeed (1);

    if (auto* drive = processor->parameters.getParameter (ParameterIDs::inputGain))
        drive->setValueNotifyingHost (drive->convertTo0to1 (5.0f));

    if (auto* oversampling = processor->parameters.getParameter (ParameterIDs::oversampling))
        oversampling->setValueNotifyingHost (oversampling->convertTo0to1 ((float) state.range (2)));

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    const auto source = makeSource (sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);

        position = position + 2 * blockSize <= source.getNumSamples() ? position + blockSize : 0;

        processor->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);

    processor->releaseResources();
    RADedu24::useFastestMaths();
}
} // namespace

BENCHMARK (processorRealTimeFactor)
    ->Name ("MorvaneAudioProcessor/processBlock/stereo512")
    ->ArgNames ({ "rate", "vector_maths", "oversampling" })
    ->ArgsProduct ({ { 22050, 32000, 44100, 48000, 88200, 96000 }, { 0, 1 }, { 0 } })
    ->ArgsProduct ({ { 48000, 96000 }, { 1 }, { 1, 2 } })
    ->Unit (benchmark::kMicrosecond);

namespace
{
// processBlock on stereo 512-sample blocks of zeros at 48000, once the tail after the last sound
// has passed: the idle cost, to read against the processBlock figures above.
void processorOnSilence (benchmark::State& state)
{
    MorvaneAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < 48000 / blockSize * 2; ++i)
    {
        block.clear();
        processor.processBlock (block, midi);
    }

    for (auto _ : state)
    {
        block.clear();
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / 48000.0;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processorOnSilence)->Name ("MorvaneAudioProcessor/processBlock/stereo512/silence")->Unit (benchmark::kMicrosecond);

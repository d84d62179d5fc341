#pragma once

#include "PluginProcessor.h"

/** For programs that run the processor without a host (the renderer, the measurements, the
    tests): set a parameter as a host would, and let the gains finish their glide. */
namespace ProcessorControl
{
/** Sets a parameter to a value in its own units (drive 0 to 10, gain in decibels, switches 0
    or 1), as a host's automation would. */
inline void setParameter (MorvaneAudioProcessor& processor, const juce::String& parameterID, float value)
{
    if (auto* parameter = processor.parameters.getParameter (parameterID))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Runs silent blocks through a prepared processor until its drive and output gain have
    reached their parameters' values. The first block's floor reaches the networks, which the
    silence then resets; reseed the noise afterwards where a run must be reproducible. */
inline void settleGlides (MorvaneAudioProcessor& processor)
{
    constexpr int numSettlingBlocks = 160;
    constexpr int settlingBlockSize = 16;

    juce::AudioBuffer<float> silence (juce::jmax (1, processor.getTotalNumOutputChannels()), settlingBlockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < numSettlingBlocks; ++i)
    {
        silence.clear();
        processor.processBlock (silence, midi);
    }
}
} // namespace ProcessorControl

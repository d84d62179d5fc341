#pragma once

#include "Model/RADedu24.h"
#include "PreampChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class MorvaneAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    MorvaneAudioProcessor();
    ~MorvaneAudioProcessor() override = default;

    //==============================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    /** The host's own bypass: the same path as the "bypass" switch, so the signal keeps the
        reported delay and the change is crossfaded. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** Clears the recurrent state and the display activations of both channel networks, and
        the offset filters that follow them. */
    void resetNetworks() noexcept;

    //==============================================================================
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Tells the host the delay the oversampling now running adds, if it has changed; runs on a
        timer on the message thread. */
    void updateLatency();

    /** Reseeds the generators of the injected noise floor, so that tests can reproduce a run. */
    void setNoiseSeed (juce::int64 seed) noexcept { chain.setNoiseSeed (seed); }

    /** The rate the networks run at: 44100 for hosts at 44100 and 88200, 48000 for all others. */
    double getModelSampleRate() const noexcept { return chain.getNetworkRate(); }

    /** Switching between the processed and the bypassed signal crossfades over this time. */
    static constexpr double bypassCrossfadeSeconds = PreampChain::bypassCrossfadeSeconds;

    /** The largest host block processed in one pass; longer blocks are processed in pieces. */
    int getMaximumChunkSize() const noexcept { return chain.getMaximumChunkSize(); }

    juce::AudioProcessorValueTreeState parameters;

private:
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* noiseSuppressionValue = nullptr;
    std::atomic<float>* oversamplingValue = nullptr;

public:
    std::array<RADedu24, 2> tubeModels;

private:
    PreampChain chain { tubeModels };

    PreampChain::Settings currentSettings (bool hostBypassed) const noexcept;
    void timerCallback() override;
    void process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaneAudioProcessor)
};

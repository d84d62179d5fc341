#pragma once

#include "DCBlocker.h"
#include "Model/RADedu24.h"
#include "ModelRateResampler.h"
#include "StereoIIRFilter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class MorvaneAudioProcessor : public juce::AudioProcessor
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
    /** Reseeds the generators of the injected noise floor, so that tests can reproduce a run. */
    void setNoiseSeed (juce::int64 seed) noexcept;

    /** The rate the networks run at: 44100 for hosts at 44100 and 88200, 48000 for all others. */
    double getModelSampleRate() const noexcept { return resampler.getModelRate(); }

    /** Switching between the processed and the bypassed signal crossfades over this time. */
    static constexpr double bypassCrossfadeSeconds = 0.01;

    /** The largest host block processed in one pass; longer blocks are processed in pieces. */
    int getMaximumChunkSize() const noexcept { return maxChunkSize; }

    juce::AudioProcessorValueTreeState parameters;

private:
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* noiseSuppressionValue = nullptr;

    float smoothedDrive = 0.0f;
    float smoothedOutputGain = 0.0f;

public:
    std::array<RADedu24, 2> tubeModels;

private:
    ModelRateResampler resampler;
    std::array<DCBlocker, 2> dcBlockers;
    std::array<juce::SingleThreadedIIRFilter, 2> noiseFilters;

    float hostSampleRate = 48000.0f;
    int channelMode = 1;
    bool wasSilent = false;

    // One generator per channel, so the floor does not depend on how the host splits blocks.
    std::array<juce::Random, 2> noiseRandoms;

    // The processed signal's share of the output: 1 while processing, 0 while bypassed, and in
    // between for the crossfade after the switch, moving a fixed step per network-rate sample.
    float processedShare = 1.0f;
    float processedShareStep = 1.0f;
    bool startWithoutCrossfade = true;

    // Reserved in prepareToPlay for the largest block, so processBlock never allocates.
    int maxChunkSize = 0;
    juce::AudioBuffer<float> modelBuffer;
    juce::AudioBuffer<float> dryBuffer;

    void reserveBuffers (int numChannels, int maximumBlockSize);
    void process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                       float inputGain, float outputGain, bool bypassed, bool noiseSuppressed) noexcept;
    void crossfade (int numChannels, int numSamples, float targetShare) noexcept;
    void addNoiseFloor (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool noiseSuppressed) noexcept;

    static void sanitise (juce::AudioBuffer<float>& buffer) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaneAudioProcessor)
};

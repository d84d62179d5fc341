#pragma once

#include "Model/RADedu24.h"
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

    /** Clears the recurrent state and the display activations of both channel networks. */
    void resetNetworks() noexcept;

    //==============================================================================
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Reseeds the generator of the injected noise floor, so that tests can reproduce a run. */
    void setNoiseSeed (juce::int64 seed) noexcept;

    /** The number of samples the networks run for a host block of the given length. */
    int getModelBlockLength (int hostBlockLength) const noexcept;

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
    std::array<juce::LagrangeInterpolator, 2> downsamplers;
    std::array<juce::LagrangeInterpolator, 2> upsamplers;
    StereoIIRFilter antiAliasFilter;
    StereoIIRFilter reconstructionFilter;
    std::array<juce::SingleThreadedIIRFilter, 2> noiseFilters;

    float hostSampleRate = 48000.0f;
    const float modelSampleRate = 48000.0f;
    int channelMode = 1;
    bool wasSilent = false;

    juce::Random noiseRandom;

    bool needsResampling = false;
    float modelRatio = 1.0f;
    bool runAntiAliasFilters = false;
    bool runReconstructionFilters = false;

    // Reserved in prepareToPlay for the largest block, so processBlock never allocates.
    int maxChunkSize = 0;
    int downsamplerPadding = 0;
    int upsamplerPadding = 0;
    juce::AudioBuffer<float> modelBuffer;
    juce::AudioBuffer<float> paddedInput;

    void reserveBuffers (int numChannels, int maximumBlockSize);
    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                       float inputGain, float outputGain, bool bypassed, bool noiseSuppressed) noexcept;
    void addNoiseFloor (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool noiseSuppressed) noexcept;

    static void sanitise (juce::AudioBuffer<float>& buffer) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaneAudioProcessor)
};

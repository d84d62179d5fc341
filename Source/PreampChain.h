#pragma once

#include "DCBlocker.h"
#include "Model/RADedu24.h"
#include "ModelRateResampler.h"
#include "NoiseFloor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The preamp's signal path for one host block: the gains' glide, the silence and input
    guards, the noise floor, the trip to the networks' rate and back, drive, the networks and
    their offset filters, compensation, output gain, the bypass crossfade and the mono copy.

    It runs networks it is handed (the processor owns them); everything else it owns.
    prepare allocates; reset and process do not.
*/
class PreampChain
{
public:
    using Networks = std::array<RADedu24, 2>;

    /** The parameters as one block sees them. */
    struct Settings
    {
        float drive = 0.0f;              // 0 to 10
        float outputGainDecibels = 0.0f; // -15 to 15
        bool bypassed = false;
        bool noiseSuppressed = true;
        bool mono = false; // the host's layout is mono: channel 0 feeds every output
    };

    /** Switching between the processed and the bypassed signal crossfades over this time. */
    static constexpr double bypassCrossfadeSeconds = 0.01;

    explicit PreampChain (Networks& networksToRun);

    /** Sets the gains to the settings' values at once, with no glide. */
    void jumpTo (const Settings& settings) noexcept;

    void prepare (double hostRate, int maximumBlockSize, int numChannels);

    /** Clears the networks' recurrent state and display activations and the offset filters. */
    void resetNetworks() noexcept;

    /** Processes the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer, const Settings& settings) noexcept;

    void setNoiseSeed (juce::int64 seed) noexcept { noiseFloor.setSeed (seed); }

    int getLatencySamples() const noexcept { return resampler.getLatencySamples(); }
    double getNetworkRate() const noexcept { return resampler.getModelRate(); }

    /** The largest host block processed in one pass; longer blocks are processed in pieces. */
    int getMaximumChunkSize() const noexcept { return maxChunkSize; }

private:
    Networks& networks;

    float smoothedDrive = 0.0f;
    float smoothedOutputGain = 0.0f;

    NoiseFloor noiseFloor;
    ModelRateResampler resampler;
    std::array<DCBlocker, 2> dcBlockers;

    int channelMode = 1;
    bool wasSilent = false;

    // The processed signal's share of the output: 1 while processing, 0 while bypassed, and in
    // between for the crossfade after the switch, moving a fixed step per network-rate sample.
    float processedShare = 1.0f;
    float processedShareStep = 1.0f;
    bool startWithoutCrossfade = true;

    // Reserved in prepare for the largest block, so process never allocates.
    int maxChunkSize = 0;
    juce::AudioBuffer<float> modelBuffer;
    juce::AudioBuffer<float> dryBuffer;

    void reserveBuffers (int numChannels, int maximumBlockSize);
    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                       float inputGain, float outputGain, bool bypassed, bool noiseSuppressed) noexcept;
    void crossfade (int numChannels, int numSamples, float targetShare) noexcept;

    static bool isAllZero (const juce::AudioBuffer<float>& buffer) noexcept;
    static void sanitise (juce::AudioBuffer<float>& buffer) noexcept;
};

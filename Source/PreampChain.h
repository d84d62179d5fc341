#pragma once

#include "DCBlocker.h"
#include "Model/RADedu24.h"
#include "ModelRateResampler.h"
#include "NetworkOversampler.h"
#include "NoiseFloor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

/** The preamp's signal path for one host block: the gains' glide, the silence and input
    guards, the noise floor, the trip to the networks' rate and back, drive, the networks and
    their offset filters, compensation, output gain, the bypass crossfade and the mono copy.

    Everything that moves in time moves per sample, so the output does not depend on how the
    host splits the stream into blocks: the gains glide per network-rate sample, and once the
    input has been silent for the tail's length the output is faded and then exact zeros,
    with the networks and streams at rest until the next non-zero sample.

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
        bool mono = false;    // the host's layout is mono: channel 0 feeds every output
        int oversampling = 1; // the networks run at 1, 2 or 4 times their rate
    };

    /** Switching between the processed and the bypassed signal crossfades over this time. */
    static constexpr double bypassCrossfadeSeconds = 0.01;

    /** How long the output goes on after the input falls silent, on top of the latency. The
        slowest part of the preamp's decay is its 2 Hz offset filter, which falls 109 dB in this
        time; the networks themselves fall 80 dB in about 12.5 ms. */
    static constexpr double tailSeconds = 1.0;

    /** The end of the tail fades to zero over this time, so the noise floor stops without a
        click. */
    static constexpr double tailFadeSeconds = 0.01;

    /** A change of oversampling while sound plays fades out over this time, switches, and fades
        back in over it again. */
    static constexpr double oversamplingSwitchFadeSeconds = 0.005;

    explicit PreampChain (Networks& networksToRun);

    /** Sets the gains to the settings' values at once, with no glide. */
    void jumpTo (const Settings& settings) noexcept;

    void prepare (double newHostRate, int maximumBlockSize, int numChannels, int oversampling = 1);

    /** Clears the networks' recurrent state and display activations and the offset filters. */
    void resetNetworks() noexcept;

    /** Processes the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer, const Settings& settings) noexcept;

    void setNoiseSeed (juce::int64 seed) noexcept { noiseFloor.setSeed (seed); }

    /** The delay of the oversampling running now; safe to read from any thread. */
    int getLatencySamples() const noexcept { return latency.load (std::memory_order_relaxed); }
    double getNetworkRate() const noexcept { return resampler.getModelRate(); }

    /** From the input's last non-zero sample to the output's last, in host samples. */
    int getTailSamples() const noexcept { return tailSamples; }
    double getTailSeconds() const noexcept { return (std::ceil (tailSeconds * hostRate) + getLatencySamples()) / hostRate; }

    /** True while the input has been silent past the tail: the output is exact zeros. */
    bool isIdle() const noexcept { return idle; }

    /** The oversampling the networks run at now; a change asked for in the settings takes
        effect after a short fade. */
    int getOversampling() const noexcept { return oversampler.getFactor(); }

    /** The largest host block processed in one pass; longer blocks are processed in pieces. */
    int getMaximumChunkSize() const noexcept { return maxChunkSize; }

private:
    Networks& networks;

    // The gains' glides, in the parameters' units, stepped per network-rate sample.
    double drive = 0.0, outputGainDecibels = 0.0;
    double driveTarget = 0.0, outputGainTarget = 0.0;
    double glideRetain = 1.0;

    NoiseFloor noiseFloor;
    ModelRateResampler resampler;
    NetworkOversampler oversampler;
    int requestedOversampling = 1;
    std::atomic<int> latency { 0 };
    int switchFadeSamples = 1, switchFadeLeft = 0, switchMuteLeft = 0;
    bool switchFadingOut = false;
    std::array<DCBlocker, 2> dcBlockers;

    double hostRate = 48000.0;
    int channelMode = 1;

    // Host samples of silent input so far, counted up to the tail's length, where idling starts.
    int silentSamples = 0;
    int tailSamples = 0, tailFadeSamples = 1;
    bool idle = true;

    // The processed signal's share of the output: 1 while processing, 0 while bypassed, and in
    // between for the crossfade after the switch, moving a fixed step per network-rate sample.
    float processedShare = 1.0f;
    float processedShareStep = 1.0f;
    bool startWithoutCrossfade = true;

    // Reserved in prepare for the largest block, so process never allocates.
    int maxChunkSize = 0;
    juce::AudioBuffer<float> modelBuffer;
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> driveGains, outputGains, tailGains;

    void reserveBuffers (int numChannels, int maximumBlockSize);
    void setTail (double hostRate);
    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const Settings& settings) noexcept;
    void processSound (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const Settings& settings) noexcept;
    void applyGains (float* const* channels, int numChannels, int numSamples) noexcept;
    void advanceGlides (int numSamples) noexcept;
    void crossfade (int numChannels, int numSamples, float targetShare) noexcept;
    void startIdling() noexcept;
    void switchOversampling (int factor) noexcept;

    static bool isSilentFrame (const juce::AudioBuffer<float>& buffer, int index) noexcept;
    static void sanitise (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;
};

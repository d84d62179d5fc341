#pragma once

#include "BiquadCascade.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** Carries the host's audio to the networks' rate (44100 or 48000) and back as one continuous
    stream, whatever the lengths of the host's blocks, with a delay of a whole number of host
    samples that depends on the host rate alone.

    Going down, the host samples pass a low-pass and an interpolator, which produces as many
    network-rate samples as the input so far allows; input it cannot use yet waits for the next
    block. Going up, a second interpolator produces exactly the host block's length from the
    network-rate samples it holds. It starts with a little silence, so it never runs short, and
    at a fractional position that rounds the whole delay up to a whole number of samples.

    Above the networks' rate the interpolators are Lagrange's. Below it, a Lagrange image of a
    tone at f lands at (host rate + f) and folds back to (network rate - host rate - f), only
    37 dB down at 32000, so both directions use a polyphase filter instead: one Kaiser-windowed
    sinc, flat to 0.41 of the host rate and 87 dB down from its half rate, sampled at every
    position the rates' fraction can reach (two or three phases at 32000, 320 and 147 at 22050),
    so each output is one short dot product. The positions are whole multiples of that fraction,
    so neither direction drifts against the other.

    At the networks' own rates the samples pass straight through, with no delay.

    Every channel moves in step: a call with another number of channels than the last starts
    the streams afresh.
*/
class ModelRateResampler
{
public:
    static constexpr int maxChannels = 2;

    /** Chooses the networks' rate and designs the filters; resets the streams when the rate
        changes. Blocks passed later may be up to maximumBlockSize samples long, and the delay
        set later with setNetworkDelay up to maximumNetworkDelay. */
    void prepare (double hostRate, int maximumBlockSize, double maximumNetworkDelay = 0.0);

    /** The delay of what runs between toModelRate and fromModelRate, in network-rate samples
        (taken as a whole number where the samples pass straight through and below the networks'
        rate); the reported latency includes it. Starts the streams afresh when it changes; never allocates. */
    void setNetworkDelay (double modelSamples) noexcept;

    /** Starts the streams afresh: silence in both directions, the filters cleared. */
    void reset() noexcept;

    /** False at host rates the networks run at directly (44100 and 48000), where the samples
        pass through unchanged. */
    bool isActive() const noexcept { return active; }

    double getHostRate() const noexcept { return hostRate; }
    double getModelRate() const noexcept { return modelRate; }

    /** The delay from host input to host output, in host samples. */
    int getLatencySamples() const noexcept { return latency; }

    /** The most network-rate samples one call of toModelRate can produce. */
    int getMaximumModelSamples() const noexcept { return maxModelSamples; }

    /** Low-passes the host samples in place and appends them to the streams; writes the
        network-rate samples they complete and returns how many (the same for every channel). */
    int toModelRate (float* const* host, int numChannels, int numSamples, float* const* model) noexcept;

    /** Appends network-rate samples to the streams and writes exactly numSamples host samples. */
    void fromModelRate (float* const* model, int numChannels, int numModelSamples,
                        float* const* host, int numSamples) noexcept;

    /** How often the return stream had too little to give (it then holds its last sample);
        the initial silence is sized so that this never happens. */
    int getNumUnderruns() const noexcept { return underruns; }

private:
    struct Stream
    {
        juce::LagrangeInterpolator down, up;
        std::vector<float> pendingHost, pendingModel;
        int numPendingHost = 0, numPendingModel = 0;
    };

    std::array<Stream, maxChannels> streams;
    int numStreamChannels = 0;

    /** A filter's taps at evenly spaced positions between two input samples: row r holds the
        taps for the position r / numPhases, with one row more for blending between phases. */
    struct PhaseTable
    {
        std::vector<float> taps;
        int numTaps = 0, numPhases = 0;
        long long period = 1; // positions are counted in 1 / period input samples
    };

    bool active = false, usePolyphase = false;
    double hostRate = 0.0, modelRate = 48000.0;
    double downSpeed = 1.0, upSpeed = 1.0;
    double networkDelay = 0.0;
    double downPosition = 1.0, upPosition = 1.0, upStartPosition = 1.0;
    int initialSilence = 0, latency = 0, maxBlockSize = 0, maxModelSamples = 0, underruns = 0;

    BiquadCascade antiAlias, reconstruction;

    // Below the networks' rate: host rate / network rate = hostUnits / modelUnits, and the
    // positions of the next outputs in the pending samples, in 1 / modelUnits host samples and
    // 1 / hostUnits network-rate samples.
    PhaseTable downTable, upTable;
    long long hostUnits = 1, modelUnits = 1, downPhasePosition = 0, upPhasePosition = 0, upStartPhasePosition = 0;

    void designPolyphase();
    void startStreams (int numChannels) noexcept;
    void computeDelay() noexcept;
    /** Appends the networks' new samples to each stream's pending ones; where fewer than needed
        are held, repeats the last (an underrun). Returns how many were held before that. */
    int appendModelSamples (float* const* model, int numChannels, int numModelSamples, int needed) noexcept;
    int polyphaseToModelRate (float* const* host, int numChannels, int numSamples, float* const* model) noexcept;
    void polyphaseFromModelRate (float* const* model, int numChannels, int numModelSamples, float* const* host, int numSamples) noexcept;
};

#pragma once

#include "HalfBandStages.h"
#include "Model/RADedu24.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** Runs each channel's network at 1, 2 or 4 times the networks' rate. At L times the rate the
    recurrence looks back L samples: L interleaved copies of the same network, each seeing every
    L-th sample, so below the networks' half rate the small-signal response is the native one.
    The signal reaches that rate and returns through linear-phase half-band filters flat within
    0.1 dB to 20 kHz and 100 dB down wherever a component would otherwise fold below 20 kHz.

    Channel c's first copy is the network it is handed for c, so the display keeps reading the
    channel-0 network; the other copies are its own.
*/
class NetworkOversampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxFactor = 4;
    static_assert (HalfBandStages::maxChannels >= maxChannels);

    NetworkOversampler();

    /** Reserves for blocks of up to maximumSamples at the networks' rate. */
    void prepare (int maximumSamples);

    /** 1, 2 or 4; starts the filters and the extra copies from rest. Never allocates. */
    void setFactor (int newFactor) noexcept;
    int getFactor() const noexcept { return factor; }

    /** The delay the filters of the given factor add, in whole network-rate samples. */
    int getLatencySamples (int forFactor) const noexcept;

    /** Runs the networks in place over numSamples network-rate samples of each channel. */
    void process (std::array<RADedu24, maxChannels>& networks, float* const* channels, int numChannels, int numSamples) noexcept;

    /** Writes the input delayed by the current factor's filter delay, which is what the
        networks' output has: the dry signal for a bypass or a crossfade, lined up with it.
        Must see every block, processed or not. */
    void delayDry (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    /** Clears the recurrent state of the extra copies. */
    void resetNetworks() noexcept;

    /** Clears the filters' state and the extra copies. */
    void reset() noexcept;

private:
    int factor = 1;
    std::array<std::unique_ptr<HalfBandStages>, 2> stages; // for 2x, for 4x

    // The filters' delay can end in a fraction of a network-rate sample; a delay of this many
    // whole samples at the fast rate rounds it up exactly at every frequency. One ring of up
    // to maxFactor samples per channel, for 2x and for 4x.
    std::array<int, 2> padding {};
    std::array<std::array<float, maxFactor>, maxChannels> paddingRing {};
    int paddingPosition = 0;
    std::array<std::array<RADedu24, maxFactor - 1>, maxChannels> copies;
    std::vector<float> phase;

    // The dry signal's delay line, one ring per channel.
    std::array<std::vector<float>, maxChannels> dryRings;
    int dryPosition = 0;

    HalfBandStages* stagesFor (int forFactor) const noexcept;
};

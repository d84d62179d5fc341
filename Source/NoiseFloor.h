#pragma once

#include "BiquadCascade.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** The faint noise the preamp adds to the first two channels: uniform within +-0.001
    (+-0.00001 with suppression on), shaped by a 12 kHz low-pass. */
class NoiseFloor
{
public:
    static constexpr int maxChannels = 2;

    /** Designs the shaping for the host rate; blocks passed later may be up to
        maximumBlockSize samples long. */
    void prepare (double hostRate, int maximumBlockSize);

    void setSeed (juce::int64 seed) noexcept;

    /** Clears the shaping filter; the generators run on. */
    void reset() noexcept { shaping.reset(); }

    /** Adds the floor to the first two channels; adds nothing before prepare. */
    void add (float* const* channels, int numChannels, int numSamples, bool suppressed) noexcept;

private:
    BiquadCascade shaping;

    // One generator per channel, so the floor does not depend on how the host splits blocks.
    std::array<juce::Random, maxChannels> randoms;
    std::array<std::vector<float>, maxChannels> noise;
};

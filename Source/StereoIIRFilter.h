#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The framework's biquad (juce::IIRFilter) for one or two channels with the same coefficients,
    sample for sample the same arithmetic and the same snapping of tiny state to zero at the end
    of each block. Each channel's recurrence waits on its previous sample, so running both
    channels in one loop lets the processor overlap them: two channels cost little more than one.
*/
class StereoIIRFilter
{
public:
    /** Takes new coefficients and keeps the state, as the framework's filter does. */
    void setCoefficients (const juce::IIRCoefficients& newCoefficients) noexcept
    {
        for (size_t i = 0; i < coefficients.size(); ++i)
            coefficients[i] = newCoefficients.coefficients[i];

        active = true;
    }

    /** Whether tiny state is snapped to zero at the end of each block, as the framework's filter
        does. Without it the output does not depend on where blocks end; denormals are then left
        to the caller's flush-to-zero mode. */
    void setSnapsToZero (bool shouldSnap) noexcept { snapsToZero = shouldSnap; }

    void reset() noexcept
    {
        v1 = {};
        v2 = {};
    }

    /** Filters the first numChannels (at most two) of the channels in place; does nothing
        until coefficients are set.
    */
    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (! active || numSamples <= 0)
            return;

        if (numChannels >= 2)
            processTwo (channels[0], channels[1], numSamples);
        else if (numChannels == 1)
            processOne (0, channels[0], numSamples);
    }

private:
    std::array<float, 5> coefficients {};
    std::array<float, 2> v1 {}, v2 {};
    bool active = false;
    bool snapsToZero = true;

    void processOne (size_t channel, float* samples, int numSamples) noexcept
    {
        const auto [c0, c1, c2, c3, c4] = coefficients;
        auto lv1 = v1[channel], lv2 = v2[channel];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto in = samples[i];
            const auto out = c0 * in + lv1;
            samples[i] = out;

            lv1 = c1 * in - c3 * out + lv2;
            lv2 = c2 * in - c4 * out;
        }

        store (channel, lv1, lv2);
    }

    void processTwo (float* left, float* right, int numSamples) noexcept
    {
        const auto [c0, c1, c2, c3, c4] = coefficients;
        auto l1 = v1[0], l2 = v2[0], r1 = v1[1], r2 = v2[1];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto inL = left[i];
            const auto inR = right[i];
            const auto outL = c0 * inL + l1;
            const auto outR = c0 * inR + r1;
            left[i] = outL;
            right[i] = outR;

            l1 = c1 * inL - c3 * outL + l2;
            r1 = c1 * inR - c3 * outR + r2;
            l2 = c2 * inL - c4 * outL;
            r2 = c2 * inR - c4 * outR;
        }

        store (0, l1, l2);
        store (1, r1, r2);
    }

    void store (size_t channel, float lv1, float lv2) noexcept
    {
        if (snapsToZero)
        {
            JUCE_SNAP_TO_ZERO (lv1);
            JUCE_SNAP_TO_ZERO (lv2);
        }

        v1[channel] = lv1;
        v2[channel] = lv2;
    }
};

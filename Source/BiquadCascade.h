#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <complex>
#include <vector>

/** Second-order sections in series, each with its own coefficients, for one or two channels.
    Every section does sample for sample the arithmetic of the framework's biquad
    (juce::IIRFilter), and snaps tiny values to zero where that filter does: by default the
    state at the end of each block, as its block processing does. Each channel's recurrence waits on its previous sample, so running both channels
    in one loop lets the processor overlap them: two channels cost little more than one.

    Designing allocates; processing and resetting do not.
*/
class BiquadCascade
{
public:
    static constexpr int maxChannels = 2;

    BiquadCascade() = default;

    /** A cascade of the given sections, each starting from rest. */
    explicit BiquadCascade (std::vector<juce::IIRCoefficients> initialDesigns) { design (std::move (initialDesigns)); }

    /** Takes a new set of sections. Sections that were there before keep their state, as the
        framework's filter does when its coefficients change. */
    void design (std::vector<juce::IIRCoefficients> newDesigns)
    {
        designs = std::move (newDesigns);
        sections.resize (designs.size());

        for (size_t i = 0; i < designs.size(); ++i)
            for (size_t k = 0; k < 5; ++k)
                sections[i].coefficients[k] = designs[i].coefficients[k];
    }

    enum class Snapping
    {
        stateAtBlockEnds, // the framework's block processing
        everyOutput,      // the framework's sample-by-sample processing
        never             // output independent of where blocks end; denormals left to the caller's flush-to-zero mode
    };

    void setSnapping (Snapping newSnapping) noexcept { snapping = newSnapping; }

    bool isEmpty() const noexcept { return sections.empty(); }

    void reset() noexcept
    {
        for (auto& s : sections)
            s.v1 = s.v2 = {};
    }

    /** Filters the first numChannels (at most two) of the channels in place; does nothing
        without sections. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        if (snapping == Snapping::everyOutput)
            processSections<true> (channels, numChannels, numSamples);
        else
            processSections<false> (channels, numChannels, numSamples);
    }

    /** The cascade's phase delay at a frequency, in samples at the given rate. */
    double phaseDelayAt (double frequency, double rate) const
    {
        const double w = juce::MathConstants<double>::twoPi * frequency / rate;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        double phase = 0.0;

        for (const auto& d : designs)
        {
            const auto c = [&d] (int i) { return static_cast<double> (d.coefficients[i]); };
            const auto response = (c (0) + c (1) * z1 + c (2) * z2) / (1.0 + c (3) * z1 + c (4) * z2);
            phase += std::arg (response);
        }

        return -phase / w;
    }

private:
    struct Section
    {
        std::array<float, 5> coefficients {};
        std::array<float, maxChannels> v1 {}, v2 {};

        template <bool snapEachOutput>
        void processOne (size_t channel, float* samples, int numSamples, bool snapState) noexcept
        {
            // Off x86 the framework's snapping macro leaves values as they are, through an unqualified call.
            using juce::ignoreUnused;
            const auto [c0, c1, c2, c3, c4] = coefficients;
            auto lv1 = v1[channel], lv2 = v2[channel];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto in = samples[i];
                auto out = c0 * in + lv1;

                if constexpr (snapEachOutput)
                    JUCE_SNAP_TO_ZERO (out);

                samples[i] = out;

                lv1 = c1 * in - c3 * out + lv2;
                lv2 = c2 * in - c4 * out;
            }

            store (channel, lv1, lv2, snapState);
        }

        template <bool snapEachOutput>
        void processTwo (float* left, float* right, int numSamples, bool snapState) noexcept
        {
            using juce::ignoreUnused;
            const auto [c0, c1, c2, c3, c4] = coefficients;
            auto l1 = v1[0], l2 = v2[0], r1 = v1[1], r2 = v2[1];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto inL = left[i];
                const auto inR = right[i];
                auto outL = c0 * inL + l1;
                auto outR = c0 * inR + r1;

                if constexpr (snapEachOutput)
                {
                    JUCE_SNAP_TO_ZERO (outL);
                    JUCE_SNAP_TO_ZERO (outR);
                }

                left[i] = outL;
                right[i] = outR;

                l1 = c1 * inL - c3 * outL + l2;
                r1 = c1 * inR - c3 * outR + r2;
                l2 = c2 * inL - c4 * outL;
                r2 = c2 * inR - c4 * outR;
            }

            store (0, l1, l2, snapState);
            store (1, r1, r2, snapState);
        }

        void store (size_t channel, float lv1, float lv2, bool snapState) noexcept
        {
            using juce::ignoreUnused;
            if (snapState)
            {
                JUCE_SNAP_TO_ZERO (lv1);
                JUCE_SNAP_TO_ZERO (lv2);
            }

            v1[channel] = lv1;
            v2[channel] = lv2;
        }
    };

    std::vector<juce::IIRCoefficients> designs;
    std::vector<Section> sections;
    Snapping snapping = Snapping::stateAtBlockEnds;

    template <bool snapEachOutput>
    void processSections (float* const* channels, int numChannels, int numSamples) noexcept
    {
        const bool snapState = snapping == Snapping::stateAtBlockEnds;

        for (auto& s : sections)
        {
            if (numChannels >= 2)
                s.template processTwo<snapEachOutput> (channels[0], channels[1], numSamples, snapState);
            else if (numChannels == 1)
                s.template processOne<snapEachOutput> (0, channels[0], numSamples, snapState);
        }
    }
};

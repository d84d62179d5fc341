#pragma once

#include <array>
#include <cstddef>
#include <vector>

/** Oversampling by 2 or 4 in stages of two, through the framework's equiripple half-band FIR
    designs, with the framework's own arithmetic: every output sample is the same sum, in the same
    order, as juce::dsp::Oversampling's half-band stages give, so the two agree bit for bit.

    The framework's stages compute one sample at a time: a chain of dependent additions, and the
    whole delay line shifted per sample. Here each tap runs over a whole block of outputs at once,
    from delay lines that only move once per block, which vectorises.
*/
class HalfBandStages
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxStages = 2;

    /** A stage's transition width, as a share of its fast rate, and its stopband in decibels. */
    struct Design
    {
        float transition, stopbandDecibels;
    };

    explicit HalfBandStages (std::vector<Design> stageDesigns);

    /** Reserves for blocks of up to maximumSamples at the slow rate, and clears. */
    void prepare (int maximumSamples);

    /** Clears every delay line; never allocates. */
    void reset() noexcept;

    int getFactor() const noexcept { return 1 << (int) stages.size(); }

    /** The filters' delay up and down, in slow-rate samples (the framework's figure). */
    double getLatencyInSamples() const noexcept;

    /** Filters numSamples slow-rate samples of each channel up to the fast rate; the result is in
        getFastChannel(). Returns false, doing nothing, for a block longer than prepared. */
    bool processUp (const float* const* input, int numChannels, int numSamples) noexcept;

    float* getFastChannel (int channel) noexcept { return fast[(std::size_t) channel]; }

    /** Filters the fast signal back down into numSamples slow-rate samples of each channel. */
    void processDown (float* const* output, int numChannels, int numSamples) noexcept;

private:
    struct Filter
    {
        std::vector<float> taps; // fir[0], fir[2], ... below the middle: the taps that are not zero
        float middle = 0.0f;     // fir[order / 2]
        int longestDelay = 0;    // order / 2, where the first tap looks back
        int middleDelay = 0;     // where the middle tap looks back, upsampling
    };

    struct Stage
    {
        Filter filter;    // the same design up and down
        int oddDelay = 0; // where the middle tap looks back, downsampling

        // Per channel: the upsampler's line of doubled inputs, the downsampler's lines of even and
        // odd fast samples, each its history followed by the block; and the stage's fast output.
        std::array<std::vector<float>, maxChannels> upLine, evenLine, oddLine, output;
    };

    static Filter design (Design d);

    /** sums[i] = sum over the taps, in order, of (newest[i - longestDelay + m] + newest[i - m]) * tap m. */
    static void convolve (const Filter& f, const float* newest, float* sums, int numSamples) noexcept;

    static void keepHistory (std::vector<float>& line, int history, int numSamples) noexcept;

    std::vector<Stage> stages;
    std::array<float*, maxChannels> fast {};
    int preparedSamples = 0;
};

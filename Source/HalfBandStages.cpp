/*
 * Raises and lowers a signal's rate, for up to two channels, through one or more half-band FIR
 * stages, each of which doubles or halves the rate. Each stage keeps per-channel delay lines and
 * an output buffer twice its input block. processUp leaves the top-rate block in the last stage's
 * output, exposed through fast. processDown reads the block back from there, and each stage writes
 * its halved result into the output buffer of the stage below. prepare must come first.
 */
#include "HalfBandStages.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

HalfBandStages::Filter HalfBandStages::design (Design d)
{
    const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (d.transition, d.stopbandDecibels);
    const float* fir = coefficients->getRawCoefficients();
    const int order = (int) coefficients->getFilterOrder();

    // The framework's half-band designs have an odd number of coefficients either side of the middle;
    // the delays below rely on that.
    jassert (order % 4 == 2);

    // For order 6 the coefficients are h0 to h6 with h3 in the middle: taps keeps h0 and h2, which
    // equal their mirror images h6 and h4, longestDelay is 3 and middleDelay is 1.
    Filter f;
    f.longestDelay = order / 2;
    f.middleDelay = (f.longestDelay - 1) / 2;
    f.middle = fir[order / 2];

    for (int k = 0; k < order / 2; k += 2)
        f.taps.push_back (fir[k]);

    return f;
}

HalfBandStages::HalfBandStages (std::vector<Design> stageDesigns)
{
    jassert (! stageDesigns.empty() && stageDesigns.size() <= (size_t) maxStages);

    for (const auto& d : stageDesigns)
    {
        Stage s;
        s.filter = design (d);
        // On the down path the middle tap lands on fast sample 2i − longestDelay, which is odd
        // sample i − middleDelay − 1; this is why the extra one is added.
        s.oddDelay = s.filter.middleDelay + 1;
        stages.push_back (std::move (s));
    }
}

void HalfBandStages::prepare (int maximumSamples)
{
    // The lines of each stage hold its history plus one block at that stage's input rate, and the
    // rate doubles from stage to stage; at least one sample is allocated.
    preparedSamples = std::max (1, maximumSamples);
    int slow = preparedSamples;

    for (auto& s : stages)
    {
        for (size_t c = 0; c < (size_t) maxChannels; ++c)
        {
            s.upLine[c].assign ((size_t) (s.filter.longestDelay + slow), 0.0f);
            s.evenLine[c].assign ((size_t) (s.filter.longestDelay + slow), 0.0f);
            s.oddLine[c].assign ((size_t) (s.oddDelay + slow), 0.0f);
            s.output[c].assign ((size_t) (2 * slow), 0.0f);
        }

        slow *= 2;
    }

    // These pointers are renewed on every prepare because assign may reallocate.
    for (size_t c = 0; c < (size_t) maxChannels; ++c)
        fast[c] = stages.back().output[c].data();
}

void HalfBandStages::reset() noexcept
{
    // Only the delay lines carry samples from one call to the next, so only they are cleared.
    for (auto& s : stages)
        for (auto* lines : { &s.upLine, &s.evenLine, &s.oddLine })
            for (auto& line : *lines)
                std::fill (line.begin(), line.end(), 0.0f);
}

double HalfBandStages::getLatencyInSamples() const noexcept
{
    // As the framework counts it: each stage's delay up and down at its fast rate, brought to the
    // slow rate, in single precision.
    float latency = 0.0f;
    int factor = 1;

    for (const auto& s : stages)
    {
        factor *= 2;
        // Two stages whose longestDelay is 3 each give 3 + 1.5 = 4.5 samples.
        latency += (float) (2 * s.filter.longestDelay) / (float) factor;
    }

    return latency;
}

void HalfBandStages::convolve (const Filter& f, const float* newest, float* sums, int numSamples) noexcept
{
    std::fill (sums, sums + numSamples, 0.0f);
    const int numTaps = (int) f.taps.size();

    // Symmetry lets each tap weigh a pair of samples: for longestDelay 3, tap 0 takes x[i] and
    // x[i−3], and tap 1 takes x[i−1] and x[i−2].
    for (int m = 0; m < numTaps; ++m)
    {
        const float* __restrict older = newest - f.longestDelay + m;
        const float* __restrict newer = newest - m;
        float* __restrict out = sums;
        const float tap = f.taps[(size_t) m];

        for (int i = 0; i < numSamples; ++i)
            out[i] += (older[i] + newer[i]) * tap;
    }
}

void HalfBandStages::keepHistory (std::vector<float>& line, int history, int numSamples) noexcept
{
    // Moves the block's last history samples to the front, where the next block reads them behind
    // newest.
    std::copy (line.begin() + numSamples, line.begin() + numSamples + history, line.begin());
}

bool HalfBandStages::processUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    if (numSamples > preparedSamples)
        return false;

    if (numSamples <= 0)
        return true;

    numChannels = std::min (numChannels, maxChannels);
    int n = numSamples;

    for (size_t si = 0; si < stages.size(); ++si)
    {
        auto& s = stages[si];
        const int history = s.filter.longestDelay;

        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            const float* in = si == 0 ? input[c] : stages[si - 1].output[c].data();
            float* line = s.upLine[c].data();
            float* newest = line + history;
            float* out = s.output[c].data();

            // Doubling makes up for the zeros placed between input samples.
            for (int i = 0; i < n; ++i)
                newest[i] = 2 * in[i];

            // The even outputs are summed in the output's second half, then interleaved from the
            // front: each sum is read before its place is written.
            float* sums = out + n;
            convolve (s.filter, newest, sums, n);

            for (int i = 0; i < n; ++i)
            {
                out[2 * i] = sums[i];
                // Odd outputs need only the middle tap; for i below middleDelay the read reaches
                // back into the kept history.
                out[2 * i + 1] = newest[i - s.filter.middleDelay] * s.filter.middle;
            }

            keepHistory (s.upLine[c], history, n);
        }

        n *= 2;
    }

    return true;
}

void HalfBandStages::processDown (float* const* output, int numChannels, int numSamples) noexcept
{
    if (numSamples > preparedSamples || numSamples <= 0)
        return;

    numChannels = std::min (numChannels, maxChannels);
    // With three stages, 64 samples give n = 256, read from 512 fast samples.
    int n = numSamples << (int) (stages.size() - 1);

    for (size_t si = stages.size(); si-- > 0;)
    {
        auto& s = stages[si];
        const int history = s.filter.longestDelay;
        const int oddHistory = s.oddDelay;

        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            const float* in = s.output[c].data();
            float* out = si == 0 ? output[c] : stages[si - 1].output[c].data();
            float* even = s.evenLine[c].data() + history;
            float* odd = s.oddLine[c].data() + oddHistory;

            // For order 6 each output is h0(e[i]+e[i−3]) + h2(e[i−1]+e[i−2]) + h3·odd[i−2].
            for (int i = 0; i < n; ++i)
            {
                even[i] = in[2 * i];
                odd[i] = in[2 * i + 1];
            }

            convolve (s.filter, even, out, n);

            for (int i = 0; i < n; ++i)
                out[i] += odd[i - oddHistory] * s.filter.middle;

            keepHistory (s.evenLine[c], history, n);
            keepHistory (s.oddLine[c], oddHistory, n);
        }

        n /= 2;
    }
}

// No offset at the output: the filter after the networks, and the processor on the kind of
// sustained, loud signal that lets the networks drift.

#include "DCBlocker.h"
#include "ParameterIDs.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quilma_test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

double gainDbAt (double frequency, double rate)
{
    DCBlocker blocker;
    blocker.prepare (rate);
    const int length = (int) (rate * 4.0);
    std::vector<float> x ((size_t) length);

    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) std::sin (2.0 * pi * frequency * i / rate);

    blocker.process (x.data(), length);

    double s = 0.0, c = 0.0;

    for (int i = length / 2; i < length; ++i)
    {
        s += x[(size_t) i] * std::sin (2.0 * pi * frequency * i / rate);
        c += x[(size_t) i] * std::cos (2.0 * pi * frequency * i / rate);
    }

    return 20.0 * std::log10 (2.0 * std::sqrt (s * s + c * c) / (length - length / 2));
}
} // namespace

TEST (DCBlocker, RemovesOffsetAndLeavesTheAudioBandAlone)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        DCBlocker blocker;
        blocker.prepare (rate);
        std::vector<float> offset ((size_t) rate * 2, 0.5f);
        blocker.process (offset.data(), (int) offset.size());
        EXPECT_LT (std::abs (offset.back()), 1.0e-5f) << rate;

        for (double frequency : { 20.0, 100.0, 1000.0, 15000.0 })
            EXPECT_NEAR (gainDbAt (frequency, rate), 0.0, 0.1) << rate << " at " << frequency << " Hz";

        EXPECT_LT (gainDbAt (0.5, rate), -10.0) << rate;
    }
}

TEST (OutputOffset, SustainedHeavyDriveLeavesNoOffset)
{
    // A held 100 Hz sawtooth at 0.9 of full scale, the signal that drove the networks' output
    // off zero (by -32 dBFS at drive 7.5). The mean is taken over whole periods once the drive
    // has settled, so it is the offset alone.
    for (double rate : { 48000.0, 44100.0, 96000.0 })
    {
        for (float drive : { 7.5f, 10.0f })
        {
            auto p = makeProcessor (rate, 512, 1);
            setParameter (*p, ParameterIDs::inputGain, drive);

            const int block = 512, total = (int) (4.0 * rate), measuredFrom = (int) (2.0 * rate);
            double sum = 0.0, squares = 0.0;

            for (int start = 0; start < total; start += block)
            {
                const int n = std::min (block, total - start);
                juce::AudioBuffer<float> buffer (1, n);

                for (int i = 0; i < n; ++i)
                {
                    const double phase = std::fmod (100.0 * (start + i) / rate, 1.0);
                    buffer.setSample (0, i, (float) (0.9 * (2.0 * phase - 1.0)));
                }

                process (*p, buffer);

                for (int i = 0; i < n; ++i)
                {
                    if (start + i < measuredFrom)
                        continue;

                    sum += buffer.getSample (0, i);
                    squares += buffer.getSample (0, i) * buffer.getSample (0, i);
                }
            }

            const double mean = sum / (total - measuredFrom), rms = std::sqrt (squares / (total - measuredFrom));
            EXPECT_LT (std::abs (mean), 1.0e-4) << rate << ", drive " << drive << ": mean " << mean << ", rms " << rms;
        }
    }
}

#pragma once

#include <cmath>

/** A first-order high-pass with its corner at a few hertz, for one channel: removes the slow
    offset the networks can build up on long, loud signals, and changes the response above
    20 Hz by under 0.1 dB.

    y[n] = g (x[n] - x[n-1]) + p y[n-1], with the pole p = exp (-2 pi corner / rate) and
    g = (1 + p) / 2 for unity gain at half the rate. The state is kept in double precision,
    where the pole's closeness to 1 costs no accuracy.
*/
class DCBlocker
{
public:
    static constexpr double cornerFrequency = 2.0;

    void prepare (double sampleRate) noexcept
    {
        pole = std::exp (-2.0 * 3.14159265358979323846 * cornerFrequency / sampleRate);
        gain = 0.5 * (1.0 + pole);
    }

    void reset() noexcept
    {
        lastInput = 0.0;
        lastOutput = 0.0;
    }

    void process (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            lastOutput = gain * (x - lastInput) + pole * lastOutput;
            lastInput = x;
            samples[i] = static_cast<float> (lastOutput);
        }
    }

private:
    double pole = 0.0, gain = 1.0;
    double lastInput = 0.0, lastOutput = 0.0;
};

#pragma once

#include <cmath>

/** What the host-facing parameter values mean to the signal. */
namespace ParameterLaws
{
/** The drive knob (0 to 10) as the gain into the networks: 10^((2.5 drive - 6) / 10), unity at
    2.4. The networks' output is divided by the same gain. */
inline float driveGain (float drive) noexcept
{
    return static_cast<float> (std::pow (10.0, (2.5 * static_cast<double> (drive) - 6.0) / 10.0));
}

/** The output gain in decibels as a linear gain, with the preamp's fixed make-up of 1.6. */
inline float outputGain (float decibels) noexcept
{
    return static_cast<float> (1.6 * std::pow (10.0, static_cast<double> (decibels / 20.0f)));
}

/** The drive and the output gain glide toward their parameters' values exponentially, 5 % of
    the way per 512 samples at 48000: a time constant of 0.208 s. This is the share of the way
    left after one sample at the given rate. */
inline double glideRetainPerSample (double sampleRate) noexcept
{
    return std::pow (0.95, 48000.0 / (512.0 * sampleRate));
}

/** The time constant of the glide, in seconds. */
inline double glideTimeConstantSeconds() noexcept
{
    return -1.0 / (48000.0 * std::log (glideRetainPerSample (48000.0)));
}

/** How close a glide comes before it lands on its target. */
inline constexpr double glideLandingDistance = 0.05;

/** One sample's step of a glide, landing on the target once within the landing distance. */
inline double glideStep (double current, double target, double retain) noexcept
{
    if (std::abs (current - target) > glideLandingDistance)
        return target + (current - target) * retain;

    return target;
}
/** The oversampling choice's value (0, 1 or 2) as the factor the networks run at (1, 2 or 4). */
inline int oversamplingFactor (float choice) noexcept
{
    return choice >= 1.5f ? 4 : choice >= 0.5f ? 2
                                               : 1;
}

/** The oversampling choice's value for a factor of 1, 2 or 4. */
inline float oversamplingChoice (int factor) noexcept
{
    return factor >= 4 ? 2.0f : factor >= 2 ? 1.0f
                                            : 0.0f;
}
} // namespace ParameterLaws

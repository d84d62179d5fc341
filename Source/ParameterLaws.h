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

/** One step of a parameter's glide: 5 % of the way toward the target, landing on it once
    within 0.05. A target that is not finite (a host may send NaN) holds the value where it is. */
inline float glideStep (float current, float target) noexcept
{
    if (! std::isfinite (target))
        return current;

    if (std::abs (current - target) > 0.05f)
        return static_cast<float> (0.05 * static_cast<double> (target) + 0.95 * static_cast<double> (current));

    return target;
}
} // namespace ParameterLaws

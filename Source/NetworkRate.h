#pragma once

/** The rates the networks were trained at, and which of them serves a host. */
namespace NetworkRate
{
inline constexpr double low = 44100.0;
inline constexpr double high = 48000.0;

/** 44100 for hosts at 44100 and 88200 (a whole ratio), 48000 for every other host rate. */
inline double forHostRate (double hostRate) noexcept
{
    const auto rate = static_cast<float> (hostRate);
    return (rate == 44100.0f || rate == 88200.0f) ? low : high;
}

/** True where the networks run at the host's own rate, with no resampling. */
inline bool isNetworkRate (double hostRate) noexcept
{
    const auto rate = static_cast<float> (hostRate);
    return rate == 44100.0f || rate == 48000.0f;
}
} // namespace NetworkRate

/*
 * Maps display values to colours by linear interpolation between neighbouring entries of an RGB
 * scale, with each channel clamped and scaled to a byte; the constructor supplies a four-entry
 * black-to-cyan ramp and its size.
 */
#include "Colormap.h"

#include <cmath>

namespace
{
juce::uint8 toComponent (float channel)
{
    if (channel <= 0.0f)
        return 0;

    if (channel >= 1.0f)
        return 255;

    // Scaling by 255.996 rather than 255 lets values near 1 reach 255 after truncation; 0.5
    // becomes 127.
    return (juce::uint8) (channel * 255.996f);
}

juce::Colour toColour (float red, float green, float blue)
{
    return juce::Colour (toComponent (red), toComponent (green), toComponent (blue));
}

juce::Colour toColour (const RgbEntry& entry)
{
    return toColour (entry.red, entry.green, entry.blue);
}
} // namespace

Colormap::Colormap()
{
    cyanRamp.push_back ({ 0.0f, 0.0f, 0.0f });
    cyanRamp.push_back ({ 0.0f, 0.2f, 0.3f });
    cyanRamp.push_back ({ 0.0f, 0.5f, 0.7f });
    cyanRamp.push_back ({ 0.0f, 1.0f, 1.0f });

    cyanRampSize = (int) cyanRamp.size();
}

juce::Colour Colormap::getColour (const std::vector<RgbEntry>& scale, int scaleSize, float value, float top)
{
    const auto n = scaleSize;

    if (n < 1)
        return juce::Colours::black;

    if (value >= top)
        return toColour (scale[(size_t) (n - 1)]);

    // Written as a negation so that NaN also lands on the first entry.
    if (! (value > 0.0f))
        return toColour (scale[0]);

    // With four entries and top 0.75 the step is 0.1875, so value 0.3 gives p 1.6 and mixes
    // entries 1 and 2 with weights 0.4 and 0.6. In the top step, for example p 3.2, hi is clamped
    // down to lo and entry 3 comes back unmixed.
    const auto step = top / (float) n;
    auto p = value / step;

    auto lo = (int) std::floor (p);
    auto hi = (int) std::ceil (p);

    lo = juce::jlimit (0, n - 1, lo);

    if (hi >= n)
        hi = n - 1;

    // Also reached when p is a whole number, where floor and ceil agree.
    if (hi <= lo)
        return toColour (scale[(size_t) lo]);

    p = juce::jlimit ((float) lo, (float) hi, p);

    const auto& low = scale[(size_t) lo];
    const auto& high = scale[(size_t) hi];
    const auto lowWeight = 1.0f - (p - (float) lo);
    const auto highWeight = 1.0f - ((float) hi - p);

    auto mix = [lowWeight, highWeight] (float a, float b) {
        return juce::jlimit (0.0f, 1.0f, lowWeight * a + highWeight * b);
    };

    return toColour (mix (low.red, high.red), mix (low.green, high.green), mix (low.blue, high.blue));
}

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

struct RgbEntry
{
    float red;
    float green;
    float blue;
};

/** A colour scale for display values, with a piecewise-linear lookup. */
class Colormap
{
public:
    Colormap();

    /** Maps value in [0, top] onto the first scaleSize entries of scale.
        The range is divided into scaleSize steps, so the top step shows the last entry unmixed.
    */
    static juce::Colour getColour (const std::vector<RgbEntry>& scale, int scaleSize, float value, float top);

    std::vector<RgbEntry> cyanRamp;
    int cyanRampSize = 0;
};

/*
 * Pins the colours Colormap::getColour reads from the four-entry cyan ramp: the two ends, the
 * shades at chosen node values against a top of 0.75, the first entry for zero, negative and NaN
 * input, and a size argument smaller than the ramp. Every expected shade fits a position of value
 * / top × size between neighbouring entries: 0.1875 / 0.75 × 4 = 1 gives entry 1 unmixed, and
 * 0.5625 / 0.75 × 4 = 3 reaches the last entry.
 */
#include "GuiTestHelpers.h"

#include "Components/Colormap.h"

#include <cmath>
#include <limits>

using gui_test::hex;

namespace
{
struct LookupCase
{
    float value;
    juce::uint32 expected;
};

// Reads the map's own ramp at its own size. The default top of 0.75 is the one the shade table in
// NodeValuesMapToTheDocumentedShades is built for.
juce::Colour lookUp (const Colormap& map, float value, float top = 0.75f)
{
    return Colormap::getColour (map.cyanRamp, map.cyanRampSize, value, top);
}
} // namespace

TEST (Colormap, CyanRampRunsFromBlackToCyanInFourEntries)
{
    const Colormap map;

    ASSERT_EQ (map.cyanRampSize, 4);
    ASSERT_EQ (map.cyanRamp.size(), 4u);
    EXPECT_EQ (hex (lookUp (map, 0.0f, 1.0f)), "FF000000");
    EXPECT_EQ (hex (lookUp (map, 1.0f, 1.0f)), "FF00FFFF");
}

TEST (Colormap, NodeValuesMapToTheDocumentedShades)
{
    const Colormap map;

    const LookupCase cases[] = {
        { 0.15f, 0xff00283d },   // darkest shade a node can show
        { 0.1875f, 0xff00334c }, // position 1: entry 1 unmixed
        { 0.2f, 0xff003853 },
        { 0.375f, 0xff007fb3 }, // position 2: entry 2 unmixed
        { 0.5f, 0xff00d5e6 },
        { 0.5625f, 0xff00ffff }, // from here on the last entry
        { 0.7f, 0xff00ffff },
        { 0.75f, 0xff00ffff },
        { 1.0f, 0xff00ffff },
        { 5.0f, 0xff00ffff },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hex (lookUp (map, c.value)), hex (juce::Colour (c.expected))) << "value " << c.value;
}

TEST (Colormap, ZeroNegativeAndNaNGiveTheFirstEntry)
{
    const Colormap map;

    EXPECT_EQ (hex (lookUp (map, 0.0f)), "FF000000");
    EXPECT_EQ (hex (lookUp (map, -0.4f)), "FF000000");
    EXPECT_EQ (hex (lookUp (map, std::numeric_limits<float>::quiet_NaN())), "FF000000");
}

TEST (Colormap, ValuesJustBelowTopStayOnTheLastEntry)
{
    const Colormap map;
    // The largest float below the top gives a position just under 4, and that position must still
    // show the last entry.
    const auto justBelow = std::nextafter (0.75f, 0.0f);

    EXPECT_EQ (hex (lookUp (map, justBelow)), "FF00FFFF");
}

TEST (Colormap, LookupTrustsTheSizeArgument)
{
    const Colormap map;

    // With a size of 2 only black and dark teal exist; the top half shows dark teal.
    EXPECT_EQ (hex (Colormap::getColour (map.cyanRamp, 2, 0.6f, 1.0f)), "FF00334C");
    // A position of 0.25 / 1.0 × 2 = 0.5 falls halfway between entry 0 and entry 1.
    EXPECT_EQ (hex (Colormap::getColour (map.cyanRamp, 2, 0.25f, 1.0f)), "FF001926");
}

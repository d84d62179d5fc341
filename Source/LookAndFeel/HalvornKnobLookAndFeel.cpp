/*
 * Draws a rotary slider as a filled disc with a 2-pixel rim and a pointer bar turned to the
 * value's angle, centred in the given area and lifted 2 pixels.
 */
#include "HalvornKnobLookAndFeel.h"

HalvornKnobLookAndFeel::HalvornKnobLookAndFeel() = default;

HalvornKnobLookAndFeel::~HalvornKnobLookAndFeel() = default;

void HalvornKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // The disc keeps 5 pixels clear of the smaller side's half, which is an integer. For example,
    // a 60 by 50 area gives 25 - 5 = 20.
    const auto radius = (float) juce::jmin (width / 2, height / 2) - 3.0f - 2.0f;

    // Areas under 10 px across leave no disc to draw.
    if (radius <= 0.0f)
        return;

    const auto centreX = (float) x + 0.5f * (float) width;
    const auto centreY = (float) y + 0.5f * (float) height - 2.0f;
    const juce::Rectangle<float> disc (centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius);

    g.setColour (juce::Colour (discArgb));
    g.fillEllipse (disc);

    g.setColour (juce::Colour (rimArgb));
    g.drawEllipse (disc, 2.0f);

    // Interpolates linearly between the two angles, so a proportion of 0.5 points midway.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    juce::Path pointer;
    // The bar is 2 pixels wide and runs from the rim inward for 80% of the radius. It is built
    // around the origin so that the rotation turns it about the disc's centre before the
    // translation moves it there.
    pointer.addRectangle (-1.0f, -radius, 2.0f, 0.8f * radius);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));

    g.setColour (juce::Colour (pointerArgb));
    g.fillPath (pointer);
}

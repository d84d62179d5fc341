/*
 * Draws a stepped slider as a framed row of equal segments, one per step between minimum and
 * maximum, each labelled with the slider's text for its value. A thumb radius of 0 lets the track
 * span the whole given width.
 */
#include "HalvornSelectorLookAndFeel.h"

HalvornSelectorLookAndFeel::HalvornSelectorLookAndFeel() = default;

HalvornSelectorLookAndFeel::~HalvornSelectorLookAndFeel() = default;

int HalvornSelectorLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    // No thumb: the segments span the whole width, and clicks map onto them edge to edge.
    return 0;
}

void HalvornSelectorLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto interval = slider.getInterval();
    const auto minimum = slider.getMinimum();

    if (interval <= 0.0 || width <= 0 || height <= 0)
        return;

    // Counts the same way as HalvornSelector::getNumSegments: a range of 0 to 3 with interval 1
    // gives 4 segments.
    const auto segments = juce::roundToInt ((slider.getMaximum() - minimum) / interval) + 1;
    // Clamped, so a value outside the range still lights the first or last segment.
    const auto selected = juce::jlimit (0, segments - 1, juce::roundToInt ((slider.getValue() - minimum) / interval));

    // Inset by half a pixel so that the 1-pixel frame line lies inside the bounds.
    const auto frame = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (0.5f);
    const auto segmentWidth = frame.getWidth() / (float) segments;

    // Everything up to the matching endTransparencyLayer is drawn at half opacity; both calls test
    // the same condition so they always pair.
    if (! slider.isEnabled())
        g.beginTransparencyLayer (0.5f);

    g.setFont (juce::jmin (0.7f * (float) height, 12.0f));

    for (int i = 0; i < segments; ++i)
    {
        const auto segment = frame.withX (frame.getX() + (float) i * segmentWidth).withWidth (segmentWidth);

        if (i == selected)
        {
            g.setColour (juce::Colour (selectedArgb));
            g.fillRoundedRectangle (segment.reduced (2.0f), 3.0f);
        }
        else if (i > 0 && i != selected + 1)
        {
            g.setColour (juce::Colour (frameArgb));
            g.drawVerticalLine (juce::roundToInt (segment.getX()), frame.getY() + 4.0f, frame.getBottom() - 4.0f);
        }

        g.setColour (juce::Colour (i == selected ? selectedTextArgb : textArgb));
        g.drawText (slider.getTextFromValue (minimum + i * interval), segment, juce::Justification::centred, false);
    }

    g.setColour (juce::Colour (frameArgb));
    g.drawRoundedRectangle (frame, 4.0f, 1.0f);

    if (! slider.isEnabled())
        g.endTransparencyLayer();
}

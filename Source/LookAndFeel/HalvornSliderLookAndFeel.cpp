/*
 * Draws a linear slider as a black track with a 1-pixel frame, filled with a gradient bar from the
 * left edge up to sliderPos. Labels get a 12-point font.
 */
#include "HalvornSliderLookAndFeel.h"

HalvornSliderLookAndFeel::HalvornSliderLookAndFeel() = default;

HalvornSliderLookAndFeel::~HalvornSliderLookAndFeel() = default;

juce::Font HalvornSliderLookAndFeel::getLabelFont (juce::Label&)
{
    return juce::Font (12.0f);
}

void HalvornSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    const juce::Rectangle<float> track ((float) x, (float) y, (float) width, (float) height);

    g.setColour (juce::Colours::black);
    g.fillRect (track);

    // Inset 1 pixel on each side; for example, x = 0 and sliderPos = 50 give a bar 48 pixels wide.
    const juce::Rectangle<float> bar ((float) x + 1.0f,
                                      (float) y + 1.0f,
                                      juce::jmax (0.0f, sliderPos - (float) x - 2.0f),
                                      juce::jmax (0.0f, (float) height - 2.0f));

    // The gradient spans the component from its left edge, so it needs a width to run along.
    if (! bar.isEmpty() && width > 0)
    {
        // The gradient runs from 0 to width in the component's coordinates, so a point's colour
        // depends on its position, not on the value; a short bar shows only colours near the
        // start.
        g.setGradientFill (juce::ColourGradient (juce::Colour (fillStartArgb), 0.0f, 0.0f, juce::Colour (fillEndArgb), (float) width, 0.0f, false));
        g.fillRect (bar);
    }

    g.setColour (juce::Colour (frameArgb));
    // The frame is drawn last, over the bar's edges.
    g.drawRect (track, 1.0f);
}

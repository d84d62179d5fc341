/*
 * Sets up a horizontal bar slider with its own style, a 36 by 12 value box on the right showing
 * two decimals, and a 12-point caption attached to its left. The destructor detaches the style
 * first.
 */
#include "HalvornSlider.h"

HalvornSlider::HalvornSlider()
{
    setLookAndFeel (&sliderLookAndFeel);
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::TextBoxRight, false, 36, 12);
    setNumDecimalPlacesToDisplay (2);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x000f0f0f));

    addAndMakeVisible (label);
    label.setFont (juce::Font (12.0f));
    label.setJustificationType (juce::Justification::centred);
    label.setText ({}, juce::dontSendNotification);
    label.attachToComponent (this, true);
}

HalvornSlider::~HalvornSlider()
{
    setLookAndFeel (nullptr);
}

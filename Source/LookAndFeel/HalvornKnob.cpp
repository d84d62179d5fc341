/*
 * Sets the knob up with its own rotary style, a 60 by 12 value box below showing two decimals and
 * a 16-point centred caption above. The destructor detaches the style before the member holding it
 * is destroyed.
 */
#include "HalvornKnob.h"

HalvornKnob::HalvornKnob()
{
    setLookAndFeel (&knobLookAndFeel);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 12);
    setNumDecimalPlacesToDisplay (2);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x000f0f0f));

    addAndMakeVisible (label);
    label.setFont (juce::Font (16.0f));
    label.setJustificationType (juce::Justification::centred);
    label.setText ({}, juce::dontSendNotification);
    label.attachToComponent (this, false);
}

HalvornKnob::~HalvornKnob()
{
    setLookAndFeel (nullptr);
}

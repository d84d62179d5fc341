#include "HalvornSelector.h"

#include <cmath>

HalvornSelector::HalvornSelector()
{
    setLookAndFeel (&selectorLookAndFeel);
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    addAndMakeVisible (label);
    label.setFont (juce::Font (12.0f));
    label.setJustificationType (juce::Justification::centred);
    label.setText ({}, juce::dontSendNotification);
    label.attachToComponent (this, false);
}

HalvornSelector::~HalvornSelector()
{
    setLookAndFeel (nullptr);
}

int HalvornSelector::getNumSegments() const
{
    const auto interval = getInterval();

    if (interval <= 0.0)
        return 0;

    return juce::roundToInt ((getMaximum() - getMinimum()) / interval) + 1;
}

// Equal segments: a click anywhere in a segment picks its value, where the plain slider
// would pick the value nearest along the length and cut the end segments in half.
double HalvornSelector::proportionOfLengthToValue (double proportion)
{
    const auto segments = getNumSegments();

    if (segments <= 0)
        return juce::Slider::proportionOfLengthToValue (proportion);

    const auto index = juce::jlimit (0, segments - 1, (int) std::floor (proportion * segments));
    return getMinimum() + index * getInterval();
}

double HalvornSelector::valueToProportionOfLength (double value)
{
    const auto segments = getNumSegments();

    if (segments <= 0)
        return juce::Slider::valueToProportionOfLength (value);

    const auto index = juce::jlimit (0, segments - 1, juce::roundToInt ((value - getMinimum()) / getInterval()));
    return (index + 0.5) / segments;
}

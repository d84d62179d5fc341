#pragma once

#include "HalvornKnobLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Rotary control with its own style, a value box below and a caption above. */
class HalvornKnob : public juce::Slider
{
public:
    HalvornKnob();
    ~HalvornKnob() override;

private:
    // Declared before the label so that it is destroyed last.
    HalvornKnobLookAndFeel knobLookAndFeel;

public:
    /** The caption; it moves to the knob's parent and stays above the knob. */
    juce::Label label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornKnob)
};

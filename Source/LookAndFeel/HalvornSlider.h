#pragma once

#include "HalvornSliderLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Horizontal bar control with its own style, a value box on the right and a caption on the left. */
class HalvornSlider : public juce::Slider
{
public:
    HalvornSlider();
    ~HalvornSlider() override;

private:
    // Declared before the label so that it is destroyed last.
    HalvornSliderLookAndFeel sliderLookAndFeel;

public:
    /** The caption; it moves to the slider's parent and stays left of the slider. */
    juce::Label label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornSlider)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Rotary style: a black disc with a cyan rim and a white pointer. */
class HalvornKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HalvornKnobLookAndFeel();
    ~HalvornKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    static constexpr juce::uint32 discArgb = 0xff000000;
    static constexpr juce::uint32 rimArgb = 0xff00ffff;
    static constexpr juce::uint32 pointerArgb = 0xffffffff;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornKnobLookAndFeel)
};

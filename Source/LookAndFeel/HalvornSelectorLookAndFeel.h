#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Segmented style: a faint white rounded frame split into equal segments, each named by
    the slider's text for its value; the segment of the current value is filled cyan and
    its name drawn in black. Needs a range with an interval; without one it draws nothing.
*/
class HalvornSelectorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HalvornSelectorLookAndFeel();
    ~HalvornSelectorLookAndFeel() override;

    int getSliderThumbRadius (juce::Slider& slider) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    static constexpr juce::uint32 frameArgb = 0x66ffffff;
    static constexpr juce::uint32 selectedArgb = 0xff00ffff;
    static constexpr juce::uint32 textArgb = 0xffffffff;
    static constexpr juce::uint32 selectedTextArgb = 0xff000000;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornSelectorLookAndFeel)
};

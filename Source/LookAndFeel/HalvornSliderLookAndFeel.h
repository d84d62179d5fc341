#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Linear style: a black bar with a faint white frame, filled with a cyan
    gradient up to the current value, without a thumb.
*/
class HalvornSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HalvornSliderLookAndFeel();
    ~HalvornSliderLookAndFeel() override;

    juce::Font getLabelFont (juce::Label& label) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    static constexpr juce::uint32 fillStartArgb = 0xff00d2d2;
    static constexpr juce::uint32 fillEndArgb = 0xffaaffff;
    static constexpr juce::uint32 frameArgb = 0x66ffffff;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornSliderLookAndFeel)
};

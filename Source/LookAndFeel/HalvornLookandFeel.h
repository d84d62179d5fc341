#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor-wide default style: Montserrat as the default sans-serif
    typeface, cyan hyperlinks and check boxes with a cyan dot.
*/
class HalvornLookandFeel : public juce::LookAndFeel_V4
{
public:
    HalvornLookandFeel();
    ~HalvornLookandFeel() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    static constexpr juce::uint32 hyperlinkArgb = 0xff00c8e6;
    static constexpr juce::uint32 tickArgb = 0xff00ffff;

private:
    // Kept for the object's life so the default sans-serif typeface stays valid.
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornLookandFeel)
};

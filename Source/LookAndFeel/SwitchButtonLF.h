#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Draws a toggle as a power-switch picture with the caption "Bypass" above it:
    cyan while off, red while on, each in a darker shade under the mouse.
*/
class SwitchButtonLF : public juce::LookAndFeel_V3
{
public:
    SwitchButtonLF();
    ~SwitchButtonLF() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Height of the caption band at the top of the button. */
    static constexpr int captionHeight = 15;

    /** Where the switch picture goes in a button of the given size; empty when it is too low. */
    static juce::Rectangle<float> getImageArea (float width, float height);

private:
    std::unique_ptr<juce::Drawable> offImage;
    std::unique_ptr<juce::Drawable> offHoverImage;
    std::unique_ptr<juce::Drawable> onImage;
    std::unique_ptr<juce::Drawable> onHoverImage;
    juce::String caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchButtonLF)
};

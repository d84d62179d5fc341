#pragma once

#include "AboutWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Translucent veil over the editor while the about window is open; a click
    anywhere on it closes the window and hides the veil.
*/
class OverlayComponent : public juce::Component
{
public:
    /** The pointer is the owner's; the overlay only reads it when clicked. */
    explicit OverlayComponent (juce::Component::SafePointer<AboutWindow>& aboutWindowToClose);
    ~OverlayComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    juce::Component::SafePointer<AboutWindow>& aboutWindowPointer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayComponent)
};

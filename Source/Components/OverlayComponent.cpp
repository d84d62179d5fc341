/*
 * A translucent veil that, when clicked, deletes the about window through the owner's SafePointer
 * if the window still exists, then hides itself.
 */
#include "OverlayComponent.h"

OverlayComponent::OverlayComponent (juce::Component::SafePointer<AboutWindow>& aboutWindowToClose)
    : aboutWindowPointer (aboutWindowToClose)
{
}

OverlayComponent::~OverlayComponent() = default;

void OverlayComponent::mouseDown (const juce::MouseEvent&)
{
    if (auto* window = aboutWindowPointer.getComponent())
        delete window;

    setVisible (false);
}

void OverlayComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x33ffffff));
}

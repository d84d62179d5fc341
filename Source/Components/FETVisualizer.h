#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The still transistor emblem shown beneath the network drawing. */
class FETVisualizer : public juce::Component
{
public:
    FETVisualizer();
    ~FETVisualizer() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** Where the emblem is fitted for a component of the given size; empty when too small. */
    static juce::Rectangle<int> getImageArea (int width, int height);

private:
    juce::Image fetImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FETVisualizer)
};

#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A plain placeholder editor: a fixed 300 x 480 panel with the product name. */
class MorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit MorvaneAudioProcessorEditor (MorvaneAudioProcessor&);
    ~MorvaneAudioProcessorEditor() override = default;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    MorvaneAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaneAudioProcessorEditor)
};

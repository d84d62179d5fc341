#include "PluginEditor.h"

MorvaneAudioProcessorEditor::MorvaneAudioProcessorEditor (MorvaneAudioProcessor& p)
    : AudioProcessorEditor (&p),
      processor (p)
{
    setSize (300, 480);
}

void MorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    g.drawFittedText (processor.getName(), getLocalBounds(), juce::Justification::centred, 1);
}

void MorvaneAudioProcessorEditor::resized()
{
}

#pragma once

#include "PluginProcessor.h"

#include "Components/AboutWindow.h"
#include "Components/FETVisualizer.h"
#include "Components/NeuralTopologyComponent.h"
#include "Components/OverlayComponent.h"
#include "LookAndFeel/HalvornKnob.h"
#include "LookAndFeel/HalvornLookandFeel.h"
#include "LookAndFeel/HalvornSelector.h"
#include "LookAndFeel/HalvornSlider.h"
#include "LookAndFeel/SwitchButtonLF.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The plug-in's fixed 300 x 480 panel: header, bypass switch, the network
    drawing cross-faded over the transistor emblem, the drive knob with the
    oversampling selector beside it, and the output gain slider. A click on the background toggles the about window;
    the "enable animation" choice is kept in a per-user settings file.
*/
class MorvaneAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit MorvaneAudioProcessorEditor (MorvaneAudioProcessor&);
    ~MorvaneAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void focusGained (juce::Component::FocusChangeType cause) override;
    void focusOfChildComponentChanged (juce::Component::FocusChangeType cause) override;
    void resized() override;

    /** The folder holding Quilma.settings: "Halvorn" in the user's application-data folder,
        unless a test has pointed it elsewhere.
    */
    static juce::File getSettingsFolder();

    /** For tests only: keeps editors away from the real user folder. An empty file restores
        the default. Editors read the folder when they are constructed.
    */
    static void setSettingsFolderOverride (const juce::File& folder);

    static constexpr const char* versionText = JucePlugin_VersionString;
    static constexpr const char* animationSettingKey = "ui_animation_deactivated";

private:
    void timerCallback() override;

    void openAboutWindow();
    bool closeAboutWindow();
    void animationToggleClicked();

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> noiseSuppressionAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputGainAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputGainAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> oversamplingAttachment;

    MorvaneAudioProcessor& audioProcessor;

    HalvornLookandFeel mainLookAndFeel;
    SwitchButtonLF switchLookAndFeel;

    juce::Image logoImage;
    juce::Image titleImage;

    HalvornKnob driveKnob;
    HalvornSlider gainSlider;
    HalvornSelector oversamplingSelector;
    juce::ToggleButton bypassButton;
    juce::ToggleButton animationToggle;
    juce::ToggleButton noiseSuppressionToggle;

    juce::Component::SafePointer<AboutWindow> aboutWindow;
    OverlayComponent overlay { aboutWindow };
    NeuralTopologyComponent topologyView;
    FETVisualizer fetVisualizer;

    float fadeProgress = 1.0f;
    bool animationDeactivated = false;
    int editorWidth = 300;
    int editorHeight = 480;

    juce::ApplicationProperties appProperties;

    friend struct EditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaneAudioProcessorEditor)
};

/*
 * Builds the plug-in's fixed panel, binds its controls to the processor's parameters through
 * attachments, and runs a timer-driven fade that shifts opacity from the transistor emblem to the
 * network drawing. A process-wide list of the open editors' looks lets each editor install its
 * look as the framework default and, when it closes, hand that default to the newest editor still
 * open. The animation choice is read from a per-user properties file when the editor is built and
 * written back whenever the toggle changes. A click on the background opens or closes the about
 * window, and any focus change closes it.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "ParameterIDs.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The start-up fade ticks every 20 ms and the re-fade after re-enabling animation every 30 ms.
// Each tick lowers fadeProgress by 0.01, so the start-up fade from 1.0 to fadeEnd takes about 45
// ticks (roughly 0.9 s) and the re-fade from refadeStart about 25 ticks (roughly 0.75 s).
constexpr int fadeIntervalMs = 20;
constexpr int refadeIntervalMs = 30;
constexpr float fadeEnd = 0.55f;
constexpr float refadeStart = 0.8f;

// An empty file here means no override. The function-local static holds whatever
// setSettingsFolderOverride last set, for every editor in the process.
juce::File& settingsFolderOverride()
{
    static juce::File folder;
    return folder;
}

// The main look-and-feel of every editor open in this process, oldest first; message thread only.
std::vector<juce::LookAndFeel*>& openEditorLooks()
{
    static std::vector<juce::LookAndFeel*> looks;
    return looks;
}
}

// The network drawing gets the layer sizes 4, 8, 12, 12, 8, 4 and reads only the first channel
// network's activations.
MorvaneAudioProcessorEditor::MorvaneAudioProcessorEditor (MorvaneAudioProcessor& p)
    : AudioProcessorEditor (&p),
      audioProcessor (p),
      topologyView ({ 4, 8, 12, 12, 8, 4 }, p.tubeModels[0].activations)
{
    setSize (editorWidth, editorHeight);

    // Set on the editor too, so that its children and its about window keep this look
    // whichever editor in the process installed the default last.
    setLookAndFeel (&mainLookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&mainLookAndFeel);
    // The controls above were built under the previous default look, and measuring their text
    // cached its sans-serif typeface; in the first editor of a process that is the system's.
    juce::Typeface::clearTypefaceCache();
    // Recorded so the destructor can pass the default on to another open editor's look when this
    // editor closes.
    openEditorLooks().push_back (&mainLookAndFeel);

    // Decoded through the image cache; paint skips the logo if it did not load.
    logoImage = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
    titleImage = juce::ImageCache::getFromMemory (BinaryData::title_png, BinaryData::title_pngSize);

    addAndMakeVisible (topologyView);
    // The drawing starts invisible, and the fade timer raises its opacity.
    topologyView.setAlpha (0.0f);
    addAndMakeVisible (fetVisualizer);
    addAndMakeVisible (animationToggle);
    addAndMakeVisible (noiseSuppressionToggle);

    animationToggle.setButtonText ("enable animation");
    animationToggle.onClick = [this] { animationToggleClicked(); };

    addAndMakeVisible (driveKnob);
    driveKnob.label.setText ("Drive", juce::dontSendNotification);
    addAndMakeVisible (gainSlider);
    gainSlider.label.setText ("Gain", juce::dontSendNotification);
    gainSlider.setTextValueSuffix ("dB");
    addAndMakeVisible (oversamplingSelector);
    oversamplingSelector.label.setText ("oversampling", juce::dontSendNotification);
    oversamplingSelector.setTitle ("Oversampling");

    auto& parameters = audioProcessor.parameters;
    inputGainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, ParameterIDs::inputGain, driveKnob);
    outputGainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, ParameterIDs::outputGain, gainSlider);
    oversamplingAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, ParameterIDs::oversampling, oversamplingSelector);

    addAndMakeVisible (bypassButton);
    bypassButton.setLookAndFeel (&switchLookAndFeel);

    noiseSuppressionToggle.setButtonText ("noise suppression");
    noiseSuppressionAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, ParameterIDs::noiseSuppression, noiseSuppressionToggle);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, ParameterIDs::bypass, bypassButton);

    addAndMakeVisible (overlay);
    // The overlay covers the whole editor (see resized) and is shown only while the about window
    // is open.
    overlay.setVisible (false);

    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = getSettingsFolder().getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Changes are written to disk 3000 ms after they are made, not on every change.
    options.millisecondsBeforeSaving = 3000;
    options.processLock = nullptr;
    appProperties.setStorageParameters (options);

    // A missing file or key reads as empty, which leaves animation on. Only the text "1", which
    // setValue stores for true, turns it off.
    if (auto* settings = appProperties.getUserSettings())
        animationDeactivated = settings->getValue (animationSettingKey, {}) == "1";

    animationToggle.setToggleState (! animationDeactivated, juce::dontSendNotification);

    // With animation off, the drawing is hidden, its own refresh timer is stopped, and the fade
    // timer never starts, so the emblem keeps the opacity it was built with.
    if (animationDeactivated)
    {
        topologyView.setVisible (false);
        topologyView.stopTimer();
    }
    else
    {
        startTimer (fadeIntervalMs);
    }
}

MorvaneAudioProcessorEditor::~MorvaneAudioProcessorEditor()
{
    // The window is a child of this editor, so it must not outlive it.
    if (auto* window = aboutWindow.getComponent())
        delete window;

    // Drops the button's pointer to the switch look before the members are torn down.
    bypassButton.setLookAndFeel (nullptr);

    // The attachments are declared before the controls, so they would otherwise be destroyed after
    // them. Resetting them here detaches them while the controls still exist.
    bypassAttachment.reset();
    oversamplingAttachment.reset();
    outputGainAttachment.reset();
    inputGainAttachment.reset();
    noiseSuppressionAttachment.reset();

    // Fonts find their typeface through the framework default, not through a component's own
    // look, so while other editors stay open the default passes to the newest of them instead
    // of falling back to the framework's own. A default installed by anyone else is left alone.
    auto& looks = openEditorLooks();
    looks.erase (std::remove (looks.begin(), looks.end(), &mainLookAndFeel), looks.end());

    // This runs only when this editor's look is the default. looks.back() is the most recently
    // opened editor still open, and nullptr restores the framework's own default.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &mainLookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (looks.empty() ? nullptr : looks.back());

    // Detached last, so no component still refers to mainLookAndFeel when that member is
    // destroyed.
    setLookAndFeel (nullptr);
}

juce::File MorvaneAudioProcessorEditor::getSettingsFolder()
{
    // An override equal to a default-constructed file selects the user's application-data folder.
    if (settingsFolderOverride() != juce::File())
        return settingsFolderOverride();

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (JucePlugin_Manufacturer);
}

void MorvaneAudioProcessorEditor::setSettingsFolderOverride (const juce::File& folder)
{
    settingsFolderOverride() = folder;
}

//==============================================================================
void MorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The header is a 55 px strip with a 1 px line of 40 % white (alpha 0x66) along its bottom
    // edge at y = 54.
    const auto width = editorWidth;

    g.fillAll (juce::Colours::black);

    g.setColour (juce::Colours::black);
    g.fillRect (0, 0, width, 55);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
    g.fillRect (0, 54, width, 1);

    g.setColour (juce::Colours::white);

    if (logoImage.isValid())
    {
        constexpr float box = 43.0f;
        const auto imageWidth = (float) logoImage.getWidth();
        const auto imageHeight = (float) logoImage.getHeight();
        // Fits the logo into a 43 px square at (8, 6), keeping its aspect ratio and centring the
        // short side. An 86 x 60 image gets scale min(0.5, 0.717) = 0.5, is drawn at 43 x 30, and
        // is moved down (43 - 30) / 2 = 6.5 px.
        const auto scale = juce::jmin (box / imageWidth, box / imageHeight);

        g.drawImageTransformed (logoImage,
                                juce::AffineTransform::scale (scale)
                                    .translated (8.0f + (box - imageWidth * scale) / 2.0f,
                                                 6.0f + (box - imageHeight * scale) / 2.0f));
    }

    // The title box is 140 x 35, centred on the width (x from 80 to 220 at 300 px), and the title
    // keeps its aspect inside it.
    g.drawImage (titleImage, juce::Rectangle<int> (width / 2 - 70, 12, 140, 35).toFloat(),
                 juce::RectanglePlacement::centred, false);
}

void MorvaneAudioProcessorEditor::resized()
{
    const auto w = editorWidth;
    const auto h = editorHeight;

    // All layout is in fixed pixels from the 300 x 480 size. The emblem sits 3 px above the
    // network drawing in the same 260 px square, so the two overlap for the cross-fade.
    topologyView.setBounds (20, 85, w - 40, w - 40);
    fetVisualizer.setBounds (20, 82, w - 40, w - 40);
    bypassButton.setBounds (w - 60, 10, 70, 35);
    overlay.setBounds (0, 0, w, h);
    // At w = 300 this puts the knob at (114, 370) and the slider at (47, 460), 244 px wide.
    driveKnob.setBounds (w / 2 - 36, w + 70, 78, 75);
    gainSlider.setBounds (47, w + 160, w - 56, 13);
    // Centred in the space right of the knob, its caption and segments level with the disc.
    oversamplingSelector.setBounds (w - 93, w + 98, 78, 18);

    // The two settings share the strip between the header and the visualisations.
    animationToggle.setBounds (18, 60, 128, 18);
    noiseSuppressionToggle.setBounds (w / 2 + 2, 60, w / 2 - 20, 18);
}

//==============================================================================
void MorvaneAudioProcessorEditor::timerCallback()
{
    // A logistic curve of fadeProgress. At 1.0, s = 1 / (1 + e^-2.75) ≈ 0.94, giving the emblem
    // 0.8 and the drawing 0.06. At fadeEnd (0.55), s ≈ 0.57, giving the emblem 0.57 and the
    // drawing its cap of 0.4.
    const auto s = (float) (1.0 / (1.0 + std::exp (-5.5 * ((double) fadeProgress - 0.5))));

    fetVisualizer.setAlpha (juce::jmin (0.8f, s));
    topologyView.setAlpha (juce::jmin (0.4f, 1.0f - s));

    fadeProgress = (float) ((double) fadeProgress - 0.01);

    // The alphas above were set from the value before this step, so the final alphas come from the
    // last progress value above fadeEnd.
    if (fadeProgress <= fadeEnd)
        stopTimer();

    repaint();
}

//==============================================================================
void MorvaneAudioProcessorEditor::mouseDown (const juce::MouseEvent&)
{
    // A click while the window is open only closes it; the next click opens a new one.
    if (closeAboutWindow())
        return;

    openAboutWindow();
}

void MorvaneAudioProcessorEditor::focusGained (juce::Component::FocusChangeType)
{
    closeAboutWindow();
}

void MorvaneAudioProcessorEditor::focusOfChildComponentChanged (juce::Component::FocusChangeType cause)
{
    // Focus moving among the editor's children also closes the about window.
    focusGained (cause);
}

void MorvaneAudioProcessorEditor::openAboutWindow()
{
    // aboutWindow is a SafePointer shared with the overlay, and it reads null once the window is
    // deleted.
    auto* window = AboutWindow::create (versionText);
    aboutWindow = window;
    window->showOver (*this);
    overlay.setVisible (true);
}

bool MorvaneAudioProcessorEditor::closeAboutWindow()
{
    auto* window = aboutWindow.getComponent();

    if (window == nullptr)
        return false;

    // The editor deletes the window itself, both here and in the destructor.
    delete window;
    overlay.setVisible (false);
    return true;
}

void MorvaneAudioProcessorEditor::animationToggleClicked()
{
    const auto on = animationToggle.getToggleState();

    if (auto* settings = appProperties.getUserSettings())
        settings->setValue (animationSettingKey, ! on);

    if (on)
    {
        // Re-enabling restarts the fade from refadeStart rather than 1.0. The emblem stays at 0.8
        // while the drawing rises from 0 to about 0.16 on the first tick (s ≈ 0.84 at 0.8), then
        // up to the 0.4 cap.
        fadeProgress = refadeStart;
        startTimer (refadeIntervalMs);
        fetVisualizer.setVisible (true);
        topologyView.setVisible (true);
        topologyView.setAlpha (0.0f);
        fetVisualizer.setAlpha (refadeStart);
        topologyView.startTimer (NeuralTopologyComponent::refreshIntervalMs);
    }
    else
    {
        // Turning animation off stops both timers and leaves the emblem alone at 0.8 opacity,
        // wherever the fade had got to.
        stopTimer();
        topologyView.setVisible (false);
        topologyView.stopTimer();
        fetVisualizer.setVisible (true);
        fetVisualizer.setAlpha (refadeStart);
    }
}

/*  The plug-in editor, driven as a user drives it: real mouse clicks through the window's peer,
    focus changes, the Escape key, the animation switch and reopening the editor.

    Every test points the settings file at a temporary folder; none touches the user's own.

    EditorSnapshot compares the whole editor, rendered after the start-up fade, with
    tests/gui/reference/editor.png by mean pixel difference. After a deliberate change to the
    editor's look, regenerate the reference and look at it before committing it:

        QUILMA_UPDATE_REFERENCE=1 xvfb-run -a <build>/tests/quilma_gui_tests --gtest_filter='EditorSnapshot.*'

    A failing comparison writes the rendered image to editor-actual.png in the working folder.
*/

#include "ParameterIDs.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "GuiTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#ifndef QUILMA_GUI_REFERENCE_DIR
 #error "QUILMA_GUI_REFERENCE_DIR must name the folder of the reference images"
#endif

using Editor = MorvaneAudioProcessorEditor;

// Static accessors into the editor's members, so tests can read them without going through the
// editor's public interface. timer returns the editor itself as a juce::Timer, which means the
// editor derives from it. tick calls timerCallback directly, so a test can step the fade one frame
// at a time without waiting on the message loop.
struct EditorTestAccess
{
    // clang-format off
    static juce::Timer& timer (Editor& e)                           { return e; }
    static void tick (Editor& e)                                    { e.timerCallback(); }
    static float fadeProgress (const Editor& e)                     { return e.fadeProgress; }
    static NeuralTopologyComponent& topologyView (Editor& e)        { return e.topologyView; }
    static FETVisualizer& fetVisualizer (Editor& e)                 { return e.fetVisualizer; }
    static OverlayComponent& overlay (Editor& e)                    { return e.overlay; }
    // A null result means no about window is open, and aboutIsOpen depends on exactly that.
    static AboutWindow* aboutWindow (Editor& e)                     { return e.aboutWindow.getComponent(); }
    static HalvornKnob& driveKnob (Editor& e)                       { return e.driveKnob; }
    static HalvornSlider& gainSlider (Editor& e)                    { return e.gainSlider; }
    static HalvornSelector& oversamplingSelector (Editor& e)        { return e.oversamplingSelector; }
    static juce::ToggleButton& bypassButton (Editor& e)             { return e.bypassButton; }
    static juce::ToggleButton& animationToggle (Editor& e)          { return e.animationToggle; }
    static juce::ToggleButton& noiseSuppressionToggle (Editor& e)   { return e.noiseSuppressionToggle; }
    // clang-format on
};

using A = EditorTestAccess;

namespace
{
// The folder comes from the compile definition that the #error guard above requires.
juce::File referenceFolder() { return juce::File (QUILMA_GUI_REFERENCE_DIR); }

/** The framework's start-up badge sits over the bottom right corner for a few seconds. */
void hideSplashScreen (juce::Component& editor)
{
    // The badge is hidden, not removed. Clicks, focus and snapshots then reach the editor's own
    // children in that corner.
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::JUCESplashScreen*> (child) != nullptr)
            child->setVisible (false);
}

// Steps the fade synchronously until the editor stops its own timer and returns how many steps
// that took. Tests compare the count with 46 or 26. The cap of 1000 makes a fade that never stops
// come back as a failing count instead of hanging the run.
int ticksUntilFadeEnds (Editor& editor)
{
    int ticks = 0;

    while (A::timer (editor).isTimerRunning() && ticks < 1000)
    {
        A::tick (editor);
        ++ticks;
    }

    return ticks;
}

/** The opacity setAlpha stores: the nearest step of 1/255. */
float storedAlpha (float alpha)
{
    // For example, 0.8 × 255 = 204 and 0.4 × 255 = 102, both exact. So storedAlpha (0.8f) is 204 /
    // 255 and storedAlpha (0.4f) is 102 / 255.
    return (float) juce::roundToInt (alpha * 255.0f) / 255.0f;
}

double meanPixelDifference (const juce::Image& a, const juce::Image& b)
{
    // Adds up the absolute differences of all four channels of every pixel. Both images must have
    // the same size, because b is read at a's coordinates; the snapshot test asserts equal bounds
    // first.
    double sum = 0.0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                   + std::abs (p.getBlue() - q.getBlue()) + std::abs (p.getAlpha() - q.getAlpha());
        }
    }

    // The result is the mean difference per channel on the 0 to 255 scale, so a limit of 1.0
    // allows less than one level of change on average.
    return sum / (4.0 * a.getWidth() * a.getHeight());
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The existing file is deleted first because a juce::FileOutputStream opened on an existing
    // file writes after its current end.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

// Opens the settings file inside the given folder as XML. The application name and the ".settings"
// suffix put it at the path settingsFile() builds.
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<juce::PropertiesFile> (options);
}
}

//==============================================================================
class EditorTest : public ::testing::Test
{
protected:
    // Every fixture test runs on a processor prepared for 48 kHz and blocks of 512 samples.
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    std::unique_ptr<Editor> openEditor()
    {
        // createEditor, unlike createEditorIfNeeded, leaves ownership with the caller, so
        // destroying the unique_ptr is what closes the editor.
        std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditor()));
        hideSplashScreen (*editor);
        return editor;
    }

    /** An editor in a window of its own, as a host shows it, so that clicks and focus are real. */
    std::unique_ptr<Editor> openEditorOnScreen()
    {
        auto editor = openEditor();
        editor->setTopLeftPosition (40, 40);
        // addToDesktop gives the editor a peer of its own. click needs that peer, and without it
        // focus changes are not real.
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }

    // The file openSettings reads and writes. StoredSettingDecidesWhetherTheAnimationStarts checks
    // whether it exists.
    juce::File settingsFile() const { return settings.folder.getChildFile (JucePlugin_Name ".settings"); }

    void storeAnimationSetting (const juce::String& value)
    {
        auto stored = openSettings (settings.folder);
        stored->setValue (Editor::animationSettingKey, value);
        // saveIfNeeded writes only when a value has changed and returns false if the write fails;
        // the assertion stops the test before it reads a setting that was never stored.
        ASSERT_TRUE (stored->saveIfNeeded());
    }

    juce::String storedAnimationSetting()
    {
        // The "<missing>" default tells an absent key apart from an empty or stored value.
        return openSettings (settings.folder)->getValue (Editor::animationSettingKey, "<missing>");
    }

    /** A left click at a point of the editor, delivered through its window like a real one. */
    static void click (Editor& editor, juce::Point<int> where)
    {
        // Only openEditorOnScreen gives an editor a peer. ASSERT_NE in a void function returns at
        // once, so with no peer no events are sent.
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);

        // The clock is shared by every call and moves 1000 ms per click, so no two clicks count as
        // a double click. The press and its release are 20 ms apart.
        static juce::int64 time = juce::Time::currentTimeMillis();
        const auto position = where.toFloat();
        const auto type = juce::MouseInputSource::InputSourceType::mouse;

        time += 1000;
        peer->handleMouseEvent (type, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        time += 20;
        peer->handleMouseEvent (type, position, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    static void clickOn (Editor& editor, juce::Component& target)
    {
        // Converts the target's centre into editor coordinates. The event goes to whichever
        // component is topmost at that point, which is not necessarily the target.
        click (editor, editor.getLocalPoint (&target, target.getLocalBounds().getCentre()));
    }

    static bool aboutIsOpen (Editor& editor)
    {
        return A::aboutWindow (editor) != nullptr;
    }

    static bool veilIsShown (Editor& editor)
    {
        return A::overlay (editor).isVisible();
    }

    // Declared first: the processor and its editors go before the folder.
    gui_test::ScopedSettingsFolder settings;
    MorvaneAudioProcessor processor;
};

//==============================================================================
TEST_F (EditorTest, PanelIsAFixedThreeHundredByFourEightyLayout)
{
    // Checks that each control sits at its exact bounds and is a direct child of the editor.
    // fetVisualizer starts three pixels above topologyView, so the two overlap on purpose.
    auto editor = openEditor();

    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 300, 480));
    EXPECT_FALSE (editor->isResizable());

    // The reference member lets each case name a live child of this editor.
    struct Case
    {
        const char* name;
        juce::Component& child;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { "topologyView", A::topologyView (*editor), { 20, 85, 260, 260 } },
        { "fetVisualizer", A::fetVisualizer (*editor), { 20, 82, 260, 260 } },
        { "bypassButton", A::bypassButton (*editor), { 240, 10, 70, 35 } },
        { "overlay", A::overlay (*editor), { 0, 0, 300, 480 } },
        { "driveKnob", A::driveKnob (*editor), { 114, 370, 78, 75 } },
        { "gainSlider", A::gainSlider (*editor), { 47, 460, 244, 13 } },
        { "oversamplingSelector", A::oversamplingSelector (*editor), { 207, 398, 78, 18 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.child.getBounds(), c.bounds) << c.name;
        EXPECT_EQ (c.child.getParentComponent(), editor.get()) << c.name;
    }

    EXPECT_EQ (A::driveKnob (*editor).label.getText(), "Drive");
    EXPECT_EQ (A::gainSlider (*editor).label.getText(), "Gain");
    EXPECT_EQ (A::gainSlider (*editor).getTextValueSuffix(), "dB");
    EXPECT_EQ (A::bypassButton (*editor).getButtonText(), "");
    EXPECT_EQ (A::animationToggle (*editor).getButtonText(), "enable animation");
    EXPECT_EQ (A::noiseSuppressionToggle (*editor).getButtonText(), "noise suppression");
    EXPECT_EQ (A::driveKnob (*editor).label.getParentComponent(), editor.get());
    // The knob's top edge is at y = 370, so a caption bottom below 371 places it above the knob.
    EXPECT_LT (A::driveKnob (*editor).label.getBottom(), 371) << "caption above the knob";
    EXPECT_EQ (A::oversamplingSelector (*editor).label.getText(), "oversampling");
    EXPECT_EQ (A::oversamplingSelector (*editor).label.getBounds(), juce::Rectangle<int> (207, 378, 78, 20)) << "caption above the selector";
}

TEST_F (EditorTest, OversamplingSelectorSitsBesideTheKnobCoveringNothing)
{
    auto editor = openEditor();
    auto& selector = A::oversamplingSelector (*editor);

    juce::Component* others[] = { &A::topologyView (*editor), &A::fetVisualizer (*editor), &A::bypassButton (*editor),
                                  &A::animationToggle (*editor), &A::noiseSuppressionToggle (*editor),
                                  &A::driveKnob (*editor), &A::driveKnob (*editor).label,
                                  &A::gainSlider (*editor), &A::gainSlider (*editor).label };

    // The segments and their caption must stay below the 55-pixel header and clear of every other
    // control.
    for (auto* part : { static_cast<juce::Component*> (&selector), static_cast<juce::Component*> (&selector.label) })
    {
        EXPECT_TRUE (part->isVisible());
        EXPECT_EQ (part->getParentComponent(), editor.get());
        EXPECT_TRUE (juce::Rectangle<int> (0, 55, 300, 425).contains (part->getBounds())) << part->getBounds().toString();

        for (auto* other : others)
            EXPECT_FALSE (part->getBounds().intersects (other->getBounds())) << part->getBounds().toString() << " over " << other->getBounds().toString();
    }

    // The caption is drawn in the toggles' 12-point type and must fit above the segments.
    EXPECT_EQ (selector.label.getFont().getHeight(), 12.0f);
    // The 10 pixels are left as margin around the caption text.
    EXPECT_LE (juce::Font (12.0f).getStringWidthFloat (selector.label.getText()), (float) selector.label.getWidth() - 10.0f);

    // One segment per choice, each named by the parameter and wide enough for its name.
    ASSERT_EQ (selector.getNumSegments(), 3);

    // A selector 78 pixels wide has segments of 26 pixels, so each choice's name must fit in 20
    // pixels.
    for (int i = 0; i < 3; ++i)
        EXPECT_LE (juce::Font (12.0f).getStringWidthFloat (selector.getTextFromValue (i)), selector.getWidth() / 3.0f - 6.0f) << i;

    EXPECT_EQ (selector.getTitle(), "Oversampling");
    EXPECT_FALSE (selector.getWantsKeyboardFocus()) << "like the knob and the slider";
    EXPECT_EQ (selector.getTooltip(), "");
}

TEST_F (EditorTest, SettingTogglesAreReachableWithoutCoveringAnyControl)
{
    auto editor = openEditor();
    juce::ToggleButton* toggles[] = { &A::animationToggle (*editor), &A::noiseSuppressionToggle (*editor) };

    juce::Component* fixed[] = { &A::topologyView (*editor), &A::fetVisualizer (*editor), &A::bypassButton (*editor),
                                 &A::driveKnob (*editor), &A::driveKnob (*editor).label,
                                 &A::gainSlider (*editor), &A::gainSlider (*editor).label };

    for (auto* toggle : toggles)
    {
        const auto bounds = toggle->getBounds();
        EXPECT_TRUE (toggle->isVisible());
        EXPECT_GE (bounds.getHeight(), 16) << toggle->getButtonText();
        EXPECT_TRUE (juce::Rectangle<int> (0, 55, 300, 425).contains (bounds)) << "below the header";

        for (auto* control : fixed)
            EXPECT_FALSE (bounds.intersects (control->getBounds())) << toggle->getButtonText() << " over " << control->getBounds().toString();

        // The caption must fit: the look-and-feel draws it from x = 23 at a height of 12.
        const auto textWidth = juce::Font (12.0f).getStringWidthFloat (toggle->getButtonText());
        // A toggle 120 pixels wide, for example, leaves room for 95 pixels of caption.
        EXPECT_LE (23.0f + textWidth, (float) bounds.getWidth() - 2.0f) << toggle->getButtonText();
    }

    EXPECT_FALSE (toggles[0]->getBounds().intersects (toggles[1]->getBounds()));
}

TEST_F (EditorTest, ChildrenAreStackedFromTheNetworkDrawingUpToTheVeil)
{
    auto editor = openEditor();
    juce::Component* expectedOrder[] = { &A::topologyView (*editor), &A::fetVisualizer (*editor),
                                         &A::animationToggle (*editor), &A::noiseSuppressionToggle (*editor),
                                         &A::driveKnob (*editor), &A::gainSlider (*editor),
                                         &A::oversamplingSelector (*editor), &A::bypassButton (*editor),
                                         &A::overlay (*editor) };

    // Each child's index must be above the one before it. A component that is not a child has
    // index -1 and fails at the first check, which compares against -1.
    int previous = -1;

    for (auto* child : expectedOrder)
    {
        const auto index = editor->getIndexOfChildComponent (child);
        EXPECT_GT (index, previous) << child->getName();
        previous = index;
    }

    EXPECT_FALSE (A::overlay (*editor).isVisible());
    // The two addresses match only when the button's look-and-feel really is a SwitchButtonLF;
    // otherwise the dynamic_cast yields null.
    EXPECT_EQ (&A::bypassButton (*editor).getLookAndFeel(), dynamic_cast<SwitchButtonLF*> (&A::bypassButton (*editor).getLookAndFeel()));
    // Creating the editor installs HalvornLookandFeel as the process-wide default.
    EXPECT_NE (dynamic_cast<HalvornLookandFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (EditorTest, ControlsAndParametersFollowEachOther)
{
    auto editor = openEditor();
    auto& parameters = processor.parameters;

    struct Case
    {
        const char* id;
        std::function<void (float)> setControl;
        std::function<float()> control;
        float controlValue;
        float parameterValue;
    };
    auto& knob = A::driveKnob (*editor);
    auto& slider = A::gainSlider (*editor);
    auto& bypass = A::bypassButton (*editor);
    auto& noise = A::noiseSuppressionToggle (*editor);
    auto& oversampling = A::oversamplingSelector (*editor);

    // Each case first sets the control to controlValue, then sets the parameter to parameterValue,
    // so both directions are checked in turn. The checks follow the calls with no messages pumped,
    // so both links must act synchronously. The control side is compared in raw units such as dB
    // and choice index, not in 0 to 1.
    const Case cases[] = {
        { ParameterIDs::inputGain, [&] (float v) { knob.setValue (v, juce::sendNotificationSync); }, [&] { return (float) knob.getValue(); }, 7.5f, 4.0f },
        { ParameterIDs::outputGain, [&] (float v) { slider.setValue (v, juce::sendNotificationSync); }, [&] { return (float) slider.getValue(); }, -6.0f, 12.0f },
        { ParameterIDs::bypass, [&] (float v) { bypass.setToggleState (v > 0.5f, juce::sendNotificationSync); },
          [&] { return bypass.getToggleState() ? 1.0f : 0.0f; }, 1.0f, 0.0f },
        { ParameterIDs::noiseSuppression, [&] (float v) { noise.setToggleState (v > 0.5f, juce::sendNotificationSync); },
          [&] { return noise.getToggleState() ? 1.0f : 0.0f; }, 0.0f, 1.0f },
        { ParameterIDs::oversampling, [&] (float v) { oversampling.setValue (v, juce::sendNotificationSync); }, [&] { return (float) oversampling.getValue(); }, 2.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        c.setControl (c.controlValue);
        EXPECT_FLOAT_EQ (parameters.getRawParameterValue (c.id)->load(), c.controlValue) << c.id;

        auto* parameter = parameters.getParameter (c.id);
        // setValueNotifyingHost takes the normalised value, so the raw value is converted with
        // convertTo0to1 first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.parameterValue));
        EXPECT_FLOAT_EQ (c.control(), c.parameterValue) << c.id;
    }

    EXPECT_DOUBLE_EQ (knob.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 10.0);
    EXPECT_DOUBLE_EQ (slider.getMinimum(), -15.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 15.0);
    EXPECT_DOUBLE_EQ (oversampling.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (oversampling.getMaximum(), 2.0);
    EXPECT_DOUBLE_EQ (oversampling.getInterval(), 1.0);
}

TEST_F (EditorTest, OversamplingFollowsClicksOnItsSegmentsAndTellsItsChoice)
{
    auto editor = openEditorOnScreen();
    auto& selector = A::oversamplingSelector (*editor);
    // The cast is needed because getIndex, and the assignment further down, belong to
    // AudioParameterChoice.
    auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (ParameterIDs::oversampling));
    ASSERT_NE (parameter, nullptr);
    ASSERT_EQ (parameter->getIndex(), 0) << "1x by default";

    // The accessibility value interface is what a screen reader reads and sets.
    auto* value = selector.getAccessibilityHandler()->getValueInterface();
    ASSERT_NE (value, nullptr);

    // Segments of 26 pixels from x = 207; the points next to their edges catch a selector that
    // picks the nearest value along its length instead (which would cut the end segments to 19).
    struct Case
    {
        int x;
        int index;
        const char* text;
    };
    // At y = 407 the segments cover 207–233, 233–259 and 259–285. Apart from 231 following 209,
    // each click moves to a different choice, so a click that was lost would show. The last click,
    // at 231 after 4x, goes back down to 1x.
    const Case cases[] = { { 246, 1, "2x" }, { 282, 2, "4x" }, { 209, 0, "1x" }, { 231, 0, "1x" }, { 235, 1, "2x" }, { 257, 1, "2x" }, { 261, 2, "4x" }, { 231, 0, "1x" } };

    for (const auto& c : cases)
    {
        click (*editor, { c.x, 407 });
        EXPECT_EQ (parameter->getIndex(), c.index) << "x = " << c.x;
        EXPECT_EQ (selector.getTextFromValue (selector.getValue()), c.text) << "x = " << c.x;
        EXPECT_EQ (value->getCurrentValueAsString(), c.text) << "x = " << c.x;
        // None of these clicks may fall through to the background, which opens the about window.
        EXPECT_FALSE (aboutIsOpen (*editor)) << "the selector takes its own click";
    }

    // A host or an automation lane moves it too, and a screen reader may pick a choice by name.
    *parameter = 2;
    EXPECT_EQ (value->getCurrentValueAsString(), "4x");
    // A choice name given as text selects index 1.
    value->setValueAsString ("2x");
    EXPECT_EQ (parameter->getIndex(), 1);
}

//==============================================================================
TEST_F (EditorTest, StartUpFadeRunsFortySixTicksOfTwentyMilliseconds)
{
    auto editor = openEditor();
    auto& topology = A::topologyView (*editor);
    auto& fet = A::fetVisualizer (*editor);

    // With no stored setting, the fade starts at once: topology hidden at alpha 0, FET view
    // opaque, progress at 1.
    EXPECT_TRUE (A::animationToggle (*editor).getToggleState());
    EXPECT_TRUE (topology.isVisible());
    EXPECT_TRUE (topology.isTimerRunning());
    EXPECT_EQ (topology.getAlpha(), 0.0f);
    EXPECT_EQ (fet.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (A::fadeProgress (*editor), 1.0f);
    ASSERT_TRUE (A::timer (*editor).isTimerRunning());
    EXPECT_EQ (A::timer (*editor).getTimerInterval(), 20);

    A::tick (*editor);
    EXPECT_FLOAT_EQ (fet.getAlpha(), storedAlpha (0.8f));
    // The network view's alpha follows a logistic curve. After one tick that is 1 − 1 / (1 +
    // e^−2.75), about 0.06.
    EXPECT_FLOAT_EQ (topology.getAlpha(), storedAlpha (1.0f - (float) (1.0 / (1.0 + std::exp (-5.5 * 0.5)))));

    // The tick already taken plus the rest make 46 ticks of 20 ms each, 920 ms in total.
    EXPECT_EQ (1 + ticksUntilFadeEnds (*editor), 46);
    // Once the timer stops, the progress is at or below 0.55 and the two views are fixed at about
    // 0.57 and 0.4.
    EXPECT_LE (A::fadeProgress (*editor), 0.55f);
    EXPECT_NEAR (fet.getAlpha(), 0.57f, 0.005f);
    EXPECT_FLOAT_EQ (topology.getAlpha(), storedAlpha (0.4f));
}

TEST_F (EditorTest, StoredSettingDecidesWhetherTheAnimationStarts)
{
    struct Case
    {
        const char* stored;
        bool animationOn;
    };
    // Only the exact text "1" turns the animation off. A missing file, an empty value, "0",
    // "true", "yes" and " 1" with a leading space all leave it on.
    const Case cases[] = { { nullptr, true }, { "", true }, { "0", true }, { "true", true }, { "yes", true }, { " 1", true }, { "1", false } };

    for (const auto& c : cases)
    {
        // The folder is emptied before each case so no earlier case's file carries over.
        settings.folder.deleteRecursively();

        if (c.stored != nullptr)
            storeAnimationSetting (c.stored);

        auto editor = openEditor();
        const auto label = c.stored == nullptr ? std::string ("no file") : std::string ("\"") + c.stored + "\"";

        EXPECT_EQ (A::animationToggle (*editor).getToggleState(), c.animationOn) << label;
        EXPECT_EQ (A::topologyView (*editor).isVisible(), c.animationOn) << label;
        EXPECT_EQ (A::topologyView (*editor).isTimerRunning(), c.animationOn) << label;
        EXPECT_EQ (A::timer (*editor).isTimerRunning(), c.animationOn) << label;
        EXPECT_EQ (A::fetVisualizer (*editor).getAlpha(), 1.0f) << label;

        editor.reset();
        // A file exists only in the cases that stored one, so opening and closing an editor
        // without touching the switch writes nothing.
        EXPECT_EQ (settingsFile().existsAsFile(), c.stored != nullptr) << label << ": opening alone writes nothing";
    }
}

TEST_F (EditorTest, AnimationSwitchIsRememberedByTheNextEditor)
{
    {
        auto editor = openEditorOnScreen();
        // The first editor starts with the animation on, so this click turns it off: the network
        // view and both timers stop, and the FET view stays at 0.8.
        clickOn (*editor, A::animationToggle (*editor));

        EXPECT_FALSE (A::animationToggle (*editor).getToggleState());
        EXPECT_FALSE (A::topologyView (*editor).isVisible());
        EXPECT_FALSE (A::topologyView (*editor).isTimerRunning());
        EXPECT_FALSE (A::timer (*editor).isTimerRunning());
        EXPECT_TRUE (A::fetVisualizer (*editor).isVisible());
        EXPECT_FLOAT_EQ (A::fetVisualizer (*editor).getAlpha(), storedAlpha (0.8f));
        EXPECT_FALSE (aboutIsOpen (*editor)) << "the switch takes its own click";
    }

    // The setting is read after the editor's scope has ended, which is when the "1" gets written.
    EXPECT_EQ (storedAnimationSetting(), "1") << "written when the editor closes";

    {
        auto editor = openEditorOnScreen();
        EXPECT_FALSE (A::animationToggle (*editor).getToggleState());
        EXPECT_FALSE (A::topologyView (*editor).isVisible());
        EXPECT_FALSE (A::timer (*editor).isTimerRunning());
        // An editor that starts with the animation off shows the FET view fully opaque, not at
        // 0.8.
        EXPECT_EQ (A::fetVisualizer (*editor).getAlpha(), 1.0f);

        // Turning the animation on in a running editor starts a shorter fade than at start-up:
        // progress from 0.8 in 30 ms ticks, 26 of them (780 ms), with the network view's own timer
        // at 60 ms.
        clickOn (*editor, A::animationToggle (*editor));

        EXPECT_TRUE (A::animationToggle (*editor).getToggleState());
        EXPECT_TRUE (A::topologyView (*editor).isVisible());
        EXPECT_TRUE (A::topologyView (*editor).isTimerRunning());
        EXPECT_EQ (A::topologyView (*editor).getTimerInterval(), 60);
        EXPECT_EQ (A::topologyView (*editor).getAlpha(), 0.0f);
        EXPECT_FLOAT_EQ (A::fetVisualizer (*editor).getAlpha(), storedAlpha (0.8f));
        EXPECT_FLOAT_EQ (A::fadeProgress (*editor), 0.8f);
        EXPECT_EQ (A::timer (*editor).getTimerInterval(), 30);
        EXPECT_EQ (ticksUntilFadeEnds (*editor), 26);
        EXPECT_FLOAT_EQ (A::topologyView (*editor).getAlpha(), storedAlpha (0.4f));
    }

    // Closing with the switch on writes "0". The editor opened next animates again, as an editor
    // with no file does.
    EXPECT_EQ (storedAnimationSetting(), "0");

    auto editor = openEditor();
    EXPECT_TRUE (A::topologyView (*editor).isVisible());
    EXPECT_TRUE (A::timer (*editor).isTimerRunning());
}

TEST_F (EditorTest, ClosingDuringTheFadeStopsItsTimer)
{
    auto editor = openEditor();

    // Ten ticks of 46 leave the fade half done, so the timer is still running when the editor is
    // destroyed.
    for (int i = 0; i < 10; ++i)
        A::tick (*editor);

    ASSERT_TRUE (A::timer (*editor).isTimerRunning());
    editor.reset();

    // A timer left behind would call into the deleted editor here.
    gui_test::pumpMessages (100);
    SUCCEED();
}

//==============================================================================
TEST_F (EditorTest, BackgroundClicksAlternateBetweenOpeningAndClosingTheAboutWindow)
{
    // Every click opens or closes the about window, so each place is clicked twice: once to open
    // it and once more to close it.
    auto editor = openEditorOnScreen();

    // None of them lies under the about window, which covers (50, 160) to (250, 320).
    const juce::Point<int> places[] = { { 150, 30 },   // header
                                        { 60, 420 },   // left of the drive knob
                                        { 150, 120 },  // network drawing and emblem
                                        { 25, 340 } }; // emblem edge, below the network drawing

    for (auto place : places)
    {
        click (*editor, place);

        auto* window = A::aboutWindow (*editor);
        ASSERT_NE (window, nullptr) << place.toString();
        EXPECT_TRUE (veilIsShown (*editor));
        EXPECT_EQ (window->getParentComponent(), editor.get());
        EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (50, 160, 200, 160));
        // The about window is added above the veil. A click inside it therefore reaches the
        // window, not the veil.
        EXPECT_GT (editor->getIndexOfChildComponent (window), editor->getIndexOfChildComponent (&A::overlay (*editor)))
            << "the window lies over the veil";

        click (*editor, place);
        EXPECT_FALSE (aboutIsOpen (*editor)) << place.toString();
        EXPECT_FALSE (veilIsShown (*editor));
        // After closing, the window is no longer among the editor's children.
        EXPECT_EQ (editor->getIndexOfChildComponent (window), -1);
    }
}

TEST_F (EditorTest, ClicksOnTheVisualisationsCountAsBackgroundClicks)
{
    auto editor = openEditorOnScreen();

    for (auto* view : { static_cast<juce::Component*> (&A::fetVisualizer (*editor)),
                        static_cast<juce::Component*> (&A::topologyView (*editor)) })
    {
        // Each view is brought forward in turn, with the veil kept above it, so the click at its
        // centre lands on that view and not on the view overlapping it.
        view->toFront (false);
        A::overlay (*editor).toFront (false);
        clickOn (*editor, *view);
        EXPECT_TRUE (aboutIsOpen (*editor));
        EXPECT_TRUE (veilIsShown (*editor));

        // The bottom-left corner lies outside the about window, so this click goes to the veil and
        // closes the window.
        click (*editor, { 10, 470 });
        EXPECT_FALSE (aboutIsOpen (*editor));
    }
}

TEST_F (EditorTest, ControlsTakeTheirOwnClicks)
{
    auto editor = openEditorOnScreen();

    // Starting from off, the click turns bypass on, and the parameter reads 1.0 right away.
    clickOn (*editor, A::bypassButton (*editor));
    EXPECT_TRUE (A::bypassButton (*editor).getToggleState());
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ParameterIDs::bypass)->load(), 1.0f);

    clickOn (*editor, A::noiseSuppressionToggle (*editor));
    // Noise suppression reads 0 after a single click, so it starts out on.
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ParameterIDs::noiseSuppression)->load(), 0.0f);

    for (auto* control : { static_cast<juce::Component*> (&A::bypassButton (*editor)),
                           static_cast<juce::Component*> (&A::noiseSuppressionToggle (*editor)),
                           static_cast<juce::Component*> (&A::driveKnob (*editor)),
                           static_cast<juce::Component*> (&A::gainSlider (*editor)),
                           static_cast<juce::Component*> (&A::driveKnob (*editor).label),
                           static_cast<juce::Component*> (&A::oversamplingSelector (*editor).label) })
    {
        // These second clicks flip the two switches back. The knob, slider and captions take
        // theirs too, and none opens the about window.
        clickOn (*editor, *control);
        EXPECT_FALSE (aboutIsOpen (*editor)) << control->getBounds().toString();
    }
}

TEST_F (EditorTest, ClickingInsideTheAboutWindowKeepsItOpen)
{
    auto editor = openEditorOnScreen();
    click (*editor, { 150, 30 });
    ASSERT_TRUE (aboutIsOpen (*editor));

    // y = 240 lies inside the window's 160–320 span, away from its link.
    click (*editor, { 150, 240 }); // notice text
    EXPECT_TRUE (aboutIsOpen (*editor));
    EXPECT_TRUE (veilIsShown (*editor));

    // Pressing a link must not close the window before the link can react; releasing the
    // button away from the link keeps the test from opening a mail client.
    auto* peer = editor->getPeer();
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    // Starting 100 s ahead keeps these timestamps after any the earlier clicks used.
    const auto now = juce::Time::currentTimeMillis() + 100000;
    peer->handleMouseEvent (type, { 100.0f, 284.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);

    auto* link = dynamic_cast<juce::HyperlinkButton*> (juce::Component::getCurrentlyFocusedComponent());
    ASSERT_NE (link, nullptr) << "the mail link takes the focus";
    EXPECT_TRUE (link->isDown());
    EXPECT_TRUE (aboutIsOpen (*editor));

    // Dragging to (150, 180), still inside the window, takes the pointer off the link. Releasing
    // there does not trigger the link, and the window stays open.
    peer->handleMouseEvent (type, { 150.0f, 180.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 20);
    EXPECT_FALSE (link->isOver());
    peer->handleMouseEvent (type, { 150.0f, 180.0f }, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 40);
    EXPECT_TRUE (aboutIsOpen (*editor));
}

TEST_F (EditorTest, FocusChangesCloseTheAboutWindow)
{
    auto editor = openEditorOnScreen();
    using FocusChange = juce::Component::FocusChangeType;

    // Three routes for focus: the editor gaining focus, focus moving among its children, and focus
    // leaving every component. Each must close the about window and hide the veil.
    const std::function<void()> changes[] = {
        [&] { editor->focusGained (FocusChange::focusChangedDirectly); },
        [&] { editor->focusOfChildComponentChanged (FocusChange::focusChangedByTabKey); },
        [&] { juce::Component::unfocusAllComponents(); }, // focus leaves the editor's children
    };

    for (const auto& change : changes)
    {
        click (*editor, { 150, 30 });
        ASSERT_TRUE (aboutIsOpen (*editor));
        // The check only has meaning if focus was inside the editor before the change.
        ASSERT_TRUE (editor->hasKeyboardFocus (true)) << "the click brought the focus into the editor";

        change();
        EXPECT_FALSE (aboutIsOpen (*editor));
        EXPECT_FALSE (veilIsShown (*editor));
    }

    // Without a window, focus changes leave the veil as it is.
    A::overlay (*editor).setVisible (true);
    editor->focusOfChildComponentChanged (FocusChange::focusChangedDirectly);
    editor->focusGained (FocusChange::focusChangedDirectly);
    EXPECT_TRUE (veilIsShown (*editor));
}

TEST_F (EditorTest, EscapeClosesTheAboutWindowAndTheVeilWaitsForAClick)
{
    auto editor = openEditorOnScreen();
    click (*editor, { 150, 30 });
    auto* window = A::aboutWindow (*editor);
    ASSERT_NE (window, nullptr);

    // Clicking inside the window gives it keyboard focus, which lets the Escape key reach it.
    click (*editor, { 150, 180 }); // into the window, which takes the keyboard focus
    ASSERT_TRUE (aboutIsOpen (*editor));
    ASSERT_TRUE (window->hasKeyboardFocus (true));

    editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (aboutIsOpen (*editor));
    // Escape removes the window but leaves the veil in place. The next click only clears the veil,
    // and the click after that opens the window again.
    EXPECT_TRUE (veilIsShown (*editor));

    click (*editor, { 150, 30 });
    EXPECT_FALSE (veilIsShown (*editor));
    EXPECT_FALSE (aboutIsOpen (*editor)) << "the click on the veil only removes the veil";

    click (*editor, { 150, 30 });
    EXPECT_TRUE (aboutIsOpen (*editor));
}

TEST_F (EditorTest, AnOpenAboutWindowIsDeletedWithTheEditor)
{
    auto editor = openEditorOnScreen();
    click (*editor, { 150, 30 });
    // A SafePointer becomes null when its component is deleted, so the check below confirms the
    // window went with the editor.
    juce::Component::SafePointer<AboutWindow> window (A::aboutWindow (*editor));
    ASSERT_NE (window, nullptr);

    editor.reset();
    EXPECT_EQ (window, nullptr);
}

//==============================================================================
TEST_F (EditorTest, EditorsComeAndGoWhileAudioRuns)
{
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // Runs processBlock non-stop on its own thread while twelve editors open, animate, take clicks
    // and close on this thread.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (running)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 0.0576)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.4f * (float) std::sin (phase));

            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        auto editor = openEditorOnScreen();
        // 80 ms of message pumping lets the fade and the network view's timer run while audio
        // plays.
        gui_test::pumpMessages (80);

        click (*editor, { 150, 30 });
        // The drive value is round % 10. The last round, 11, leaves 1.0, which the final check
        // expects.
        A::driveKnob (*editor).setValue (round % 10, juce::sendNotificationSync);

        // Every third round flips the animation switch, and the stored setting carries that state
        // to the next editor.
        if (round % 3 == 0)
            clickOn (*editor, A::animationToggle (*editor));

        // Even rounds close the about window again. Odd rounds leave it open when the editor is
        // destroyed.
        if (round % 2 == 0)
            click (*editor, { 150, 30 });
    }

    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ParameterIDs::inputGain)->load(), 1.0f);
}

//==============================================================================
TEST (EditorTypeface, CaptionsAreMontserratInAProcessFirstEditor)
{
    // As in a fresh process: the framework's own look is the default, and the typeface cache
    // holds nothing of an earlier editor's.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The cache is cleared so the typeface can only come from what this editor sets up, not from
    // one an earlier test loaded.
    juce::Typeface::clearTypefaceCache();

    gui_test::ScopedSettingsFolder settings;
    MorvaneAudioProcessor processor;
    // Creating the editor alone, with no painting, must make a plain 14-point font resolve to
    // Montserrat.
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditor()));

    // The captions, values and slider text are drawn with fonts made at paint time.
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr()->getName().toStdString(), "Montserrat");
}

TEST (EditorSnapshot, MatchesTheReferenceAfterTheFade)
{
    juce::Image image;

    {
        // The editor, the processor and the settings folder are destroyed before the comparison,
        // leaving only the image.
        gui_test::ScopedSettingsFolder settings;
        MorvaneAudioProcessor processor;
        std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditor()));
        hideSplashScreen (*editor);
        ticksUntilFadeEnds (*editor);
        // A snapshot at scale 1, converted to ARGB, matches the format the reference is converted
        // to, so getPixelAt compares like with like.
        image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f)
                    .convertedToFormat (juce::Image::ARGB);
    }

    const auto reference = referenceFolder().getChildFile ("editor.png");

    // Any non-empty value of the variable writes a new reference and skips the comparison.
    if (juce::SystemStats::getEnvironmentVariable ("QUILMA_UPDATE_REFERENCE", {}).isNotEmpty())
    {
        referenceFolder().createDirectory();
        ASSERT_TRUE (writePng (image, reference));
        GTEST_SKIP() << "wrote " << reference.getFullPathName();
    }

    const auto expected = juce::ImageFileFormat::loadFrom (reference);
    ASSERT_TRUE (expected.isValid()) << "missing " << reference.getFullPathName();
    // Equal bounds are required because meanPixelDifference reads the reference at the snapshot's
    // coordinates.
    ASSERT_EQ (expected.getBounds(), image.getBounds());

    const auto difference = meanPixelDifference (image, expected.convertedToFormat (juce::Image::ARGB));

    // Only a failing comparison writes editor-actual.png, so the image can be looked at
    // afterwards.
    if (difference > 1.0)
        writePng (image, juce::File::getCurrentWorkingDirectory().getChildFile ("editor-actual.png"));

    EXPECT_LE (difference, 1.0);
}

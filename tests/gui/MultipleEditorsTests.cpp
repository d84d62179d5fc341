/*  Several instances in one process, each with its editor open, as a musician keeps them side by
    side. Whichever editor closes, every other one keeps drawing in its own style: its toggles,
    its captions and its about window.
*/

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "GuiTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Editor = MorvaneAudioProcessorEditor;

/** One plug-in instance and, while it is open, its editor in a window of its own. */
struct Instance
{
    void open (int column)
    {
        editor.reset (dynamic_cast<Editor*> (processor.createEditor()));
        editor->setTopLeftPosition (20 + 320 * column, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // The framework's start-up badge animates over the bottom right corner for a few seconds.
        for (auto* child : editor->getChildren())
            if (dynamic_cast<juce::JUCESplashScreen*> (child) != nullptr)
                child->setVisible (false);
    }

    MorvaneAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, const std::function<bool (ComponentType&)>& matches)
{
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<ComponentType*> (child); c != nullptr && matches (*c))
            return c;

    return nullptr;
}

/** The places of the panel drawn by its look-and-feel rather than by its own pictures. */
struct Region
{
    std::string name;
    juce::Rectangle<int> bounds;
};

std::vector<Region> styledRegions (Editor& editor)
{
    std::vector<Region> regions;

    for (auto* text : { "enable animation", "noise suppression" })
        if (auto* toggle = findChild<juce::ToggleButton> (editor, [&] (auto& b) { return b.getButtonText() == text; }))
            regions.push_back ({ std::string ("toggle \"") + text + "\"", toggle->getBounds() });

    for (auto* text : { "Drive", "Gain" })
        if (auto* caption = findChild<juce::Label> (editor, [&] (auto& l) { return l.getText() == text; }))
            regions.push_back ({ std::string ("caption \"") + text + "\"", caption->getBounds() });

    return regions;
}

int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;

    return count;
}

AboutWindow* findAboutWindow (Editor& editor)
{
    return findChild<AboutWindow> (editor, [] (auto&) { return true; });
}

/** Opens the editor's about window with a click on the header, draws it and closes it again. */
juce::Image renderAboutWindow (Editor& editor)
{
    editor.mouseDown (gui_test::mouseDownAt (editor, { 150.0f, 30.0f }));
    auto* window = findAboutWindow (editor);

    if (window == nullptr)
        return {};

    const auto image = gui_test::render (*window);
    editor.mouseDown (gui_test::mouseDownAt (editor, { 150.0f, 30.0f }));
    return image;
}

bool isOneOfOurLooks (juce::LookAndFeel& lookAndFeel)
{
    return dynamic_cast<HalvornLookandFeel*> (&lookAndFeel) != nullptr;
}
} // namespace

//==============================================================================
TEST (MultipleEditors, EachKeepsItsOwnStyleWhicheverOtherCloses)
{
    struct Case
    {
        const char* name;
        std::vector<int> closingOrder; // instances 0, 1, 2 were opened in this order
    };

    const Case cases[] = {
        { "newest first", { 2, 1, 0 } },
        { "oldest first", { 0, 1, 2 } },
        { "middle first", { 1, 2, 0 } },
        { "middle last", { 2, 0, 1 } },
    };

    gui_test::ScopedSettingsFolder settings;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        std::array<Instance, 3> instances;
        std::array<juce::Image, 3> panels, aboutWindows;

        for (size_t i = 0; i < instances.size(); ++i)
            instances[i].open ((int) i);

        for (size_t i = 0; i < instances.size(); ++i)
        {
            panels[i] = gui_test::render (*instances[i].editor);
            aboutWindows[i] = renderAboutWindow (*instances[i].editor);
            ASSERT_TRUE (aboutWindows[i].isValid());
            ASSERT_EQ (styledRegions (*instances[i].editor).size(), 4u) << "toggles and captions found";
        }

        for (auto closing : c.closingOrder)
        {
            instances[(size_t) closing].editor.reset();

            for (size_t i = 0; i < instances.size(); ++i)
            {
                auto* editor = instances[i].editor.get();

                if (editor == nullptr)
                    continue;

                const auto trace = "instance " + std::to_string (i) + " after instance " + std::to_string (closing) + " closed";
                const auto panel = gui_test::render (*editor);

                for (const auto& region : styledRegions (*editor))
                    EXPECT_EQ (differingPixels (panel, panels[i], region.bounds), 0) << trace << ": " << region.name;

                EXPECT_EQ (differingPixels (panel, panels[i], panel.getBounds()), 0) << trace << ": whole panel";

                const auto about = renderAboutWindow (*editor);
                ASSERT_TRUE (about.isValid()) << trace;
                EXPECT_EQ (differingPixels (about, aboutWindows[i], about.getBounds()), 0) << trace << ": about window";
            }

            // The default never rests on a closed editor's look; while editors remain it is one of theirs.
            auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
            bool anyOpen = false;

            for (auto& instance : instances)
            {
                anyOpen = anyOpen || instance.editor != nullptr;

                if (instance.editor != nullptr)
                {
                    EXPECT_TRUE (isOneOfOurLooks (instance.editor->getLookAndFeel()));
                }
            }

            EXPECT_EQ (isOneOfOurLooks (defaultLook), anyOpen) << "after instance " << closing << " closed";
        }
    }
}

TEST (MultipleEditors, ADefaultInstalledByOthersIsLeftAlone)
{
    gui_test::ScopedSettingsFolder settings;
    juce::LookAndFeel_V4 hostLook;

    {
        Instance first, second;
        first.open (0);
        second.open (1);

        // Something else in the process takes over the default while both editors are open.
        juce::LookAndFeel::setDefaultLookAndFeel (&hostLook);

        second.editor.reset();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &hostLook);

        first.editor.reset();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &hostLook);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

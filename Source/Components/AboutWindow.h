#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Borderless about panel shown as a child of the editor. It deletes itself
    on Escape, on a close request, and when focus moves to the main window,
    so owners should only hold it through a SafePointer.
*/
class AboutWindow : public juce::DialogWindow
{
public:
    AboutWindow (const juce::String& name,
                 juce::Colour backgroundColourToUse,
                 bool closeOnEscapeKey,
                 bool shouldAddToDesktop);

    ~AboutWindow() override;

    void focusLost (FocusChangeType cause) override;
    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

    /** Creates the window with its AboutSection content, visible but without a parent.
        The caller takes ownership until the window is added to a parent; after that the
        window deletes itself or is deleted through a SafePointer.
    */
    static AboutWindow* create (const juce::String& versionText);

    /** Centres the window over editor without resizing it and adds it as editor's top-most child. */
    void showOver (juce::Component& editor);

    /** Top-left corner for a windowWidth x windowHeight window centred over an area of the given size. */
    static juce::Point<int> getCentredPosition (int areaWidth, int areaHeight);

    static constexpr int windowWidth = 200;
    static constexpr int windowHeight = 160;
    static constexpr juce::uint32 backgroundArgb = 0xff141414;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};

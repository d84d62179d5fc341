/*
 * Hosts the about panel in a borderless child window that deletes itself. create returns a visible
 * window with no parent that owns an AboutSection, and showOver then centres it in the editor and
 * adds it as a child. From then on a close request, Escape, or focus moving to the plugin's own
 * top-level window deletes it.
 */
#include "AboutWindow.h"

#include "AboutSection.h"

AboutWindow::AboutWindow (const juce::String& name,
                          juce::Colour backgroundColourToUse,
                          bool closeOnEscapeKey,
                          bool shouldAddToDesktop)
    : juce::DialogWindow (name, backgroundColourToUse, closeOnEscapeKey, shouldAddToDesktop)
{
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::focusLost (FocusChangeType)
{
    // Deletes only when the newly active top-level window has the plugin's name; focus going to
    // any other window leaves it open.
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
        if (active->getName().equalsIgnoreCase (JucePlugin_Name))
            delete this;
}

void AboutWindow::closeButtonPressed()
{
    delete this;
}

bool AboutWindow::escapeKeyPressed()
{
    delete this;
    return true;
}

AboutWindow* AboutWindow::create (const juce::String& versionText)
{
    auto window = std::make_unique<AboutWindow> ("About", juce::Colour (backgroundArgb), true, false);

    window->setSize (windowWidth, windowHeight);
    window->setResizable (false, false);

    // Passing false keeps the fixed window size instead of fitting the window to its content.
    window->setContentOwned (new AboutSection (versionText), false);
    window->setTitleBarHeight (0);
    window->setVisible (true);

    return window.release();
}

juce::Point<int> AboutWindow::getCentredPosition (int areaWidth, int areaHeight)
{
    // An area of 600 by 400 gives (200, 120); the cast truncates toward zero, so an area 199 wide
    // gives x 0 rather than -1.
    return { (int) ((double) (areaWidth - windowWidth) / 2.0),
             (int) ((double) (areaHeight - windowHeight) / 2.0) };
}

void AboutWindow::showOver (juce::Component& editor)
{
    // The window becomes the editor's child, so it is centred in the editor's own coordinates.
    setTopLeftPosition (getCentredPosition (editor.getWidth(), editor.getHeight()));

    setResizable (false, false);
    setUsingNativeTitleBar (false);
    setVisible (true);
    editor.addAndMakeVisible (this);
}

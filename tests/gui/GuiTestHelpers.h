#pragma once

#include "PluginEditor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

#if ! JUCE_MODAL_LOOPS_PERMITTED
namespace juce
{
// The framework's own single-message step, which its dispatch loop is built on.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace gui_test
{
/** Lets the message thread deliver timer callbacks and other queued messages for a while. */
inline void pumpMessages (int milliseconds)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
#else
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
#endif
}

/** Points the editors' settings file at a fresh temporary folder for as long as it lives, so that
    no test reads or writes the user's own settings; the folder goes with it. */
struct ScopedSettingsFolder
{
    ScopedSettingsFolder() { MorvaneAudioProcessorEditor::setSettingsFolderOverride (folder); }

    ~ScopedSettingsFolder()
    {
        MorvaneAudioProcessorEditor::setSettingsFolderOverride ({});
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("quilma-test-settings", {});

    JUCE_DECLARE_NON_COPYABLE (ScopedSettingsFolder)
};

/** "AARRGGBB", so that a failed colour comparison reads as a colour. */
inline std::string hex (juce::Colour colour)
{
    return colour.toDisplayString (true).toStdString();
}

inline std::string pixel (const juce::Image& image, int x, int y)
{
    return hex (image.getPixelAt (x, y));
}

inline juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
}

/** Paints the component and its children the way its parent would. */
inline juce::Image render (juce::Component& component)
{
    auto image = blankImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline juce::Image draw (int width, int height, const std::function<void (juce::Graphics&)>& drawing)
{
    auto image = blankImage (width, height);
    juce::Graphics g (image);
    drawing (g);
    return image;
}

/** Smallest rectangle holding every pixel for which the predicate holds; empty if none. */
inline juce::Rectangle<int> boundsWhere (const juce::Image& image,
                                         const std::function<bool (juce::Colour)>& predicate,
                                         juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();

    int left = area.getRight(), top = area.getBottom(), right = area.getX() - 1, bottom = area.getY() - 1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (predicate (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
        }
    }

    if (right < left)
        return {};

    return { left, top, right - left + 1, bottom - top + 1 };
}

inline int countWhere (const juce::Image& image, const std::function<bool (juce::Colour)>& predicate)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;

    return count;
}

inline bool isVisible (juce::Colour c) { return c.getAlpha() > 0; }
inline bool isCyanish (juce::Colour c) { return c.getAlpha() > 100 && c.getRed() < 60 && c.getGreen() > 150 && c.getBlue() > 150; }
inline bool isWhitish (juce::Colour c) { return c.getAlpha() > 100 && c.getRed() > 180 && c.getGreen() > 180 && c.getBlue() > 180; }

/** A mouse-down at the given position in the component's own coordinates. */
inline juce::MouseEvent mouseDownAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &component,
                             &component,
                             now,
                             position,
                             now,
                             1,
                             false);
}

/** Remembers the mouse-down events its children pass on to it. */
struct ClickRecorder : public juce::Component
{
    void mouseDown (const juce::MouseEvent& event) override
    {
        ++clicks;
        lastEventComponent = event.eventComponent;
        lastPosition = event.position;
    }

    int clicks = 0;
    juce::Component* lastEventComponent = nullptr;
    juce::Point<float> lastPosition;
};
} // namespace gui_test

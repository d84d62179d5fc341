/*
 * Sets up the editor's shared style. It loads the embedded font once as the default sans-serif
 * typeface and colours hyperlinks. Toggle buttons are drawn as a rounded box, with a dot when on,
 * followed by their fitted text.
 */
#include "HalvornLookandFeel.h"

#include "BinaryData.h"

HalvornLookandFeel::HalvornLookandFeel()
    : typeface (juce::Typeface::createSystemTypefaceFor (BinaryData::MontserratRegular_ttf,
                                                         (size_t) BinaryData::MontserratRegular_ttfSize))
{
    setDefaultSansSerifTypeface (typeface);
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (hyperlinkArgb));
}

HalvornLookandFeel::~HalvornLookandFeel() = default;

void HalvornLookandFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The font is 75% of the button's height, capped at 12. A 20-pixel button gets 12 and a
    // 12-pixel one gets 9; the box is 1.1 times that, centred vertically 4 pixels from the left.
    const auto fontSize = juce::jmin (0.75f * (float) button.getHeight(), 12.0f);
    const auto tickWidth = 1.1f * fontSize;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth, button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    // Only the text is dimmed when disabled; the tick box was already drawn at full opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts 10 pixels past the box's width, and its width is clamped to zero on narrow
    // buttons.
    const auto textLeft = juce::roundToInt (tickWidth) + 10;
    const auto textWidth = juce::jmax (0, button.getWidth() - textLeft - 2);

    g.drawFittedText (button.getButtonText(),
                      textLeft,
                      0,
                      textWidth,
                      button.getHeight(),
                      juce::Justification::centredLeft,
                      10);
}

void HalvornLookandFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked, bool, bool, bool)
{
    // The outline takes tickDisabledColourId whatever the button's state; the enabled, hover and
    // down flags are ignored.
    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle (x, y, w, h, 4.0f, 1.0f);

    if (ticked)
    {
        g.setColour (juce::Colour (tickArgb));
        // The dot is inset 3 pixels on each side, and jmax keeps its size from going negative in
        // boxes under 6 pixels.
        g.fillEllipse (x + 3.0f, y + 3.0f, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 6.0f));
    }
}

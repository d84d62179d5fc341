/*
 * Draws a toggle button as a caption band captionHeight pixels high above a picture. Four embedded
 * images, chosen by on or off state and by hover, are loaded once in the constructor and then
 * scaled into a square below the caption.
 */
#include "SwitchButtonLF.h"

#include "BinaryData.h"

// createFromImageData gives nullptr for data it cannot read, which drawTickBox checks before
// drawing.
SwitchButtonLF::SwitchButtonLF()
    : offImage (juce::Drawable::createFromImageData (BinaryData::power_off_png, (size_t) BinaryData::power_off_pngSize)), offHoverImage (juce::Drawable::createFromImageData (BinaryData::power_off_hover_png, (size_t) BinaryData::power_off_hover_pngSize)), onImage (juce::Drawable::createFromImageData (BinaryData::power_on_png, (size_t) BinaryData::power_on_pngSize)), onHoverImage (juce::Drawable::createFromImageData (BinaryData::power_on_hover_png, (size_t) BinaryData::power_on_hover_pngSize)), caption ("Bypass")
{
}

SwitchButtonLF::~SwitchButtonLF() = default;

void SwitchButtonLF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The tick box is given the whole button; the button's own text is never drawn, only the fixed
    // caption.
    drawTickBox (g, button, 0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

juce::Rectangle<float> SwitchButtonLF::getImageArea (float width, float height)
{
    // Truncated to whole pixels: a button 60 high gives a 45-pixel square starting at y = 15.
    const auto side = (int) (height - (float) captionHeight);

    if (side <= 0)
        return {};

    // The integer half plus 2 places the square; in an 80-wide button a side of 45 starts at 40 -
    // 22 + 2 = 20.
    const auto half = side / 2;
    return { 0.5f * width - (float) half + 2.0f, (float) captionHeight, (float) side, (float) side };
}

void SwitchButtonLF::drawTickBox (juce::Graphics& g, juce::Component&, float, float, float w, float h, bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted, bool)
{
    // Disabled halves the picture's opacity only; the caption stays opaque.
    const auto imageOpacity = isEnabled ? 1.0f : 0.5f;

    g.setColour (juce::Colours::white);
    g.setFont (12.0f);
    g.drawText (caption, juce::Rectangle<float> (0.0f, 0.0f, w, (float) captionHeight), juce::Justification::centred, true);

    // Hover picks the darker picture; the pressed state makes no difference.
    const auto& image = ticked ? (shouldDrawButtonAsHighlighted ? onHoverImage : onImage)
                               : (shouldDrawButtonAsHighlighted ? offHoverImage : offImage);

    const auto area = getImageArea (w, h);

    // A button no taller than the caption band has no room for the picture.
    if (image == nullptr || area.isEmpty())
        return;

    // Centred placement scales the picture to fit the square while keeping its aspect ratio.
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .getTransformToFit (image->getDrawableBounds(), area);
    image->draw (g, imageOpacity, transform);
}

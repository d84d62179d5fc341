/*
 * Draws an emblem image decoded from embedded binary data, centred in an inset area at the 0xcc
 * opacity of the current colour, and hands clicks to its parent.
 */
#include "FETVisualizer.h"

#include "BinaryData.h"

FETVisualizer::FETVisualizer()
    : fetImage (juce::ImageCache::getFromMemory (BinaryData::fet_symbol_png, BinaryData::fet_symbol_pngSize))
{
}

FETVisualizer::~FETVisualizer() = default;

void FETVisualizer::mouseDown (const juce::MouseEvent& event)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown (event);
}

juce::Rectangle<int> FETVisualizer::getImageArea (int width, int height)
{
    // A 100 by 100 component gives the area (5, 18, 55, 55); below 45 px in either direction the
    // area is empty and nothing is painted.
    return { 5, 18, juce::jmax (0, width - 45), juce::jmax (0, height - 45) };
}

void FETVisualizer::paint (juce::Graphics& g)
{
    const auto area = getImageArea (getWidth(), getHeight());

    if (area.isEmpty() || ! fetImage.isValid())
        return;

    g.setColour (juce::Colour (0xccffffff));
    g.drawImage (fetImage, area.toFloat(), juce::RectanglePlacement::centred, false);
}

#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace quilma_test
{
/** The framework's saved-state magic 0x21324356, stored little-endian. */
inline constexpr char savedStateMagic[] = { 0x56, 0x43, 0x32, 0x21 };

/** Wraps XML text as the framework saves it: the magic, the text's length, the text and a zero
    byte. The text is taken as given, so a test can hand the processor anything. */
inline juce::MemoryBlock savedStateBlob (const juce::String& xmlText)
{
    juce::MemoryBlock blob;

    {
        juce::MemoryOutputStream out (blob, false);
        out.write (savedStateMagic, 4);
        out.writeInt (0);
        out << xmlText;
        out.writeByte (0);
    }

    const auto length = static_cast<juce::uint32> (blob.getSize() - 9);
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &length, 4);
    return blob;
}

/** The element on one line, as the framework writes it. */
inline juce::MemoryBlock savedStateBlob (const juce::XmlElement& xml)
{
    return savedStateBlob (xml.toString (juce::XmlElement::TextFormat().singleLine()));
}
} // namespace quilma_test

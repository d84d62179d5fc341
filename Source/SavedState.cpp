#include "SavedState.h"

#include "ParameterIDs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SavedState
{
namespace
{
// The framework's XML reader walks past the end of its text on some malformed input: a numeric
// character reference cut off by the end ("&#x2A"), or an unknown entity whose name starts a new
// element ("&<a>&#x41;"), whose text it then parses on its own. A processing instruction inside
// an element, followed by text, sends it round in circles. It recurses once per level of
// nesting, and restoring a deep tree takes time that grows with the square of its depth. Its
// recovery from errors such as a stray quote is its own, so these rules hold for the whole text,
// whatever the reader would take for markup, attribute value or comment: the text is valid UTF-8,
// every ampersand opens a complete, well-formed reference, every "<!" opens a comment or a CDATA
// section (no document type), processing instructions come before any other markup, and there
// are at most maxStateMarkup '<' characters (a saved state has seven).
constexpr int maxStateMarkup = 256;

bool isSafeForXmlReader (const char* text, int length) noexcept
{
    const auto* end = std::find (text, text + length, '\0');

    if (! juce::CharPointer_UTF8::isValidString (text, (int) (end - text)))
        return false;

    const auto startsWith = [end] (const char* c, const char* prefix) {
        const auto n = std::strlen (prefix);
        return (size_t) (end - c) >= n && std::memcmp (c, prefix, n) == 0;
    };

    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto isHexDigit = [&] (char c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    const auto isNameStart = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; };
    const auto isNameChar = [&] (char c) { return isNameStart (c) || isDigit (c) || c == '.' || c == '-'; };

    // Past the ampersand; returns the character after the reference's semicolon, or nullptr.
    const auto skipReference = [&] (const char* c) -> const char* {
        if (c != end && *c == '#')
        {
            const bool hex = ++c != end && (*c == 'x' || *c == 'X');
            c += hex ? 1 : 0;
            const auto* digits = c;

            while (c != end && (hex ? isHexDigit (*c) : isDigit (*c)))
                ++c;

            if (c == digits || c - digits > (hex ? 8 : 12))
                return nullptr;
        }
        else
        {
            if (c == end || ! isNameStart (*c))
                return nullptr;

            while (c != end && isNameChar (*c))
                ++c;
        }

        return c != end && *c == ';' ? c + 1 : nullptr;
    };

    int markup = 0;
    bool pastProlog = false;

    for (const auto* c = text; c != end;)
    {
        if (*c == '&')
        {
            c = skipReference (c + 1);

            if (c == nullptr)
                return false;

            continue;
        }

        if (*c == '<')
        {
            if (++markup > maxStateMarkup)
                return false;

            if (startsWith (c, "<?"))
            {
                if (pastProlog)
                    return false;
            }
            else if (startsWith (c, "<!"))
            {
                if (! startsWith (c, "<!--") && ! startsWith (c, "<![CDATA["))
                    return false;
            }
            else
            {
                pastProlog = true;
            }
        }

        ++c;
    }

    return true;
}

bool hasOverlongExponent (const juce::String& number)
{
    for (auto c = number.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();

        if (character != 'e' && character != 'E')
            continue;

        auto digits = c;

        if (*digits == '+' || *digits == '-')
            ++digits;

        while (*digits == '0')
            ++digits;

        int count = 0;

        while (digits.isDigit())
            ++digits, ++count;

        if (count > 9)
            return true;
    }

    return false;
}

// XML forbids an attribute twice in one element, but the framework's reader takes it; such text
// is no state this plug-in or the framework wrote, and which copy counts would be a guess.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    const int numAttributes = element.getNumAttributes();

    for (int i = 0; i < numAttributes; ++i)
        for (int j = i + 1; j < numAttributes; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}
} // namespace

std::optional<juce::ValueTree> treeToRestore (const void* data, int sizeInBytes,
                                              const juce::AudioProcessorValueTreeState& parameters)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto textLength = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));

    if (textLength > 0 && ! isSafeForXmlReader (bytes + 8, textLength))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (ParameterIDs::treeType) || hasRepeatedAttribute (*xml))
        return {};

    // The state is the four parameters and nothing else: other elements and attributes in the
    // text, or a root in other letters, would otherwise be saved again with every project, and
    // could make that saved text more than a restore accepts. The first child naming a parameter
    // gives its value. The framework reads "nan" as a number and would hand it to the parameter
    // unclamped, silencing the output for as long as the setting lasts; its number reader also
    // overflows an int on an exponent of ten or more digits. Either rejects the blob whole.
    juce::ValueTree restored (ParameterIDs::treeType);

    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");

        if (parameters.getParameter (id) == nullptr)
            continue;

        const auto value = child->getStringAttribute ("value");

        if (hasOverlongExponent (value) || std::isnan (value.getDoubleValue()))
            return {};

        if (restored.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree parameter ("PARAM");
        parameter.setProperty ("id", id, nullptr);

        if (child->hasAttribute ("value"))
            parameter.setProperty ("value", value, nullptr);

        restored.appendChild (parameter, nullptr);
    }

    return restored;
}
} // namespace SavedState

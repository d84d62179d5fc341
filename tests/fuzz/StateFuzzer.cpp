/*  libFuzzer target for MorvaneAudioProcessor::setStateInformation.

    For every input, from known parameter values:
      - a blob the processor must reject (no wrapped XML; text that is not valid UTF-8, holds
        more than 256 '<', a document type, a malformed reference or a processing instruction
        after other markup; an attribute repeated in one element; a root other than "RudoZir" in
        any letter case; or a NaN or an exponent of ten digits or more for one of its
        parameters) leaves every parameter bit for bit as it was;
      - whatever the blob, every parameter ends finite and within its range;
      - an accepted state saves and restores into the same values.
    AddressSanitizer and LeakSanitizer (libFuzzer checks for leaks after each input) catch
    memory faults and leaks. scripts/fuzz.sh builds and runs it.
*/

#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int numParameters = 4;
using Values = std::array<float, numParameters>;

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    MorvaneAudioProcessor processor;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

Values valuesOf (MorvaneAudioProcessor& p)
{
    Values v {};
    const auto& parameters = p.getParameters();

    for (int i = 0; i < numParameters; ++i)
        v[(size_t) i] = parameters[i]->getValue();

    return v;
}

void setValues (MorvaneAudioProcessor& p, const Values& v)
{
    const auto& parameters = p.getParameters();

    for (int i = 0; i < numParameters; ++i)
        parameters[i]->setValueNotifyingHost (v[(size_t) i]);
}

bool identical (const Values& a, const Values& b)
{
    return std::memcmp (a.data(), b.data(), sizeof (Values)) == 0;
}

[[noreturn]] void fail (const char* what, const Values& before, const Values& after)
{
    std::fprintf (stderr, "state fuzzer: %s\n  before %g %g %g %g\n  after  %g %g %g %g\n", what,
                  (double) before[0], (double) before[1], (double) before[2], (double) before[3],
                  (double) after[0], (double) after[1], (double) after[2], (double) after[3]);
    std::abort();
}

// The fuzzer states the acceptance rule in its own words rather than calling the processor's
// code, so that a fault in that code cannot hide itself. Checking the top element is enough here:
// a blob this lets through is still held to the save-and-restore round trip below.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        for (int j = i + 1; j < element.getNumAttributes(); ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

bool isCompleteReference (const std::string& ref)
{
    const std::string digits = "0123456789", hexDigits = digits + "abcdefABCDEF";
    const std::string nameStart = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_:";

    if (ref.empty())
        return false;

    if (ref[0] != '#')
        return nameStart.find (ref[0]) != std::string::npos
               && ref.find_first_not_of (nameStart + digits + ".-") == std::string::npos;

    if (ref.size() > 2 && (ref[1] == 'x' || ref[1] == 'X'))
        return ref.size() <= 10 && ref.find_first_not_of (hexDigits, 2) == std::string::npos;

    return ref.size() > 1 && ref.size() <= 13 && ref.find_first_not_of (digits, 1) == std::string::npos;
}

/** Text the framework's reader is trusted with, judged on the raw text whatever the reader would
    make of it: valid UTF-8 up to its first zero byte, every ampersand opening a complete
    reference, "<!" only as a comment or CDATA section, "<?" only before any other markup, and
    at most 256 '<' characters. */
bool readerMayHaveText (const char* text, int length)
{
    const std::string t (text, std::find (text, text + length, '\0'));

    if (! juce::CharPointer_UTF8::isValidString (t.c_str(), (int) t.size()))
        return false;

    if (std::count (t.begin(), t.end(), '<') > 256)
        return false;

    for (auto at = t.find ('&'); at != std::string::npos; at = t.find ('&', at + 1))
    {
        const auto semicolon = t.find (';', at);

        if (semicolon == std::string::npos || ! isCompleteReference (t.substr (at + 1, semicolon - at - 1)))
            return false;
    }

    for (auto at = t.find ("<!"); at != std::string::npos; at = t.find ("<!", at + 1))
        if (t.compare (at, 4, "<!--") != 0 && t.compare (at, 9, "<![CDATA[") != 0)
            return false;

    std::size_t firstOther = std::string::npos;

    for (auto at = t.find ('<'); at != std::string::npos && firstOther == std::string::npos; at = t.find ('<', at + 1))
        if (t.compare (at, 2, "<?") != 0 && t.compare (at, 2, "<!") != 0)
            firstOther = at;

    return firstOther == std::string::npos || t.find ("<?", firstOther) == std::string::npos;
}

/** True where an 'e' or 'E' is followed, after an optional sign and leading zeros, by ten or
    more digits: an exponent the framework's number reader cannot hold in an int. */
bool exponentTooLong (const std::string& value)
{
    for (std::size_t at = value.find_first_of ("eE"); at != std::string::npos; at = value.find_first_of ("eE", at + 1))
    {
        auto first = at + 1;

        if (first < value.size() && (value[first] == '+' || value[first] == '-'))
            ++first;

        first = std::min (value.find_first_not_of ('0', first), value.size());
        const auto last = std::min (value.find_first_not_of ("0123456789", first), value.size());

        if (last - first >= 10)
            return true;
    }

    return false;
}

/** The processor's contract for which blobs restore anything. */
bool mustBeAccepted (MorvaneAudioProcessor& p, const void* data, int size)
{
    if (size < 9)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    const auto textLength = juce::jmin (size - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));

    if (textLength > 0 && ! readerMayHaveText (bytes + 8, textLength))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("RudoZir") || hasRepeatedAttribute (*xml))
        return false;

    for (const auto* child : xml->getChildIterator())
    {
        if (p.parameters.getParameter (child->getStringAttribute ("id")) == nullptr)
            continue;

        const auto value = child->getStringAttribute ("value");

        if (exponentTooLong (value.toStdString()) || std::isnan (value.getDoubleValue()))
            return false;
    }

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = fixture().processor;
    const int length = size > (std::size_t) INT_MAX ? INT_MAX : (int) size;

    // Start from values that no restore produces by accident: off the parameters' steps.
    const Values start { 0.3131f, size % 2 == 0 ? 1.0f : 0.0f, 0.0f, 0.7777f };
    setValues (p, start);
    const auto before = valuesOf (p);

    p.setStateInformation (data, length);
    const auto after = valuesOf (p);

    for (float v : after)
        if (! (v >= 0.0f && v <= 1.0f))
            fail ("a parameter left its range", before, after);

    if (! mustBeAccepted (p, data, length))
    {
        if (! identical (before, after))
            fail ("a rejected blob changed the parameters", before, after);

        return 0;
    }

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    setValues (p, start);
    p.setStateInformation (saved.getData(), (int) saved.getSize());

    if (! identical (valuesOf (p), after))
        fail ("a restored state did not save and restore into the same values", after, valuesOf (p));

    return 0;
}

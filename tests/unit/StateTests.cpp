#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace quilma_test;

namespace
{
// The framework's state magic 0x21324356, stored little-endian.
const char magic[] = { 0x56, 0x43, 0x32, 0x21 };

juce::MemoryBlock makeBlob (const juce::String& xmlText)
{
    juce::MemoryBlock blob;

    {
        juce::MemoryOutputStream out (blob, false);
        out.write (magic, 4);
        out.writeInt (0);
        out << xmlText;
        out.writeByte (0);
    }

    const auto length = static_cast<juce::uint32> (blob.getSize() - 9);
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &length, 4);
    return blob;
}

struct Values
{
    float drive, bypass, noiseSuppression, outputGain;
};

void expectValues (MorvaneAudioProcessor& p, const Values& v)
{
    EXPECT_FLOAT_EQ (parameterValue (p, "input_gain"), v.drive);
    EXPECT_EQ (parameterValue (p, "bypass"), v.bypass);
    EXPECT_EQ (parameterValue (p, "noise_suppression"), v.noiseSuppression);
    EXPECT_FLOAT_EQ (parameterValue (p, "output_gain"), v.outputGain);
}

void setValues (MorvaneAudioProcessor& p, const Values& v)
{
    setParameter (p, "input_gain", v.drive);
    setParameter (p, "bypass", v.bypass);
    setParameter (p, "noise_suppression", v.noiseSuppression);
    setParameter (p, "output_gain", v.outputGain);
}

juce::String xmlWith (const juce::String& root, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + children + "</" + root + ">";
}

juce::String nested (const juce::String& open, const juce::String& close, int levels)
{
    return juce::String::repeatedString (open, levels) + juce::String::repeatedString (close, levels);
}

const juce::String allFourChildren = "<PARAM id=\"bypass\" value=\"1.0\"/>"
                                     "<PARAM id=\"input_gain\" value=\"6.5\"/>"
                                     "<PARAM id=\"noise_suppression\" value=\"0.0\"/>"
                                     "<PARAM id=\"output_gain\" value=\"-3.2\"/>";
} // namespace

//==============================================================================
TEST (State, FreshProcessorSavesTheWrappedParameterTree)
{
    MorvaneAudioProcessor p;
    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    ASSERT_GE (blob.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    EXPECT_EQ (std::memcmp (bytes, magic, 4), 0);

    juce::uint32 length;
    std::memcpy (&length, bytes + 4, 4);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RudoZir>")) << text;
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "RudoZir");
    ASSERT_EQ (xml->getNumChildElements(), 4);

    const char* order[] = { "bypass", "input_gain", "noise_suppression", "output_gain" };
    for (int i = 0; i < 4; ++i)
    {
        auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getStringAttribute ("id"), order[i]);
    }

    EXPECT_EQ (xml->getChildElement (0)->getDoubleAttribute ("value"), 0.0);
    EXPECT_EQ (xml->getChildElement (1)->getDoubleAttribute ("value"), 0.0);
    EXPECT_EQ (xml->getChildElement (2)->getDoubleAttribute ("value"), 1.0);
    EXPECT_FLOAT_EQ ((float) xml->getChildElement (3)->getDoubleAttribute ("value"), 0.001f);
}

TEST (State, SaveChangeRestoreReturnsEveryParameter)
{
    MorvaneAudioProcessor p;
    const Values saved { 7.25f, 1.0f, 0.0f, -4.5f };
    setValues (p, saved);

    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    setValues (p, { 1.0f, 0.0f, 1.0f, 12.0f });
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, saved);

    MorvaneAudioProcessor fresh;
    fresh.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (fresh, saved);
}

TEST (State, ABlobFromAnEarlierBuildStillLoads)
{
    MorvaneAudioProcessor p;
    const auto blob = makeBlob (xmlWith ("RudoZir", allFourChildren));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, { 6.5f, 1.0f, 0.0f, -3.2f });
}

TEST (State, RootTagIsComparedWithoutLetterCase)
{
    for (const char* root : { "rudozir", "RUDOZIR", "RudoZir" })
    {
        MorvaneAudioProcessor p;
        const auto blob = makeBlob (xmlWith (root, allFourChildren));
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        expectValues (p, { 6.5f, 1.0f, 0.0f, -3.2f });
    }
}

TEST (State, MissingChildRestoresItsDefault)
{
    MorvaneAudioProcessor p;
    setValues (p, { 2.0f, 0.0f, 1.0f, 9.0f });

    const auto blob = makeBlob (xmlWith ("RudoZir", "<PARAM id=\"bypass\" value=\"1\"/>"
                                                    "<PARAM id=\"input_gain\" value=\"4.5\"/>"
                                                    "<PARAM id=\"noise_suppression\" value=\"0\"/>"));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, { 4.5f, 1.0f, 0.0f, 0.001f });
    EXPECT_EQ (parameterValue (p, "output_gain"), 0.001f);
}

TEST (State, RestoredValuesAreClampedAndSnapped)
{
    const std::pair<const char*, float> cases[] = { { "12.345", 10.0f }, { "3.333", 3.33f }, { "-2", 0.0f } };

    for (const auto& [text, expected] : cases)
    {
        MorvaneAudioProcessor p;
        const auto blob = makeBlob (xmlWith ("RudoZir", juce::String ("<PARAM id=\"input_gain\" value=\"") + text + "\"/>"));
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (parameterValue (p, "input_gain"), expected, 1.0e-5f) << text;
    }
}

TEST (State, WellFormedReferencesCommentsAndModestNestingStillLoad)
{
    MorvaneAudioProcessor p;
    const auto blob = makeBlob (xmlWith ("RudoZir",
                                         "<!-- saved by hand -->"
                                         "<PARAM id=\"input_gain\" value=\"&#54;.&#x35;\" note=\"&amp;&lt;&gt;&quot;&apos;&#x263A;\"/>"
                                         "<![CDATA[ a < b ]]>"
                                         + nested ("<a note=\"<b>&lt;/>\">", "</a>", 80)));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (parameterValue (p, "input_gain"), 6.5f);
}

TEST (State, OnlyTheParametersAreKeptAndSavedAgain)
{
    MorvaneAudioProcessor p;
    const auto blob = makeBlob (xmlWith ("rudozir note=\"x\"",
                                         "<PARAM id=\"input_gain\" value=\"6.5\" note=\"x\"/>"
                                         "<PARAM id=\"input_gain\" value=\"1\"/>"
                                         "<OTHER id=\"output_gain\" value=\"-3.2\"><a/></OTHER>"
                                         "<PARAM id=\"unknown\" value=\"1\"/>"
                                         + nested ("<a>", "</a>", 120))
                                     .replace ("</rudozir note=\"x\">", "</rudozir>"));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, { 6.5f, 0.0f, 1.0f, -3.2f });

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "RudoZir");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getNumChildElements(), 4);

    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_FALSE (child->hasAttribute ("note"));
        EXPECT_EQ (child->getNumChildElements(), 0);
    }

    MorvaneAudioProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    expectValues (fresh, { 6.5f, 0.0f, 1.0f, -3.2f });
}

TEST (State, AnOversizedLengthFieldIsCutToTheBlob)
{
    MorvaneAudioProcessor p;
    auto blob = makeBlob (xmlWith ("RudoZir", allFourChildren));
    const juce::uint32 huge = 1u << 30;
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &huge, 4);

    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, { 6.5f, 1.0f, 0.0f, -3.2f });
}

TEST (State, RejectedBlobsChangeNothing)
{
    const Values before { 3.0f, 1.0f, 0.0f, 6.0f };
    const auto good = makeBlob (xmlWith ("RudoZir", allFourChildren));

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back (good.getData(), 8);

    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    bad.push_back (wrongMagic);
    bad.emplace_back (wrongMagic.getData(), 9);

    auto zeroLength = good;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    bad.push_back (zeroLength);

    auto negativeLength = good;
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);
    bad.push_back (negativeLength);

    bad.push_back (makeBlob (xmlWith ("OtherRoot", allFourChildren)));
    bad.push_back (makeBlob (xmlWith ("RudoZirX", allFourChildren)));
    bad.push_back (makeBlob ("<RudoZir><PARAM id=\"input_gain\" value=\"5\"></RudoZir>"));
    bad.push_back (makeBlob ("not xml at all"));

    // Text on which the framework's reader would run past its end, or which it expands in ways a
    // saved state never needs: a reference cut off by the end of the text, an unknown entity whose
    // name holds markup, a bare ampersand, far more elements than any state needs (deep or
    // wide), a processing instruction followed by text inside an element (the reader loops for
    // ever on it, also where a stray quote hides it from a simple reading), a document type with
    // its own entities, an exponent too long for the framework's number reader.
    bad.push_back (makeBlob ("<RudoZir><PARAM id=\"input_gain\" value=\"5\" note=\"&#x262"));
    bad.push_back (makeBlob ("<RudoZir><PARAM id=\"input_gain\" value=\"5\"/>&<a>&#x41;</RudoZir>"));
    bad.push_back (makeBlob (xmlWith ("RudoZir", allFourChildren + "Tom & Jerry")));
    bad.push_back (makeBlob (xmlWith ("RudoZir", allFourChildren + "&#;")));
    bad.push_back (makeBlob (xmlWith ("RudoZir", allFourChildren + "&#x123456789;")));
    bad.push_back (makeBlob (xmlWith ("RudoZir", allFourChildren + nested ("<a>", "</a>", 125))));
    bad.push_back (makeBlob (xmlWith ("RudoZir", allFourChildren + juce::String::repeatedString ("<a/>", 250))));
    bad.push_back (makeBlob (xmlWith ("RudoZir", "<PARAM id=\"input_gain\" value=\"5\" x \"<?pi?>text\"/>")));
    bad.push_back (makeBlob (xmlWith ("RudoZir", allFourChildren + "<?pi?>text")));
    bad.push_back (makeBlob (xmlWith ("RudoZir", "<PARAM id=\"output_gain\" value=\"0E0010000000417497451\"/>")));
    bad.push_back (makeBlob ("<!DOCTYPE RudoZir [<!ENTITY e \"5\">]><RudoZir><PARAM id=\"input_gain\" value=\"&e;\"/></RudoZir>"));

    for (size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE ("bad blob " + std::to_string (i));
        MorvaneAudioProcessor p;
        setValues (p, before);
        p.setStateInformation (bad[i].getData(), (int) bad[i].getSize());
        expectValues (p, before);
    }

    MorvaneAudioProcessor p;
    setValues (p, before);
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (good.getData(), 0);
    expectValues (p, before);
}

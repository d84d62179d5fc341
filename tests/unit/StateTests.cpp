/*
 * Tests how the processor saves and restores its parameters through getStateInformation and
 * setStateInformation. The helpers set and read the four older parameters by ID and build XML
 * texts, which savedStateBlob wraps in the binary framing the processor reads. The tests cover the
 * exact layout of a fresh save, round trips, and loose input such as root tags in other letter
 * cases and missing, duplicate or unknown children. They also cover clamping, oversized length
 * fields, empty or non-finite data and a corpus of seed blobs named valid or rejected. Each test
 * builds its own processors, so no state carries from one test to another.
 */
#include "ParameterIDs.h"
#include "ProcessorTestHelpers.h"
#include "SavedStateBlob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace quilma_test;

namespace
{
struct Values
{
    // Field order is also the order setValues writes them; drive is compared with the inputGain
    // parameter, not a parameter of its own.
    float drive, bypass, noiseSuppression, outputGain;
};

// The two gains use EXPECT_FLOAT_EQ, which allows a few ulps, while bypass and noise suppression
// must match exactly because the tests only give them whole values such as 0 or 1.
void expectValues (MorvaneAudioProcessor& p, const Values& v)
{
    EXPECT_FLOAT_EQ (parameterValue (p, ParameterIDs::inputGain), v.drive);
    EXPECT_EQ (parameterValue (p, ParameterIDs::bypass), v.bypass);
    EXPECT_EQ (parameterValue (p, ParameterIDs::noiseSuppression), v.noiseSuppression);
    EXPECT_FLOAT_EQ (parameterValue (p, ParameterIDs::outputGain), v.outputGain);
}

// A check that does not fail the test, with exact equality on all four, so a change in any single
// value makes it false; the corpus test uses this to see that a restore happened.
bool hasValues (MorvaneAudioProcessor& p, const Values& v)
{
    return parameterValue (p, ParameterIDs::inputGain) == v.drive
           && parameterValue (p, ParameterIDs::bypass) == v.bypass
           && parameterValue (p, ParameterIDs::noiseSuppression) == v.noiseSuppression
           && parameterValue (p, ParameterIDs::outputGain) == v.outputGain;
}

void setValues (MorvaneAudioProcessor& p, const Values& v)
{
    setParameter (p, ParameterIDs::inputGain, v.drive);
    setParameter (p, ParameterIDs::bypass, v.bypass);
    setParameter (p, ParameterIDs::noiseSuppression, v.noiseSuppression);
    setParameter (p, ParameterIDs::outputGain, v.outputGain);
}

// Gives the same declaration and single space that a fresh save starts with, on one line: xmlWith
// ("RudoZir", "<x/>") yields "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RudoZir><x/></RudoZir>".
// The root is pasted in as is, so a root with attributes also lands in the closing tag.
juce::String xmlWith (const juce::String& root, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + children + "</" + root + ">";
}

// All the opening tags come first, then all the closing ones, so levels = 3 with "<a>" and "</a>"
// gives "<a><a><a></a></a></a>", which nests levels deep.
juce::String nested (const juce::String& open, const juce::String& close, int levels)
{
    return juce::String::repeatedString (open, levels) + juce::String::repeatedString (close, levels);
}

/** A saved state whose text holds the given value for every parameter. */
juce::MemoryBlock stateWithEveryValue (const juce::String& value)
{
    juce::XmlElement root ("RudoZir");

    // These are only the four older IDs; oversampling is left out of these states.
    for (auto* id : { "bypass", "input_gain", "noise_suppression", "output_gain" })
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        // The value is written as raw text, so strings such as "nan" or "1e999" reach the blob
        // exactly as given.
        child->setAttribute ("value", value);
    }

    return savedStateBlob (root);
}

// These values match Values { 6.5, 1, 0, -3.2 } once sorted by field. With no oversampling child,
// the text has the shape of a four-parameter save.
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

    // Nine bytes is the least a blob can hold: 4 magic bytes, a 4-byte length and the trailing
    // zero byte.
    ASSERT_GE (blob.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    EXPECT_EQ (std::memcmp (bytes, savedStateMagic, 4), 0);

    juce::uint32 length;
    // memcpy reads the length in host byte order without an unaligned access.
    std::memcpy (&length, bytes + 4, 4);
    // The length leaves out the trailing zero, so the total size is 8 + length + 1.
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RudoZir>")) << text;
    // The whole document is written on one line, which is the form xmlWith copies.
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "RudoZir");
    // A fresh save holds five children, oversampling included, in the fixed order below, each with
    // its id attribute before its value attribute.
    ASSERT_EQ (xml->getNumChildElements(), 5);

    const char* order[] = { "bypass", "input_gain", "noise_suppression", "output_gain", "oversampling" };
    for (int i = 0; i < 5; ++i)
    {
        auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getStringAttribute ("id"), order[i]);
    }

    // These are the defaults as saved: bypass 0, input_gain 0, noise_suppression 1 and output_gain
    // 0.001. The last one is compared as a float because 0.001 has no exact binary form.
    EXPECT_EQ (xml->getChildElement (0)->getDoubleAttribute ("value"), 0.0);
    EXPECT_EQ (xml->getChildElement (1)->getDoubleAttribute ("value"), 0.0);
    EXPECT_EQ (xml->getChildElement (2)->getDoubleAttribute ("value"), 1.0);
    EXPECT_FLOAT_EQ ((float) xml->getChildElement (3)->getDoubleAttribute ("value"), 0.001f);
}

// The blobs these tests build by hand stand for what a host hands back after a save.
TEST (State, HandBuiltBlobsMatchTheFrameworksOwnWrapping)
{
    juce::XmlElement root ("RudoZir");
    root.createNewChildElement ("PARAM")->setAttribute ("id", "input_gain");

    juce::MemoryBlock framework;
    juce::AudioProcessor::copyXmlToBinary (root, framework);
    EXPECT_EQ (savedStateBlob (root), framework);
}

TEST (State, SaveChangeRestoreReturnsEveryParameter)
{
    MorvaneAudioProcessor p;
    const Values saved { 7.25f, 1.0f, 0.0f, -4.5f };
    setValues (p, saved);

    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    // Each of the four gets a different value here, so only a restore can bring back every saved
    // one.
    setValues (p, { 1.0f, 0.0f, 1.0f, 12.0f });
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, saved);

    // A fresh instance shows the restore needs nothing left over from the instance that saved.
    MorvaneAudioProcessor fresh;
    fresh.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (fresh, saved);
}

TEST (State, ABlobFromAnEarlierBuildStillLoads)
{
    MorvaneAudioProcessor p;
    const auto blob = savedStateBlob (xmlWith ("RudoZir", allFourChildren));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, { 6.5f, 1.0f, 0.0f, -3.2f });
}

TEST (State, RootTagIsComparedWithoutLetterCase)
{
    for (const char* root : { "rudozir", "RUDOZIR", "RudoZir" })
    {
        MorvaneAudioProcessor p;
        const auto blob = savedStateBlob (xmlWith (root, allFourChildren));
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        expectValues (p, { 6.5f, 1.0f, 0.0f, -3.2f });
    }
}

TEST (State, MissingChildRestoresItsDefault)
{
    MorvaneAudioProcessor p;
    // Output gain is moved off its default, so reading 0.001 after the restore shows the missing
    // child was reset, not just left alone.
    setValues (p, { 2.0f, 0.0f, 1.0f, 9.0f });

    const auto blob = savedStateBlob (xmlWith ("RudoZir", "<PARAM id=\"bypass\" value=\"1\"/>"
                                                          "<PARAM id=\"input_gain\" value=\"4.5\"/>"
                                                          "<PARAM id=\"noise_suppression\" value=\"0\"/>"));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, { 4.5f, 1.0f, 0.0f, 0.001f });
    EXPECT_EQ (parameterValue (p, ParameterIDs::outputGain), 0.001f);
}

TEST (State, RestoredValuesAreClampedAndSnapped)
{
    // The upper bound pulls 12.345 down to 10, the lower bound lifts -2 to 0, and snapping turns
    // 3.333 into 3.33. The 1e-5 tolerance allows for 3.33 having no exact float form.
    const std::pair<const char*, float> cases[] = { { "12.345", 10.0f }, { "3.333", 3.33f }, { "-2", 0.0f } };

    for (const auto& [text, expected] : cases)
    {
        MorvaneAudioProcessor p;
        const auto blob = savedStateBlob (xmlWith ("RudoZir", juce::String ("<PARAM id=\"input_gain\" value=\"") + text + "\"/>"));
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (parameterValue (p, ParameterIDs::inputGain), expected, 1.0e-5f) << text;
    }
}

TEST (State, WellFormedReferencesCommentsAndModestNestingStillLoad)
{
    MorvaneAudioProcessor p;
    // The value is written as numeric character references that must decode to 6.5. The comment,
    // the CDATA section and 80 nested elements all have to be passed over without the blob being
    // refused.
    const auto blob = savedStateBlob (xmlWith ("RudoZir",
                                               "<!-- saved by hand -->"
                                               "<PARAM id=\"input_gain\" value=\"&#54;.&#x35;\" note=\"&amp;&lt;&gt;&quot;&apos;&#x263A;\"/>"
                                               "<![CDATA[ a < b ]]>"
                                                   + nested ("<a note=\"<b>&lt;/>\">", "</a>", 80)));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (parameterValue (p, ParameterIDs::inputGain), 6.5f);
}

TEST (State, OnlyTheParametersAreKeptAndSavedAgain)
{
    MorvaneAudioProcessor p;
    // This root is lowercase and has an attribute, input_gain appears twice, an OTHER element
    // carries output_gain, an id is unknown, and 120 levels nest. The expected values show the
    // first input_gain wins, -3.2 is taken from the OTHER element, and the unknown id is dropped.
    const auto blob = savedStateBlob (xmlWith ("rudozir note=\"x\"",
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
    // The saved state again has the canonical root with no attributes and five plain PARAM
    // children, so nothing extra from the loaded text survives.
    EXPECT_EQ (xml->getTagName(), "RudoZir");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getNumChildElements(), 5);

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
    auto blob = savedStateBlob (xmlWith ("RudoZir", allFourChildren));
    // The length field at offset 4 now claims 2^30 = 1073741824 bytes, far more than the blob
    // holds. Reading only up to the blob's real end still gives all four values.
    const juce::uint32 huge = 1u << 30;
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &huge, 4);

    p.setStateInformation (blob.getData(), (int) blob.getSize());
    expectValues (p, { 6.5f, 1.0f, 0.0f, -3.2f });
}

// The fuzzer's seeds are the table of blobs a restore takes or refuses: the file name gives the
// verdict ("valid-..." or "rejected-...") and names the case in a failure.
TEST (State, EachCorpusBlobGetsTheVerdictInItsName)
{
    // Off every default, and no seed sets all four to these, so any restore shows.
    const Values before { 3.0f, 1.0f, 0.0f, 6.0f };

    auto files = juce::File (QUILMA_FUZZ_CORPUS_DIR).findChildFiles (juce::File::findFiles, false);
    // Sorting fixes the order, so failures show up the same way on every run and file system.
    files.sort();
    ASSERT_FALSE (files.isEmpty()) << QUILMA_FUZZ_CORPUS_DIR;

    for (const auto& file : files)
    {
        const auto name = file.getFileName();
        SCOPED_TRACE (name.toStdString());
        const bool valid = name.startsWith ("valid-");
        // Any other prefix fails the test, which keeps each seed's verdict explicit.
        ASSERT_TRUE (valid || name.startsWith ("rejected-"));

        juce::MemoryBlock blob;
        ASSERT_TRUE (file.loadFileAsData (blob));

        MorvaneAudioProcessor p;
        setValues (p, before);
        p.setStateInformation (blob.getData(), (int) blob.getSize());

        if (valid)
        {
            // A valid seed only has to change at least one of the four values from before.
            EXPECT_FALSE (hasValues (p, before)) << "the blob was not restored";
        }
        else
        {
            // A rejected seed must leave all four exactly as they were set.
            expectValues (p, before);
        }
    }
}

TEST (State, NoDataChangesNothing)
{
    const Values before { 3.0f, 1.0f, 0.0f, 6.0f };
    const auto good = savedStateBlob (xmlWith ("RudoZir", allFourChildren));

    MorvaneAudioProcessor p;
    setValues (p, before);
    // A null pointer with a nonzero size and a real pointer with size 0 must both be ignored.
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (good.getData(), 0);
    expectValues (p, before);
}

TEST (State, NonFiniteValuesInASavedStateNeverReachTheParameters)
{
    // Infinities are clamped to the range by the framework; a NaN rejects the whole blob.
    for (const char* value : { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "-1e999" })
    {
        auto p = makeProcessor (48000.0, 256);
        setParameter (*p, ParameterIDs::inputGain, 3.0f);
        setParameter (*p, ParameterIDs::outputGain, -2.0f);

        const auto blob = stateWithEveryValue (value);
        p->setStateInformation (blob.getData(), (int) blob.getSize());

        // getValue gives the normalised value, so every parameter, oversampling included, must end
        // up finite and within 0 to 1.
        for (auto* parameter : p->getParameters())
        {
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << value << ": " << parameter->getName (32);
            EXPECT_GE (parameter->getValue(), 0.0f) << value;
            EXPECT_LE (parameter->getValue(), 1.0f) << value;
        }

        for (auto* id : { ParameterIDs::inputGain, ParameterIDs::outputGain })
            EXPECT_TRUE (std::isfinite (parameterValue (*p, id))) << value << ": " << id;

        OutputCheck check;

        // The output is checked over 20 blocks of 256 samples on 2 channels, with the value text
        // as the label in any failure.
        for (int block = 0; block < 20; ++block)
            processSignal (*p, 2, 256, (unsigned) block, check);

        check.expectSound (value);
    }
}

// Projects saved before the oversampling choice existed hold four parameters; they load at 1x
// whatever the instance was set to, and a saved choice comes back.
TEST (State, OversamplingComesBackAndIsOneTimesWhereTheProjectHasNone)
{
    MorvaneAudioProcessor p;
    setParameter (p, ParameterIDs::oversampling, 2.0f);
    ASSERT_EQ (parameterValue (p, ParameterIDs::oversampling), 2.0f);

    juce::MemoryBlock withChoice;
    p.getStateInformation (withChoice);

    // A four-parameter project with no oversampling child.
    const auto withoutChoice = savedStateBlob (xmlWith ("RudoZir", "<PARAM id=\"input_gain\" value=\"5\"/><PARAM id=\"bypass\" value=\"0\"/>"
                                                                   "<PARAM id=\"noise_suppression\" value=\"1\"/><PARAM id=\"output_gain\" value=\"0.001\"/>"));
    p.setStateInformation (withoutChoice.getData(), (int) withoutChoice.getSize());
    // The missing oversampling child resets the choice to 0 even though this instance was set to
    // 2, while the saved input gain of 5 still loads.
    EXPECT_EQ (parameterValue (p, ParameterIDs::oversampling), 0.0f);
    EXPECT_EQ (parameterValue (p, ParameterIDs::inputGain), 5.0f);

    MorvaneAudioProcessor restored;
    // A fresh instance gets the saved choice of 2 back from a save that holds it.
    restored.setStateInformation (withChoice.getData(), (int) withChoice.getSize());
    EXPECT_EQ (parameterValue (restored, ParameterIDs::oversampling), 2.0f);
}

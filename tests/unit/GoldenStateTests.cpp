#include "GoldenStates.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

// The saved states of every release (tests/data/golden/<version>/, see the README there): what
// hosts kept from its VST3 and LV2 and the Standalone's settings file. Each loads into the
// processor of this build with every parameter exactly as that release read it, and sounds as it
// did: after the gains have settled, a stereo test signal comes out bit for bit as the release
// rendered it, at 44100 and 48000 Hz.

using namespace quilma_test;

namespace
{
//==============================================================================
// How the renders are made; a later build must render them the same way, so none of this changes.
constexpr int renderBlockSize = 256;
constexpr double warmUpSeconds = 1.5;
constexpr int comparedFrames = 4096;
constexpr juce::int64 noiseSeed = 20261213;
const double renderRates[] = { 44100.0, 48000.0 };

/** A sine computed with additions, multiplications and one division only, so every build and
    every maths library gives the same bits. */
double sineOfTurns (double turns)
{
    const double x = juce::MathConstants<double>::twoPi * (turns - std::floor (turns + 0.5));
    const double x2 = x * x;
    double term = x, sum = x;

    for (int n = 1; n <= 9; ++n)
    {
        term *= -x2 / static_cast<double> ((2 * n) * (2 * n + 1));
        sum += term;
    }

    return sum;
}

/** Two partials per channel, different in each, starting out of phase so that no frame is
    silent: a build may treat a silent frame differently (not adding the noise floor to it). */
float testSignal (int channel, juce::int64 frame, double rate)
{
    const auto partial = [&] (double amplitude, double frequency, double phaseTurns) {
        return amplitude * sineOfTurns (phaseTurns + static_cast<double> (frame) * frequency / rate);
    };

    return static_cast<float> (channel == 0 ? partial (0.3, 110.0, 0.125) + partial (0.12, 1733.0, 0.3)
                                            : partial (0.25, 163.0, 0.2) + partial (0.1, 2741.0, 0.45));
}

/** The compared section, interleaved. The state is loaded before the first block (or, when
    loadAfterFrames is not zero, after that many frames at the defaults); the warm-up lets the
    gains glide to their settings; then resetNetworks() clears the networks' and offset filters'
    memory of the glide, and the compared frames follow, the test signal and the noise floor
    going on where they were. A host's stop and start would do more than that in some builds (a
    later one also clears the noise floor's shaping filter then), so it is not used here. */
std::vector<float> render (const juce::MemoryBlock& state, double rate, int loadAfterFrames = 0)
{
    MorvaneAudioProcessor p;
    const auto stereo = juce::AudioChannelSet::stereo();
    p.setBusesLayout (layoutOf (stereo, stereo));

    const auto load = [&] { p.setStateInformation (state.getData(), static_cast<int> (state.getSize())); };

    if (loadAfterFrames == 0)
        load();

    p.setNoiseSeed (noiseSeed);
    p.setRateAndBufferSizeDetails (rate, renderBlockSize);
    p.prepareToPlay (rate, renderBlockSize);

    const auto warmUpFrames = static_cast<int> (warmUpSeconds * rate);
    std::vector<float> compared;
    compared.reserve (2 * comparedFrames);
    juce::AudioBuffer<float> buffer (2, renderBlockSize);

    const auto play = [&] (int first, int end, bool keep) {
        for (int start = first; start < end; start += renderBlockSize)
        {
            if (loadAfterFrames > 0 && start == loadAfterFrames)
                load();

            const int n = juce::jmin (renderBlockSize, end - start);
            buffer.setSize (2, n, false, false, true);

            for (int i = 0; i < n; ++i)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, testSignal (c, start + i, rate));

                EXPECT_TRUE (buffer.getSample (0, i) != 0.0f || buffer.getSample (1, i) != 0.0f) << "silent frame " << start + i;
            }

            process (p, buffer);

            for (int i = 0; keep && i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    compared.push_back (buffer.getSample (c, i));
        }
    };

    play (0, warmUpFrames, false);
    p.resetNetworks();
    play (warmUpFrames, warmUpFrames + comparedFrames, true);
    return compared;
}

//==============================================================================
// The processor's own blob inside what each format's host keeps.

/** The framework's VST3 host keeps the component's state in base64; the component's state is the
    processor's blob followed by the framework's private data (the host bypass), which its VST3
    wrapper cuts off before handing the blob to the processor. */
juce::MemoryBlock blobFromVst3State (const juce::File& file)
{
    juce::MemoryBlock hostState, component;
    file.loadFileAsData (hostState);

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        if (const auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    const juce::String trailer ("JUCEPrivateData");
    const auto trailerSize = static_cast<size_t> (trailer.length());
    auto size = component.getSize();

    if (size >= trailerSize + 16 && std::memcmp (static_cast<const char*> (component.getData()) + size - trailerSize, trailer.toRawUTF8(), trailerSize) == 0)
    {
        juce::uint64 privateSize;
        std::memcpy (&privateSize, static_cast<const char*> (component.getData()) + size - trailerSize - 8, 8);
        size -= static_cast<size_t> (juce::ByteOrder::swapIfBigEndian (privateSize)) + trailerSize + 16;
    }

    component.setSize (size);
    return component;
}

/** The framework's LV2 wrapper stores the processor's blob in base64 as one string property,
    "<plug-in URI>:StateString", which the host keeps in its Turtle text. */
juce::MemoryBlock blobFromLv2State (const juce::File& file)
{
    const auto text = file.loadFileAsString();
    const auto afterKey = text.fromFirstOccurrenceOf (":StateString>", false, false);
    const auto base64 = afterKey.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);

    juce::MemoryBlock blob;
    blob.fromBase64Encoding (base64);
    return blob;
}

/** The Standalone keeps the processor's blob in base64 as "filterState" in its settings file. */
juce::MemoryBlock blobFromStandaloneSettings (const juce::File& file)
{
    juce::MemoryBlock blob;

    if (const auto xml = juce::parseXML (file))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "filterState")
                blob.fromBase64Encoding (value->getStringAttribute ("val"));

    return blob;
}

struct GoldenFile
{
    juce::File file;
    juce::String setting;
    juce::MemoryBlock blob;
};

std::vector<GoldenFile> goldenFilesIn (const juce::File& release)
{
    const std::pair<const char*, juce::MemoryBlock (*) (const juce::File&)> sources[] = {
        { "vst3", blobFromVst3State },
        { "lv2", blobFromLv2State },
        { "standalone", blobFromStandaloneSettings },
    };

    std::vector<GoldenFile> files;

    for (const auto& [folder, extract] : sources)
    {
        auto found = release.getChildFile (folder).findChildFiles (juce::File::findFiles, false);
        found.sort();

        for (const auto& file : found)
            files.push_back ({ file, file.getFileNameWithoutExtension(), extract (file) });
    }

    return files;
}

juce::String nameOf (const GoldenFile& golden, const juce::File& release)
{
    return golden.file.getRelativePathFrom (release.getParentDirectory());
}

/** Setting -> parameter ID -> value, as the release read its own states. */
std::map<juce::String, std::map<juce::String, float>> readParameters (const juce::File& release)
{
    std::map<juce::String, std::map<juce::String, float>> values;

    for (const auto& row : quilma_golden::readTable (release.getChildFile ("parameters.tsv")))
        if (row.size() == 3)
            values[row[0]][row[1]] = quilma_golden::parseExactly (row[2]);

    return values;
}

juce::File renderFile (const juce::File& release, const juce::String& setting, double rate)
{
    return release.getChildFile ("renders").getChildFile (setting + "-" + juce::String (juce::roundToInt (rate)) + ".f32");
}

/** Raw little-endian float32, the two channels interleaved. */
std::vector<float> readRender (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}

void expectSameBits (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    size_t differing = 0, first = 0;
    float largest = 0.0f;

    for (size_t i = 0; i < actual.size(); ++i)
        if (bitsOf (actual[i]) != bitsOf (expected[i]))
        {
            first = differing++ == 0 ? i : first;
            largest = juce::jmax (largest, std::abs (actual[i] - expected[i]));
        }

#if defined(__x86_64__)
    EXPECT_EQ (differing, 0u) << "first at frame " << first / 2 << " channel " << first % 2
                              << ", largest difference " << largest;
#else
    // The renders were recorded on x86-64; elsewhere the system library's tanhf rounds a few of its
    // results one or more units apart, which reaches the output's last bits (docs/arm64.md).
    EXPECT_LE (largest, 1.0e-6f) << differing << " samples differ, the first at frame " << first / 2;
#endif
}

bool skipWhileWriting() { return quilma_golden::isWriting(); }
} // namespace

//==============================================================================
TEST (GoldenStates, EveryReleasesStatesLoadWithEveryParameterExactly)
{
    if (skipWhileWriting())
        GTEST_SKIP() << "writing golden states";

    int numFiles = 0;

    for (const auto& release : quilma_golden::releaseDirectories())
    {
        const auto expected = readParameters (release);

        for (const auto& golden : goldenFilesIn (release))
        {
            SCOPED_TRACE (nameOf (golden, release));
            ++numFiles;
            ASSERT_EQ (expected.count (golden.setting), 1u) << "parameters.tsv has no " << golden.setting;
            ASSERT_GT (golden.blob.getSize(), 0u);

            MorvaneAudioProcessor p;
            p.setStateInformation (golden.blob.getData(), static_cast<int> (golden.blob.getSize()));

            const auto& values = expected.at (golden.setting);

            for (const auto& [id, value] : values)
            {
                ASSERT_NE (p.parameters.getParameter (id), nullptr) << id;
                EXPECT_EQ (parameterValue (p, id), value) << id;
            }

            // A parameter added since must keep its default for a state that does not name it.
            for (auto* parameter : p.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    if (values.count (ranged->getParameterID()) == 0)
                    {
                        EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue()) << "added since: " << ranged->getParameterID();
                    }
        }
    }

    // Six settings from two plug-in formats and two Standalone settings files in 1.0.0 alone.
    EXPECT_GE (numFiles, 14);
}

TEST (GoldenStates, EveryReleasesStatesSoundAsTheyDid)
{
    if (skipWhileWriting())
        GTEST_SKIP() << "writing golden states";

    int numRenders = 0;

    for (const auto& release : quilma_golden::releaseDirectories())
        for (const auto& golden : goldenFilesIn (release))
            for (const auto rate : renderRates)
            {
                SCOPED_TRACE (nameOf (golden, release) + " at " + juce::String (rate));
                const auto stored = renderFile (release, golden.setting, rate);
                ASSERT_TRUE (stored.existsAsFile()) << stored.getFullPathName();
                expectSameBits (render (golden.blob, rate), readRender (stored));
                ++numRenders;
            }

    EXPECT_GE (numRenders, 28);
}

// What the comparison leans on: once the gains have settled, the sound no longer depends on how
// they got there, so a build that glides differently (or not at all) still matches. Here the
// state arrives after a quarter of a second at the defaults, the largest glides there are.
TEST (GoldenStates, TheComparedSoundDoesNotDependOnHowTheGainsGotThere)
{
    if (skipWhileWriting())
        GTEST_SKIP() << "writing golden states";

    const auto release = quilma_golden::releaseDirectories().getLast();

    for (const auto& golden : goldenFilesIn (release))
    {
        if (! golden.file.getParentDirectory().getFileName().equalsIgnoreCase ("vst3"))
            continue;

        for (const auto rate : renderRates)
        {
            SCOPED_TRACE (nameOf (golden, release) + " at " + juce::String (rate));
            const auto loadAfter = renderBlockSize * static_cast<int> (0.25 * rate / renderBlockSize);
            expectSameBits (render (golden.blob, rate, loadAfter), readRender (renderFile (release, golden.setting, rate)));
        }
    }
}

// Run only with QUILMA_GOLDEN_WRITE_DIR=tests/data/golden/<version>, after the hosting tests'
// writer has saved that folder's vst3/ and lv2/ states: records how this build reads each
// setting and renders it.
TEST (GoldenStates, WriteThisBuildsRenders)
{
    const auto folder = quilma_golden::writeDirectory();

    if (folder == juce::File())
        GTEST_SKIP() << "set QUILMA_GOLDEN_WRITE_DIR to write golden renders";

    juce::String table = "# setting\tparameter ID\tvalue the processor reads from the setting's states\n";
    ASSERT_TRUE (folder.getChildFile ("renders").createDirectory().wasOk());
    int numSettings = 0;

    for (const auto& golden : goldenFilesIn (folder))
    {
        if (golden.file.getParentDirectory().getFileName() != "vst3")
            continue;

        SCOPED_TRACE (golden.setting);
        ++numSettings;

        MorvaneAudioProcessor p;
        p.setStateInformation (golden.blob.getData(), static_cast<int> (golden.blob.getSize()));

        for (auto* parameter : p.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
            table << golden.setting << "\t" << id << "\t" << quilma_golden::formatExactly (parameterValue (p, id)) << "\n";
        }

        for (const auto rate : renderRates)
        {
            const auto samples = render (golden.blob, rate);
            ASSERT_TRUE (renderFile (folder, golden.setting, rate).replaceWithData (samples.data(), samples.size() * sizeof (float)));
        }
    }

    ASSERT_GT (numSettings, 0) << "no vst3/*.vst3state in " << folder.getFullPathName();
    ASSERT_TRUE (folder.getChildFile ("parameters.tsv").replaceWithText (table));
}

/*
 * Checks the built plug-in as a host sees it, once through VST3 and once through LV2 via the
 * HostedQuilma fixture: scanning, audio processing, parameters, bypass, saved state and the editor
 * window. A second group reads the LV2 bundle's Turtle files directly to check the text hosts
 * parse. Each parameterised test builds its instance from a fresh format object, and any step that
 * depends on an earlier one stops the test with an ASSERT rather than carrying on.
 */
#include "PluginHostingHelpers.h"
#include "TestChecks.h"

#include <cmath>

namespace
{
// The plug-in's own parameter names as findParameter matches them, spelling included, so the
// exposure test fails if any is renamed.
const juce::StringArray parameterNames { "Drive", "Bypass", "Noise Supression", "Output Gain" };

// Writes a 0.5-amplitude 440 Hz sine, the same on every channel, whose time runs on across calls.
// For example, block 1 of 512 samples starts at t = 512 / 48000 s, so consecutive blocks join
// without a phase jump.
void fillWithSine (juce::AudioBuffer<float>& buffer, int blockIndex, double sampleRate)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = static_cast<double> (blockIndex * buffer.getNumSamples() + i) / sampleRate;
            buffer.setSample (c, i, static_cast<float> (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)));
        }
}

using quilma_test::allFinite;

// Its ASSERT_NE only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
void setNormalised (juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
{
    auto* parameter = findParameter (instance, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (normalised);
}
// Prepares the instance again at 48 kHz and 512 samples, then runs blocks of silence so that
// formats which carry parameter changes with the audio deliver them.
void processSilence (juce::AudioPluginInstance& instance, int numBlocks)
{
    constexpr int blockSize = 512;
    prepare (instance, 48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < numBlocks; ++i)
    {
        // processBlock works in place, so the buffer is cleared again before each block.
        buffer.clear();
        instance.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
    }
}
} // namespace

//==============================================================================
TEST_P (HostedQuilma, ScanFindsThePluginWithItsIdentity)
{
    // A failed scan has already been reported, so this only stops the test.
    const auto description = scan();
    ASSERT_NE (description, nullptr);

    EXPECT_EQ (description->name, QUILMA_PLUGIN_NAME);
    EXPECT_EQ (description->manufacturerName, QUILMA_MANUFACTURER_NAME);
    EXPECT_EQ (description->pluginFormatName, format->getName());
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    // A host's own search of the format's usual places finds it too; for LV2 that is the
    // private ~/.lv2 holding a link to the bundle under test, or the system folder holding it.
    const auto searchPath = GetParam() == PluginFormatKind::vst3 ? juce::FileSearchPath (getVst3BundleUnderTest().getParentDirectory().getFullPathName())
                                                                 : format->getDefaultLocationsToSearch();
    // The search is recursive, and the plug-in must appear among all identifiers found. On failure
    // the whole list is printed.
    const auto identifiers = format->searchPathsForPlugins (searchPath, true, false);
    EXPECT_TRUE (identifiers.contains (getPluginIdentifier (GetParam()))) << identifiers.joinIntoString ("\n");
}

TEST_P (HostedQuilma, ProcessesASineIntoFiniteSound)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    auto instance = instantiatePrepared (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getTotalNumInputChannels(), 2);
    ASSERT_EQ (instance->getTotalNumOutputChannels(), 2);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Ends up as channel 0's RMS level of the final block. After 40 blocks of 512 samples, about
    // 0.43 s at 48 kHz, it must be above 1e-3, so the output is not silent.
    float lastLevel = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        fillWithSine (buffer, block, sampleRate);
        instance->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        lastLevel = buffer.getRMSLevel (0, 0, blockSize);
    }

    EXPECT_GT (lastLevel, 1.0e-3f);
    instance->releaseResources();
}

TEST_P (HostedQuilma, ExposesItsParametersAndTakesNewValues)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    for (const auto& name : parameterNames)
        ASSERT_NE (findParameter (*instance, name), nullptr) << name;

    // The loop above has already asserted that both parameters exist.
    auto& drive = *findParameter (*instance, "Drive");
    auto& outputGain = *findParameter (*instance, "Output Gain");

    EXPECT_NEAR (drive.getDefaultValue(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (findParameter (*instance, "Noise Supression")->getDefaultValue(), 1.0f, 1.0e-6f);

    drive.setValueNotifyingHost (0.75f);
    outputGain.setValueNotifyingHost (0.5f);

    EXPECT_NEAR (drive.getValue(), 0.75f, 1.0e-4f);
    // Normalised 0.75 must read as 7.5 in the parameter's own text, and the output gain's midpoint
    // must read as 0.
    EXPECT_NEAR (drive.getText (drive.getValue(), 32).getFloatValue(), 7.5f, 1.0e-3f);
    EXPECT_NEAR (outputGain.getText (outputGain.getValue(), 32).getFloatValue(), 0.0f, 1.0e-3f);
}

// The switch must reach the audio path through the format's own parameter transport: at the
// network's rate a bypassed block comes back unchanged.
TEST_P (HostedQuilma, BypassParameterPassesTheSignalThrough)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    auto instance = instantiatePrepared (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);

    // This is the plug-in's own Bypass parameter, because findParameter skips any bypass the
    // format adds.
    ASSERT_NO_FATAL_FAILURE (setNormalised (*instance, "Bypass", 1.0f));

    // The input keeps an untouched copy of each block, while the buffer is processed in place.
    juce::AudioBuffer<float> buffer (2, blockSize), input (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        fillWithSine (input, block, sampleRate);
        buffer.makeCopyOf (input);
        instance->processBlock (buffer, midi);
    }

    // Only the last of the four blocks is compared, which gives the change time to arrive. Every
    // sample must be exactly equal.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << "channel " << c << ", sample " << i;
}

TEST_P (HostedQuilma, SavedStateRestoresIntoAFreshInstance)
{
    auto original = instantiate();
    ASSERT_NE (original, nullptr);

    // None of these values is a default, as the check on the fresh instance below relies on.
    const std::pair<const char*, float> settings[] = {
        { "Drive", 0.73f },
        { "Bypass", 1.0f },
        { "Noise Supression", 0.0f },
        { "Output Gain", 0.3f },
    };

    for (const auto& [name, value] : settings)
        ASSERT_NO_FATAL_FAILURE (setNormalised (*original, name, value));

    // LV2 carries parameter changes to the plug-in with the audio, so a host saves after a run.
    ASSERT_NO_FATAL_FAILURE (processSilence (*original, 4));

    juce::MemoryBlock state;
    original->getStateInformation (state);
    // An empty state would make the restore below prove nothing.
    ASSERT_GT (state.getSize(), 0u);

    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);

    // Every setting differs from the default, so an ignored state would show.
    for (const auto& [name, value] : settings)
        ASSERT_GT (std::abs (findParameter (*restored, name)->getValue() - value), 0.1f) << name;

    // An LV2 plug-in reports restored parameter values back to the host from its next run.
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NO_FATAL_FAILURE (processSilence (*restored, 4));
    // Lets the values the plug-in reports back be delivered on the message thread before they are
    // read.
    pumpMessages (50);

    for (const auto& [name, value] : settings)
        EXPECT_NEAR (findParameter (*restored, name)->getValue(), value, 1.0e-4f) << name;
}

TEST_P (HostedQuilma, EditorOpensAndClosesRepeatedly)
{
    // Without an X display no editor window can open, so the test is skipped rather than failed.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display; run under xvfb-run";

    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    // The second round checks that an editor can open again after a full close.
    for (int round = 0; round < 2; ++round)
    {
        // createEditorIfNeeded hands back a raw pointer. The unique_ptr owns it until closeEditor
        // resets it.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;

        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        // Gives the window time to be shown and sized before its size is checked.
        pumpMessages (300);

        EXPECT_EQ (instance->getActiveEditor(), editor.get());
        EXPECT_EQ (editor->getWidth(), 300);
        EXPECT_EQ (editor->getHeight(), 480);

        closeEditor (editor);
        pumpMessages (100);
        // Closing must also clear the instance's record of its active editor.
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }
}

// Runs every HostedQuilma test once per format and names the runs VST3 and LV2. LV2 runs are
// skipped in SetUp when this build hosts no LV2.
INSTANTIATE_TEST_SUITE_P (Formats,
                          HostedQuilma,
                          ::testing::Values (PluginFormatKind::vst3, PluginFormatKind::lv2),
                          [] (const auto& testCase) { return testCase.param == PluginFormatKind::vst3 ? std::string ("VST3") : std::string ("LV2"); });

//==============================================================================
TEST (BuiltLv2Bundle, ManifestNamesThePluginByItsUri)
{
    const auto bundle = getLv2BundleUnderTest();

    // An empty File is how the helpers say the build made no LV2 bundle.
    if (bundle == juce::File())
        GTEST_SKIP() << "no LV2 bundle in this build";

    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // The match includes the newline and tab, so the URI must head a subject block laid out
    // exactly this way.
    EXPECT_TRUE (manifest.contains ("<" QUILMA_LV2_URI ">\n\ta lv2:Plugin")) << manifest;
}

// lilv reads the version from the manifest to choose between two installed copies; a minor
// version of 0 would mark the plug-in as an experimental build that hosts hide.
TEST (BuiltLv2Bundle, StatesItsReleaseVersionWhereHostsReadIt)
{
    const auto bundle = getLv2BundleUnderTest();

    if (bundle == juce::File())
        GTEST_SKIP() << "no LV2 bundle in this build";

    // Checked at compile time, so a build with a non-release version number fails before any test
    // runs.
    static_assert (QUILMA_LV2_MINOR_VERSION > 0 && QUILMA_LV2_MINOR_VERSION % 2 == 0 && QUILMA_LV2_MICRO_VERSION % 2 == 0,
                   "an LV2 release has an even, non-zero minor version and an even micro version");

    // Adjacent literals join, so with a minor version of 2 and a micro version of 4 this reads
    // "\tlv2:minorVersion 2 ;\n\tlv2:microVersion 4 ;\n".
    const juce::String versionLines = "\tlv2:minorVersion " + juce::String (QUILMA_LV2_MINOR_VERSION) + " ;\n"
                                                                                                        "\tlv2:microVersion "
                                      + juce::String (QUILMA_LV2_MICRO_VERSION) + " ;\n";

    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // The version lines must come directly after the plug-in's type line in the manifest.
    EXPECT_TRUE (manifest.contains ("<" QUILMA_LV2_URI ">\n\ta lv2:Plugin ;\n" + versionLines)) << manifest;

    const auto dsp = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    EXPECT_TRUE (dsp.contains (versionLines)) << dsp;
    EXPECT_TRUE (dsp.contains ("doap:revision \"" QUILMA_VERSION "\"")) << dsp;
    EXPECT_TRUE (dsp.contains ("foaf:mbox <mailto:")) << dsp;
    // The description file must contain no empty <> reference.
    EXPECT_FALSE (dsp.contains ("<>")) << dsp;
}

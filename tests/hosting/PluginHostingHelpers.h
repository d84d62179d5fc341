#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

enum class PluginFormatKind
{
    vst3,
    lv2
};

void PrintTo (PluginFormatKind kind, std::ostream* os);

/** The bundles the build made: Quilma.vst3 and Quilma.lv2. */
juce::File getBuiltVst3Bundle();
juce::File getBuiltLv2Bundle();

/** The bundles the tests load: by default the ones the build made; the ones in the folder named
    by QUILMA_HOSTING_VST3_DIR or QUILMA_HOSTING_LV2_DIR when set, to test an installation
    (~/.vst3, /usr/lib/lv2, ...) or a package unpacked into a folder.
*/
juce::File getVst3BundleUnderTest();
juce::File getLv2BundleUnderTest();

/** What a host passes to the format to find the plug-in: the VST3 bundle's path or the LV2 URI. */
juce::String getPluginIdentifier (PluginFormatKind kind);

/** Points HOME at an empty folder whose ~/.lv2 links to the LV2 bundle under test, because the
    framework's LV2 hosting looks only in ~/.lv2 and the system folders (a bundle already in a
    system folder is found there and not linked); settings the plug-in's editor saves land there
    too, away from the real home folder. Fails when a folder named in the environment lacks its
    bundle.
*/
class PrivateHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

private:
    juce::File home;
    juce::String previousHome;
};

/** Each test gets a fresh format object, as a host that has just started would have. */
class HostedQuilma : public ::testing::TestWithParam<PluginFormatKind>
{
protected:
    void SetUp() override;

    /** Scans the format for the plug-in and returns its one description, or nullptr. */
    std::unique_ptr<juce::PluginDescription> scan();

    /** A new instance at this rate and block size, or nullptr (with the host's error reported). */
    std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate = 48000.0, int blockSize = 512);

    /** instantiate(), then prepared to play at that rate and block size; nullptr if it failed. */
    std::unique_ptr<juce::AudioPluginInstance> instantiatePrepared (double sampleRate, int blockSize);

    std::unique_ptr<juce::AudioPluginFormat> format;
};

/** Tells the instance the rate and block size and prepares it to play, as a host does before audio starts. */
void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

/** The plug-in's own parameter of this name; a format's added host bypass is skipped. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

/** Runs the message loop for a while, so windows and timers get their turn. */
void pumpMessages (int milliseconds);

/** Hides a hosted editor, lets the message loop run, then deletes it from a message queued behind
    any already waiting, as a host's message loop would. The framework's embedding window queues
    callbacks holding a raw pointer to itself (a resize answered later), so an editor deleted
    between two pumps can leave one behind to run on freed memory. */
void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor);

/*  Several instances of the built plug-ins in one host process, as a session with the plug-in on
    a few tracks: one audio thread runs every instance, block after block, while their editors open
    and close in turn on the message thread, so that up to three are open side by side.

    It passes on its own; ThreadSanitizer (scripts/sanitizers.sh) also runs it and fails on any
    data race between the two threads, in the plug-ins' code or in the framework copies they carry.
*/

#include "PluginHostingHelpers.h"
#include "TestChecks.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int instancesPerFormat = 2;

std::unique_ptr<juce::AudioPluginFormat> makeFormat (PluginFormatKind kind)
{
    if (kind == PluginFormatKind::vst3)
        return std::make_unique<juce::VST3PluginFormat>();

#if JUCE_PLUGINHOST_LV2
    return std::make_unique<juce::LV2PluginFormat>();
#else
    return {};
#endif
}

struct HostedInstance
{
    juce::String label;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::atomic<int> blocks { 0 };
};

/** Adds instancesPerFormat instances of the format's build to the session, prepared to play. */
void addInstances (juce::AudioPluginFormat& format, PluginFormatKind kind, std::vector<std::unique_ptr<HostedInstance>>& session)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, getPluginIdentifier (kind));
    ASSERT_EQ (found.size(), 1) << getPluginIdentifier (kind);

    for (int i = 0; i < instancesPerFormat; ++i)
    {
        juce::String error;
        auto hosted = std::make_unique<HostedInstance>();
        hosted->label = format.getName() + " #" + juce::String (i + 1);
        hosted->plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        ASSERT_NE (hosted->plugin, nullptr) << hosted->label << ": " << error;

        prepare (*hosted->plugin, sampleRate, blockSize);
        session.push_back (std::move (hosted));
    }
}
} // namespace

//==============================================================================
TEST (MultipleInstances, EditorsOpenAndCloseInTurnWhileAudioRuns)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display; run under xvfb-run";

    std::vector<std::unique_ptr<juce::AudioPluginFormat>> formats;
    std::vector<std::unique_ptr<HostedInstance>> session;

    for (auto kind : { PluginFormatKind::vst3, PluginFormatKind::lv2 })
    {
        if (auto format = makeFormat (kind))
        {
            // Kept until the end, after every instance it made has gone.
            formats.push_back (std::move (format));
            ASSERT_NO_FATAL_FAILURE (addInstances (*formats.back(), kind, session));
        }
    }

    std::atomic<bool> running { true };
    std::atomic<int> nonFiniteBlocks { 0 };
    std::atomic<int> sweeps { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (running)
        {
            for (auto& hosted : session)
            {
                for (int i = 0; i < blockSize; ++i)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, 0.5f * (float) std::sin (phase + 0.0576 * i));

                hosted->plugin->processBlock (buffer, midi);

                if (! quilma_test::allFinite (buffer))
                    ++nonFiniteBlocks;

                ++hosted->blocks;
            }

            phase += 0.0576 * blockSize;
            ++sweeps;
        }
    });

    int sweepsDuringEditors = 0;

    // A failed assertion returns from here, so the audio thread is still stopped and joined below.
    const auto openAndCloseEditors = [&] {
        // The editors only start once audio runs through every instance.
        for (int wait = 0; sweeps.load() == 0 && wait < 1000; ++wait)
            pumpMessages (10);

        const auto sweepsBeforeEditors = sweeps.load();
        std::vector<HostedInstance*> openOnes;

        // Each instance opens its editor in turn; with three open, either the oldest or the one
        // opened just before the newest closes, so editors close in varying order.
        for (size_t round = 0; round < 2 * session.size(); ++round)
        {
            auto& hosted = *session[round % session.size()];

            if (hosted.editor == nullptr)
            {
                hosted.editor.reset (hosted.plugin->createEditorIfNeeded());
                ASSERT_NE (hosted.editor, nullptr) << hosted.label;

                hosted.editor->setTopLeftPosition (20 + 320 * (int) (openOnes.size() % 3), 40);
                hosted.editor->setVisible (true);
                hosted.editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
                openOnes.push_back (&hosted);
            }

            pumpMessages (120);

            EXPECT_EQ (hosted.plugin->getActiveEditor(), hosted.editor.get()) << hosted.label;
            EXPECT_EQ (hosted.editor->getWidth(), 300) << hosted.label;
            EXPECT_EQ (hosted.editor->getHeight(), 480) << hosted.label;

            if (openOnes.size() == 3)
            {
                const auto closing = openOnes.begin() + (round % 2 == 0 ? 0 : 1);
                closeEditor ((*closing)->editor);
                EXPECT_EQ ((*closing)->plugin->getActiveEditor(), nullptr) << (*closing)->label;
                openOnes.erase (closing);
            }
        }

        for (auto& hosted : session)
            closeEditor (hosted->editor);

        pumpMessages (100);
        sweepsDuringEditors = sweeps.load() - sweepsBeforeEditors;
    };

    openAndCloseEditors();

    for (auto& hosted : session)
        closeEditor (hosted->editor);

    running = false;
    audio.join();

    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_GT (sweepsDuringEditors, 0) << "audio ran while the editors came and went";

    for (auto& hosted : session)
    {
        EXPECT_GT (hosted->blocks.load(), 0) << hosted->label;
        hosted->plugin->releaseResources();
    }

    session.clear();
    pumpMessages (50);
}

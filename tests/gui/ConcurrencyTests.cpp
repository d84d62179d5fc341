/*  The processor's threads as a host drives them all at once: audio on its own thread, parameter
    automation from two more, while editors open, run their fade and the network animation, paint
    and close on the message thread.

    It passes on its own; its real reader is ThreadSanitizer (scripts/sanitizers.sh), which fails
    the run on any data race between these threads.
*/

#include "ParameterIDs.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "GuiTestHelpers.h"
#include "TestChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
NeuralTopologyComponent* findNetworkView (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* view = dynamic_cast<NeuralTopologyComponent*> (child))
            return view;

    return nullptr;
}
}

TEST (ConcurrentEditorAndAudio, EditorsOpenAnimateAndCloseWhileAudioAndAutomationRun)
{
    gui_test::ScopedSettingsFolder settings;
    MorvaneAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFiniteBlocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (running.load())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 0.0576)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (phase + ch));

            processor.processBlock (buffer, midi);

            if (! quilma_test::allFinite (buffer))
                ++nonFiniteBlocks;

            ++blocks;
        }
    });

    // Drive and output gain from one thread, the two switches from another, as a host's
    // automation and a validator's parameter fuzzing do. Bypass stays mostly off so the
    // networks keep running.
    auto automate = [&] (std::vector<const char*> ids, unsigned seed) {
        return std::thread ([&processor, &running, ids, seed] {
            juce::Random random ((juce::int64) seed);

            while (running.load())
            {
                for (auto* id : ids)
                {
                    auto* parameter = processor.parameters.getParameter (id);
                    const bool isBypass = juce::String (id) == ParameterIDs::bypass;
                    parameter->setValueNotifyingHost (isBypass ? (random.nextInt (8) == 0 ? 1.0f : 0.0f)
                                                               : random.nextFloat());
                }

                juce::Thread::sleep (1);
            }
        });
    };

    auto gains = automate ({ ParameterIDs::inputGain, ParameterIDs::outputGain }, 1u);
    auto switches = automate ({ ParameterIDs::bypass, ParameterIDs::noiseSuppression }, 2u);

    bool viewAnimated = false;

    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        auto* view = findNetworkView (*editor);
        ASSERT_NE (view, nullptr);

        for (int frame = 0; frame < 5; ++frame)
        {
            gui_test::pumpMessages (70);

            // A host window would paint here; a snapshot runs the same paint code.
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            EXPECT_EQ (image.getWidth(), 300);

            for (auto value : view->getSmoothedActivations())
                viewAnimated = viewAnimated || value != 0.0f;
        }

        editor.reset();
        gui_test::pumpMessages (10);
    }

    running = false;
    audio.join();
    gains.join();
    switches.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_TRUE (viewAnimated) << "the network view never saw a value from the audio thread";
}

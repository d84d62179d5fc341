#pragma once

#include "TestChecks.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

/** What the renderer printed and how it exited. */
struct RenderRun
{
    int exitCode = -1;
    juce::String output; // standard output and standard error together
};

/** The command that starts the built quilma-render: its path, after the emulator in a cross build. */
juce::StringArray rendererCommand();

/** Runs the built quilma-render with these arguments and waits for it to finish. */
RenderRun runRenderer (const juce::StringArray& arguments);

struct WavContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloatingPoint = false;
    juce::String formatName; // the framework's name for the type: "WAV file", "AIFF file", "FLAC file"
};

std::optional<WavContents> readWav (const juce::File& file);
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample);

/** Reads a WAV, AIFF or FLAC file with the framework's own choice of reader, whatever its name. */
std::optional<WavContents> readAudio (const juce::File& file);

/** Writes the type the file's extension names (.aif/.aiff, .flac, anything else WAV). */
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample);

/** Two detuned tones and a little noise at about -8 dBFS; the same for every call. */
juce::AudioBuffer<float> makeTestSignal (int numChannels, int numSamples, double sampleRate);

using quilma_test::allFinite;
using quilma_test::maxDifference;

/** Gives each test an empty folder of its own, removed afterwards. */
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    /** Every name in the folder, hidden files included, sorted. */
    juce::StringArray listFolder() const;

    juce::File folder;
};

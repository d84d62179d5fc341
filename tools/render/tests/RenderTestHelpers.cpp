/*
 * Runs the built renderer as a child process and gives the tests the audio files around it:
 * readers and writers for WAV, AIFF and FLAC, a repeatable test signal, and a temporary folder for
 * each test. Each writer picks a format object and hands it to writeWith, which owns the
 * stream-to-writer handover. Each reader builds a reader and hands it to readWith, which takes
 * ownership and copies the file into a WavContents. Tests write an input into the folder, run the
 * renderer on paths inside it, then read its output back.
 */
#include "RenderTestHelpers.h"

#include <cmath>
#include <limits>

juce::StringArray rendererCommand()
{
#ifdef QUILMA_RENDER_EMULATOR
    // The emulator comes first, so the renderer's path and every later argument become the
    // emulator's arguments.
    return { QUILMA_RENDER_EMULATOR, QUILMA_RENDER_PATH };
#else
    return { QUILMA_RENDER_PATH };
#endif
}

RenderRun runRenderer (const juce::StringArray& arguments)
{
    auto command = rendererCommand();
    command.addArray (arguments);

    juce::ChildProcess process;

    // A failed start is reported as exit code -1 with a message, so callers' checks on the exit
    // code fail and print it.
    if (! process.start (command))
        return { -1, "could not start " + command[0] };

    RenderRun run;
    // Everything the process printed is collected first; the wait that follows has no timeout, so
    // the exit code is read only after the process has ended.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

namespace
{
std::optional<WavContents> readWith (juce::AudioFormatReader* rawReader)
{
    // Ownership is taken at once, so the reader is deleted on every return path.
    std::unique_ptr<juce::AudioFormatReader> reader (rawReader);

    if (reader == nullptr)
        return std::nullopt;

    WavContents contents;
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    contents.isFloatingPoint = reader->usesFloatingPointData;
    contents.formatName = reader->getFormatName();
    // The buffer is sized to the whole file, and the read below fills it from the file's first
    // sample.
    contents.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&contents.audio, 0, contents.audio.getNumSamples(), 0, true, true);
    return contents;
}

void writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    // The old file is deleted first because the framework's output stream appends to an existing
    // file, which would leave the old data in front of the new.
    file.deleteFile();
    auto stream = file.createOutputStream();
    // An ASSERT here returns only from writeWith, which is why callers wrap these writers in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE (stream, nullptr);

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr) << format.getFormatName() << ", " << bitsPerSample << " bits";
    // Once the writer exists it owns the stream, so it is released from the unique_ptr to avoid a
    // double delete. If creating the writer failed, the unique_ptr still deletes the stream.
    stream.release();
    // The writer finishes the file when it is destroyed at the end of this function.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}
} // namespace

std::optional<WavContents> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes the stream, and the stream is deleted if the file cannot be opened as WAV.
    return readWith (wav.createReaderFor (file.createInputStream().release(), true));
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    juce::WavAudioFormat wav;
    writeWith (wav, file, audio, sampleRate, bitsPerSample);
}

std::optional<WavContents> readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    // WAV is the default format; the others are only tried as alternatives.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    // The manager offers the stream to each registered format and uses whichever one recognises
    // the content, whatever the file's extension. If none does, it returns null, which gives
    // nullopt.
    return readWith (formats.createReaderFor (file.createInputStream()));
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    // The extension is lower-cased, so ".FLAC" or ".AIFF" are matched too.
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".aif" || extension == ".aiff")
    {
        juce::AiffAudioFormat aiff;
        writeWith (aiff, file, audio, sampleRate, bitsPerSample);
    }
    else if (extension == ".flac")
    {
        juce::FlacAudioFormat flac;
        writeWith (flac, file, audio, sampleRate, bitsPerSample);
    }
    else
    {
        writeWav (file, audio, sampleRate, bitsPerSample);
    }
}

juce::AudioBuffer<float> makeTestSignal (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    // The fixed seed makes the noise, and so the whole signal, identical on every call.
    juce::Random random (42);

    for (int c = 0; c < numChannels; ++c)
    {
        // Each channel is detuned by one percent more than the last. For example, channel 1 plays
        // 222.2 Hz and 1388.75 Hz, so the channels never match sample for sample.
        const double detune = 1.0 + 0.01 * c;

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double tones = 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * detune * t)
                                 + 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * detune * t);
            // The peak stays below 0.25 + 0.12 + 0.005 = 0.375.
            signal.setSample (c, i, static_cast<float> (tones) + 0.01f * (random.nextFloat() - 0.5f));
        }
    }

    return signal;
}

void RendererTest::SetUp()
{
    // The temporary name is unique and not yet created, and it is then made into a directory.
    folder = juce::File::createTempFile ("quilma-render-test");
    ASSERT_TRUE (folder.createDirectory().wasOk());
}

void RendererTest::TearDown()
{
    folder.deleteRecursively();
}

juce::StringArray RendererTest::listFolder() const
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    // The sort is case-sensitive, so the order is stable enough for tests to compare it with an
    // exact list.
    names.sort (false);
    return names;
}

/*
 * Runs a command-line render: parse the arguments, answer help or version, install interrupt
 * handlers, then render a file or the demo phrase into the output. run checks the target folder,
 * chooses the output type and depth, opens the source, writes into a hidden sibling file, reads
 * that file back and only then renames it over the target. Each failure comes back as a Failure
 * carrying a message and exit code, which main prints and returns. The signal handler only stores
 * the signal number; the render's progress callback polls it so the render can stop early.
 */
#include "AudioFiles.h"
#include "CommandLine.h"
#include "DemoPhrase.h"
#include "MemoryAudioReader.h"
#include "OfflineRenderer.h"
#include "ProgressBar.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace
{
// Set only by the handler and read by the progress callback and after the render; volatile
// sig_atomic_t is the type a signal handler may store to.
volatile std::sig_atomic_t interruptingSignal = 0;

extern "C" void handleInterruption (int signalNumber)
{
    interruptingSignal = signalNumber;
}

constexpr double minimumSampleRate = 8000.0;
constexpr double maximumSampleRate = 768000.0;
constexpr double progressBarMinimumSeconds = 5.0;

struct Failure
{
    juce::String message;
    // File errors are the default; format and name problems set exitUsageError instead.
    int exitCode = exitFileError;
};

void printError (const juce::String& message)
{
    std::fprintf (stderr, "quilma-render: error: %s\n", message.toRawUTF8());
}

juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::String& error)
{
    auto reader = openAudioFile (file, error);

    if (reader == nullptr)
        return {};

    if (reader->numChannels != 1 && reader->numChannels != 2)
    {
        error = quoted (file) + " has " + juce::String (reader->numChannels)
                + " channels; only mono and stereo files are supported";
        return {};
    }

    // Written as a negated range so a NaN rate fails too, since every comparison with NaN is
    // false.
    if (! (reader->sampleRate >= minimumSampleRate && reader->sampleRate <= maximumSampleRate))
    {
        error = quoted (file) + " has a sample rate of " + juce::String (reader->sampleRate) + " Hz; rates from "
                + juce::String (minimumSampleRate) + " to " + juce::String (maximumSampleRate) + " Hz are supported";
        return {};
    }

    return reader;
}

/** The output is written under a hidden name beside the target and renamed over it only once
    complete, so a failed or interrupted render leaves no file that looks finished.
*/
class PartialOutputFile
{
public:
    // For "song.wav" the partial file is ".song.wav.partial" in the same folder, or a fresh
    // variant of that name if one already exists.
    explicit PartialOutputFile (const juce::File& targetFile)
        : target (targetFile), partial (targetFile.getSiblingFile ("." + targetFile.getFileName() + ".partial").getNonexistentSibling (false))
    {
    }

    ~PartialOutputFile()
    {
        // Any early return from run before commit removes the partial file here.
        if (! committed)
            partial.deleteFile();
    }

    const juce::File& getFile() const { return partial; }

    bool commit()
    {
        // On failure committed stays false, so the destructor deletes the partial file.
        committed = std::rename (partial.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        return committed;
    }

private:
    juce::File target, partial;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PartialOutputFile)
};

juce::String describe (const juce::AudioFormatReader& source, AudioFileType type, int bitDepth)
{
    // The length is shown in seconds with one decimal, e.g. 480000 samples at 48000 Hz give "10.0
    // s".
    return juce::String (static_cast<double> (source.lengthInSamples) / source.sampleRate, 1) + " s, "
           + (source.numChannels == 1 ? "mono" : "stereo") + ", " + juce::String (source.sampleRate) + " Hz, "
           + (bitDepth == 32 ? juce::String ("32-bit float") : juce::String (bitDepth) + "-bit") + " " + getTypeName (type);
}

juce::String describeBitDepths (const juce::Array<int>& depths)
{
    juce::StringArray texts;

    for (auto depth : depths)
        texts.add (juce::String (depth));

    // Joins all but the last with commas and the last with "or": {16, 24, 32} gives "16, 24 or
    // 32", {16, 24} gives "16 or 24".
    return texts.joinIntoString (", ", 0, depths.size() - 1) + " or " + texts[depths.size() - 1];
}

/** The type and sample size the output's name and the options ask for, or why they cannot be had. */
std::optional<Failure> chooseOutputFormat (const RenderOptions& options, AudioFileType& type, int& bitDepth)
{
    const auto named = getTypeForFileName (options.outputFile);

    if (! named.has_value())
        return Failure { "cannot tell which type of file to write from the name " + quoted (options.outputFile)
                             + ": end it in " + describeKnownExtensions(),
                         exitUsageError };

    type = *named;
    // A .flac output with no --bit-depth gets 24; --bit-depth 32 with an .aiff name fails below.
    bitDepth = options.bitDepth.value_or (getDefaultBitDepth (type));

    if (! getWritableBitDepths (type).contains (bitDepth))
        return Failure { getTypeName (type) + " files hold " + describeBitDepths (getWritableBitDepths (type))
                             + "-bit samples, not " + juce::String (bitDepth) + "-bit; choose another --bit-depth or another output type",
                         exitUsageError };

    return std::nullopt;
}

std::optional<Failure> run (const RenderOptions& options)
{
    const auto& target = options.outputFile;

    if (target.isDirectory())
        return Failure { "cannot write " + quoted (target) + ": it is a folder" };

    if (! target.getParentDirectory().isDirectory())
        return Failure { "cannot write " + quoted (target) + ": the folder " + quoted (target.getParentDirectory()) + " does not exist" };

    auto outputType = AudioFileType::wav;
    int bitDepth = 0;

    if (auto failure = chooseOutputFormat (options, outputType, bitDepth))
        return failure;

    std::unique_ptr<juce::AudioFormatReader> source;

    // A default File means no input name was given.
    if (options.inputFile == juce::File())
    {
        // The demo is rendered at its own fixed rate, so the output has that rate.
        source = std::make_unique<MemoryAudioReader> (synthesiseDemoPhrase (demoPhraseSampleRate), demoPhraseSampleRate);
    }
    else
    {
        juce::String error;
        source = openInput (options.inputFile, error);

        if (source == nullptr)
            return Failure { error };
    }

    // Declared outside the writer's block so the partial file outlives the writer and is removed
    // on any failing return.
    PartialOutputFile output (target);
    const auto numChannels = static_cast<int> (source->numChannels);

    {
        // Closing this block destroys the writer, which completes the header before the file is
        // read back.
        std::unique_ptr<juce::OutputStream> stream = output.getFile().createOutputStream();

        if (stream == nullptr)
            return Failure { "cannot write into " + quoted (target.getParentDirectory()) + ": " + juce::String (std::strerror (errno)) };

        // On failure the stream is still owned here and is closed when the block exits.
        auto writer = createAudioWriter (outputType, stream, source->sampleRate, numChannels, bitDepth);

        if (writer == nullptr)
            return Failure { "cannot write a " + getTypeName (outputType) + " file at " + juce::String (source->sampleRate) + " Hz with "
                             + juce::String (bitDepth) + "-bit samples" };

        const double seconds = static_cast<double> (source->lengthInSamples) / source->sampleRate;
        // The bar is shown only for sources longer than five seconds.
        ProgressBar progressBar (seconds > progressBarMinimumSeconds);

        auto reportProgress = [&progressBar] (double fractionDone) {
            progressBar.update (fractionDone);
            // Returns false once a signal has arrived, which the renderer receives through this
            // callback.
            return interruptingSignal == 0;
        };

        const auto result = OfflineRenderer (options).render (*source, *writer, reportProgress);
        progressBar.finish();

        // Checked before the result, so an interrupted render exits with 130 whatever the result
        // says.
        if (interruptingSignal != 0)
            return Failure { "interrupted; nothing was written", exitInterrupted };

        if (result.failed())
            return Failure { result.getErrorMessage() };
    }

    // The writer completes the header as it closes, and reports no error from that: read the
    // file back before it takes the target's place.
    {
        juce::String unused;
        const auto check = openAudioFile (output.getFile(), unused);

        // The length and channel count must match the source; a file that will not open fails too.
        if (check == nullptr || check->lengthInSamples != source->lengthInSamples
            || static_cast<int> (check->numChannels) != numChannels)
            return Failure { "writing " + quoted (target) + " failed (is the disk full?)" };
    }

    if (! output.commit())
        return Failure { "cannot rename the finished output to " + quoted (target) + ": " + juce::String (std::strerror (errno)) };

    std::printf ("quilma-render: wrote %s (%s)\n", target.getFullPathName().toRawUTF8(), describe (*source, outputType, bitDepth).toRawUTF8());
    return std::nullopt;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (arguments);

    if (parsed.error.isNotEmpty())
    {
        printError (parsed.error);
        std::fprintf (stderr, "Run 'quilma-render --help' for the options.\n");
        return exitUsageError;
    }

    if (parsed.options.showHelp)
    {
        std::fputs (getUsageText().toRawUTF8(), stdout);
        return exitSuccess;
    }

    if (parsed.options.showVersion)
    {
        std::fputs (getVersionText().toRawUTF8(), stdout);
        return exitSuccess;
    }

    // Installed only after help and version are handled, so only a render can be interrupted this
    // way.
    std::signal (SIGINT, handleInterruption);
    std::signal (SIGTERM, handleInterruption);
    std::signal (SIGHUP, handleInterruption);

    // The processor's parameter tree runs timers, which need a message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Every failure is printed to standard error, and its exit code becomes the process status.
    if (const auto failure = run (parsed.options))
    {
        printError (failure->message);
        return failure->exitCode;
    }

    return exitSuccess;
}

/*
 * Runs the renderer as a separate program against bad inputs and bad command lines. Each run is
 * checked for its exit code, its message and whether the scratch folder is left unchanged. Each
 * table case names what to put at in.wav, the arguments and the expected code and message
 * fragment; arguments starting with @ become scratch-folder paths. Two further tests check that a
 * failing render keeps an earlier output file and that an interrupted render removes its partial
 * output.
 */
#include "RenderTestHelpers.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// posix_spawn needs this to give the child this process's environment.
extern char** environ;

namespace
{
/** The file the scratch folder holds as "in.wav" before the renderer runs. */
enum class Prepared
{
    nothing,
    monoWav,
    textFile,
    emptyFile,
    threeChannelWav,
    lowRateWav,
    folder,
    damagedWav,
    damagedFlac
};

struct ErrorCase
{
    const char* name;
    Prepared prepared;
    std::vector<const char*> arguments; // "@name" is that name in the scratch folder
    // In the table, 1 goes with problems in the files themselves and 2 with a command line that is
    // refused.
    int exitCode;
    const char* message;
};

// Lets googletest name a failing case by its name instead of printing the struct's bytes.
void PrintTo (const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RendererErrors : public RendererTest, public ::testing::WithParamInterface<ErrorCase>
{
protected:
    // For the missing-input case this writes nothing. An ASSERT_TRUE failure here ends only this
    // helper, which is why the test wraps the call in ASSERT_NO_FATAL_FAILURE.
    void prepare (Prepared what)
    {
        const auto input = file ("in.wav");

        switch (what)
        {
            case Prepared::nothing:
                break;
            case Prepared::monoWav:
                writeWav (input, makeTestSignal (1, 4800, 48000.0), 48000.0, 16);
                break;
            case Prepared::textFile:
                ASSERT_TRUE (input.replaceWithText ("These are notes for the session, not audio.\n"));
                break;
            case Prepared::emptyFile:
                ASSERT_TRUE (input.create().wasOk());
                break;
            case Prepared::threeChannelWav:
                writeWav (input, makeTestSignal (3, 4800, 48000.0), 48000.0, 16);
                break;
            case Prepared::lowRateWav:
                // The rate is 4000 Hz, so the renderer refuses this file for its sample rate
                // rather than its format.
                writeWav (input, makeTestSignal (1, 400, 4000.0), 4000.0, 16);
                break;
            case Prepared::folder:
                ASSERT_TRUE (input.createDirectory().wasOk());
                break;
            case Prepared::damagedWav:
            {
                // A RIFF form whose format chunk claims 300 bytes and holds none of them.
                const char header[] = { 'R', 'I', 'F', 'F', 36, 1, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 44, 1, 0, 0 };
                ASSERT_TRUE (input.replaceWithData (header, sizeof (header)));
                break;
            }
            case Prepared::damagedFlac:
                // Starts with the FLAC marker so it is taken for FLAC, then holds only filler.
                ASSERT_TRUE (input.replaceWithText (juce::String ("fLaC") + juce::String::repeatedString ("y", 300)));
                break;
        }
    }

    juce::StringArray resolve (const std::vector<const char*>& arguments) const
    {
        juce::StringArray resolved;

        // Only a leading @ is replaced; every other argument, options included, passes through as
        // written.
        for (juce::String argument : arguments)
            resolved.add (argument.startsWith ("@") ? path (argument.substring (1)) : argument);

        return resolved;
    }
};

// Every case with exitCode 2 is given a valid mono WAV, so only the command line can be at fault.
const ErrorCase errorCases[] = {
    { "MissingInput", Prepared::nothing, { "@in.wav", "@out.wav" }, 1, "no such file" },
    { "TextFileNamedWav", Prepared::textFile, { "@in.wav", "@out.wav" }, 1, "is not a WAV, AIFF or FLAC file" },
    { "EmptyFile", Prepared::emptyFile, { "@in.wav", "@out.wav" }, 1, "is not a WAV, AIFF or FLAC file" },
    { "DamagedWav", Prepared::damagedWav, { "@in.wav", "@out.wav" }, 1, "is a WAV file in an encoding that cannot be read, or is damaged" },
    { "DamagedFlac", Prepared::damagedFlac, { "@in.wav", "@out.wav" }, 1, "is a FLAC file in an encoding that cannot be read, or is damaged" },
    { "InputIsAFolder", Prepared::folder, { "@in.wav", "@out.wav" }, 1, "it is a folder" },
    { "ThreeChannels", Prepared::threeChannelWav, { "@in.wav", "@out.wav" }, 1, "only mono and stereo" },
    { "SampleRateTooLow", Prepared::lowRateWav, { "@in.wav", "@out.wav" }, 1, "sample rate" },
    { "OutputFolderMissing", Prepared::monoWav, { "@in.wav", "@missing/out.wav" }, 1, "does not exist" },
    { "OutputIsAFolder", Prepared::monoWav, { "@in.wav", "@" }, 1, "it is a folder" },
    { "UnknownOption", Prepared::monoWav, { "--loud", "@in.wav", "@out.wav" }, 2, "unknown option '--loud'" },
    { "DriveAboveRange", Prepared::monoWav, { "--drive", "10.5", "@in.wav", "@out.wav" }, 2, "--drive" },
    { "DriveNotANumber", Prepared::monoWav, { "--drive", "lots", "@in.wav", "@out.wav" }, 2, "--drive" },
    { "GainBelowRange", Prepared::monoWav, { "--gain=-15.5", "@in.wav", "@out.wav" }, 2, "--gain" },
    { "NoiseSuppressionNeitherOnNorOff", Prepared::monoWav, { "--noise-suppression", "maybe", "@in.wav", "@out.wav" }, 2, "on or off" },
    { "OversampleNotAFactor", Prepared::monoWav, { "--oversample", "3", "@in.wav", "@out.wav" }, 2, "--oversample takes 1, 2 or 4" },
    { "UnsupportedBitDepth", Prepared::monoWav, { "--bit-depth", "8", "@in.wav", "@out.wav" }, 2, "--bit-depth" },
    { "FloatIntoFlac", Prepared::monoWav, { "--bit-depth", "32", "@in.wav", "@out.flac" }, 2, "FLAC files hold 16 or 24-bit samples, not 32-bit" },
    { "FloatIntoAiff", Prepared::monoWav, { "--bit-depth=32", "@in.wav", "@out.aiff" }, 2, "AIFF files hold 16 or 24-bit samples, not 32-bit" },
    { "OutputTypeUnknown", Prepared::monoWav, { "@in.wav", "@out.mp3" }, 2, "cannot tell which type of file to write" },
    { "OutputWithoutExtension", Prepared::monoWav, { "@in.wav", "@out" }, 2, "end it in .wav, .wave, .aif, .aiff, .flac" },
    { "OptionWithoutItsValue", Prepared::monoWav, { "@in.wav", "@out.wav", "--seed" }, 2, "needs a value" },
    { "NoOutputFile", Prepared::monoWav, {}, 2, "no output file" },
    { "TooManyFiles", Prepared::monoWav, { "@in.wav", "@other.wav", "@out.wav" }, 2, "too many" },
};
} // namespace

TEST_P (RendererErrors, ExitWithAMessageAndLeaveNoOutput)
{
    const auto& param = GetParam();
    ASSERT_NO_FATAL_FAILURE (prepare (param.prepared));
    // The listing is taken after prepare, so the final comparison catches any file the renderer
    // leaves behind, partial output included.
    const auto before = listFolder();

    const auto run = runRenderer (resolve (param.arguments));

    EXPECT_EQ (run.exitCode, param.exitCode) << run.output;
    EXPECT_TRUE (run.output.contains (param.message)) << run.output;
    EXPECT_TRUE (run.output.contains ("error")) << run.output;
    EXPECT_EQ (listFolder(), before);
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          RendererErrors,
                          ::testing::ValuesIn (errorCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (RendererTest, AFailedRenderLeavesAnExistingOutputAlone)
{
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier render"));
    // A three-channel input is refused by the renderer itself rather than on the command line,
    // while out.wav already exists.
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (3, 1000, 48000.0), 48000.0, 16));

    EXPECT_EQ (runRenderer ({ path ("in.wav"), path ("out.wav") }).exitCode, 1);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (listFolder(), juce::StringArray ("in.wav", "out.wav"));
}

// The renderer writes under a hidden name until it is done; an interruption removes that file.
TEST_F (RendererTest, AnInterruptedRenderLeavesNoOutput)
{
    // Five minutes at a low rate: small to write, and long to process at the network's rate.
    constexpr double rate = 8000.0;
    // 300 s at 8000 Hz is 2,400,000 samples.
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (1, static_cast<int> (300 * rate), rate), rate, 16));

    auto command = rendererCommand();
    command.add (path ("in.wav"));
    command.add (path ("out.wav"));
    std::vector<char*> argv;

    for (const auto& argument : command)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    argv.push_back (nullptr);

    pid_t child = 0;
    // argv[0] must be a full path, since posix_spawn does not search PATH.
    ASSERT_EQ (posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    bool partialSeen = false;
    int status = 0;

    // Polls every 2 ms until a second entry, the hidden partial output, appears in the folder. If
    // the child exits first, the test fails instead of waiting forever.
    while (! partialSeen)
    {
        partialSeen = listFolder().size() > 1;

        if (! partialSeen && waitpid (child, &status, WNOHANG) == child)
            FAIL() << "the render finished before it could be interrupted";

        juce::Thread::sleep (2);
    }

    ASSERT_EQ (kill (child, SIGINT), 0);
    ASSERT_EQ (waitpid (child, &status, 0), child);

    // The child must exit on its own after SIGINT rather than die from the signal, so the test
    // expects the renderer to catch it and clean up first.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    // Only the input may remain; the hidden partial file must be gone.
    EXPECT_EQ (listFolder(), juce::StringArray ("in.wav"));
}

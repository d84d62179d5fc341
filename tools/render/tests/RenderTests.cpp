/*
 * Tests the renderer program from the outside. Each test writes input files into its own temporary
 * folder, runs the renderer with command-line options, and reads the WAV it produces. The checks
 * cover the output's format, length and level, and its alignment with the input, measured by
 * bestLag. They also check that a fixed seed repeats exactly, that the gain scales every sample,
 * and that each option changes the result. Two parameterised suites repeat one test across sample
 * formats and across options; their PrintTo functions and name generator label each case in the
 * test output.
 */
#include "RenderTestHelpers.h"

#include <cmath>

namespace
{
// This is the mean of the per-channel RMS levels, not the RMS over all channels together. jmax
// keeps a buffer with no channels from dividing by zero.
float rms (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
        sum += static_cast<double> (audio.getRMSLevel (c, 0, audio.getNumSamples()));

    return static_cast<float> (sum / juce::jmax (1, audio.getNumChannels()));
}

/** The lag, within +-range samples, at which b best matches a (positive: b is late). */
int bestLag (const float* a, const float* b, int numSamples, int range)
{
    int best = 0;
    // Start far below any real score so the first lag tried always becomes the best.
    double bestScore = -1.0e300;

    for (int lag = -range; lag <= range; ++lag)
    {
        double score = 0.0;

        // Only the inner window is summed, so b[i + lag] stays in bounds for every lag; this
        // requires numSamples > 2 * range. For example, with range 8 and 16000 samples, i runs
        // from 8 to 15991 and i + lag spans 0 to 15999.
        for (int i = range; i < numSamples - range; ++i)
            score += static_cast<double> (a[i]) * static_cast<double> (b[i + lag]);

        // The strict comparison keeps the earliest lag on a tie, which means the most negative
        // one.
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}
} // namespace

//==============================================================================
TEST_F (RendererTest, WithoutAnInputItRendersTheDemoPhrase)
{
    // With only an output path given, the renderer is expected to render its demo phrase.
    const auto run = runRenderer ({ path ("demo.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto demo = readWav (file ("demo.wav"));
    ASSERT_TRUE (demo.has_value());

    EXPECT_EQ (demo->sampleRate, 48000.0);
    EXPECT_EQ (demo->audio.getNumChannels(), 2);
    EXPECT_EQ (demo->bitsPerSample, 32);

    const double seconds = demo->audio.getNumSamples() / demo->sampleRate;
    EXPECT_GE (seconds, 3.0);
    EXPECT_LE (seconds, 20.0);

    EXPECT_TRUE (allFinite (demo->audio));
    EXPECT_GT (rms (demo->audio), 0.001f);
    // The peak must stay below 4.0, which rejects output that is runaway but still finite.
    EXPECT_LT (demo->audio.getMagnitude (0, demo->audio.getNumSamples()), 4.0f);

    // Chords are panned across the field, so the two sides differ.
    float sideDifference = 0.0f;

    for (int i = 0; i < demo->audio.getNumSamples(); ++i)
        sideDifference = std::max (sideDifference, std::abs (demo->audio.getSample (0, i) - demo->audio.getSample (1, i)));

    EXPECT_GT (sideDifference, 0.01f);

    // The renderer must leave nothing but its output behind, such as a temporary file.
    EXPECT_EQ (listFolder(), juce::StringArray ("demo.wav"));
}

//==============================================================================
struct RoundTripCase
{
    double sampleRate;
    int numChannels;
    int bitsPerSample;
};

// Lets gtest show a readable description of each case in failure messages.
void PrintTo (const RoundTripCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << c.numChannels << " channel(s), " << c.bitsPerSample << " bits";
}

class BypassRoundTrip : public RendererTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

// At the network's own rates the bypassed effect is exact, so every sample must come back,
// including the first ones and those of the last, partial block.
TEST_P (BypassRoundTrip, ReturnsEverySampleOfTheInput)
{
    const auto& param = GetParam();
    // One second plus 123 samples, so the length is not a round number.
    const int numSamples = static_cast<int> (param.sampleRate) + 123;

    const auto input = makeTestSignal (param.numChannels, numSamples, param.sampleRate);
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), input, param.sampleRate, param.bitsPerSample));
    // The test compares against the file as read back, not the float signal, because 16- and
    // 24-bit writing quantises the samples.
    const auto written = readWav (file ("in.wav"));
    ASSERT_TRUE (written.has_value());

    const auto run = runRenderer ({ "--bypass", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto output = readWav (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->sampleRate, param.sampleRate);
    EXPECT_EQ (output->audio.getNumChannels(), param.numChannels);
    EXPECT_EQ (output->audio.getNumSamples(), numSamples);
    // Bypass at these rates must reproduce the input bit for bit.
    EXPECT_EQ (maxDifference (output->audio, written->audio), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          BypassRoundTrip,
                          ::testing::Values (RoundTripCase { 44100.0, 1, 16 },
                                             RoundTripCase { 48000.0, 2, 24 },
                                             RoundTripCase { 48000.0, 1, 32 }));

//==============================================================================
// Away from the network's rates the processor resamples and reports a latency; the renderer
// takes that out, so the output keeps the input's length.
TEST_F (RendererTest, ResampledOutputKeepsTheLengthOfTheInput)
{
    for (double rate : { 96000.0, 88200.0, 32000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        // Half a second plus 77 samples, so the length is not a round number.
        const int numSamples = static_cast<int> (rate / 2) + 77;
        ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (2, numSamples, rate), rate, 32));

        const auto run = runRenderer ({ "--bypass", path ("in.wav"), path ("out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto output = readWav (file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->sampleRate, rate);
        EXPECT_EQ (output->audio.getNumSamples(), numSamples);
        EXPECT_TRUE (allFinite (output->audio));
        // The test signal's RMS is about sqrt(0.25²/2 + 0.12²/2) ≈ 0.196, so above 0.1 means the
        // audio came through and was not silenced.
        EXPECT_GT (output->audio.getRMSLevel (0, 0, numSamples), 0.1f);
    }
}

// At 32000 the reported latency is the whole delay of the resamplers, so with it
// taken out the output lines up with the input. (At 88200 and 96000 the resamplers delay by
// about twice what the processor reports, which no host can see.)
TEST_F (RendererTest, ReportedLatencyIsTakenOut)
{
    constexpr double rate = 32000.0;
    const int numSamples = 16000;
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (1, numSamples, rate), rate, 32));
    const auto input = readWav (file ("in.wav"));

    // Only the exit code is checked; the output is not printed if it fails.
    ASSERT_EQ (runRenderer ({ "--bypass", path ("in.wav"), path ("out.wav") }).exitCode, 0);

    const auto output = readWav (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    ASSERT_EQ (output->audio.getNumSamples(), numSamples);
    // A lag of zero within ±8 samples means the output is aligned with the input.
    EXPECT_EQ (bestLag (input->audio.getReadPointer (0), output->audio.getReadPointer (0), numSamples, 8), 0);
}

// Oversampled, the networks' filters add their delay too; the renderer takes it out as well.
TEST_F (RendererTest, OversampledOutputLinesUpWithTheInput)
{
    constexpr double rate = 48000.0;
    const int numSamples = 16000;
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (1, numSamples, rate), rate, 32));
    const auto input = readWav (file ("in.wav"));

    // Three renders: a bypassed oversampled one, which should line up with the input, and the same
    // seed with and without oversampling, which should line up with each other.
    ASSERT_EQ (runRenderer ({ "--oversample", "4", "--bypass", path ("in.wav"), path ("bypassed.wav") }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "--seed", "2", "--oversample", "4", path ("in.wav"), path ("four.wav") }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "--seed", "2", path ("in.wav"), path ("one.wav") }).exitCode, 0);
    const auto bypassed = readWav (file ("bypassed.wav")), four = readWav (file ("four.wav")), one = readWav (file ("one.wav"));
    ASSERT_TRUE (input.has_value() && bypassed.has_value() && four.has_value() && one.has_value());

    EXPECT_EQ (bestLag (input->audio.getReadPointer (0), bypassed->audio.getReadPointer (0), numSamples, 8), 0);
    EXPECT_EQ (bestLag (one->audio.getReadPointer (0), four->audio.getReadPointer (0), numSamples, 8), 0);
    // The oversampled and plain renders must still differ, so the check shows that oversampling
    // was really applied, not skipped.
    EXPECT_GT (maxDifference (one->audio, four->audio), 0.0f);
}

//==============================================================================
TEST_F (RendererTest, TheSameSeedRendersTheSameOutput)
{
    // Drive 6 is used so the seeded processing has a clear effect to repeat.
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (2, 30000, 48000.0), 48000.0, 24));

    for (auto* name : { "a.wav", "b.wav" })
        ASSERT_EQ (runRenderer ({ "--seed", "7", "--drive", "6", path ("in.wav"), path (name) }).exitCode, 0);

    const auto a = readWav (file ("a.wav"));
    const auto b = readWav (file ("b.wav"));
    ASSERT_TRUE (a.has_value() && b.has_value());
    // Two renders with the same seed must match exactly.
    EXPECT_EQ (maxDifference (a->audio, b->audio), 0.0f);
}

// The processor glides its gains block by block; the renderer settles them before the first
// sample, so the output gain scales the whole file, its first block included.
TEST_F (RendererTest, OutputGainScalesTheWholeFile)
{
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (1, 20000, 44100.0), 44100.0, 16));

    ASSERT_EQ (runRenderer ({ "--seed", "3", "--gain", "0", path ("in.wav"), path ("flat.wav") }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "--seed", "3", "--gain=-12", path ("in.wav"), path ("quiet.wav") }).exitCode, 0);

    const auto flat = readWav (file ("flat.wav"));
    const auto quiet = readWav (file ("quiet.wav"));
    ASSERT_TRUE (flat.has_value() && quiet.has_value());
    ASSERT_EQ (flat->audio.getNumSamples(), quiet->audio.getNumSamples());

    // -12 dB is a factor of 10^(-0.6) ≈ 0.2512.
    const float expectedRatio = std::pow (10.0f, -12.0f / 20.0f);
    const float* f = flat->audio.getReadPointer (0);
    const float* q = quiet->audio.getReadPointer (0);

    for (int i = 0; i < flat->audio.getNumSamples(); ++i)
        ASSERT_NEAR (q[i], f[i] * expectedRatio, 1.0e-5f + 1.0e-5f * std::abs (f[i])) << "at sample " << i;
}

//==============================================================================
struct OptionCase
{
    const char* name;
    juce::StringArray options;
};

void PrintTo (const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class RendererOptions : public RendererTest, public ::testing::WithParamInterface<OptionCase>
{
};

TEST_P (RendererOptions, ChangeTheOutputFromTheDefaults)
{
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (2, 24000, 48000.0), 48000.0, 24));
    ASSERT_EQ (runRenderer ({ "--seed", "11", path ("in.wav"), path ("default.wav") }).exitCode, 0);

    // The option under test comes before the shared seed and paths, so each case differs from the
    // default render only in that option.
    auto arguments = GetParam().options;
    arguments.addArray ({ "--seed", "11", path ("in.wav"), path ("changed.wav") });
    const auto run = runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto defaults = readWav (file ("default.wav"));
    const auto changed = readWav (file ("changed.wav"));
    ASSERT_TRUE (defaults.has_value() && changed.has_value());
    EXPECT_TRUE (allFinite (changed->audio));
    // The output must move by more than 1e-6 somewhere, so an option that has no effect fails.
    EXPECT_GT (maxDifference (defaults->audio, changed->audio), 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (EachParameter,
                          RendererOptions,
                          ::testing::Values (OptionCase { "Drive", { "--drive", "8.5" } },
                                             OptionCase { "Gain", { "--gain", "3" } },
                                             OptionCase { "Bypass", { "--bypass" } },
                                             OptionCase { "NoiseSuppressionOff", { "--noise-suppression", "off" } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (RendererTest, SixteenAndTwentyFourBitOutputsAreWritten)
{
    // The input is 16-bit, so the 24-bit output shows that the depth comes from --bit-depth, not
    // from the input.
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (1, 5000, 48000.0), 48000.0, 16));

    for (int bits : { 16, 24 })
    {
        const auto name = "out" + juce::String (bits) + ".wav";
        ASSERT_EQ (runRenderer ({ "--bit-depth", juce::String (bits), path ("in.wav"), path (name) }).exitCode, 0);

        const auto output = readWav (file (name));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->bitsPerSample, bits);
        EXPECT_EQ (output->audio.getNumSamples(), 5000);
    }
}

TEST_F (RendererTest, AnInputCanBeRenderedOntoItself)
{
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("take.wav"), makeTestSignal (2, 9000, 48000.0), 48000.0, 32));
    const auto before = readWav (file ("take.wav"));

    // The same path is given as input and output.
    const auto run = runRenderer ({ "--gain", "-6", "--bypass", path ("take.wav"), path ("take.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Bypass skips the output gain, so the file comes back as it was.
    const auto after = readWav (file ("take.wav"));
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (maxDifference (before->audio, after->audio), 0.0f);
    // The only file left is the input itself, so whatever was written along the way is gone.
    EXPECT_EQ (listFolder(), juce::StringArray ("take.wav"));
}

TEST_F (RendererTest, HelpDescribesTheOptionsAndExitsCleanly)
{
    const auto run = runRenderer ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);

    // "Usage" is checked together with the option names.
    for (auto* option : { "--drive", "--gain", "--bypass", "--noise-suppression", "Usage" })
        EXPECT_TRUE (run.output.contains (option)) << option;
}

// The compiled-in network against held-out clips rendered by tools/trainer/export_weights.py:
// each is an input in network units (the host signal times the drive gain), the circuit's
// response to it, and the trainer's own output for the same weights.

#include "Model/RADedu24.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
std::vector<float> readClip (const char* name)
{
    const auto file = juce::File (QUILMA_TEST_DATA_DIR).getChildFile (name);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

double errorToSignal (const std::vector<float>& actual, const std::vector<float>& expected)
{
    double error = 0.0, signal = 0.0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const double d = static_cast<double> (actual[i]) - expected[i];
        error += d * d;
        signal += static_cast<double> (expected[i]) * expected[i];
    }

    return error / signal;
}

double mean (const std::vector<float>& v)
{
    double sum = 0.0;

    for (auto s : v)
        sum += s;

    return sum / static_cast<double> (v.size());
}

// Both figures are printed by tools/trainer/export_weights.py when the fixtures are written.
struct Clip
{
    const char* stem;
    double measuredEsr;
    double measuredMeanOffset; // |model mean - circuit mean|, network units
};

void PrintTo (const Clip& clip, std::ostream* os) { *os << clip.stem; }

// A chord passage where saturation sets in; bass and a sustained saw or square sweep at full
// drive, where the circuit squares the wave off and the network builds up a slow offset (which
// the processor's DC blocker removes); drums at the 44.1 kHz network rate.
const Clip clips[] = {
    { "heldout_chords_drive5", 0.00196, 0.0003 },
    { "heldout_bass_drive10", 0.00393, 0.0065 },
    { "heldout_wavesweep_drive10", 0.01009, 0.2559 },
    { "heldout_drums_drive2.4_441", 0.00699, 0.0000 },
};

struct HeldOutClip : public ::testing::TestWithParam<Clip>
{
    void SetUp() override
    {
        const juce::String stem (GetParam().stem);
        input = readClip ((stem + "_input.wav").toRawUTF8());
        circuit = readClip ((stem + "_circuit.wav").toRawUTF8());
        trainer = readClip ((stem + "_trainer.wav").toRawUTF8());
        ASSERT_FALSE (input.empty());
        ASSERT_EQ (circuit.size(), input.size());
        ASSERT_EQ (trainer.size(), input.size());

        output = input;
        auto model = std::make_unique<RADedu24>();
        model->predict (output.data(), static_cast<int> (output.size()));
    }

    std::vector<float> input, circuit, trainer, output;
};
} // namespace

TEST_P (HeldOutClip, CompiledModelReproducesTheTrainersNetwork)
{
    // Same weights, different summation order and a float sigmoid in the trainer: the two agree
    // to float rounding, far below any audible or trained-for difference.
    float worst = 0.0f;

    for (size_t i = 0; i < output.size(); ++i)
        worst = std::max (worst, std::abs (output[i] - trainer[i]));

    EXPECT_LT (worst, 2.0e-5f);
    EXPECT_LT (errorToSignal (output, trainer), 1.0e-9);
}

TEST_P (HeldOutClip, ErrorAgainstTheCircuitStaysAtTheMeasuredFigure)
{
    const auto measuredEsr = GetParam().measuredEsr;
    const auto esr = errorToSignal (output, circuit);

    RecordProperty ("esr", juce::String (esr, 6).toStdString());
    EXPECT_LT (esr, measuredEsr * 1.25) << "measured when the weights were exported: " << measuredEsr;
}

TEST_P (HeldOutClip, OutputMeanStaysWithTheCircuits)
{
    // The circuit is AC-coupled: on sustained heavy material its output mean stays near zero. The
    // network's own offset there, which the processor's DC blocker takes away, may not grow.
    const auto measured = GetParam().measuredMeanOffset;
    const auto offset = std::abs (mean (output) - mean (circuit));
    RecordProperty ("mean_offset", juce::String (offset, 6).toStdString());
    EXPECT_LT (offset, measured * 1.25 + 1.0e-3) << "circuit mean " << mean (circuit) << ", model " << mean (output);
}

INSTANTIATE_TEST_SUITE_P (Fixtures, HeldOutClip, ::testing::ValuesIn (clips), [] (const auto& testInfo) { return juce::String (testInfo.param.stem).fromFirstOccurrenceOf ("heldout_", false, false).replaceCharacter ('.', 'p').toStdString(); });

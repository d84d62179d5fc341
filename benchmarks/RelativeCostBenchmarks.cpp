/*  Costs measured against each other in the same run, block by block and interleaved, on the
    thread's own CPU clock, so that a busy machine skews both sides alike.

    RADedu24/stepAgainstItsCalls: what the network step costs next to the library calls it
    cannot avoid. Every step makes 48 calls to expf and 24 to tanhf, and divides 48 times in double precision
    (the sigmoid). That work alone is the floor; everything else in the step (the products, the
    state update, the output) should add little to it.

        step_ns    predict, per sample
        calls_ns   the step's 72 calls and 48 divisions alone, on the very arguments the step
                   passes them, per sample
        ratio      step_ns / calls_ns

    It runs twice: "wide_vectors:1" as the plug-in runs (the step's own vector code as wide as
    the processor allows; the counter vector_bits says how wide) and "wide_vectors:0" with that code
    on the baseline instruction set (SSE2), the maths as the plug-in runs them.

    MorvaneAudioProcessor/resamplingOverhead: at 96000 the networks run at 48000, as they do for
    a host at 48000, so the two hosts give the networks the same work per second of audio. What
    96000 costs on top is the resampling, its filters and the noise floor at twice the rate:

        rtf_48000, rtf_96000   processing time over audio time, stereo 512-sample blocks
        extra                  rtf_96000 / rtf_48000 - 1

    Resampling/againstNetworks: the processor's ModelRateResampler alone, both directions with
    their filters, per stereo 512-sample block at the host rate given (96000 and 192000 on the
    Lagrange path, 32000 and 22050 on the polyphase path), against the two networks' steps on
    the same block:

        resampling_us, networks_us   per block
        share                        resampling_us / networks_us

    Oversampling/filtersAgainstTheFramework: the networks' half-band stages at 2x and 4x, up and
    back down over a stereo 512-sample block, against juce::dsp::Oversampling with the same
    designs, which gives the same samples:

        own_us, framework_us   per block
        ratio                  own_us / framework_us
*/

#include "HalfBandStages.h"
#include "Model/RADedu24.h"
#include "ModelRateResampler.h"
#include "ParameterIDs.h"
#include "PluginProcessor.h"
#include "StepArguments.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace quilma_benchmark;

constexpr int units = RADedu24::numUnits;
constexpr int columns = RADedu24::numGateColumns;
constexpr int blockSize = 512;
constexpr int numBlocks = 8;

/** A plucked-string-like phrase at the level a moderate drive feeds the network. */
std::vector<float> makeInput()
{
    std::vector<float> x (static_cast<size_t> (blockSize * numBlocks));

    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto t = static_cast<float> (i);
        const float envelope = std::exp (-static_cast<float> (i % 2048) / 900.0f);
        x[i] = 0.8f * envelope * (std::sin (0.0157f * t) + 0.4f * std::sin (0.0471f * t) + 0.2f * std::sin (0.1099f * t));
    }

    return x;
}

void runCallsAlone (const float* sigmoidArgs, const float* tanhArgs, int numSamples, float* results) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        for (int j = 0; j < 2 * units; ++j)
            results[j] = static_cast<float> (1.0 / (1.0 + static_cast<double> (::expf (-sigmoidArgs[j]))));

        for (int j = 0; j < units; ++j)
            results[2 * units + j] = ::tanhf (tanhArgs[j]);

        benchmark::DoNotOptimize (results);
        benchmark::ClobberMemory();

        sigmoidArgs += 2 * units;
        tanhArgs += units;
    }
}

double vectorBits (ExactMaths::Path path)
{
    switch (path)
    {
        case ExactMaths::Path::sse2: return 128.0;
        case ExactMaths::Path::avx2:
        case ExactMaths::Path::avx512: return 256.0;
        case ExactMaths::Path::library: break;
    }

    return 32.0;
}

void stepAgainstItsCalls (benchmark::State& state)
{
    if (state.range (0) == 0)
        RADedu24::useVectorCode (ExactMaths::Path::sse2);

    const auto input = makeInput();
    auto network = std::make_unique<RADedu24>();
    const auto args = recordStepArguments (*network, input);

    std::vector<float> block (blockSize);
    float results[columns] {};
    double stepSeconds = 0.0, callSeconds = 0.0;
    long samples = 0;

    for (auto _ : state)
    {
        network->hiddenState.setZero();

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto offset = static_cast<size_t> (b * blockSize);
            std::copy (input.begin() + (long) offset, input.begin() + (long) offset + blockSize, block.begin());

            const double t0 = threadCpuSeconds();
            network->predict (block.data(), blockSize);
            benchmark::DoNotOptimize (block.data());
            const double t1 = threadCpuSeconds();
            runCallsAlone (args.sigmoid.data() + offset * 2 * units, args.tanh.data() + offset * units, blockSize, results);
            const double t2 = threadCpuSeconds();

            stepSeconds += t1 - t0;
            callSeconds += t2 - t1;
            samples += blockSize;
        }
    }

    const auto perSample = [samples] (double seconds) { return 1.0e9 * seconds / static_cast<double> (samples); };
    state.counters["step_ns"] = perSample (stepSeconds);
    state.counters["calls_ns"] = perSample (callSeconds);
    state.counters["ratio"] = stepSeconds / callSeconds;
    state.counters["vector_bits"] = vectorBits (RADedu24::vectorCode());
    RADedu24::useFastestVectorCode();
}

//==============================================================================
struct PreparedProcessor
{
    explicit PreparedProcessor (double rate)
        : sampleRate (rate), source (2, static_cast<int> (rate))
    {
        processor.setNoiseSeed (1);

        if (auto* drive = processor.parameters.getParameter (ParameterIDs::inputGain))
            drive->setValueNotifyingHost (drive->convertTo0to1 (5.0f));

        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
            {
                const double t = i / rate;
                source.setSample (c, i, static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 2.0 * c) * t) + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t)));
            }
    }

    /** Copies the next block of the looped source into block. */
    juce::AudioBuffer<float>& nextBlock()
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);

        position = position + 2 * blockSize <= source.getNumSamples() ? position + blockSize : 0;
        return block;
    }

    /** Processes the next block of the looped source and returns the thread time it took. */
    double processNextBlock()
    {
        nextBlock();
        const double t0 = threadCpuSeconds();
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        return threadCpuSeconds() - t0;
    }

    double sampleRate;
    MorvaneAudioProcessor processor;
    juce::AudioBuffer<float> source;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    int position = 0;
};

void resamplingOverhead (benchmark::State& state)
{
    PreparedProcessor at48 (48000.0), at96 (96000.0);
    double seconds48 = 0.0, seconds96 = 0.0;
    long blocks48 = 0;

    for (auto _ : state)
    {
        // Equal stretches of audio: one block at 48000, two at 96000.
        seconds48 += at48.processNextBlock();
        seconds96 += at96.processNextBlock();
        seconds96 += at96.processNextBlock();
        ++blocks48;
    }

    const double audioSeconds = static_cast<double> (blocks48) * blockSize / 48000.0;
    state.counters["rtf_48000"] = seconds48 / audioSeconds;
    state.counters["rtf_96000"] = seconds96 / audioSeconds;
    state.counters["extra"] = seconds96 / seconds48 - 1.0;
}

void resamplingAgainstNetworks (benchmark::State& state)
{
    const auto hostRate = static_cast<double> (state.range (0));

    PreparedProcessor material (hostRate);
    ModelRateResampler resampler;
    resampler.prepare (hostRate, blockSize);
    std::array<std::unique_ptr<RADedu24>, 2> networks { std::make_unique<RADedu24>(), std::make_unique<RADedu24>() };

    juce::AudioBuffer<float> model (2, resampler.getMaximumModelSamples());
    double resamplingSeconds = 0.0, networkSeconds = 0.0;

    for (auto _ : state)
    {
        auto& block = material.nextBlock();
        const double t0 = threadCpuSeconds();
        const int numModelSamples = resampler.toModelRate (block.getArrayOfWritePointers(), 2, blockSize,
                                                           model.getArrayOfWritePointers());
        const double t1 = threadCpuSeconds();

        for (int c = 0; c < 2; ++c)
            networks[(size_t) c]->predict (model.getWritePointer (c), numModelSamples);

        const double t2 = threadCpuSeconds();
        resampler.fromModelRate (model.getArrayOfWritePointers(), 2, numModelSamples, block.getArrayOfWritePointers(),
                                 blockSize);
        const double t3 = threadCpuSeconds();
        benchmark::DoNotOptimize (block.getReadPointer (0));

        resamplingSeconds += (t1 - t0) + (t3 - t2);
        networkSeconds += t2 - t1;
    }

    const auto perBlock = [&state] (double seconds) { return 1.0e6 * seconds / static_cast<double> (state.iterations()); };
    state.counters["resampling_us"] = perBlock (resamplingSeconds);
    state.counters["networks_us"] = perBlock (networkSeconds);
    state.counters["share"] = resamplingSeconds / networkSeconds;
}

void filtersAgainstTheFramework (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    std::vector<HalfBandStages::Design> designs { { 0.045f, -90.0f } };

    if (factor == 4)
        designs.push_back ({ 0.2f, -90.0f });

    HalfBandStages own (designs);
    own.prepare (blockSize);
    juce::dsp::Oversampling<float> framework (2);

    for (const auto& d : designs)
        framework.addOversamplingStage (juce::dsp::Oversampling<float>::FilterType::filterHalfBandFIREquiripple,
                                        d.transition, d.stopbandDecibels, d.transition, d.stopbandDecibels);

    framework.initProcessing (blockSize);

    PreparedProcessor material (48000.0);
    double ownSeconds = 0.0, frameworkSeconds = 0.0;

    for (auto _ : state)
    {
        auto& block = material.nextBlock();
        const double t0 = threadCpuSeconds();
        own.processUp (block.getArrayOfWritePointers(), 2, blockSize);
        own.processDown (block.getArrayOfWritePointers(), 2, blockSize);
        const double t1 = threadCpuSeconds();
        juce::dsp::AudioBlock<float> audio (block);
        framework.processSamplesUp (audio);
        framework.processSamplesDown (audio);
        const double t2 = threadCpuSeconds();
        benchmark::DoNotOptimize (block.getReadPointer (0));

        ownSeconds += t1 - t0;
        frameworkSeconds += t2 - t1;
    }

    const auto perBlock = [&state] (double seconds) { return 1.0e6 * seconds / static_cast<double> (state.iterations()); };
    state.counters["own_us"] = perBlock (ownSeconds);
    state.counters["framework_us"] = perBlock (frameworkSeconds);
    state.counters["ratio"] = ownSeconds / frameworkSeconds;
}
} // namespace

BENCHMARK (stepAgainstItsCalls)->Name ("RADedu24/stepAgainstItsCalls")->ArgName ("wide_vectors")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (resamplingOverhead)->Name ("MorvaneAudioProcessor/resamplingOverhead")->Unit (benchmark::kMicrosecond);
BENCHMARK (resamplingAgainstNetworks)->Name ("Resampling/againstNetworks")->ArgName ("rate")->Arg (96000)->Arg (192000)->Arg (32000)->Arg (22050)->Unit (benchmark::kMicrosecond);
BENCHMARK (filtersAgainstTheFramework)->Name ("Oversampling/filtersAgainstTheFramework")->ArgName ("factor")->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);

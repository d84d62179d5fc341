/*  RADedu24/predict: the cost of one network step, the bulk of the processor's work, as the plug-in
    runs it (the fastest paths this processor has), over a block of a tone at the level the default
    drive feeds it.

    RADedu24/paths: the step on each way of running it, and its maths alone, per sample, measured
    block by block and interleaved on the thread's own CPU clock, so a busy machine skews all alike.

        step_<vectors>_<maths>   predict; vectors: the instruction set of the step's own vector code
                                 (the recurrent product and the loops around the maths); maths: where
                                 the 48 exponentials and 24 tanh values come from (library calls, or
                                 a vector path of ExactMaths, inline where it is the same set)
        maths_<maths>            the step's sigmoids and tanh values alone, on the very arguments
                                 the step passes (for the library: today's floor)

    Ways this processor lacks are left out.

    RADedu24/level: predict per sample on a phrase whose peaks reach the level given in thousandths
    of a network unit (250: quiet, 800: the default drive, 3000 and 8000: heavy drive, where the
    gates and tanh values saturate), with the vector code and maths of one instruction set (the
    numbers of ExactMaths::Path: 1 sse2, 2 avx2, 3 avx512; 0: as the plug-in runs).
*/

#include "Model/ExactMaths.h"
#include "Model/RADedu24.h"
#include "StepArguments.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace quilma_benchmark;

constexpr int units = RADedu24::numUnits;
constexpr int blockSize = 512;

void networkPredict (benchmark::State& state)
{
    const auto length = static_cast<int> (state.range (0));

    std::vector<float> input (static_cast<size_t> (length));

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.25f * std::sin (0.0576f * static_cast<float> (i));

    auto network = std::make_unique<RADedu24>();
    std::vector<float> block (input.size());

    for (auto _ : state)
    {
        block = input;
        network->predict (block.data(), length);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    const auto samples = static_cast<double> (state.iterations()) * length;
    state.SetItemsProcessed (static_cast<int64_t> (samples));
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Three partials peaking near the level, looped over eight blocks. */
void networkAtLevel (benchmark::State& state)
{
    const float level = 0.001f * static_cast<float> (state.range (0));
    const auto path = static_cast<ExactMaths::Path> (state.range (1));

    if (path != ExactMaths::Path::library && ! ExactMaths::isAvailable (path))
    {
        state.SkipWithError ("this processor lacks the path");
        return;
    }

    if (path != ExactMaths::Path::library)
    {
        RADedu24::useVectorCode (path);
        RADedu24::useMaths (path);
    }

    std::vector<float> input (static_cast<size_t> (8 * blockSize));

    for (size_t i = 0; i < input.size(); ++i)
    {
        const auto t = static_cast<float> (i);
        input[i] = level / 1.6f * (std::sin (0.0157f * t) + 0.4f * std::sin (0.0471f * t) + 0.2f * std::sin (0.1099f * t));
    }

    auto network = std::make_unique<RADedu24>();
    std::vector<float> block (blockSize);
    size_t position = 0;

    for (auto _ : state)
    {
        std::copy (input.begin() + static_cast<std::ptrdiff_t> (position),
                   input.begin() + static_cast<std::ptrdiff_t> (position + blockSize), block.begin());
        position = (position + blockSize) % input.size();
        network->predict (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    RADedu24::useFastestVectorCode();
    RADedu24::useFastestMaths();

    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

//==============================================================================
/** A decaying phrase at the level a moderate drive feeds the network. */
std::vector<float> makePhrase()
{
    std::vector<float> x (blockSize);

    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto t = static_cast<float> (i);
        x[i] = 0.8f * std::exp (-t / 900.0f) * (std::sin (0.0157f * t) + 0.4f * std::sin (0.0471f * t) + 0.2f * std::sin (0.1099f * t));
    }

    return x;
}

/** The arguments of the step's maths for the phrase from a zero state, laid out as the step
    takes them: per sample the 24 reset and the 24 update pre-activations, then the 24 tanh
    arguments. */
std::vector<float> recordMathsArguments (const RADedu24& model, const std::vector<float>& input)
{
    const auto step = recordStepArguments (model, input);
    std::vector<float> args;
    args.reserve (input.size() * 3 * units);

    for (size_t i = 0; i < input.size(); ++i)
    {
        const float* sigmoid = step.sigmoid.data() + i * 2 * units;
        const float* tanh = step.tanh.data() + i * units;
        args.insert (args.end(), sigmoid + units, sigmoid + 2 * units);
        args.insert (args.end(), sigmoid, sigmoid + units);
        args.insert (args.end(), tanh, tanh + units);
    }

    return args;
}

void mathsOfBlock (const ExactMaths::Functions& maths, const float* args, float* results) noexcept
{
    for (int i = 0; i < blockSize; ++i, args += 3 * units)
    {
        maths.sigmoids (args, results, units);
        maths.sigmoids (args + units, results + units, units);
        maths.hyperbolicTangents (args + 2 * units, results + 2 * units, units);
        benchmark::DoNotOptimize (results);
        benchmark::ClobberMemory();
    }
}

struct StepWay
{
    ExactMaths::Path vectors, maths;
};

void networkPaths (benchmark::State& state)
{
    const auto fastest = RADedu24::vectorCode();
    std::vector<StepWay> ways { { ExactMaths::Path::sse2, ExactMaths::Path::library }, { fastest, ExactMaths::Path::library } };
    std::vector<ExactMaths::Path> mathsPaths;

    for (auto path : ExactMaths::allPaths)
    {
        if (! ExactMaths::isAvailable (path))
            continue;

        mathsPaths.push_back (path);

        if (path != ExactMaths::Path::library)
            ways.push_back ({ path, path });
    }

    const auto input = makePhrase();
    auto network = std::make_unique<RADedu24>();
    const auto args = recordMathsArguments (*network, input);
    std::vector<float> block (blockSize);
    float results[3 * units];

    std::vector<double> stepSeconds (ways.size()), mathsSeconds (mathsPaths.size());

    for (auto _ : state)
    {
        for (size_t w = 0; w < ways.size(); ++w)
        {
            RADedu24::useVectorCode (ways[w].vectors);
            RADedu24::useMaths (ways[w].maths);
            network->hiddenState.setZero();
            block = input;

            const double t0 = threadCpuSeconds();
            network->predict (block.data(), blockSize);
            benchmark::DoNotOptimize (block.data());
            stepSeconds[w] += threadCpuSeconds() - t0;
        }

        for (size_t m = 0; m < mathsPaths.size(); ++m)
        {
            const auto maths = ExactMaths::functionsOf (mathsPaths[m]);
            const double t0 = threadCpuSeconds();
            mathsOfBlock (maths, args.data(), results);
            mathsSeconds[m] += threadCpuSeconds() - t0;
        }
    }

    RADedu24::useFastestVectorCode();
    RADedu24::useFastestMaths();

    const double samples = static_cast<double> (state.iterations()) * blockSize;

    for (size_t w = 0; w < ways.size(); ++w)
        state.counters[std::string ("step_") + ExactMaths::nameOf (ways[w].vectors) + "_" + ExactMaths::nameOf (ways[w].maths)] = 1.0e9 * stepSeconds[w] / samples;

    for (size_t m = 0; m < mathsPaths.size(); ++m)
        state.counters[std::string ("maths_") + ExactMaths::nameOf (mathsPaths[m])] = 1.0e9 * mathsSeconds[m] / samples;
}
} // namespace

BENCHMARK (networkPredict)->Name ("RADedu24/predict")->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (networkAtLevel)->Name ("RADedu24/level")->ArgsProduct ({ { 250, 800, 3000, 8000 }, { 0, 1, 2, 3 } });
BENCHMARK (networkPaths)->Name ("RADedu24/paths")->Unit (benchmark::kMillisecond);

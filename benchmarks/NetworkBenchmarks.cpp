#include "Model/RADedu24.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The cost of one network step, the bulk of the processor's work: RADedu24::predict over a
// block of a tone at the level the default drive feeds it.
void networkPredict (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));

    std::vector<float> input (static_cast<size_t> (blockSize));

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.25f * std::sin (0.0576f * static_cast<float> (i));

    auto network = std::make_unique<RADedu24>();
    std::vector<float> block (input.size());

    for (auto _ : state)
    {
        block = input;
        network->predict (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (static_cast<int64_t> (samples));
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (networkPredict)->Name ("RADedu24/predict")->ArgName ("block")->Arg (64)->Arg (512);

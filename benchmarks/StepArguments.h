#pragma once

#include "Model/RADedu24.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace quilma_benchmark
{
/** The calling thread's own CPU time, so that a busy machine skews the sides of a comparison alike. */
inline double threadCpuSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

/** The arguments of every exponential and tanh the step takes for the input, from a fresh state. */
struct StepArguments
{
    std::vector<float> sigmoid; // 48 per sample in gate-column order: update, then reset pre-activations
    std::vector<float> tanh;    // 24 per sample
};

/** Runs the plain step (library expf and tanhf, the sigmoid's division in double) and records
    what its maths is asked for. */
inline StepArguments recordStepArguments (const RADedu24& model, const std::vector<float>& input)
{
    constexpr int units = RADedu24::numUnits;
    constexpr int columns = RADedu24::numGateColumns;

    StepArguments args;
    args.sigmoid.reserve (input.size() * 2 * units);
    args.tanh.reserve (input.size() * units);

    float h[units] {};

    for (const float x : input)
    {
        float hU[columns] {};

        for (int k = 0; k < units; ++k)
            for (int j = 0; j < columns; ++j)
                hU[j] += h[k] * model.recurrentWeights (k, j);

        float gates[2 * units];

        for (int j = 0; j < 2 * units; ++j)
        {
            const float pre = x * model.inputWeights (0, j) + hU[j];
            args.sigmoid.push_back (pre);
            gates[j] = static_cast<float> (1.0 / (1.0 + static_cast<double> (::expf (-pre))));
        }

        for (int j = 0; j < units; ++j)
        {
            const float c = x * model.inputWeights (0, 2 * units + j) + gates[units + j] * hU[2 * units + j];
            args.tanh.push_back (c);
            h[j] = (1.0f - gates[j]) * ::tanhf (c) + gates[j] * h[j];
        }
    }

    return args;
}
} // namespace quilma_benchmark

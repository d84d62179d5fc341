#include "RADedu24.h"

#include "RADedu24Weights.h"

#include <cmath>

namespace
{
// The exponential stays in single precision; the addition and the division are done in
// double precision so that the result is the correctly rounded quotient of the float exponential.
inline float sigmoid (float v) noexcept
{
    return static_cast<float> (1.0 / (1.0 + static_cast<double> (::expf (-v))));
}

std::uint32_t makeJitterSeed() noexcept
{
    static std::atomic<std::uint32_t> instanceCount { 0 };
    auto seed = 0x9e3779b9u * (instanceCount.fetch_add (1, std::memory_order_relaxed) + 1u);
    return seed != 0 ? seed : 0x2545f491u;
}
} // namespace

RADedu24::RADedu24()
    : activations (numActivations),
      jitterState (makeJitterSeed())
{
    hiddenState.setZero();
    loadWeights (RADedu24Weights::input, RADedu24Weights::recurrent, RADedu24Weights::output);

    for (auto& a : activations)
        a.store (0.0f, std::memory_order_relaxed);
}

void RADedu24::loadWeights (const InputWeightArray& input,
                            const RecurrentWeightArray& recurrent,
                            const OutputWeightArray& output) noexcept
{
    for (int j = 0; j < numGateColumns; ++j)
        inputWeights (0, j) = input[j];

    for (int k = 0; k < numUnits; ++k)
        recurrentWeights.row (k) = Eigen::Map<const Eigen::Matrix<float, 1, numGateColumns>> (recurrent[k]);

    for (int k = 0; k < numUnits; ++k)
        outputWeights (k) = output[k];

    recurrentWeightsByUnit = recurrentWeights;
}

void RADedu24::predict (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    float* const h = hiddenState.data();
    float* const gates = inputGates.data();
    float* const recurrent = recurrentGates.data();
    const float* const w = inputWeights.data();
    const float* const v = outputWeights.data();
    const float* const u = recurrentWeightsByUnit.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];

        for (int j = 0; j < numGateColumns; ++j)
            gates[j] = x * w[j];

        // Column j accumulates h[0] * U(0, j) + h[1] * U(1, j) + ... in unit order; the loop
        // over j vectorises without changing that order.
        for (int j = 0; j < numGateColumns; ++j)
            recurrent[j] = 0.0f;

        for (int k = 0; k < numUnits; ++k)
        {
            const float hk = h[k];
            const float* const row = u + k * numGateColumns;

            for (int j = 0; j < numGateColumns; ++j)
                recurrent[j] += hk * row[j];
        }

        for (int j = 0; j < 2 * numUnits; ++j)
            gates[j] = sigmoid (gates[j] + recurrent[j]);

        for (int j = 0; j < numUnits; ++j)
            gates[2 * numUnits + j] = ::tanhf (gates[2 * numUnits + j] + gates[numUnits + j] * recurrent[2 * numUnits + j]);

        for (int j = 0; j < numUnits; ++j)
            h[j] = (1.0f - gates[j]) * gates[2 * numUnits + j] + gates[j] * h[j];

        float y = 0.0f;

        for (int k = 0; k < numUnits; ++k)
            y += h[k] * v[k];

        samples[i] = y;
    }

    publishActivations();
}

float RADedu24::nextJitter() noexcept
{
    // xorshift32: cheap, lock-free and owned by this instance.
    jitterState ^= jitterState << 13;
    jitterState ^= jitterState >> 17;
    jitterState ^= jitterState << 5;

    const float u = static_cast<float> (jitterState >> 8) * (1.0f / 16777216.0f);
    return (u - 0.5f) / 5.0f;
}

void RADedu24::publishActivations() noexcept
{
    const float* const gates = inputGates.data();

    for (int j = 0; j < numActivations; ++j)
        activations[static_cast<size_t> (j)].store (gates[j] + nextJitter(), std::memory_order_relaxed);
}

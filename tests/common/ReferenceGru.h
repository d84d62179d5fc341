#pragma once

#include "Model/RADedu24.h"

#include <cmath>

namespace quilma_test
{
/** The network step written out plainly, one scalar operation at a time, straight from the
    equations: z = s(xW + hU), r = s(xW + hU), n = tanh(xW + r * (hU)), h' = (1 - z) n + z h,
    with the library's expf and tanhf and the sigmoid's division in double. The tests compare the
    model with it bit for bit; the benchmarks record the arguments its maths is asked for. */
struct ReferenceGru
{
    static constexpr int units = RADedu24::numUnits;
    static constexpr int columns = RADedu24::numGateColumns;

    float W[columns];
    float U[units][columns];
    float V[units];
    float h[units] {};
    float z[units] {};
    float r[units] {};

    // The latest step's arguments: of the sigmoids (update, then reset) and of the tanh values.
    float sigmoidArguments[2 * units] {};
    float tanhArguments[units] {};

    explicit ReferenceGru (const RADedu24& model)
    {
        for (int j = 0; j < columns; ++j)
            W[j] = model.inputWeights (0, j);

        for (int k = 0; k < units; ++k)
            for (int j = 0; j < columns; ++j)
                U[k][j] = model.recurrentWeights (k, j);

        for (int k = 0; k < units; ++k)
            V[k] = model.outputWeights (k);
    }

    static float sigmoid (float v)
    {
        const double e = static_cast<double> (::expf (-v));
        return static_cast<float> (1.0 / (1.0 + e));
    }

    float step (float x)
    {
        float hU[columns];

        for (int j = 0; j < columns; ++j)
        {
            float sum = 0.0f;

            for (int k = 0; k < units; ++k)
                sum += h[k] * U[k][j];

            hU[j] = sum;
        }

        for (int j = 0; j < 2 * units; ++j)
            sigmoidArguments[j] = x * W[j] + hU[j];

        for (int j = 0; j < units; ++j)
        {
            z[j] = sigmoid (sigmoidArguments[j]);
            r[j] = sigmoid (sigmoidArguments[units + j]);
        }

        for (int j = 0; j < units; ++j)
        {
            tanhArguments[j] = x * W[2 * units + j] + r[j] * hU[2 * units + j];
            h[j] = (1.0f - z[j]) * ::tanhf (tanhArguments[j]) + z[j] * h[j];
        }

        float y = 0.0f;

        for (int k = 0; k < units; ++k)
            y += h[k] * V[k];

        return y;
    }
};
} // namespace quilma_test

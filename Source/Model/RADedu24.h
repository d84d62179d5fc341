#pragma once

#include "ExactMaths.h"

#include <Eigen/Core>

#include <atomic>
#include <cstdint>
#include <vector>

/** A single-layer gated recurrent unit with 24 hidden units and no biases: one input
    sample in, one output sample out, state carried from sample to sample.

    Gate columns 0-23 are the update gate, 24-47 the reset gate and 48-71 the candidate,
    which uses the reset-after form (the reset gate scales the recurrent product).

    The class depends on Eigen and the standard library only.
*/
class RADedu24
{
public:
    static constexpr int numUnits = 24;
    static constexpr int numGateColumns = 3 * numUnits;
    static constexpr int numActivations = 2 * numUnits;

    RADedu24();

    using InputWeightArray = float[numGateColumns];
    using RecurrentWeightArray = float[numUnits][numGateColumns];
    using OutputWeightArray = float[numUnits];

    /** Replaces the weights (the constructor loads the compiled-in set). recurrent[k][j] weights
        hidden unit k in gate column j. Call this rather than writing the weight members directly:
        predict runs on a unit-ordered copy of the recurrent weights made here.
    */
    void loadWeights (const InputWeightArray& input,
                      const RecurrentWeightArray& recurrent,
                      const OutputWeightArray& output) noexcept;

    /** The step's own vector code (the recurrent product and the loops around the maths) is
        compiled for SSE2, AVX2 and AVX-512; it uses the one ExactMaths::fastestPath prefers among
        those this processor runs, unless this picks another for every instance (tests and
        benchmarks compare them this way). One the processor lacks, or Path::library, means the
        preferred one. All give bit-identical results.
    */
    static void useVectorCode (ExactMaths::Path) noexcept;
    static void useFastestVectorCode() noexcept;
    static ExactMaths::Path vectorCode() noexcept;

    /** The step takes its exponentials and hyperbolic tangents from the fastest path of
        ExactMaths that reproduced the system library when the program loaded, unless this picks
        another for every instance (tests and benchmarks compare them this way). A path that is not
        available means the library calls. Every path gives bit-identical results.
    */
    static void useMaths (ExactMaths::Path) noexcept;
    static void useFastestMaths() noexcept;
    static ExactMaths::Path mathsPath() noexcept;

    RADedu24 (const RADedu24&) = delete;
    RADedu24& operator= (const RADedu24&) = delete;

    /** Runs the network over numSamples consecutive samples, replacing each by the
        network's output. Afterwards `activations` describe the block's last sample.
        Allocates nothing; does nothing when numSamples <= 0.
    */
    void predict (float* samples, int numSamples) noexcept;

    /** Display values of the last step: 24 update-gate values, then 24 reset-gate values,
        each with a small random jitter. Written by the audio thread and read by the
        editor, so each element is an atomic accessed with relaxed ordering.
    */
    std::vector<std::atomic<float>> activations;

    Eigen::Matrix<float, 1, numGateColumns> inputWeights;
    Eigen::Matrix<float, numUnits, numGateColumns> recurrentWeights;
    Eigen::Matrix<float, numUnits, 1> hiddenState;
    Eigen::Matrix<float, numUnits, 1> outputWeights;
    Eigen::Matrix<float, 1, numGateColumns> inputGates;
    Eigen::Matrix<float, 1, numGateColumns> recurrentGates;

    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

private:
    float nextJitter() noexcept;
    void publishActivations() noexcept;

    // The recurrent weights again, one contiguous row per hidden unit, so the product can be
    // accumulated unit by unit across all 72 columns at once.
    Eigen::Matrix<float, numUnits, numGateColumns, Eigen::RowMajor> recurrentWeightsByUnit;

    std::uint32_t jitterState;
};

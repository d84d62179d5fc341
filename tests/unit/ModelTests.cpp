/*
 * Tests the recurrent network in RADedu24 against its compiled-in weight tables and against
 * ReferenceGru. It checks that the weights sit where the source tables put them and that predict
 * matches the reference bit for bit across block sizes, weight sets and eight pairings of vector
 * code and maths path. It also covers empty, silent, split, extreme and repeated input. predict
 * works in place, replacing each sample with the output and carrying hiddenState from call to
 * call, while activations hold the last step's gates plus a display jitter. The vector and maths
 * paths are static settings shared by every instance, so the parameterised fixture sets them and
 * restores the fastest ones afterwards.
 */
#include "Model/ExactMaths.h"
#include "Model/RADedu24.h"
#include "Model/RADedu24Weights.h"
#include "ReferenceGru.h"
#include "TestChecks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace
{
constexpr int units = RADedu24::numUnits;
constexpr int columns = RADedu24::numGateColumns;

using quilma_test::bitsOf;
using quilma_test::ReferenceGru;

// Holds the same three tables loadWeights takes: one input row of gate columns, one recurrent row
// per unit and one output weight per unit. It is heap-allocated by makeRandomWeights.
struct WeightSet
{
    float input[columns];
    float recurrent[units][columns];
    float output[units];
};

// Fills every weight uniformly in [-scale, scale] from a seeded generator, in the order input,
// recurrent rows, output. The same seed and scale therefore always rebuild the same set.
std::unique_ptr<WeightSet> makeRandomWeights (unsigned seed, float scale)
{
    auto w = std::make_unique<WeightSet>();
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-scale, scale);

    for (auto& v : w->input)
        v = dist (rng);

    for (auto& row : w->recurrent)
        for (auto& v : row)
            v = dist (rng);

    for (auto& v : w->output)
        v = dist (rng);

    return w;
}

// Builds repeatable input: a slow sine at 0.7 of the amplitude (0.031 rad a sample, about 203
// samples a cycle) plus uniform noise at 0.3 of it. Every sample therefore stays within plus or
// minus the amplitude.
std::vector<float> makeSignal (int length, unsigned seed, float amplitude)
{
    std::vector<float> s ((size_t) length);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int i = 0; i < length; ++i)
        s[(size_t) i] = amplitude * (0.7f * std::sin (0.031f * (float) i) + 0.3f * noise (rng));

    return s;
}

// Returns a snapshot of the published gate values in storage order, read with relaxed atomic
// loads.
std::vector<float> activationValues (const RADedu24& model)
{
    std::vector<float> values;

    for (const auto& a : model.activations)
        values.push_back (a.load (std::memory_order_relaxed));

    return values;
}

// Used below as the output bound: with every hidden value within plus or minus one, a weighted sum
// of the hidden state by these weights cannot exceed this total.
float sumOfAbsoluteOutputWeights (const RADedu24& model)
{
    float sum = 0.0f;

    for (int k = 0; k < units; ++k)
        sum += std::abs (model.outputWeights (k));

    return sum;
}
} // namespace

//==============================================================================
TEST (ModelWeights, FreshInstanceHasZeroStateAndFortyEightZeroActivations)
{
    auto model = std::make_unique<RADedu24>();

    EXPECT_TRUE (model->hiddenState.isZero (0.0f));
    // Forty-eight is two gates for each of the 24 units. The reference test below pairs the first
    // 24 with the update gate and the next 24 with the reset gate.
    ASSERT_EQ (model->activations.size(), 48u);

    for (const auto& a : model->activations)
        EXPECT_EQ (a.load(), 0.0f);
}

TEST (ModelWeights, TellingValuesSitAtTheirPositions)
{
    // Spot values at the start of each table and at scattered positions. They would move if a
    // table were read in the wrong order or transposed.
    auto model = std::make_unique<RADedu24>();

    const float inputStart[] = { 0.19700016f, -0.33278048f, -0.16494237f, -0.0049140262f };
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (model->inputWeights (0, j), inputStart[j]) << "input column " << j;

    EXPECT_EQ (model->inputWeights (0, 24), -0.1325108f);
    EXPECT_EQ (model->inputWeights (0, 48), 0.07442818f);
    EXPECT_EQ (model->inputWeights (0, 71), 0.09894975f);

    const float recurrentStart[] = { 0.013455625f, 0.22136949f, 0.14537446f, 0.12630774f };
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (model->recurrentWeights (0, j), recurrentStart[j]) << "recurrent row 0 column " << j;

    EXPECT_EQ (model->recurrentWeights (1, 0), -0.060338683f);
    EXPECT_EQ (model->recurrentWeights (23, 71), 0.016197646f);

    const float outputStart[] = { -0.025677098f, -0.0076920665f, -0.424284f, -0.44079387f };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (model->outputWeights (k), outputStart[k]) << "output element " << k;

    EXPECT_EQ (model->outputWeights (23), 0.53192145f);
}

TEST (ModelWeights, RowsOfTheSourceLandInColumnMajorStorage)
{
    auto model = std::make_unique<RADedu24>();
    // The storage is column-major, so element (k, j) sits at k + units * j while the source table
    // is written row by row. For example (1, 0) is at 1, (0, 1) at 24, and (23, 71) at 23 + 24 *
    // 71 = 1727.
    const float* storage = model->recurrentWeights.data();

    for (int k = 0; k < units; ++k)
    {
        for (int j = 0; j < columns; ++j)
        {
            ASSERT_EQ (model->recurrentWeights (k, j), RADedu24Weights::recurrent[k][j]) << k << ", " << j;
            ASSERT_EQ (storage[k + units * j], RADedu24Weights::recurrent[k][j]) << k << ", " << j;
        }
    }

    for (int j = 0; j < columns; ++j)
        ASSERT_EQ (model->inputWeights (0, j), RADedu24Weights::input[j]);

    for (int k = 0; k < units; ++k)
        ASSERT_EQ (model->outputWeights (k), RADedu24Weights::output[k]);
}

TEST (ModelWeights, AllValuesLieWithinTheTrainedRange)
{
    auto model = std::make_unique<RADedu24>();
    // Every input, recurrent and output weight must fall between these two limits.
    const auto inRange = [] (float v) { return v >= -0.62087137f && v <= 0.6909335f; };

    for (int j = 0; j < columns; ++j)
        EXPECT_TRUE (inRange (model->inputWeights (0, j))) << "input " << j;

    for (int k = 0; k < units; ++k)
        for (int j = 0; j < columns; ++j)
            EXPECT_TRUE (inRange (model->recurrentWeights (k, j))) << "recurrent " << k << ", " << j;

    for (int k = 0; k < units; ++k)
        EXPECT_TRUE (inRange (model->outputWeights (k))) << "output " << k;
}

TEST (ModelWeights, AbsoluteOutputWeightsSumToTheTrainedTotal)
{
    auto model = std::make_unique<RADedu24>();
    // The tolerance of 0.00005 leaves room for float rounding over 24 additions.
    EXPECT_NEAR (sumOfAbsoluteOutputWeights (*model), 7.4031f, 0.00005f);
}

//==============================================================================
struct ReferenceCase
{
    const char* name;
    unsigned weightSeed; // 0: the compiled-in weights
    float weightScale;
    float inputAmplitude;
    int blockSize;
};

/** How the step runs: the instruction set of its own vector code (the recurrent product and the
    loops around the maths), and the exponentials and tanh values from the library or one of the
    vector paths (inline where it is the same instruction set). */
struct StepPath
{
    ExactMaths::Path vectors, maths;
};

class ModelAgainstReference : public ::testing::TestWithParam<std::tuple<ReferenceCase, StepPath>>
{
protected:
    // Unsupported combinations are skipped before anything is selected, so a skipped case leaves
    // the shared selection alone. The two asserts confirm the static selection really changed.
    void SetUp() override
    {
        const auto path = std::get<1> (GetParam());

        if (! ExactMaths::isAvailable (path.maths) || ! ExactMaths::runsOnThisProcessor (path.vectors))
            GTEST_SKIP() << "this processor does not run " << ExactMaths::nameOf (path.vectors) << " with the "
                         << ExactMaths::nameOf (path.maths) << " maths";

        RADedu24::useVectorCode (path.vectors);
        RADedu24::useMaths (path.maths);
        ASSERT_EQ (RADedu24::vectorCode(), path.vectors);
        ASSERT_EQ (RADedu24::mathsPath(), path.maths);
    }

    // The selection is static and shared by every RADedu24. Without this reset, later tests would
    // run on whatever path this case picked.
    void TearDown() override
    {
        RADedu24::useFastestVectorCode();
        RADedu24::useFastestMaths();
    }
};

TEST_P (ModelAgainstReference, MatchesThePlainStepBitForBit)
{
    const auto& c = std::get<0> (GetParam());
    auto model = std::make_unique<RADedu24>();

    // A nonzero seed replaces the compiled-in weights before the reference is built from the
    // model, so both sides use the same random set.
    if (c.weightSeed != 0)
    {
        const auto w = makeRandomWeights (c.weightSeed, c.weightScale);
        model->loadWeights (w->input, w->recurrent, w->output);
    }

    ReferenceGru reference (*model);

    const int length = 3000;
    // Each weight seed gets its own input: seed 11 drives signal seed 110, and every
    // compiled-weights case uses 99.
    auto signal = makeSignal (length, 99u + c.weightSeed, c.inputAmplitude);
    std::vector<float> expected;

    // The reference steps one sample at a time, so any dependence of predict on where blocks start
    // or end shows up as a mismatch.
    for (float x : signal)
        expected.push_back (reference.step (x));

    // predict overwrites the signal in place, and the last call takes the remainder. Blocks of 37,
    // for example, give 81 full calls (2997 samples) and one call of 3.
    for (int start = 0; start < length; start += c.blockSize)
        model->predict (signal.data() + start, std::min (c.blockSize, length - start));

    // Bit patterns are compared, so a one-ulp difference or a zero of the other sign fails just as
    // a large error would.
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (bitsOf (signal[(size_t) i]), bitsOf (expected[(size_t) i]))
            << "sample " << i << ": " << signal[(size_t) i] << " vs " << expected[(size_t) i];

    for (int k = 0; k < units; ++k)
        ASSERT_EQ (bitsOf (model->hiddenState (k)), bitsOf (reference.h[k])) << "state " << k;

    // The published values are the last step's gates plus a jitter within +-0.1.
    const auto published = activationValues (*model);

    for (int j = 0; j < units; ++j)
    {
        // The extra 1.0e-6 absorbs rounding when the jitter lands right on its limit.
        EXPECT_NEAR (published[(size_t) j], reference.z[j], 0.1f + 1.0e-6f) << "update gate " << j;
        EXPECT_NEAR (published[(size_t) (units + j)], reference.r[j], 0.1f + 1.0e-6f) << "reset gate " << j;
    }
}

// Seven cases times eight pairings make 56 tests. The cases cover single samples up to one whole
// block, lengths that leave remainders, input driven into saturation, and random weights scaled
// from 0.1 to 8. The pairings use the library maths, each path with its own maths, and two mixed
// pairings.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    ModelAgainstReference,
    ::testing::Combine (::testing::Values (ReferenceCase { "compiled_weights_one_block", 0, 0.0f, 1.0f, 3000 },
                                           ReferenceCase { "compiled_weights_single_samples", 0, 0.0f, 0.5f, 1 },
                                           ReferenceCase { "compiled_weights_odd_blocks", 0, 0.0f, 2.0f, 37 },
                                           ReferenceCase { "compiled_weights_driven_hard", 0, 0.0f, 80.0f, 512 },
                                           ReferenceCase { "small_random_weights", 11, 0.1f, 1.0f, 64 },
                                           ReferenceCase { "large_random_weights", 12, 1.5f, 3.0f, 129 },
                                           ReferenceCase { "saturating_weights", 13, 8.0f, 20.0f, 1000 }),
                        ::testing::Values (StepPath { ExactMaths::Path::sse2, ExactMaths::Path::library },
                                           StepPath { ExactMaths::Path::avx2, ExactMaths::Path::library },
                                           StepPath { ExactMaths::Path::avx512, ExactMaths::Path::library },
                                           StepPath { ExactMaths::Path::sse2, ExactMaths::Path::sse2 },
                                           StepPath { ExactMaths::Path::avx2, ExactMaths::Path::avx2 },
                                           StepPath { ExactMaths::Path::avx512, ExactMaths::Path::avx512 },
                                           StepPath { ExactMaths::Path::sse2, ExactMaths::Path::avx2 },
                                           StepPath { ExactMaths::Path::avx512, ExactMaths::Path::sse2 })),
    [] (const auto& testInfo) {
        // Joins the case name with the names of both paths, so a failure report names its case,
        // vector code and maths.
        const auto path = std::get<1> (testInfo.param);
        return std::string (std::get<0> (testInfo.param).name) + "_" + ExactMaths::nameOf (path.vectors) + "_vectors_"
               + ExactMaths::nameOf (path.maths) + "_maths";
    });

//==============================================================================
TEST (ModelPredict, EmptyOrNegativeLengthChangesNothing)
{
    auto model = std::make_unique<RADedu24>();
    auto warmUp = makeSignal (200, 5u, 1.0f);
    model->predict (warmUp.data(), (int) warmUp.size());

    // Taken as a copy, so later changes to the model are measured against the state before the
    // calls.
    const Eigen::Matrix<float, 24, 1> stateBefore = model->hiddenState;
    const auto activationsBefore = activationValues (*model);

    // Zero and negative lengths must return without touching the samples, the state or the
    // published gates.
    for (int length : { 0, -1, -512 })
    {
        float samples[4] = { 0.5f, -0.25f, 0.125f, 1.0f };
        model->predict (samples, length);

        EXPECT_EQ (samples[0], 0.5f);
        EXPECT_EQ (samples[3], 1.0f);
        EXPECT_TRUE (model->hiddenState == stateBefore);
        EXPECT_EQ (activationValues (*model), activationsBefore);
    }
}

TEST (ModelPredict, SilenceFromZeroStateStaysExactlyZero)
{
    auto model = std::make_unique<RADedu24>();
    std::vector<float> silence (1024, 0.0f);
    model->predict (silence.data(), (int) silence.size());

    // With zero input and zero state every step stays at zero. The check is bit for bit, so a -0.0
    // would fail too.
    for (float y : silence)
        ASSERT_EQ (bitsOf (y), bitsOf (0.0f));

    EXPECT_TRUE (model->hiddenState.isZero (0.0f));

    for (float a : activationValues (*model))
    {
        // At zero state the gates sit at 0.5, and the jitter keeps them within plus or minus 0.1
        // of it.
        EXPECT_GE (a, 0.4f);
        EXPECT_LE (a, 0.6f);
    }
}

TEST (ModelPredict, SplittingABlockOrResettingGivesIdenticalOutput)
{
    const auto input = makeSignal (2048, 7u, 1.5f);

    auto whole = input;
    auto first = std::make_unique<RADedu24>();
    first->predict (whole.data(), (int) whole.size());

    // Splits at 1, 100, 1023 and 2047 put the boundary at the first sample, mid-stream and one
    // sample before the end. The state carried between the two calls must therefore be exact.
    for (int split : { 1, 100, 1023, 2047 })
    {
        auto pieces = input;
        auto model = std::make_unique<RADedu24>();
        model->predict (pieces.data(), split);
        model->predict (pieces.data() + split, (int) pieces.size() - split);

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (bitsOf (pieces[i]), bitsOf (whole[i])) << "split " << split << ", sample " << i;
    }

    // The owner's reset: zero state and activations, then the same input gives the same output.
    first->hiddenState.setZero();
    for (auto& a : first->activations)
        a.store (0.0f);

    // Must equal the first run element for element, showing that zeroing hiddenState and
    // activations clears everything the model carries between calls.
    auto again = input;
    first->predict (again.data(), (int) again.size());
    EXPECT_EQ (again, whole);
}

// Two fresh instances fed the same signal must give the same output, so neither depends on the
// other having run.
TEST (ModelPredict, TwoInstancesAgree)
{
    auto a = std::make_unique<RADedu24>();
    auto b = std::make_unique<RADedu24>();
    auto x = makeSignal (1500, 3u, 2.0f);
    auto y = x;

    a->predict (x.data(), (int) x.size());
    b->predict (y.data(), (int) y.size());

    EXPECT_EQ (x, y);
}

TEST (ModelPredict, StateAndOutputStayBoundedForAnyFiniteInput)
{
    // Seed 0 keeps the compiled-in weights and seed 21 loads random weights up to 3 in size. The
    // input opens with zero, plus and minus 1e30, values near the float limit, a subnormal and
    // ordinary values, then 4000 samples of amplitude 200.
    for (unsigned seed : { 0u, 21u })
    {
        auto model = std::make_unique<RADedu24>();

        if (seed != 0)
        {
            const auto w = makeRandomWeights (seed, 3.0f);
            model->loadWeights (w->input, w->recurrent, w->output);
        }

        // The 1e-5 relative slack covers rounding in the output sum.
        const float bound = sumOfAbsoluteOutputWeights (*model) * (1.0f + 1.0e-5f);
        std::vector<float> x { 0.0f, 1.0e30f, -1.0e30f, 3.0e38f, -3.0e38f, 1.0e-40f, -7.5f, 1000.0f };
        auto more = makeSignal (4000, seed + 1u, 200.0f);
        x.insert (x.end(), more.begin(), more.end());

        model->predict (x.data(), (int) x.size());

        for (float y : x)
        {
            ASSERT_TRUE (std::isfinite (y));
            ASSERT_LE (std::abs (y), bound);
        }

        // Each hidden value must stay within one, the limit that makes the output bound above
        // hold.
        for (int k = 0; k < units; ++k)
            EXPECT_LE (std::abs (model->hiddenState (k)), 1.0f + 1.0e-6f);

        for (float a : activationValues (*model))
        {
            // The gates lie in [0, 1], widened by the plus or minus 0.1 jitter.
            EXPECT_GE (a, -0.1f);
            EXPECT_LE (a, 1.1f);
        }
    }
}

TEST (ModelPredict, DisplayJitterSpreadsAcrossPlusMinusOneTenth)
{
    auto model = std::make_unique<RADedu24>();
    float lowest = 1.0f, highest = -1.0f;
    double sum = 0.0;
    int count = 0;

    // 400 blocks times 48 gates give 19200 offsets. They must stay within plus or minus 0.1, yet
    // reach beyond 0.09 on each side and average within 0.005 of zero, so the jitter is centred
    // and spans its range.
    for (int block = 0; block < 400; ++block)
    {
        float silence[8] {};
        model->predict (silence, 8);

        // From the zero state every gate is exactly 0.5, so the jitter is what remains.
        for (float a : activationValues (*model))
        {
            const float offset = a - 0.5f;
            lowest = std::min (lowest, offset);
            highest = std::max (highest, offset);
            sum += offset;
            ++count;
        }
    }

    EXPECT_GE (lowest, -0.1f);
    EXPECT_LE (highest, 0.1f);
    EXPECT_LT (lowest, -0.09f);
    EXPECT_GT (highest, 0.09f);
    EXPECT_NEAR (sum / count, 0.0, 0.005);
}

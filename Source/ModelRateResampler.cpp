#include "ModelRateResampler.h"

#include "NetworkRate.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace
{

// Silence the return stream starts with, in network-rate samples. One would do with exact
// arithmetic; the second covers a position that rounding leaves just short of a whole sample.
constexpr double minimumReturnDelay = 2.0;

// The delay reported is the phase delay at this frequency, where music has most of its energy.
constexpr double delayReferenceFrequency = 1000.0;

// Below the networks' rate both directions use one Kaiser-windowed sinc, in host samples: cut
// off at 0.45 of the host rate and 56 samples long, it is flat within 0.05 dB to 0.41 of the host
// rate, 0.3 dB down at 0.42 and at least 87 dB down from half the host rate, where every image
// and every fold-back lies.
constexpr double polyphaseCutoff = 0.45;
constexpr int polyphaseHalfLength = 28;
constexpr double kaiserBeta = 8.6;

// A rate fraction with more phases than this (a host rate such as 44100.5) gets this many,
// blended linearly.
constexpr long long maxExactPhases = 1024;

// Everything the networks need lies below this; above the networks' rate the filter before them
// keeps it within 0.1 dB.
constexpr double passbandEdge = 20000.0;

// An elliptic low-pass flat within 0.1 dB to passEdge and at least 100 dB down from stopEdge.
std::vector<juce::IIRCoefficients> ellipticLowPass (double rate, double passEdge, double stopEdge)
{
    const auto designs = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod (
        static_cast<float> (0.5 * (passEdge + stopEdge)), rate, static_cast<float> ((stopEdge - passEdge) / rate), -0.1f, -100.0f);
    std::vector<juce::IIRCoefficients> sections;

    for (const auto* d : designs)
    {
        const auto& c = d->coefficients;

        if (c.size() == 5)
            sections.emplace_back (c[0], c[1], c[2], 1.0f, c[3], c[4]);
        else if (c.size() == 3)
            sections.emplace_back (c[0], c[1], 0.0f, 1.0f, c[2], 0.0f);
    }

    return sections;
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; term > 1.0e-12 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

// The windowed sinc at t host samples from its centre.
double polyphasePrototype (double t)
{
    const double x = t / polyphaseHalfLength;

    if (std::abs (x) >= 1.0)
        return 0.0;

    const double a = juce::MathConstants<double>::twoPi * polyphaseCutoff * t;
    const double sinc = std::abs (a) < 1.0e-12 ? 1.0 : std::sin (a) / a;
    return sinc * besselI0 (kaiserBeta * std::sqrt (1.0 - x * x));
}

// Rows for the positions r / numPhases (r = 0 ... numPhases): tap k of row r weighs the input
// (centre + r / numPhases - k) input samples before the output's position, which is
// inputSpacing host samples apart. Each row sums to one, so every phase passes DC alike.
void designPhaseTable (std::vector<float>& taps, int numTaps, int numPhases, int centre, double inputSpacing)
{
    taps.assign ((size_t) (numTaps * (numPhases + 1)), 0.0f);

    for (int r = 0; r <= numPhases; ++r)
    {
        std::vector<double> row ((size_t) numTaps);
        double sum = 0.0;

        for (int k = 0; k < numTaps; ++k)
        {
            row[(size_t) k] = polyphasePrototype ((centre + (double) r / numPhases - k) * inputSpacing);
            sum += row[(size_t) k];
        }

        for (int k = 0; k < numTaps; ++k)
            taps[(size_t) (r * numTaps + k)] = static_cast<float> (row[(size_t) k] / sum);
    }
}

long long floorDivide (long long n, long long d) noexcept
{
    return n / d - ((n % d != 0 && (n < 0) != (d < 0)) ? 1 : 0);
}

// The dot products of numChannels inputs with one row of taps (numTaps a multiple of eight).
// Every output takes the same sums in the same order, wherever the blocks end.
template <int numChannels>
inline void dotProducts (const float* taps, int numTaps, const float* const* inputs, int offset, float* results) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    __m128 sums[(size_t) numChannels][2];

    for (auto& s : sums)
        s[0] = s[1] = _mm_setzero_ps();

    for (int k = 0; k < numTaps; k += 8)
    {
        const __m128 t0 = _mm_loadu_ps (taps + k), t1 = _mm_loadu_ps (taps + k + 4);

        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = inputs[c] + offset + k;
            sums[c][0] = _mm_add_ps (sums[c][0], _mm_mul_ps (t0, _mm_loadu_ps (x)));
            sums[c][1] = _mm_add_ps (sums[c][1], _mm_mul_ps (t1, _mm_loadu_ps (x + 4)));
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, _mm_add_ps (sums[c][0], sums[c][1]));
        results[c] = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    }
#else
    for (int c = 0; c < numChannels; ++c)
    {
        float sums[8] {};
        const float* x = inputs[c] + offset;

        for (int k = 0; k < numTaps; k += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += taps[k + j] * x[k + j];

        results[c] = ((sums[0] + sums[4]) + (sums[2] + sums[6])) + ((sums[1] + sums[5]) + (sums[3] + sums[7]));
    }
#endif
}

// Filters every channel at one position (in 1 / table.period input samples from the start of
// the inputs), blending the two nearest rows where the table has fewer phases than positions.
template <int numChannels>
inline void filterAt (const std::vector<float>& tapStore, int numTaps, int numPhases, long long period, long long position,
                      const float* const* inputs, float* results) noexcept
{
    const auto start = static_cast<int> (position / period);
    const long long phase = position % period;

    if (numPhases == period)
    {
        dotProducts<numChannels> (tapStore.data() + phase * numTaps, numTaps, inputs, start, results);
        return;
    }

    const long long scaled = phase * numPhases;
    const auto row = static_cast<int> (scaled / period);
    const auto blend = static_cast<float> ((double) (scaled % period) / (double) period);
    float next[(size_t) numChannels];
    dotProducts<numChannels> (tapStore.data() + row * numTaps, numTaps, inputs, start, results);
    dotProducts<numChannels> (tapStore.data() + (row + 1) * numTaps, numTaps, inputs, start, next);

    for (int c = 0; c < numChannels; ++c)
        results[c] += blend * (next[c] - results[c]);
}

// One output for every channel (one or two) at the position, written at index in each output.
template <typename Table>
inline void filterInto (const Table& table, long long position, const float* const* inputs, int numChannels,
                        float* const* outputs, int index) noexcept
{
    float out[2] {};

    if (numChannels == 2)
        filterAt<2> (table.taps, table.numTaps, table.numPhases, table.period, position, inputs, out);
    else
        filterAt<1> (table.taps, table.numTaps, table.numPhases, table.period, position, inputs, out);

    for (int c = 0; c < numChannels; ++c)
        outputs[c][index] = out[c];
}

// Simulates the interpolator's bookkeeping: how many inputs the next output consumes, with the
// same double-precision steps, so the position stays identical to the interpolator's own.
inline int pushesBeforeNextOutput (double& position) noexcept
{
    int pushes = 0;

    while (position >= 1.0)
    {
        position -= 1.0;
        ++pushes;
    }

    return pushes;
}
} // namespace

//==============================================================================
void ModelRateResampler::prepare (double newHostRate, int maximumBlockSize, double maximumNetworkDelay)
{
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    const bool rateChanged = newHostRate != hostRate;
    hostRate = newHostRate;

    active = ! NetworkRate::isNetworkRate (hostRate);
    modelRate = NetworkRate::forHostRate (hostRate);
    usePolyphase = active && hostRate < modelRate;
    downSpeed = active ? hostRate / modelRate : 1.0;
    upSpeed = active ? modelRate / hostRate : 1.0;

    if (rateChanged)
    {
        // Above the networks' rate, everything the interpolator would fold below 20 kHz is
        // taken out first; after the networks, a low-pass at 20000 where that lies below half
        // the host rate.
        constexpr double reconstructionFrequency = 20000.0;
        antiAlias.design (active && hostRate > modelRate ? ellipticLowPass (hostRate, passbandEdge, modelRate - passbandEdge)
                                                         : std::vector<juce::IIRCoefficients> {});
        reconstruction.design (active && hostRate > modelRate && reconstructionFrequency < hostRate / 2.0
                                   ? std::vector<juce::IIRCoefficients> { juce::IIRCoefficients::makeLowPass (hostRate, reconstructionFrequency, 1.0) }
                                   : std::vector<juce::IIRCoefficients> {});

        for (auto* f : { &antiAlias, &reconstruction })
            f->setSnapping (BiquadCascade::Snapping::never);

        designPolyphase();
    }

    computeDelay();
    maxBlockSize = maximumBlockSize;
    const int silenceBound = initialSilence + static_cast<int> (std::ceil (juce::jmax (0.0, maximumNetworkDelay - networkDelay)));
    const int hostSlack = static_cast<int> (std::ceil (downSpeed)) + 4;
    maxModelSamples = static_cast<int> (std::ceil ((maxBlockSize + hostSlack) * upSpeed)) + 2;

    for (auto& s : streams)
    {
        // Growing keeps what the streams hold, so preparing again at the same rate is seamless.
        s.pendingHost.resize ((size_t) juce::jmax ((int) s.pendingHost.size(), maxBlockSize + hostSlack + downTable.numTaps));
        s.pendingModel.resize ((size_t) juce::jmax ((int) s.pendingModel.size(),
                                                    silenceBound + 2 + 2 * maxModelSamples + upTable.numTaps
                                                        + static_cast<int> (std::ceil (maxBlockSize * upSpeed)) + 8));
    }

    if (rateChanged)
        reset();
}

void ModelRateResampler::designPolyphase()
{
    downTable = {};
    upTable = {};
    hostUnits = modelUnits = 1;

    if (! usePolyphase)
        return;

    // The rates as a fraction of whole numbers; a host rate off the whole hertz is taken to the
    // millihertz.
    const long long scale = hostRate == std::round (hostRate) ? 1 : 1000;
    hostUnits = std::llround (hostRate * (double) scale);
    modelUnits = std::llround (modelRate * (double) scale);
    const long long divisor = std::gcd (hostUnits, modelUnits);
    hostUnits /= divisor;
    modelUnits /= divisor;

    // Going down, the taps are host samples; going up, network-rate samples, closer together,
    // so more of them span the same filter. Both counts are rounded up to a multiple of eight.
    const double upSpacing = (double) hostUnits / (double) modelUnits;
    const int upHalfLength = static_cast<int> (std::ceil (polyphaseHalfLength / upSpacing - 1.0e-9));
    downTable.numTaps = 2 * polyphaseHalfLength;
    upTable.numTaps = (2 * upHalfLength + 7) / 8 * 8;
    downTable.period = modelUnits;
    upTable.period = hostUnits;

    for (auto* t : { &downTable, &upTable })
        t->numPhases = static_cast<int> (juce::jmin (t->period, maxExactPhases));

    designPhaseTable (downTable.taps, downTable.numTaps, downTable.numPhases, downTable.numTaps / 2 - 1, 1.0);
    designPhaseTable (upTable.taps, upTable.numTaps, upTable.numPhases, upTable.numTaps / 2 - 1, upSpacing);
}

void ModelRateResampler::setNetworkDelay (double modelSamples) noexcept
{
    if (modelSamples == networkDelay)
        return;

    networkDelay = modelSamples;
    computeDelay();
    reset();
}

void ModelRateResampler::computeDelay() noexcept
{
    latency = 0;
    initialSilence = 0;
    upStartPosition = 1.0;

    if (! active)
    {
        latency = static_cast<int> (std::lround (networkDelay));
        return;
    }

    const double hostFilterDelay = antiAlias.phaseDelayAt (delayReferenceFrequency, hostRate)
                                   + reconstruction.phaseDelayAt (delayReferenceFrequency, hostRate);
    const double modelFilterDelay = networkDelay;

    if (usePolyphase)
    {
        // Network-rate sample m carries the host signal from (m - networkDelay) * hostUnits /
        // modelUnits - downTable.numTaps / 2, and needs the host samples up to m * hostUnits /
        // modelUnits. Host output i takes the network-rate samples up to upTable.numTaps / 2 past
        // its centre; the latency is the least whole number for which the host has given all of
        // them by the time it asks for sample i. The network delay here is a whole number of
        // samples (the oversampler's filters are padded to one).
        const long long delay = std::llround (networkDelay);
        const long long downHalf = downTable.numTaps / 2, upHalf = upTable.numTaps / 2;
        latency = static_cast<int> (floorDivide (downHalf * modelUnits + (delay + upHalf) * hostUnits + modelUnits - 1, modelUnits));

        // Where host output 0 starts in the return stream, in 1 / hostUnits network-rate samples:
        // after initialSilence zeros, at the position whose centre carries host time -latency.
        const long long start = (delay - (upHalf - 1)) * hostUnits + (downHalf - latency) * modelUnits;
        initialSilence = static_cast<int> (-floorDivide (start, hostUnits));
        upStartPhasePosition = start + initialSilence * hostUnits;
        return;
    }

    // Each interpolator places its output this many input samples behind the newest it holds.
    const double interpolatorDelay = juce::LagrangeInterpolator::getBaseLatency();

    // Host input sample t comes out at t + interpolatorDelay + hostFilterDelay
    // + (interpolatorDelay + modelFilterDelay + returnDelay) * downSpeed.
    const double fixedDelay = interpolatorDelay + hostFilterDelay + (interpolatorDelay + modelFilterDelay) * downSpeed;
    latency = static_cast<int> (std::ceil (fixedDelay + minimumReturnDelay * downSpeed - 1.0e-9));

    const double returnDelay = (latency - fixedDelay) / downSpeed;
    initialSilence = static_cast<int> (std::floor (returnDelay));
    upStartPosition = 1.0 - (returnDelay - initialSilence);
}

void ModelRateResampler::reset() noexcept
{
    startStreams (0);
}

void ModelRateResampler::startStreams (int numChannels) noexcept
{
    numStreamChannels = numChannels;
    antiAlias.reset();
    reconstruction.reset();

    // The polyphase filters start with silence before the first host sample.
    const int hostSilence = usePolyphase ? downTable.numTaps - 1 : 0;

    for (auto& s : streams)
    {
        s.numPendingHost = hostSilence;
        s.numPendingModel = initialSilence;

        if (s.pendingModel.size() < (size_t) initialSilence + 1 || s.pendingHost.size() < (size_t) hostSilence)
            continue;

        std::fill (s.pendingModel.begin(), s.pendingModel.begin() + initialSilence + 1, 0.0f);
        std::fill (s.pendingHost.begin(), s.pendingHost.begin() + hostSilence, 0.0f);

        if (usePolyphase)
            continue;

        s.down.reset();
        s.up.reset();

        // One discarded output at a shorter step leaves the interpolator at the start
        // position that gives the return stream its fractional delay.
        float discarded = 0.0f;
        s.up.process (upStartPosition, s.pendingModel.data(), &discarded, 1);
    }

    downPosition = 1.0;
    upPosition = upStartPosition;
    downPhasePosition = 0;
    upPhasePosition = upStartPhasePosition;
}

int ModelRateResampler::toModelRate (float* const* host, int numChannels, int numSamples, float* const* model) noexcept
{
    numChannels = juce::jlimit (0, maxChannels, numChannels);

    if (numChannels != numStreamChannels)
        startStreams (numChannels);

    if (numChannels == 0 || numSamples <= 0)
        return 0;

    if (! active)
    {
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (model[c], host[c], sizeof (float) * (size_t) numSamples);

        return numSamples;
    }

    if (usePolyphase)
        return polyphaseToModelRate (host, numChannels, numSamples, model);

    antiAlias.process (host, numChannels, numSamples);

    const int available = streams[0].numPendingHost + numSamples;

    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = streams[(size_t) c];
        std::memcpy (s.pendingHost.data() + s.numPendingHost, host[c], sizeof (float) * (size_t) numSamples);
        s.numPendingHost = available;
    }

    double position = downPosition;
    int used = 0, produced = 0;

    while (produced < maxModelSamples)
    {
        double next = position;
        const int pushes = pushesBeforeNextOutput (next);

        if (used + pushes > available)
            break;

        used += pushes;
        position = next + downSpeed;
        ++produced;
    }

    downPosition = position;

    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = streams[(size_t) c];
        s.down.process (downSpeed, s.pendingHost.data(), model[c], produced);
        s.numPendingHost = available - used;
        std::memmove (s.pendingHost.data(), s.pendingHost.data() + used, sizeof (float) * (size_t) s.numPendingHost);
    }

    return produced;
}

void ModelRateResampler::fromModelRate (float* const* model, int numChannels, int numModelSamples,
                                        float* const* host, int numSamples) noexcept
{
    numChannels = juce::jlimit (0, maxChannels, numChannels);

    if (numChannels != numStreamChannels)
        startStreams (numChannels);

    if (numChannels == 0 || numSamples <= 0)
        return;

    if (! active)
    {
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (host[c], model[c], sizeof (float) * (size_t) juce::jmin (numSamples, numModelSamples));

        return;
    }

    if (usePolyphase)
    {
        polyphaseFromModelRate (model, numChannels, numModelSamples, host, numSamples);
        return;
    }

    double position = upPosition;
    int needed = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        needed += pushesBeforeNextOutput (position);
        position += upSpeed;
    }

    upPosition = position;

    const int held = appendModelSamples (model, numChannels, numModelSamples, needed);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = streams[(size_t) c];
        float* pending = s.pendingModel.data();
        s.up.process (upSpeed, pending, host[c], numSamples);
        s.numPendingModel = juce::jmax (held, needed) - needed;
        std::memmove (pending, pending + needed, sizeof (float) * (size_t) s.numPendingModel);
    }

    reconstruction.process (host, numChannels, numSamples);
}

int ModelRateResampler::appendModelSamples (float* const* model, int numChannels, int numModelSamples, int needed) noexcept
{
    const int held = streams[0].numPendingModel + juce::jmax (0, numModelSamples);
    underruns += needed > held ? 1 : 0;

    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = streams[(size_t) c];
        float* pending = s.pendingModel.data();

        if (numModelSamples > 0)
            std::memcpy (pending + s.numPendingModel, model[c], sizeof (float) * (size_t) numModelSamples);

        if (needed > held)
            std::fill (pending + held, pending + needed, held > 0 ? pending[held - 1] : 0.0f);
    }

    return held;
}

//==============================================================================
int ModelRateResampler::polyphaseToModelRate (float* const* host, int numChannels, int numSamples, float* const* model) noexcept
{
    const int available = streams[0].numPendingHost + numSamples;
    const float* pending[maxChannels] {};

    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = streams[(size_t) c];
        std::memcpy (s.pendingHost.data() + s.numPendingHost, host[c], sizeof (float) * (size_t) numSamples);
        s.numPendingHost = available;
        pending[c] = s.pendingHost.data();
    }

    const auto& table = downTable;
    long long position = downPhasePosition;
    int produced = 0;

    while (produced < maxModelSamples && position / table.period + table.numTaps <= available)
    {
        filterInto (table, position, pending, numChannels, model, produced);

        position += hostUnits;
        ++produced;
    }

    const auto used = static_cast<int> (position / table.period);
    downPhasePosition = position - used * table.period;

    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = streams[(size_t) c];
        s.numPendingHost = available - used;
        std::memmove (s.pendingHost.data(), s.pendingHost.data() + used, sizeof (float) * (size_t) s.numPendingHost);
    }

    return produced;
}

void ModelRateResampler::polyphaseFromModelRate (float* const* model, int numChannels, int numModelSamples,
                                                 float* const* host, int numSamples) noexcept
{
    const auto& table = upTable;
    const long long lastPosition = upPhasePosition + (long long) (numSamples - 1) * modelUnits;
    const auto needed = static_cast<int> (lastPosition / table.period) + table.numTaps;
    const int held = appendModelSamples (model, numChannels, numModelSamples, needed);
    const float* pending[maxChannels] {};

    for (int c = 0; c < numChannels; ++c)
        pending[c] = streams[(size_t) c].pendingModel.data();

    long long position = upPhasePosition;

    for (int i = 0; i < numSamples; ++i)
    {
        filterInto (table, position, pending, numChannels, host, i);

        position += modelUnits;
    }

    const auto used = static_cast<int> (position / table.period);
    upPhasePosition = position - used * table.period;

    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = streams[(size_t) c];
        s.numPendingModel = juce::jmax (held, needed) - used;
        std::memmove (s.pendingModel.data(), s.pendingModel.data() + used, sizeof (float) * (size_t) s.numPendingModel);
    }
}

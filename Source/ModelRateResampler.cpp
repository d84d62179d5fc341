#include "ModelRateResampler.h"

#include "NetworkRate.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>

namespace
{

// Silence the return stream starts with, in network-rate samples. One would do with exact
// arithmetic; the second covers a position that rounding leaves just short of a whole sample.
constexpr double minimumReturnDelay = 2.0;

// The delay reported is the phase delay at this frequency, where music has most of its energy.
constexpr double delayReferenceFrequency = 1000.0;

// Below the networks' rate, both directions are limited at this share of the host rate by an
// eighth-order Butterworth low-pass: flat to within 0.05 dB up to 0.31 of the host rate, 31 dB
// down at half the host rate and 56 dB down at 0.6 of it.
constexpr double bandLimitShareOfHostRate = 0.42;
constexpr int bandLimitOrder = 8;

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

std::vector<juce::IIRCoefficients> butterworthLowPass (double rate, double frequency, int order)
{
    std::vector<juce::IIRCoefficients> sections;

    for (int k = 1; k <= order / 2; ++k)
    {
        const double q = 1.0 / (2.0 * std::cos ((2.0 * k - 1.0) * juce::MathConstants<double>::pi / (2.0 * order)));
        sections.push_back (juce::IIRCoefficients::makeLowPass (rate, frequency, q));
    }

    return sections;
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
    useSinc = active && hostRate < modelRate;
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
        reconstruction.design (active && reconstructionFrequency < hostRate / 2.0
                                   ? std::vector<juce::IIRCoefficients> { juce::IIRCoefficients::makeLowPass (hostRate, reconstructionFrequency, 1.0) }
                                   : std::vector<juce::IIRCoefficients> {});

        std::vector<juce::IIRCoefficients> bandLimit;

        if (active && hostRate < modelRate)
            bandLimit = butterworthLowPass (modelRate, bandLimitShareOfHostRate * hostRate, bandLimitOrder);

        modelBandLimit.design (bandLimit);
        modelReturnLimit.design (bandLimit);

        for (auto* f : { &antiAlias, &reconstruction, &modelBandLimit, &modelReturnLimit })
            f->setSnapping (BiquadCascade::Snapping::never);
    }

    computeDelay();
    maxBlockSize = maximumBlockSize;
    const int silenceBound = initialSilence + static_cast<int> (std::ceil (juce::jmax (0.0, maximumNetworkDelay - networkDelay)));
    const int hostSlack = static_cast<int> (std::ceil (downSpeed)) + 4;
    maxModelSamples = static_cast<int> (std::ceil ((maxBlockSize + hostSlack) * upSpeed)) + 2;

    for (auto& s : streams)
    {
        // Growing keeps what the streams hold, so preparing again at the same rate is seamless.
        s.pendingHost.resize ((size_t) juce::jmax ((int) s.pendingHost.size(), maxBlockSize + hostSlack));
        s.pendingModel.resize ((size_t) juce::jmax ((int) s.pendingModel.size(),
                                                    silenceBound + 2 + 2 * maxModelSamples
                                                        + static_cast<int> (std::ceil (maxBlockSize * upSpeed)) + 8));
    }

    if (rateChanged)
        reset();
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
    const double modelFilterDelay = modelBandLimit.phaseDelayAt (delayReferenceFrequency, modelRate)
                                    + modelReturnLimit.phaseDelayAt (delayReferenceFrequency, modelRate) + networkDelay;

    // Each interpolator places its output this many input samples behind the newest it holds.
    const double interpolatorDelay = useSinc ? juce::WindowedSincInterpolator::getBaseLatency()
                                             : juce::LagrangeInterpolator::getBaseLatency();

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
    modelBandLimit.reset();
    modelReturnLimit.reset();

    for (auto& s : streams)
    {
        s.numPendingHost = 0;
        s.numPendingModel = initialSilence;

        if (s.pendingModel.size() < (size_t) initialSilence + 1)
            continue;

        std::fill (s.pendingModel.begin(), s.pendingModel.begin() + initialSilence + 1, 0.0f);

        withInterpolators (s, [this, &s] (auto& down, auto& up) {
            down.reset();
            up.reset();

            // One discarded output at a shorter step leaves the interpolator at the start
            // position that gives the return stream its fractional delay.
            float discarded = 0.0f;
            up.process (upStartPosition, s.pendingModel.data(), &discarded, 1);
        });
    }

    downPosition = 1.0;
    upPosition = upStartPosition;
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
        withInterpolators (s, [&] (auto& down, auto&) { down.process (downSpeed, s.pendingHost.data(), model[c], produced); });
        s.numPendingHost = available - used;
        std::memmove (s.pendingHost.data(), s.pendingHost.data() + used, sizeof (float) * (size_t) s.numPendingHost);
    }

    modelBandLimit.process (model, numChannels, produced);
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

    modelReturnLimit.process (model, numChannels, numModelSamples);

    double position = upPosition;
    int needed = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        needed += pushesBeforeNextOutput (position);
        position += upSpeed;
    }

    upPosition = position;

    const int held = streams[0].numPendingModel + juce::jmax (0, numModelSamples);
    const int shortfall = juce::jmax (0, needed - held);
    underruns += shortfall > 0 ? 1 : 0;

    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = streams[(size_t) c];
        float* pending = s.pendingModel.data();

        if (numModelSamples > 0)
            std::memcpy (pending + s.numPendingModel, model[c], sizeof (float) * (size_t) numModelSamples);

        if (shortfall > 0)
            std::fill (pending + held, pending + needed, held > 0 ? pending[held - 1] : 0.0f);

        withInterpolators (s, [&] (auto&, auto& up) { up.process (upSpeed, pending, host[c], numSamples); });
        s.numPendingModel = juce::jmax (held, needed) - needed;
        std::memmove (pending, pending + needed, sizeof (float) * (size_t) s.numPendingModel);
    }

    reconstruction.process (host, numChannels, numSamples);
}

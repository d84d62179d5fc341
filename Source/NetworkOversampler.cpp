/*
 * Runs each channel's network at twice or four times the networks' rate through half-band stages,
 * and delays the dry signal by the same whole number of samples. The constructor builds one stage
 * set for 2x and one for 4x and works out the fast-rate padding each needs. prepare must come
 * first: it sizes the scratch buffer and the dry rings, without which process falls back to the
 * native rate and delayDry copies straight through. process goes up, pads, splits the fast samples
 * among the copies, runs them, interleaves them back and goes down. paddingPosition and
 * dryPosition carry the rings' places from block to block.
 */
#include "NetworkOversampler.h"

namespace
{
// Transition widths as shares of each stage's output rate. The first stage passes 20 kHz within
// 0.1 dB at a network rate of 44100 and stops from 23 kHz, which folds back above 21 kHz. The
// second stage only has to stop what would fold below that, so its band can be far wider.
constexpr float firstStageTransition = 0.045f, secondStageTransition = 0.2f;
constexpr float stopbandDecibels = -90.0f;

std::unique_ptr<HalfBandStages> makeStages (int numStages)
{
    // Every stage set starts with the narrow first stage; the 4x set adds the wider second stage
    // after it.
    std::vector<HalfBandStages::Design> designs { { firstStageTransition, stopbandDecibels } };

    if (numStages > 1)
        designs.push_back ({ secondStageTransition, stopbandDecibels });

    return std::make_unique<HalfBandStages> (std::move (designs));
}
} // namespace

NetworkOversampler::NetworkOversampler()
{
    stages[0] = makeStages (1);
    stages[1] = makeStages (2);

    for (size_t i = 0; i < stages.size(); ++i)
    {
        const double delay = stages[i]->getLatencyInSamples();
        // 2 for i = 0 and 4 for i = 1. A delay of 10.5 network-rate samples at 2x needs (11 -
        // 10.5) * 2 = 1 fast sample to reach a whole 11.
        const int fastSamplesPerSample = 2 << i;
        padding[i] = static_cast<int> (std::lround ((std::ceil (delay) - delay) * fastSamplesPerSample));
        jassert (padding[i] < maxFactor);
    }
}

void NetworkOversampler::prepare (int maximumSamples)
{
    for (auto& s : stages)
        s->prepare (maximumSamples);

    // The scratch buffer only grows and always holds at least one sample.
    phase.resize ((size_t) juce::jmax ((int) phase.size(), juce::jmax (1, maximumSamples)));

    for (auto& ring : dryRings)
        ring.resize ((size_t) juce::jmax (getLatencySamples (2), getLatencySamples (4)) + 1);

    reset();
}

HalfBandStages* NetworkOversampler::stagesFor (int forFactor) const noexcept
{
    return forFactor == 2 ? stages[0].get() : forFactor == 4 ? stages[1].get()
                                                             : nullptr;
}

int NetworkOversampler::getLatencySamples (int forFactor) const noexcept
{
    const auto* s = stagesFor (forFactor);
    return s != nullptr ? static_cast<int> (std::ceil (s->getLatencyInSamples())) : 0;
}

void NetworkOversampler::setFactor (int newFactor) noexcept
{
    // Any other value falls back to 1, which runs the networks with no filters.
    factor = (newFactor == 2 || newFactor == 4) ? newFactor : 1;
    reset();
}

void NetworkOversampler::resetNetworks() noexcept
{
    for (auto& channelCopies : copies)
        for (auto& model : channelCopies)
        {
            model.hiddenState.setZero();

            for (auto& a : model.activations)
                a.store (0.0f, std::memory_order_relaxed);
        }
}

void NetworkOversampler::reset() noexcept
{
    for (auto& s : stages)
        s->reset();

    for (auto& ring : dryRings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    dryPosition = 0;

    for (auto& ring : paddingRing)
        ring.fill (0.0f);

    paddingPosition = 0;

    resetNetworks();
}

void NetworkOversampler::process (std::array<RADedu24, maxChannels>& networks, float* const* channels, int numChannels,
                                  int numSamples) noexcept
{
    numChannels = juce::jmin (numChannels, maxChannels);
    auto* s = stagesFor (factor);

    // Factor 1, a block longer than the scratch buffer or a false return from processUp all run
    // each channel's network directly at the network rate.
    if (s == nullptr || numSamples > (int) phase.size() || ! s->processUp (channels, numChannels, numSamples))
    {
        for (int c = 0; c < numChannels; ++c)
            networks[(size_t) c].predict (channels[c], numSamples);

        return;
    }

    if (const int pad = padding[factor == 4 ? 1 : 0]; pad > 0)
    {
        // Delaying by whole fast samples only relabels which copy sees which sample.
        int position = paddingPosition;

        for (int c = 0; c < numChannels; ++c)
        {
            float* x = s->getFastChannel (c);
            auto& ring = paddingRing[(size_t) c];
            // Each channel starts from the same place, so the ring position stored after the loop
            // holds for all of them.
            position = paddingPosition;

            for (int i = 0; i < numSamples * factor; ++i)
            {
                const float delayed = ring[(size_t) position];
                ring[(size_t) position] = x[i];
                x[i] = delayed;
                // The ring wraps at pad, so each fast sample comes out exactly pad samples later.
                position = position + 1 == pad ? 0 : position + 1;
            }
        }

        paddingPosition = position;
    }

    for (int c = 0; c < numChannels; ++c)
    {
        float* x = s->getFastChannel (c);

        // Copy p runs over samples p, p + factor, p + 2 factor, ... of this block; every block
        // holds a whole number of factor-sample groups, so the copies keep their phase.
        for (int p = 0; p < factor; ++p)
        {
            for (int i = 0; i < numSamples; ++i)
                phase[(size_t) i] = x[i * factor + p];

            // Phase 0 uses the network handed in for the channel; phases 1 to 3 use this channel's
            // own copies.
            auto& model = p == 0 ? networks[(size_t) c] : copies[(size_t) c][(size_t) p - 1];
            model.predict (phase.data(), numSamples);

            for (int i = 0; i < numSamples; ++i)
                x[i * factor + p] = phase[(size_t) i];
        }
    }

    s->processDown (channels, numChannels, numSamples);
}

void NetworkOversampler::delayDry (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jmin (numChannels, maxChannels);
    const int delay = getLatencySamples (factor);

    // A ring smaller than the delay means prepare has not sized it, so the input passes undelayed.
    if (delay == 0 || delay >= (int) dryRings[0].size())
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy (input[c], input[c] + numSamples, output[c]);

        return;
    }

    // Using the delay as the ring length returns each sample after that many steps: with a delay
    // of 3 the position cycles 0, 1, 2.
    const int size = delay;
    int position = dryPosition;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& ring = dryRings[(size_t) c];
            const float x = input[c][i];
            output[c][i] = ring[(size_t) position];
            ring[(size_t) position] = x;
        }

        position = position + 1 == size ? 0 : position + 1;
    }

    dryPosition = position;
}

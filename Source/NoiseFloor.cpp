#include "NoiseFloor.h"

#include "NetworkRate.h"

void NoiseFloor::prepare (double hostRate, int maximumBlockSize)
{
    // Designed for the host's rate where the networks run at it; at every other host rate the
    // shaping keeps the design it has always had, for 48000, so the floor's colour there is the
    // one saved projects were mixed with.
    const double designRate = NetworkRate::isNetworkRate (hostRate) ? static_cast<double> (static_cast<float> (hostRate))
                                                                    : NetworkRate::high;
    shaping.design ({ juce::IIRCoefficients::makeLowPass (designRate, 12000.0, 0.4) });
    shaping.setSnapping (BiquadCascade::Snapping::everyOutput);

    for (auto& n : noise)
        n.resize ((size_t) juce::jmax ((int) n.size(), maximumBlockSize));
}

void NoiseFloor::setSeed (juce::int64 seed) noexcept
{
    for (size_t c = 0; c < randoms.size(); ++c)
    {
        randoms[c].setSeed (seed);
        randoms[c].combineSeed (static_cast<juce::int64> (c));
    }
}

void NoiseFloor::add (float* const* channels, int numChannels, int numSamples, bool suppressed) noexcept
{
    numChannels = juce::jmin (numChannels, maxChannels);

    if (shaping.isEmpty() || numChannels <= 0 || numSamples > (int) noise[0].size())
        return;

    float* shaped[maxChannels] {};

    for (int c = 0; c < numChannels; ++c)
    {
        auto& random = randoms[(size_t) c];
        shaped[c] = noise[(size_t) c].data();

        for (int i = 0; i < numSamples; ++i)
        {
            float v = random.nextFloat() * 0.002f - 0.001f;

            if (suppressed)
                v = v / 100.0f;

            shaped[c][i] = v;
        }
    }

    shaping.process (shaped, numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::add (channels[c], shaped[c], numSamples);
}

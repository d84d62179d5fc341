#include "PreampChain.h"

#include "ParameterLaws.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float maxInputMagnitude = 1.0e6f;
constexpr int minimumChunkSize = 512;
} // namespace

PreampChain::PreampChain (Networks& networksToRun)
    : networks (networksToRun)
{
    reserveBuffers (2, minimumChunkSize);
}

void PreampChain::jumpTo (const Settings& settings) noexcept
{
    smoothedDrive = settings.drive;
    smoothedOutputGain = settings.outputGainDecibels;
}

void PreampChain::prepare (double hostRate, int maximumBlockSize, int numChannels)
{
    maxChunkSize = juce::jmax (minimumChunkSize, maximumBlockSize);
    resampler.prepare (hostRate, maxChunkSize);
    noiseFloor.prepare (hostRate, maxChunkSize);

    processedShareStep = static_cast<float> (1.0 / (bypassCrossfadeSeconds * resampler.getModelRate()));

    for (auto& b : dcBlockers)
        b.prepare (resampler.getModelRate());

    // Playback starts in the state the switch is in; only a change while playing crossfades.
    startWithoutCrossfade = true;

    reserveBuffers (juce::jmax (2, numChannels), maxChunkSize);
}

void PreampChain::reserveBuffers (int numChannels, int maximumBlockSize)
{
    maxChunkSize = juce::jmax (minimumChunkSize, maximumBlockSize);
    const int maxModelSamples = juce::jmax (maxChunkSize, resampler.getMaximumModelSamples());

    modelBuffer.setSize (numChannels, maxModelSamples, false, true, false);
    dryBuffer.setSize (2, maxModelSamples, false, true, false);
}

void PreampChain::resetNetworks() noexcept
{
    for (auto& model : networks)
    {
        model.hiddenState.setZero();

        for (auto& a : model.activations)
            a.store (0.0f, std::memory_order_relaxed);
    }

    // A network restarts from silence, so the filter that follows it does too.
    for (auto& b : dcBlockers)
        b.reset();
}

//==============================================================================
void PreampChain::process (juce::AudioBuffer<float>& buffer, const Settings& settings) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    smoothedDrive = ParameterLaws::glideStep (smoothedDrive, settings.drive);
    const auto inputGain = ParameterLaws::driveGain (smoothedDrive);

    smoothedOutputGain = ParameterLaws::glideStep (smoothedOutputGain, settings.outputGainDecibels);
    const auto outputGain = ParameterLaws::outputGain (smoothedOutputGain);

    if (std::exchange (startWithoutCrossfade, false))
        processedShare = settings.bypassed ? 0.0f : 1.0f;

    if (numSamples > 0)
    {
        if (isAllZero (buffer))
        {
            if (wasSilent)
            {
                resetNetworks();
                return;
            }

            wasSilent = true;
        }
        else
        {
            wasSilent = false;
        }
    }

    // A non-finite sample from the host would stick in the filters and the recurrent state
    // forever; it is replaced here, after the silence check has counted it as sound.
    sanitise (buffer);

    channelMode = (numChannels == 1 || settings.mono) ? 1 : 2;

    for (int start = 0; start < numSamples; start += maxChunkSize)
        processChunk (buffer, start, juce::jmin (maxChunkSize, numSamples - start),
                      inputGain, outputGain, settings.bypassed, settings.noiseSuppressed);

    if (wasSilent)
        for (int c = 0; c < numChannels; ++c)
            buffer.applyGainRamp (c, 0, numSamples, 1.0f, 0.0f);
}

void PreampChain::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                float inputGain, float outputGain, bool bypassed, bool noiseSuppressed) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numModelChannels = (numChannels >= 2 && channelMode == 2) ? 2 : juce::jmin (numChannels, 1);

    const float targetShare = bypassed ? 0.0f : 1.0f;
    const bool fullyBypassed = bypassed && processedShare == 0.0f;
    const bool fullyProcessed = ! bypassed && processedShare == 1.0f;

    float* hostChannels[ModelRateResampler::maxChannels] {};
    float* modelChannels[ModelRateResampler::maxChannels] {};

    for (int c = 0; c < juce::jmin (numChannels, ModelRateResampler::maxChannels); ++c)
        hostChannels[c] = buffer.getWritePointer (c, startSample);

    for (int c = 0; c < numModelChannels; ++c)
        modelChannels[c] = modelBuffer.getWritePointer (c);

    if (! fullyBypassed)
        noiseFloor.add (hostChannels, numChannels, numSamples, noiseSuppressed);

    const int numModelSamples = resampler.toModelRate (hostChannels, numModelChannels, numSamples, modelChannels);

    if (fullyBypassed)
    {
        resetNetworks();
    }
    else
    {
        if (! fullyProcessed)
            for (int c = 0; c < numModelChannels; ++c)
                dryBuffer.copyFrom (c, 0, modelBuffer, c, 0, numModelSamples);

        if (inputGain != 1.0f)
            for (int c = 0; c < numModelChannels; ++c)
                juce::FloatVectorOperations::multiply (modelChannels[c], inputGain, numModelSamples);

        for (int c = 0; c < numModelChannels; ++c)
        {
            networks[(size_t) c].predict (modelChannels[c], numModelSamples);
            dcBlockers[(size_t) c].process (modelChannels[c], numModelSamples);
        }

        const float compensation = 1.0f / inputGain;

        if (compensation != 1.0f)
            for (int c = 0; c < numModelChannels; ++c)
                juce::FloatVectorOperations::multiply (modelChannels[c], compensation, numModelSamples);

        // Applied before the return stream, so the gain travels with the samples it belongs to.
        if (outputGain != 1.0f)
            for (int c = 0; c < numModelChannels; ++c)
                juce::FloatVectorOperations::multiply (modelChannels[c], outputGain, numModelSamples);

        if (! fullyProcessed)
        {
            crossfade (numModelChannels, numModelSamples, targetShare);

            if (processedShare == 0.0f)
                resetNetworks();
        }
    }

    resampler.fromModelRate (modelChannels, numModelChannels, numModelSamples, hostChannels, numSamples);

    if (channelMode == 1)
        for (int c = 1; c < numChannels; ++c)
            buffer.copyFrom (c, startSample, buffer, 0, startSample, numSamples);
}

void PreampChain::crossfade (int numChannels, int numSamples, float targetShare) noexcept
{
    // The share moves linearly; a smoothstep of it weights the two signals, so the fade starts
    // and ends without a corner.
    float* const* wet = modelBuffer.getArrayOfWritePointers();
    const float* const* dry = dryBuffer.getArrayOfReadPointers();
    float share = processedShare;

    for (int i = 0; i < numSamples; ++i)
    {
        share = targetShare > share ? juce::jmin (targetShare, share + processedShareStep)
                                    : juce::jmax (targetShare, share - processedShareStep);
        const float weight = share * share * (3.0f - 2.0f * share);

        for (int c = 0; c < numChannels; ++c)
            wet[c][i] = weight * wet[c][i] + (1.0f - weight) * dry[c][i];
    }

    processedShare = share;
}

bool PreampChain::isAllZero (const juce::AudioBuffer<float>& buffer) noexcept
{
    // A NaN compares unequal to zero, so it counts as sound.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* data = buffer.getReadPointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! (data[i] == 0.0f))
                return false;
    }

    return true;
}

void PreampChain::sanitise (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* data = buffer.getWritePointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = data[i];

            if (! std::isfinite (x))
                data[i] = 0.0f;
            else if (std::abs (x) > maxInputMagnitude)
                data[i] = std::copysign (maxInputMagnitude, x);
        }
    }
}

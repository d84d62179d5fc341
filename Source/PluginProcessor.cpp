#include "PluginProcessor.h"

#include "ParameterIDs.h"
#include "PluginEditor.h"
#include "SavedState.h"

#include <utility>
#include <cmath>

namespace
{
constexpr float defaultOutputGain = 0.001f;

// The output gain snaps to 0.1 dB steps, but its default sits just off that grid and must
// survive the normalised round trips the framework puts it through.
juce::NormalisableRange<float> makeOutputGainRange()
{
    constexpr float step = 0.1f;

    juce::NormalisableRange<float> range (
        -15.0f,
        15.0f,
        [] (float start, float end, float proportion) { return start + (end - start) * proportion; },
        [] (float start, float end, float v) { return (v - start) / (end - start); },
        [] (float start, float end, float v) {
            if (std::abs (v - defaultOutputGain) < 1.0e-5f)
                return defaultOutputGain;

            v = start + step * std::floor ((v - start) / step + 0.5f);
            return juce::jlimit (start, end, v);
        });

    range.interval = step;
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    return {
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIDs::inputGain, 1 },
                                                     "Drive",
                                                     juce::NormalisableRange<float> (0.0f, 10.0f, 0.01f),
                                                     0.0f),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIDs::bypass, 1 }, "Bypass", false),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIDs::noiseSuppression, 1 }, "Noise Supression", true),
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIDs::outputGain, 1 },
                                                     "Output Gain",
                                                     makeOutputGainRange(),
                                                     defaultOutputGain)
    };
}

// Moves 5 % of the way toward the target each block, and lands on it once within 0.05.
float smoothTowards (float current, float target) noexcept
{
    // A host may set a parameter to NaN; the gain then holds where it was.
    if (! std::isfinite (target))
        return current;

    if (std::abs (current - target) > 0.05f)
        return static_cast<float> (0.05 * static_cast<double> (target) + 0.95 * static_cast<double> (current));

    return target;
}

bool isAllZero (const juce::AudioBuffer<float>& buffer) noexcept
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

constexpr float maxInputMagnitude = 1.0e6f;
constexpr int minimumChunkSize = 512;
} // namespace

//==============================================================================
MorvaneAudioProcessor::MorvaneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, ParameterIDs::treeType, createParameterLayout())
{
    inputGainValue = parameters.getRawParameterValue (ParameterIDs::inputGain);
    outputGainValue = parameters.getRawParameterValue (ParameterIDs::outputGain);
    bypassValue = parameters.getRawParameterValue (ParameterIDs::bypass);
    noiseSuppressionValue = parameters.getRawParameterValue (ParameterIDs::noiseSuppression);

    // The value tree starts from the default's unsnapped normalised round trip; pass the
    // default through the parameter once so the raw value is exactly 0.001.
    auto* outputGain = parameters.getParameter (ParameterIDs::outputGain);
    outputGain->setValueNotifyingHost (outputGain->getDefaultValue());

    smoothedDrive = inputGainValue->load();
    smoothedOutputGain = outputGainValue->load();

    reserveBuffers (2, minimumChunkSize);
}

//==============================================================================
const juce::String MorvaneAudioProcessor::getName() const { return "Quilma"; }
bool MorvaneAudioProcessor::acceptsMidi() const { return false; }
bool MorvaneAudioProcessor::producesMidi() const { return false; }
bool MorvaneAudioProcessor::isMidiEffect() const { return false; }
double MorvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int MorvaneAudioProcessor::getNumPrograms() { return 1; }
int MorvaneAudioProcessor::getCurrentProgram() { return 0; }
void MorvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String MorvaneAudioProcessor::getProgramName (int) { return {}; }
void MorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

bool MorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void MorvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 48000.0;

    hostSampleRate = static_cast<float> (sampleRate);
    maxChunkSize = juce::jmax (minimumChunkSize, maximumExpectedSamplesPerBlock);
    resampler.prepare (sampleRate, maxChunkSize);
    setLatencySamples (resampler.getLatencySamples());

    processedShareStep = static_cast<float> (1.0 / (bypassCrossfadeSeconds * resampler.getModelRate()));

    for (auto& b : dcBlockers)
        b.prepare (resampler.getModelRate());

    // Playback starts in the state the switch is in; only a change while playing crossfades.
    startWithoutCrossfade = true;

    constexpr double networkRate = 48000.0;
    const double noiseFilterRate = hostSampleRate == 44100.0f ? 44100.0 : networkRate;
    const auto noiseCoefficients = juce::IIRCoefficients::makeLowPass (noiseFilterRate, 12000.0, 0.4);

    for (auto& f : noiseFilters)
        f.setCoefficients (noiseCoefficients);

    reserveBuffers (juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels()), maxChunkSize);
}

void MorvaneAudioProcessor::reserveBuffers (int numChannels, int maximumBlockSize)
{
    maxChunkSize = juce::jmax (minimumChunkSize, maximumBlockSize);
    const int maxModelSamples = resampler.isActive() ? resampler.getMaximumModelSamples() : maxChunkSize;

    modelBuffer.setSize (numChannels, maxModelSamples, false, true, false);
    dryBuffer.setSize (2, maxModelSamples, false, true, false);
}

void MorvaneAudioProcessor::releaseResources()
{
    resetNetworks();
}

void MorvaneAudioProcessor::resetNetworks() noexcept
{
    for (auto& model : tubeModels)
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
void MorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void MorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void MorvaneAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    smoothedDrive = smoothTowards (smoothedDrive, inputGainValue->load (std::memory_order_relaxed));
    const auto inputGain = static_cast<float> (std::pow (10.0, (2.5 * static_cast<double> (smoothedDrive) - 6.0) / 10.0));

    smoothedOutputGain = smoothTowards (smoothedOutputGain, outputGainValue->load (std::memory_order_relaxed));
    const auto outputGain = static_cast<float> (1.6 * std::pow (10.0, static_cast<double> (smoothedOutputGain / 20.0f)));

    const bool noiseSuppressed = noiseSuppressionValue->load (std::memory_order_relaxed) > 0.5f;
    const bool bypassed = hostBypassed || bypassValue->load (std::memory_order_relaxed) >= 0.5f;

    if (std::exchange (startWithoutCrossfade, false))
        processedShare = bypassed ? 0.0f : 1.0f;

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

    channelMode = (numChannels == 1 || getMainBusNumInputChannels() == 1) ? 1 : 2;

    for (int start = 0; start < numSamples; start += maxChunkSize)
        processChunk (buffer, start, juce::jmin (maxChunkSize, numSamples - start),
                      inputGain, outputGain, bypassed, noiseSuppressed);

    if (wasSilent)
        for (int c = 0; c < numChannels; ++c)
            buffer.applyGainRamp (c, 0, numSamples, 1.0f, 0.0f);
}

void MorvaneAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                          float inputGain, float outputGain, bool bypassed, bool noiseSuppressed) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numResampledChannels = (numChannels >= 2 && channelMode == 2) ? 2 : juce::jmin (numChannels, 1);
    const int numModelChannels = resampler.isActive() ? numResampledChannels
                                                      : juce::jmin (numChannels, modelBuffer.getNumChannels());

    const float targetShare = bypassed ? 0.0f : 1.0f;
    const bool fullyBypassed = bypassed && processedShare == 0.0f;
    const bool fullyProcessed = ! bypassed && processedShare == 1.0f;

    if (numChannels > 0 && ! fullyBypassed)
        addNoiseFloor (buffer, startSample, numSamples, noiseSuppressed);

    float* hostChannels[ModelRateResampler::maxChannels] {};
    float* modelChannels[ModelRateResampler::maxChannels] {};

    for (int c = 0; c < numResampledChannels; ++c)
    {
        hostChannels[c] = buffer.getWritePointer (c, startSample);
        modelChannels[c] = modelBuffer.getWritePointer (c);
    }

    int numModelSamples = numSamples;

    if (resampler.isActive())
    {
        numModelSamples = resampler.toModelRate (hostChannels, numResampledChannels, numSamples, modelChannels);
    }
    else
    {
        for (int c = 0; c < numModelChannels; ++c)
            modelBuffer.copyFrom (c, 0, buffer, c, startSample, numSamples);
    }

    if (fullyBypassed)
    {
        resetNetworks();
    }
    else
    {
        if (! fullyProcessed)
            for (int c = 0; c < juce::jmin (numModelChannels, dryBuffer.getNumChannels()); ++c)
                dryBuffer.copyFrom (c, 0, modelBuffer, c, 0, numModelSamples);

        if (inputGain != 1.0f)
            for (int c = 0; c < numModelChannels; ++c)
                juce::FloatVectorOperations::multiply (modelBuffer.getWritePointer (c), inputGain, numModelSamples);

        for (int c = 0; c < numModelChannels && c < channelMode && c < static_cast<int> (tubeModels.size()); ++c)
        {
            tubeModels[(size_t) c].predict (modelBuffer.getWritePointer (c), numModelSamples);
            dcBlockers[(size_t) c].process (modelBuffer.getWritePointer (c), numModelSamples);
        }

        const float compensation = 1.0f / inputGain;

        if (compensation != 1.0f)
            for (int c = 0; c < numModelChannels; ++c)
                juce::FloatVectorOperations::multiply (modelBuffer.getWritePointer (c), compensation, numModelSamples);

        // Applied before the return stream, so the gain travels with the samples it belongs to.
        if (outputGain != 1.0f)
            for (int c = 0; c < numModelChannels; ++c)
                juce::FloatVectorOperations::multiply (modelBuffer.getWritePointer (c), outputGain, numModelSamples);

        if (! fullyProcessed)
        {
            crossfade (juce::jmin (numModelChannels, dryBuffer.getNumChannels()), numModelSamples, targetShare);

            if (processedShare == 0.0f)
                resetNetworks();
        }
    }

    if (resampler.isActive())
    {
        resampler.fromModelRate (modelChannels, numResampledChannels, numModelSamples, hostChannels, numSamples);
    }
    else
    {
        for (int c = 0; c < numModelChannels; ++c)
            buffer.copyFrom (c, startSample, modelBuffer, c, 0, numSamples);
    }

    if (channelMode == 1)
        for (int c = 1; c < numChannels; ++c)
            buffer.copyFrom (c, startSample, buffer, 0, startSample, numSamples);
}

void MorvaneAudioProcessor::crossfade (int numChannels, int numSamples, float targetShare) noexcept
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

void MorvaneAudioProcessor::addNoiseFloor (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                           bool noiseSuppressed) noexcept
{
    const int numNoisyChannels = juce::jmin (buffer.getNumChannels(), 2);

    for (int c = 0; c < numNoisyChannels; ++c)
    {
        float* data = buffer.getWritePointer (c, startSample);
        auto& filter = noiseFilters[(size_t) c];
        auto& random = noiseRandoms[(size_t) c];

        for (int i = 0; i < numSamples; ++i)
        {
            float v = random.nextFloat() * 0.002f - 0.001f;

            if (noiseSuppressed)
                v = v / 100.0f;

            data[i] += filter.processSingleSampleRaw (v);
        }
    }
}

void MorvaneAudioProcessor::sanitise (juce::AudioBuffer<float>& buffer) noexcept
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

void MorvaneAudioProcessor::setNoiseSeed (juce::int64 seed) noexcept
{
    for (size_t c = 0; c < noiseRandoms.size(); ++c)
    {
        noiseRandoms[c].setSeed (seed);
        noiseRandoms[c].combineSeed (static_cast<juce::int64> (c));
    }
}

//==============================================================================
bool MorvaneAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* MorvaneAudioProcessor::createEditor()
{
    return new MorvaneAudioProcessorEditor (*this);
}

//==============================================================================
void MorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void MorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto restored = SavedState::treeToRestore (data, sizeInBytes, parameters))
        parameters.replaceState (*restored);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MorvaneAudioProcessor();
}

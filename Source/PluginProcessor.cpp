/*
 * Hosts the preamp as a JUCE audio processor. It declares the five parameters, keeps atomic
 * pointers to their live values, and on each block turns them into a PreampChain::Settings
 * snapshot for the chain, which does all the signal work. The host's bypass and the bypass
 * parameter take the same path, with the host flag ORed into the snapshot. The delay is reported
 * in prepareToPlay and then polled from a 100 ms message-thread timer, because the chain changes
 * its oversampling while processing. Saved state is the parameter tree as XML, and restoring goes
 * through SavedState::treeToRestore, which may yield nothing.
 */
#include "PluginProcessor.h"

#include "ParameterIDs.h"
#include "ParameterLaws.h"
#include "PluginEditor.h"
#include "SavedState.h"

#include <utility>
#include <cmath>

namespace
{
// 0.001 dB sits just off the 0.1 dB grid; as a linear gain it is 1.6 × 10^(0.001 / 20) ≈ 1.6002.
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
            // Without this case the default would snap to the grid: 0.001 gives floor((0.001 + 15)
            // / 0.1 + 0.5) = 150 steps, which is 0.0 dB.
            if (std::abs (v - defaultOutputGain) < 1.0e-5f)
                return defaultOutputGain;

            // Rounds to the nearest 0.1 dB counted from -15. For example, 3.26 gives floor(182.6 +
            // 0.5) = 183 steps, and -15 + 18.3 = 3.3.
            v = start + step * std::floor ((v - start) / step + 0.5f);
            return juce::jlimit (start, end, v);
        });

    // The constructor that takes lambdas does not set the interval, so the step is recorded here
    // as well.
    range.interval = step;
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Every ID carries version hint 1. Drive defaults to 0, which is an input gain of 10^(-0.6) ≈
    // 0.25 into the networks, and noise suppression defaults to on.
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
                                                     defaultOutputGain),
        // Last, so the host's indices of the first four stay as projects saved them; a project
        // saved without it loads at 1x.
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIDs::oversampling, 1 },
                                                      "Oversampling",
                                                      juce::StringArray { "1x", "2x", "4x" },
                                                      0)
    };
}

} // namespace

//==============================================================================
MorvaneAudioProcessor::MorvaneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, ParameterIDs::treeType, createParameterLayout())
{
    // These pointers stay valid for the life of parameters, and currentSettings reads them with
    // relaxed loads on the audio thread.
    inputGainValue = parameters.getRawParameterValue (ParameterIDs::inputGain);
    outputGainValue = parameters.getRawParameterValue (ParameterIDs::outputGain);
    bypassValue = parameters.getRawParameterValue (ParameterIDs::bypass);
    noiseSuppressionValue = parameters.getRawParameterValue (ParameterIDs::noiseSuppression);
    oversamplingValue = parameters.getRawParameterValue (ParameterIDs::oversampling);

    // The value tree starts from the default's unsnapped normalised round trip; pass the
    // default through the parameter once so the raw value is exactly 0.001.
    auto* outputGain = parameters.getParameter (ParameterIDs::outputGain);
    outputGain->setValueNotifyingHost (outputGain->getDefaultValue());

    // Starts the chain's glides at the parameters' values, so the first block does not glide from
    // the chain's initial drive and gain.
    chain.jumpTo (currentSettings (false));

    // The host learns a new delay after a change of oversampling from the message thread.
    startTimer (100);
}

void MorvaneAudioProcessor::timerCallback()
{
    updateLatency();
}

void MorvaneAudioProcessor::updateLatency()
{
    // Only a change reaches the host; the timer calls this ten times a second.
    if (getLatencySamples() != chain.getLatencySamples())
        setLatencySamples (chain.getLatencySamples());
}

//==============================================================================
const juce::String MorvaneAudioProcessor::getName() const { return JucePlugin_Name; }
bool MorvaneAudioProcessor::acceptsMidi() const { return false; }
bool MorvaneAudioProcessor::producesMidi() const { return false; }
bool MorvaneAudioProcessor::isMidiEffect() const { return false; }
double MorvaneAudioProcessor::getTailLengthSeconds() const { return chain.getTailSeconds(); }

int MorvaneAudioProcessor::getNumPrograms() { return 1; }
int MorvaneAudioProcessor::getCurrentProgram() { return 0; }
void MorvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String MorvaneAudioProcessor::getProgramName (int) { return {}; }
void MorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

bool MorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // Only mono to mono and stereo to stereo are accepted; stereo in with mono out, or mono in
    // with stereo out, is refused.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void MorvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The negated comparison also catches NaN, which fails every comparison. Zero, negative and
    // infinite rates also fall back to 48000.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 48000.0;

    // The channel count is the larger of the two sides, and the oversampling factor comes from the
    // parameter's current choice.
    chain.prepare (sampleRate, maximumExpectedSamplesPerBlock,
                   juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), currentSettings (false).oversampling);
    // Set directly here; later changes go through updateLatency.
    setLatencySamples (chain.getLatencySamples());
}

void MorvaneAudioProcessor::releaseResources()
{
    // Leaves the networks at rest, so the next playback starts from silence.
    resetNetworks();
}

void MorvaneAudioProcessor::resetNetworks() noexcept
{
    chain.resetNetworks();
}

//==============================================================================
PreampChain::Settings MorvaneAudioProcessor::currentSettings (bool hostBypassed) const noexcept
{
    PreampChain::Settings s;
    s.drive = inputGainValue->load (std::memory_order_relaxed);
    s.outputGainDecibels = outputGainValue->load (std::memory_order_relaxed);
    // The bool parameters hold 0 or 1, and the host's bypass alone is enough to bypass.
    s.bypassed = hostBypassed || bypassValue->load (std::memory_order_relaxed) >= 0.5f;
    s.noiseSuppressed = noiseSuppressionValue->load (std::memory_order_relaxed) > 0.5f;
    // Mono follows the main input bus, so a mono layout runs one network.
    s.mono = getMainBusNumInputChannels() == 1;
    // Choice index 0, 1 or 2 becomes factor 1, 2 or 4.
    s.oversampling = ParameterLaws::oversamplingFactor (oversamplingValue->load (std::memory_order_relaxed));
    return s;
}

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
    // Denormal floats are flushed to zero for the length of this block.
    juce::ScopedNoDenormals noDenormals;
    chain.process (buffer, currentSettings (hostBypassed));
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

    // If the tree cannot be turned into XML, destData is left untouched.
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void MorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state that treeToRestore declines leaves the parameters as they are.
    if (auto restored = SavedState::treeToRestore (data, sizeInBytes, parameters))
        parameters.replaceState (*restored);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The entry point the plug-in wrapper calls to create each instance.
    return new MorvaneAudioProcessor();
}

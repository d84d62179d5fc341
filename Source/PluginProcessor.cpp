#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>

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
        [] (float start, float end, float v)
        {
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
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "input_gain", 1 },
                                                     "Drive",
                                                     juce::NormalisableRange<float> (0.0f, 10.0f, 0.01f),
                                                     0.0f),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "noise_suppression", 1 }, "Noise Supression", true),
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "output_gain", 1 },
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

// The framework's XML reader walks past the end of its text on some malformed input: a numeric
// character reference cut off by the end ("&#x2A"), or an unknown entity whose name starts a new
// element ("&<a>&#x41;"), whose text it then parses on its own. A processing instruction inside
// an element, followed by text, sends it round in circles. It recurses once per level of
// nesting, and restoring a deep tree takes time that grows with the square of its depth. Its
// recovery from errors such as a stray quote is its own, so these rules hold for the whole text,
// whatever the reader would take for markup, attribute value or comment: the text is valid UTF-8,
// every ampersand opens a complete, well-formed reference, every "<!" opens a comment or a CDATA
// section (no document type), processing instructions come before any other markup, and there
// are at most maxStateMarkup '<' characters (a saved state has seven).
constexpr int maxStateMarkup = 256;

bool isSafeForXmlReader (const char* text, int length) noexcept
{
    const auto* end = std::find (text, text + length, '\0');

    if (! juce::CharPointer_UTF8::isValidString (text, (int) (end - text)))
        return false;

    const auto startsWith = [end] (const char* c, const char* prefix)
    {
        const auto n = std::strlen (prefix);
        return (size_t) (end - c) >= n && std::memcmp (c, prefix, n) == 0;
    };

    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto isHexDigit = [&] (char c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    const auto isNameStart = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; };
    const auto isNameChar = [&] (char c) { return isNameStart (c) || isDigit (c) || c == '.' || c == '-'; };

    // Past the ampersand; returns the character after the reference's semicolon, or nullptr.
    const auto skipReference = [&] (const char* c) -> const char*
    {
        if (c != end && *c == '#')
        {
            const bool hex = ++c != end && (*c == 'x' || *c == 'X');
            c += hex ? 1 : 0;
            const auto* digits = c;

            while (c != end && (hex ? isHexDigit (*c) : isDigit (*c)))
                ++c;

            if (c == digits || c - digits > (hex ? 8 : 12))
                return nullptr;
        }
        else
        {
            if (c == end || ! isNameStart (*c))
                return nullptr;

            while (c != end && isNameChar (*c))
                ++c;
        }

        return c != end && *c == ';' ? c + 1 : nullptr;
    };

    int markup = 0;
    bool pastProlog = false;

    for (const auto* c = text; c != end;)
    {
        if (*c == '&')
        {
            c = skipReference (c + 1);

            if (c == nullptr)
                return false;

            continue;
        }

        if (*c == '<')
        {
            if (++markup > maxStateMarkup)
                return false;

            if (startsWith (c, "<?"))
            {
                if (pastProlog)
                    return false;
            }
            else if (startsWith (c, "<!"))
            {
                if (! startsWith (c, "<!--") && ! startsWith (c, "<![CDATA["))
                    return false;
            }
            else
            {
                pastProlog = true;
            }
        }

        ++c;
    }

    return true;
}

bool hasOverlongExponent (const juce::String& number)
{
    for (auto c = number.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();

        if (character != 'e' && character != 'E')
            continue;

        auto digits = c;

        if (*digits == '+' || *digits == '-')
            ++digits;

        while (*digits == '0')
            ++digits;

        int count = 0;

        while (digits.isDigit())
            ++digits, ++count;

        if (count > 9)
            return true;
    }

    return false;
}

// XML forbids an attribute twice in one element, but the framework's reader takes it; such text
// is no state this plug-in or the framework wrote, and which copy counts would be a guess.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    const int numAttributes = element.getNumAttributes();

    for (int i = 0; i < numAttributes; ++i)
        for (int j = i + 1; j < numAttributes; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

constexpr const char* stateType = "RudoZir";
constexpr float maxInputMagnitude = 1.0e6f;
constexpr int minimumChunkSize = 512;
} // namespace

//==============================================================================
MorvaneAudioProcessor::MorvaneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    inputGainValue = parameters.getRawParameterValue ("input_gain");
    outputGainValue = parameters.getRawParameterValue ("output_gain");
    bypassValue = parameters.getRawParameterValue ("bypass");
    noiseSuppressionValue = parameters.getRawParameterValue ("noise_suppression");

    // The value tree starts from the default's unsnapped normalised round trip; pass the
    // default through the parameter once so the raw value is exactly 0.001.
    auto* outputGain = parameters.getParameter ("output_gain");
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
    float share = processedShare;

    for (int i = 0; i < numSamples; ++i)
    {
        share = targetShare > share ? juce::jmin (targetShare, share + processedShareStep)
                                    : juce::jmax (targetShare, share - processedShareStep);
        const float weight = share * share * (3.0f - 2.0f * share);

        for (int c = 0; c < numChannels; ++c)
        {
            float* wet = modelBuffer.getWritePointer (c);
            const float dry = dryBuffer.getSample (c, i);
            wet[i] = weight * wet[i] + (1.0f - weight) * dry;
        }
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
    if (data == nullptr || sizeInBytes < 9)
        return;

    const auto* bytes = static_cast<const char*> (data);
    const auto textLength = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));

    if (textLength > 0 && ! isSafeForXmlReader (bytes + 8, textLength))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType) || hasRepeatedAttribute (*xml))
        return;

    // The state is the four parameters and nothing else: other elements and attributes in the
    // text, or a root in other letters, would otherwise be saved again with every project, and
    // could make that saved text more than a restore accepts. The first child naming a parameter
    // gives its value. The framework reads "nan" as a number and would hand it to the parameter
    // unclamped, silencing the output for as long as the setting lasts; its number reader also
    // overflows an int on an exponent of ten or more digits. Either rejects the blob whole.
    juce::ValueTree restored (stateType);

    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");

        if (parameters.getParameter (id) == nullptr)
            continue;

        const auto value = child->getStringAttribute ("value");

        if (hasOverlongExponent (value) || std::isnan (value.getDoubleValue()))
            return;

        if (restored.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree parameter ("PARAM");
        parameter.setProperty ("id", id, nullptr);

        if (child->hasAttribute ("value"))
            parameter.setProperty ("value", value, nullptr);

        restored.appendChild (parameter, nullptr);
    }

    parameters.replaceState (restored);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MorvaneAudioProcessor();
}

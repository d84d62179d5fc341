/*
 * Renders a reader's audio through a freshly built processor into a writer. render checks the
 * channel count and fixes the bus layout, then applies only the options that were given. It
 * prepares the processor offline and lets parameter glides settle, so the first sample already
 * hears the final settings. It then feeds fixed-size blocks, reading silence once past the
 * source's end, drops the latency from the front of the output and reports progress after each
 * block.
 */
#include "OfflineRenderer.h"

#include "ParameterIDs.h"
#include "ParameterLaws.h"
#include "PluginProcessor.h"
#include "ProcessorControl.h"

using ProcessorControl::setParameter;

OfflineRenderer::OfflineRenderer (const RenderOptions& renderOptions)
    : options (renderOptions)
{
}

juce::Result OfflineRenderer::render (juce::AudioFormatReader& source, juce::AudioFormatWriter& destination, const ProgressCallback& progress) const
{
    const auto numChannels = static_cast<int> (source.numChannels);
    const double sampleRate = source.sampleRate;

    // Any other count fails before a processor is built, since the bus layout below comes in only
    // these two forms.
    if (numChannels != 1 && numChannels != 2)
        return juce::Result::fail ("only mono and stereo audio can be processed");

    MorvaneAudioProcessor processor;

    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the processor does not accept a " + channelSet.getDescription() + " layout");

    // Options left unset keep the processor's own defaults.
    if (options.drive.has_value())
        setParameter (processor, ParameterIDs::inputGain, *options.drive);

    if (options.outputGainDecibels.has_value())
        setParameter (processor, ParameterIDs::outputGain, *options.outputGainDecibels);

    if (options.bypass.has_value())
        setParameter (processor, ParameterIDs::bypass, *options.bypass ? 1.0f : 0.0f);

    if (options.noiseSuppression.has_value())
        setParameter (processor, ParameterIDs::noiseSuppression, *options.noiseSuppression ? 1.0f : 0.0f);

    if (options.oversampling.has_value())
        setParameter (processor, ParameterIDs::oversampling, ParameterLaws::oversamplingChoice (*options.oversampling));

    if (options.noiseSeed.has_value())
        processor.setNoiseSeed (*options.noiseSeed);

    // The processor learns the rate and block size before prepareToPlay; no block in the loop is
    // longer than blockSize.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    ProcessorControl::settleGlides (processor);

    // The first `latency` output samples answer nothing in the source, so they are dropped and
    // as many zeros are fed after its end to flush its last samples out.
    const auto latency = static_cast<juce::int64> (processor.getLatencySamples());
    const juce::int64 sourceLength = source.lengthInSamples;
    const juce::int64 totalLength = sourceLength + latency;

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < totalLength; position += blockSize)
    {
        // Example: a 1000-sample source with 64 samples of latency gives totalLength 1064, so the
        // blocks are 512, 512 and 40 samples long.
        const auto numSamples = static_cast<int> (juce::jmin (static_cast<juce::int64> (blockSize), totalLength - position));
        block.setSize (numChannels, numSamples, false, false, true);
        block.clear();

        // This counts the samples still inside the source and is zero once position passes
        // sourceLength, so the tail stays the silence cleared above. In the example, the block at
        // 512 reads 488 samples and the block at 1024 reads none.
        const auto numToRead = static_cast<int> (juce::jlimit (static_cast<juce::int64> (0), static_cast<juce::int64> (numSamples), sourceLength - position));

        if (numToRead > 0 && ! source.read (&block, 0, numToRead, position, true, true))
            return juce::Result::fail ("reading the input failed at sample " + juce::String (position));

        processor.processBlock (block, midi);

        // Output still inside the latency is skipped. With 64 samples of latency, the first block
        // writes from index 64 and later blocks from 0, so 1000 samples are written in all.
        const auto firstToWrite = static_cast<int> (juce::jlimit (static_cast<juce::int64> (0), static_cast<juce::int64> (numSamples), latency - position));

        if (firstToWrite < numSamples
            && ! destination.writeFromAudioSampleBuffer (block, firstToWrite, numSamples - firstToWrite))
            return juce::Result::fail ("writing the output failed");

        // Returning false fails the render as interrupted, and whatever was already written stays
        // in the writer.
        if (progress != nullptr && ! progress (static_cast<double> (position + numSamples) / static_cast<double> (juce::jmax (static_cast<juce::int64> (1), totalLength))))
            return juce::Result::fail ("interrupted");
    }

    processor.releaseResources();
    return juce::Result::ok();
}

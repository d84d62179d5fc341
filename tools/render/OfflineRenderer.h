#pragma once

#include "CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** Runs a fresh MorvaneAudioProcessor over a whole recording, block by block, as a host would,
    with its parameters set from the command line before the first sample.
*/
class OfflineRenderer
{
public:
    static constexpr int blockSize = 512;

    explicit OfflineRenderer (const RenderOptions& renderOptions);

    /** Called after each block with the fraction done; returning false stops the render. */
    using ProgressCallback = std::function<bool (double fractionDone)>;

    /** Processes all of the source into the writer, which must have the source's rate and
        channel count. The output is as long as the source and lined up with it: the processor's
        latency is taken out.
    */
    juce::Result render (juce::AudioFormatReader& source, juce::AudioFormatWriter& destination, const ProgressCallback& progress) const;

private:
    RenderOptions options;
};

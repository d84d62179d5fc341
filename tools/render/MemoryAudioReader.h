/*
 * Wraps a float buffer it owns as a reader. The constructor fills in the reader's format fields
 * from the buffer, and readSamples copies straight out of it. Because usesFloatingPointData is
 * set, the int channel pointers it is given are treated as float.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Serves an audio buffer held in memory through the audio file reader interface, so the demo
    phrase and a WAV file go through the same rendering path.
*/
class MemoryAudioReader : public juce::AudioFormatReader
{
public:
    MemoryAudioReader (juce::AudioBuffer<float> audio, double rate)
        : juce::AudioFormatReader (nullptr, "Memory"), source (std::move (audio))
    {
        sampleRate = rate;
        bitsPerSample = 32;
        lengthInSamples = source.getNumSamples();
        numChannels = static_cast<unsigned int> (source.getNumChannels());
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
    {
        /* Zeroes the part of the request that runs past lengthInSamples and shrinks numSamples to
           what is left, so the copy below never reads past the buffer; a request lying wholly past
           the end leaves numSamples at zero. */
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

            /* Destination channels the buffer lacks get silence rather than being left as they
               were. */
            if (c < source.getNumChannels())
                juce::FloatVectorOperations::copy (dest, source.getReadPointer (c, static_cast<int> (startSampleInFile)), numSamples);
            else
                juce::FloatVectorOperations::clear (dest, numSamples);
        }

        return true;
    }

private:
    juce::AudioBuffer<float> source;
};

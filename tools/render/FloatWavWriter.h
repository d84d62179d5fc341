#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Writes 32-bit floating-point WAV files the way the format asks for non-PCM data: a format
    chunk of 18 bytes whose last field gives the size of its extension (none), followed by a
    "fact" chunk with the number of frames. The framework writes a 16-byte format chunk for one or
    two channels and no fact chunk, which tools report ("wave header missing extended part of fmt
    chunk"); its extensible form (WAVE_FORMAT_EXTENSIBLE) draws the same report from SoX, whose
    reader expects the extension field once more after the extensible part.

    A file that outgrows the 4 GiB a RIFF header can state becomes RF64: the reserved "JUNK"
    chunk after the form type turns into the "ds64" chunk then. The header is written first
    with empty sizes and completed when the writer is destroyed, so the stream must be able to
    seek back to where it started.
*/
class FloatWavWriter : public juce::AudioFormatWriter
{
public:
    /** Takes ownership of the stream. */
    FloatWavWriter (juce::OutputStream* destination, double sampleRate, unsigned int numChannels);
    ~FloatWavWriter() override;

    /** The channel pointers point to floats (the writer reports floating-point data); a null
        channel is written as silence.
    */
    bool write (const int** samplesToWrite, int numSamples) override;

    bool flush() override;

    static constexpr int headerSize = 12 + (8 + 28) + (8 + 18) + (8 + 4) + 8;

private:
    void writeHeader();

    juce::int64 headerPosition = 0;
    juce::uint64 framesWritten = 0;
    juce::HeapBlock<juce::uint32> interleaved;
    int interleavedCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatWavWriter)
};

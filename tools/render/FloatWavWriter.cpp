/*
 * Writes float WAV data by reserving a fixed-size header at the stream's starting position,
 * appending interleaved little-endian samples, and rewriting the header from the frame count on
 * flush and on destruction. framesWritten is the only running state the header depends on, so each
 * rewrite states exactly the frames accepted so far. When the sizes outgrow 32 bits the same
 * header bytes switch from RIFF to RF64, so the sample data never moves.
 */
#include "FloatWavWriter.h"

#include <cstring>
#include <limits>

namespace
{
void writeTag (juce::OutputStream& out, const char* tag)
{
    out.write (tag, 4);
}
} // namespace

FloatWavWriter::FloatWavWriter (juce::OutputStream* destination, double rate, unsigned int channels)
    : juce::AudioFormatWriter (destination, "WAV file", rate, channels, 32)
{
    usesFloatingPointData = true;
    // The header is rewritten at this position, which need not be the start of the stream.
    headerPosition = output->getPosition();
    writeHeader();
}

FloatWavWriter::~FloatWavWriter()
{
    // The final sizes are written here; a failure at this point cannot be reported.
    writeHeader();
    output->flush();
}

bool FloatWavWriter::write (const int** samplesToWrite, int numSamples)
{
    if (numSamples <= 0)
        return true;

    const auto channels = static_cast<int> (numChannels);
    // needed counts samples over all channels, e.g. 512 stereo frames need 1024.
    const int needed = numSamples * channels;

    // The buffer only grows and is reused across calls.
    if (needed > interleavedCapacity)
    {
        interleaved.realloc (static_cast<size_t> (needed));
        interleavedCapacity = needed;
    }

    for (int c = 0; c < channels; ++c)
    {
        // The int pointers carry float bit patterns; memcpy moves the bits without converting the
        // values.
        const auto* source = reinterpret_cast<const float*> (samplesToWrite[c]);

        for (int i = 0; i < numSamples; ++i)
        {
            juce::uint32 bits = 0;

            if (source != nullptr)
                std::memcpy (&bits, source + i, sizeof (bits));

            // WAV stores little-endian, so this swaps only on big-endian hosts.
            interleaved[i * channels + c] = juce::ByteOrder::swapIfBigEndian (bits);
        }
    }

    if (! output->write (interleaved.getData(), static_cast<size_t> (needed) * sizeof (juce::uint32)))
        return false;

    // Counted only after a successful write, so the header never claims frames that failed.
    framesWritten += static_cast<juce::uint64> (numSamples);
    return true;
}

bool FloatWavWriter::flush()
{
    // The header is rewritten in place and the stream returned to its end, so later writes append.
    const auto position = output->getPosition();
    writeHeader();
    output->setPosition (position);
    output->flush();
    return true;
}

void FloatWavWriter::writeHeader()
{
    const auto bytesPerFrame = static_cast<juce::uint32> (numChannels * 4);
    const juce::uint64 dataBytes = framesWritten * bytesPerFrame;
    // Stereo has 8 bytes a frame, so 48000 frames make 384000 data bytes and a RIFF size of (94 −
    // 8) + 384000 = 384086.
    const juce::uint64 riffBytes = static_cast<juce::uint64> (headerSize - 8) + dataBytes;
    const bool isRF64 = riffBytes > std::numeric_limits<juce::uint32>::max();

    // In RF64 every 32-bit size field holds the largest 32-bit value and the real sizes live in
    // ds64.
    const auto clamp32 = [isRF64] (juce::uint64 value) { return isRF64 ? std::numeric_limits<juce::uint32>::max() : static_cast<juce::uint32> (value); };

    if (! output->setPosition (headerPosition))
        return;

    auto& out = *output;

    writeTag (out, isRF64 ? "RF64" : "RIFF");
    out.writeInt (static_cast<int> (clamp32 (riffBytes)));
    writeTag (out, "WAVE");

    // The same 28-byte body is reserved either way, so changing JUNK into ds64 shifts no later
    // chunk.
    writeTag (out, isRF64 ? "ds64" : "JUNK");
    out.writeInt (28);
    out.writeInt64 (isRF64 ? static_cast<juce::int64> (riffBytes) : 0);
    out.writeInt64 (isRF64 ? static_cast<juce::int64> (dataBytes) : 0);
    out.writeInt64 (isRF64 ? static_cast<juce::int64> (framesWritten) : 0);
    out.writeInt (0); // no table of other chunk sizes

    writeTag (out, "fmt ");
    out.writeInt (18);
    out.writeShort (3); // WAVE_FORMAT_IEEE_FLOAT
    out.writeShort (static_cast<short> (numChannels));
    out.writeInt (static_cast<int> (sampleRate));
    // The byte rate is bytesPerFrame times the rate, with the rate truncated to a whole number.
    out.writeInt (static_cast<int> (bytesPerFrame * static_cast<juce::uint32> (sampleRate)));
    out.writeShort (static_cast<short> (bytesPerFrame));
    out.writeShort (32);
    out.writeShort (0); // no further extension

    writeTag (out, "fact");
    out.writeInt (4);
    out.writeInt (static_cast<int> (clamp32 (framesWritten)));

    writeTag (out, "data");
    out.writeInt (static_cast<int> (clamp32 (dataBytes)));
}

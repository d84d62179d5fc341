/*
 * Maps the three supported audio file types to their display names, extensions and writable sample
 * sizes, opens inputs by their first bytes rather than their names, and builds writers for
 * outputs. openAudioFile checks the path, opens a stream, recognises the content and hands the
 * stream to the matching framework format's reader, releasing it only once a reader exists.
 * createAudioWriter sends 32-bit WAV to FloatWavWriter and every other case to the framework
 * formats, and likewise releases the caller's stream only on success. The extensions table serves
 * both name lookup and the list shown in messages.
 */
#include "AudioFiles.h"

#include "FloatWavWriter.h"

#include <cerrno>
#include <cstring>

namespace
{
// Pairs an extension, dot included, with its type; getTypeForFileName compares against the
// lowercased file extension, so entries must stay lowercase.
struct Extension
{
    const char* text;
    AudioFileType type;
};

// describeKnownExtensions lists these in this order, and several entries may name the same type.
constexpr Extension extensions[] = {
    { ".wav", AudioFileType::wav },
    { ".wave", AudioFileType::wav },
    { ".aif", AudioFileType::aiff },
    { ".aiff", AudioFileType::aiff },
    { ".flac", AudioFileType::flac },
};

juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

/** The type a file's first bytes announce, whatever its name says. */
std::optional<AudioFileType> recogniseContent (juce::InputStream& stream)
{
    // Zero-filled so that bytes past a short read never match a tag; numRead still guards every
    // comparison.
    char header[12] = {};
    const auto numRead = stream.read (header, sizeof (header));
    // Rewinds so the reader created afterwards parses from the first byte.
    stream.setPosition (0);

    // Every tag is four bytes at a fixed offset; a file shorter than offset + 4 bytes never
    // matches, so an empty file yields no type.
    const auto startsWith = [&] (int offset, const char* tag) { return numRead >= offset + 4 && std::memcmp (header + offset, tag, 4) == 0; };

    // RF64 is the large-file form of RIFF, which FloatWavWriter itself produces past 4 GiB.
    if ((startsWith (0, "RIFF") || startsWith (0, "RF64")) && startsWith (8, "WAVE"))
        return AudioFileType::wav;

    if (startsWith (0, "FORM") && (startsWith (8, "AIFF") || startsWith (8, "AIFC")))
        return AudioFileType::aiff;

    if (startsWith (0, "fLaC"))
        return AudioFileType::flac;

    // A FLAC stream may follow an ID3v2 tag, which the decoder skips; so may an MP3 stream.
    if (numRead >= 10 && std::memcmp (header, "ID3", 3) == 0)
    {
        // The tag size is four 7-bit bytes with each high bit ignored: bytes 0, 0, 2, 1 give 2 ×
        // 128 + 1 = 257, so the FLAC marker is sought at 10 + 257 = 267, past the 10-byte tag
        // header.
        const auto tagSize = ((header[6] & 0x7f) << 21) | ((header[7] & 0x7f) << 14) | ((header[8] & 0x7f) << 7) | (header[9] & 0x7f);
        char marker[4] = {};
        // A failed seek or short read leaves isFlac false; an ID3 tag followed by anything but
        // FLAC ends in nullopt.
        const bool isFlac = stream.setPosition (10 + tagSize) && stream.read (marker, 4) == 4 && std::memcmp (marker, "fLaC", 4) == 0;
        stream.setPosition (0);

        if (isFlac)
            return AudioFileType::flac;
    }

    return std::nullopt;
}

std::unique_ptr<juce::AudioFormat> makeFormat (AudioFileType type)
{
    switch (type)
    {
        case AudioFileType::wav: return std::make_unique<juce::WavAudioFormat>();
        case AudioFileType::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case AudioFileType::flac: return std::make_unique<juce::FlacAudioFormat>();
    }

    return {};
}
} // namespace

juce::String getTypeName (AudioFileType type)
{
    switch (type)
    {
        case AudioFileType::wav: return "WAV";
        case AudioFileType::aiff: return "AIFF";
        case AudioFileType::flac: return "FLAC";
    }

    return {};
}

juce::Array<int> getWritableBitDepths (AudioFileType type)
{
    return type == AudioFileType::wav ? juce::Array<int> { 16, 24, 32 } : juce::Array<int> { 16, 24 };
}

int getDefaultBitDepth (AudioFileType type)
{
    return type == AudioFileType::wav ? 32 : 24;
}

std::optional<AudioFileType> getTypeForFileName (const juce::File& file)
{
    // Lowercasing lets ".WAV" match; a name without an extension gives an empty string that
    // matches no entry.
    const auto extension = file.getFileExtension().toLowerCase();

    for (const auto& known : extensions)
        if (extension == known.text)
            return known.type;

    return std::nullopt;
}

juce::String describeKnownExtensions()
{
    juce::StringArray texts;

    for (const auto& known : extensions)
        texts.add (known.text);

    return texts.joinIntoString (", ");
}

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "cannot read " + quoted (file) + ": it is a folder";
        return {};
    }

    if (! file.existsAsFile())
    {
        error = "cannot read " + quoted (file) + ": no such file";
        return {};
    }

    auto stream = file.createInputStream();

    if (stream == nullptr)
    {
        // The reason is whatever errno the failed open left.
        error = "cannot open " + quoted (file) + ": " + juce::String (std::strerror (errno));
        return {};
    }

    const auto type = recogniseContent (*stream);

    if (! type.has_value())
    {
        error = quoted (file) + " is not a WAV, AIFF or FLAC file";
        return {};
    }

    const auto format = makeFormat (*type);
    // With false, a failed reader leaves the stream to this unique_ptr, which deletes it on
    // return; a successful reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));

    if (reader == nullptr)
    {
        error = quoted (file) + " is a " + getTypeName (*type) + " file in an encoding that cannot be read, or is damaged";
        return {};
    }

    // Released because the reader now owns the stream; keeping both owners would delete it twice.
    stream.release();
    return reader;
}

std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (AudioFileType type,
                                                            std::unique_ptr<juce::OutputStream>& stream,
                                                            double sampleRate,
                                                            int numChannels,
                                                            int bitDepth)
{
    // A null stream or a depth this type cannot hold returns nullptr with the stream untouched, so
    // the caller still owns it.
    if (stream == nullptr || ! getWritableBitDepths (type).contains (bitDepth))
        return {};

    // The framework writes float WAV files of one or two channels with the short format header,
    // which many programs warn about.
    if (type == AudioFileType::wav && bitDepth == 32)
        return std::make_unique<FloatWavWriter> (stream.release(), sampleRate, static_cast<unsigned int> (numChannels));

    // WAV and AIFF pass 0 here; only FLAC uses this level.
    constexpr int flacCompressionLevel = 5;
    const auto format = makeFormat (type);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), bitDepth, {}, type == AudioFileType::flac ? flacCompressionLevel : 0));

    // Released only on success, so on failure the caller's pointer still closes the stream.
    if (writer != nullptr)
        stream.release();

    return writer;
}

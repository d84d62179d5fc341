#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** The file types quilma-render reads and writes. */
enum class AudioFileType
{
    wav,
    aiff,
    flac
};

juce::String getTypeName (AudioFileType type);

/** The sample sizes a type can be written with; 32 means floating point and only WAV has it. */
juce::Array<int> getWritableBitDepths (AudioFileType type);
int getDefaultBitDepth (AudioFileType type);

/** The type an output name asks for, from its extension (any letter case), if it names one. */
std::optional<AudioFileType> getTypeForFileName (const juce::File& file);

/** The extensions getTypeForFileName understands, for messages: ".wav, .wave, ...". */
juce::String describeKnownExtensions();

/** Opens a WAV, AIFF or FLAC file, recognised by its content rather than its name.
    Returns nullptr with the reason in error when the file is none of them or cannot be decoded.
*/
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& error);

/** A writer of this type for the stream, or nullptr when the type cannot hold this rate, channel
    count or bit depth. On success the writer owns the stream; otherwise the caller still does.
*/
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (AudioFileType type,
                                                            std::unique_ptr<juce::OutputStream>& stream,
                                                            double sampleRate,
                                                            int numChannels,
                                                            int bitDepth);

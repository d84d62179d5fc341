/*  The file types quilma-render reads and writes: WAV, AIFF and FLAC in, the type the output's
    name asks for out, and the header of its floating-point WAV files.
*/

#include "RenderTestHelpers.h"

#include "FloatWavWriter.h"

#include <cmath>
#include <cstring>

namespace
{
struct ConversionCase
{
    const char* name;
    const char* input;
    int inputBits;
    int numChannels;
    const char* output;
    int requestedBits; // 0: the output type's default
    const char* expectedFormat;
    // 32 means a floating-point output, as the isFloatingPoint check below requires.
    int expectedBits;
};

void PrintTo (const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypeConversion : public RendererTest, public ::testing::WithParamInterface<ConversionCase>
{
};

// Bypassed at the network's rate, the effect hands every sample back: what arrives in the output
// is the input as the output's sample size holds it.
TEST_P (TypeConversion, WritesTheTypeTheOutputNameAsksFor)
{
    const auto& param = GetParam();
    constexpr double rate = 48000.0;
    constexpr int numSamples = 9000;

    ASSERT_NO_FATAL_FAILURE (writeAudio (file (param.input), makeTestSignal (param.numChannels, numSamples, rate), rate, param.inputBits));
    const auto input = readAudio (file (param.input));
    ASSERT_TRUE (input.has_value());

    // Bypass makes the output equal to the input up to the output's sample size, so any difference
    // measures only the conversion.
    juce::StringArray arguments { "--bypass" };

    // With 0, no --bit-depth is passed. The table then expects 32-bit float for WAV and 24-bit for
    // FLAC and AIFF.
    if (param.requestedBits != 0)
        arguments.addArray ({ "--bit-depth", juce::String (param.requestedBits) });

    arguments.addArray ({ path (param.input), path (param.output) });
    const auto run = runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto output = readAudio (file (param.output));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->formatName, param.expectedFormat);
    EXPECT_EQ (output->bitsPerSample, param.expectedBits);
    EXPECT_EQ (output->isFloatingPoint, param.expectedBits == 32);
    EXPECT_EQ (output->sampleRate, rate);
    ASSERT_EQ (output->audio.getNumChannels(), param.numChannels);
    ASSERT_EQ (output->audio.getNumSamples(), numSamples);

    // Narrowing rounds to the output's step; widening is exact.
    const float step = param.expectedBits >= param.inputBits || param.expectedBits == 32 ? 0.0f : std::ldexp (1.0f, 1 - param.expectedBits);
    EXPECT_LE (maxDifference (output->audio, input->audio), step);
    // The run's report must name the written size and the first word of the format, for example
    // "24-bit FLAC" or "32-bit float WAV".
    EXPECT_TRUE (run.output.contains (juce::String (param.expectedBits == 32 ? "32-bit float" : juce::String (param.expectedBits) + "-bit")
                                      + " " + juce::String (param.expectedFormat).upToFirstOccurrenceOf (" ", false, false)))
        << run.output;
}

// The cases with requestedBits 16 show that a requested size overrides the type's default; the
// last two show that an upper-case extension and .wave are recognised.
const ConversionCase conversionCases[] = {
    { "AiffToWav", "in.aiff", 16, 2, "out.wav", 0, "WAV file", 32 },
    { "FlacToWav", "in.flac", 24, 1, "out.wav", 0, "WAV file", 32 },
    { "FloatWavToFlac", "in.wav", 32, 2, "out.flac", 0, "FLAC file", 24 },
    { "WavToAiff", "in.wav", 24, 1, "out.aiff", 0, "AIFF file", 24 },
    { "FlacToShortAiffName", "in.flac", 16, 2, "out.aif", 16, "AIFF file", 16 },
    { "AiffToSixteenBitFlac", "in.aiff", 24, 1, "out.flac", 16, "FLAC file", 16 },
    { "UpperCaseExtension", "in.wav", 16, 2, "OUT.FLAC", 0, "FLAC file", 24 },
    { "LongWavExtension", "in.wav", 24, 1, "out.wave", 16, "WAV file", 16 },
};

INSTANTIATE_TEST_SUITE_P (Cases,
                          TypeConversion,
                          ::testing::ValuesIn (conversionCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Files are recognised by what they hold, so a misnamed one still renders.
TEST_F (RendererTest, InputsAreRecognisedByContentNotName)
{
    const auto signal = makeTestSignal (1, 4000, 48000.0);

    const std::pair<const char*, const char*> cases[] = {
        { "wav-data.flac", "in.wav" },
        { "flac-data.wav", "in.flac" },
        { "aiff-data", "in.aiff" },
    };

    // Each file is written in one format, then renamed to another format's extension or to no
    // extension, and the bypassed output must match it exactly.
    for (const auto& [misnamed, writtenAs] : cases)
    {
        SCOPED_TRACE (misnamed);
        ASSERT_NO_FATAL_FAILURE (writeAudio (file (writtenAs), signal, 48000.0, 24));
        ASSERT_TRUE (file (writtenAs).moveFileTo (file (misnamed)));

        const auto run = runRenderer ({ "--bypass", path (misnamed), path ("out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto input = readAudio (file (misnamed));
        const auto output = readAudio (file ("out.wav"));
        ASSERT_TRUE (input.has_value() && output.has_value());
        // Exact equality holds because the 24-bit input widens without loss into the default
        // 32-bit float WAV.
        EXPECT_EQ (maxDifference (output->audio, input->audio), 0.0f);
    }
}

// Some taggers put an ID3v2 block in front of a FLAC stream; the decoder skips it.
TEST_F (RendererTest, FlacBehindAnId3TagIsRead)
{
    const auto signal = makeTestSignal (2, 4000, 48000.0);
    ASSERT_NO_FATAL_FAILURE (writeAudio (file ("plain.flac"), signal, 48000.0, 16));

    // The tagged file is the ID3 header, then 20 zero bytes of tag body as the header's size
    // promises, then the untouched FLAC stream.
    juce::MemoryBlock tagged;
    const char id3Header[10] = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20 }; // size 20, as a syncsafe number
    tagged.append (id3Header, sizeof (id3Header));
    juce::MemoryBlock padding (20, true);
    tagged.append (padding.getData(), padding.getSize());

    juce::MemoryBlock flac;
    ASSERT_TRUE (file ("plain.flac").loadFileAsData (flac));
    tagged.append (flac.getData(), flac.getSize());
    ASSERT_TRUE (file ("tagged.flac").replaceWithData (tagged.getData(), tagged.getSize()));

    const auto run = runRenderer ({ "--bypass", path ("tagged.flac"), path ("out.flac") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto output = readAudio (file ("out.flac"));
    const auto plain = readAudio (file ("plain.flac"));
    ASSERT_TRUE (output.has_value() && plain.has_value());
    // The decoded samples must equal those of the untagged file, so the tag is skipped rather than
    // read as audio.
    EXPECT_EQ (maxDifference (output->audio, plain->audio), 0.0f);
}

//==============================================================================
/** The chunks of a RIFF file, by identifier; later duplicates are ignored. */
std::map<std::string, juce::MemoryBlock> readRiffChunks (const juce::MemoryBlock& data, std::string& formType)
{
    std::map<std::string, juce::MemoryBlock> chunks;
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();

    // Under 12 bytes there is no RIFF header, and formType is left as the caller set it.
    if (size < 12)
        return chunks;

    // Joins the outer identifier and the form type, for example "RIFF/WAVE".
    formType = std::string (bytes, 4) + "/" + std::string (bytes + 8, 4);

    // Each chunk is an 8-byte header, holding a four-character id and a little-endian length,
    // followed by the body. A length reaching past the data ends the walk, so a truncated last
    // chunk is dropped.
    for (size_t position = 12; position + 8 <= size;)
    {
        const std::string id (bytes + position, 4);
        const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + position + 4));

        if (position + 8 + length > size)
            break;

        chunks.emplace (id, juce::MemoryBlock (bytes + position + 8, length));
        // A body of odd length is followed by one pad byte: a 17-byte chunk at 12 moves the walk
        // to 12 + 8 + 17 + 1 = 38.
        position += 8 + length + (length & 1);
    }

    return chunks;
}

// The caller must know the block holds offset + 2 bytes; the format checks below assert a size of
// 18 first.
int readShort (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianShort (static_cast<const char*> (block.getData()) + offset);
}

juce::uint32 readInt (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

class FloatWavHeader : public RendererTest, public ::testing::WithParamInterface<int>
{
};

// A float WAV file whose format chunk lacks the extension size field, or that has no fact chunk,
// is what tools warn about ("wave header missing extended part of fmt chunk").
TEST_P (FloatWavHeader, HasTheFormatExtensionFieldAndAFactChunk)
{
    const int numChannels = GetParam();
    constexpr int numSamples = 3001;

    // A 16-bit input with no --bit-depth gets the default 32-bit float WAV output.
    ASSERT_NO_FATAL_FAILURE (writeWav (file ("in.wav"), makeTestSignal (numChannels, numSamples, 44100.0), 44100.0, 16));
    const auto run = runRenderer ({ path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MemoryBlock data;
    ASSERT_TRUE (file ("out.wav").loadFileAsData (data));

    std::string formType;
    const auto chunks = readRiffChunks (data, formType);
    EXPECT_EQ (formType, "RIFF/WAVE");
    // The RIFF size counts everything after the first 8 bytes.
    EXPECT_EQ (readInt (data, 4), data.getSize() - 8);

    ASSERT_EQ (chunks.count ("fmt "), 1u);
    const auto& format = chunks.at ("fmt ");
    // 18 bytes is the 16-byte basic format plus the 2-byte extension size, which must be present
    // and zero.
    ASSERT_EQ (format.getSize(), 18u);
    EXPECT_EQ (readShort (format, 0), 3); // IEEE float
    EXPECT_EQ (readShort (format, 2), numChannels);
    EXPECT_EQ (readInt (format, 4), 44100u);
    // Bytes per second is rate × 4 bytes × channels, which is 352800 for stereo at 44100 Hz.
    EXPECT_EQ (readInt (format, 8), 44100u * 4u * static_cast<juce::uint32> (numChannels));
    EXPECT_EQ (readShort (format, 12), 4 * numChannels);
    EXPECT_EQ (readShort (format, 14), 32);
    EXPECT_EQ (readShort (format, 16), 0);

    ASSERT_EQ (chunks.count ("fact"), 1u);
    // The fact chunk holds the number of sample frames, 3001, not the sample count summed over
    // channels.
    EXPECT_EQ (readInt (chunks.at ("fact"), 0), static_cast<juce::uint32> (numSamples));

    ASSERT_EQ (chunks.count ("data"), 1u);
    // 3001 stereo frames of 4-byte samples make 24008 bytes.
    EXPECT_EQ (chunks.at ("data").getSize(), static_cast<size_t> (numSamples * numChannels * 4));

    const auto output = readAudio (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_TRUE (output->isFloatingPoint);
    EXPECT_EQ (output->audio.getNumSamples(), numSamples);
}

INSTANTIATE_TEST_SUITE_P (Layouts,
                          FloatWavHeader,
                          ::testing::Values (1, 2),
                          [] (const auto& testCase) { return testCase.param == 1 ? std::string ("Mono") : std::string ("Stereo"); });

//==============================================================================
/** Copies the first bytes written to it into a buffer the test keeps, and only counts the rest,
    so a writer can be taken past 4 GiB without the disk space.
*/
class HeaderKeepingStream : public juce::OutputStream
{
public:
    // The header block is sized to FloatWavWriter::headerSize and zeroed up front, so any byte
    // never written reads as zero.
    explicit HeaderKeepingStream (juce::MemoryBlock& destination)
        : header (destination)
    {
        header.setSize (FloatWavWriter::headerSize, true);
    }

    juce::int64 getPosition() override { return position; }

    // Seeking always succeeds, even past what was written, since nothing beyond the header is
    // stored.
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }

    void flush() override {}

    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);

        // Only bytes landing inside the header are kept. Sample data is dropped, but position
        // still advances by the full count so later offsets stay right.
        for (size_t i = 0; i < numBytes && static_cast<size_t> (position) + i < header.getSize(); ++i)
            header[static_cast<size_t> (position) + i] = bytes[i];

        position += static_cast<juce::int64> (numBytes);
        return true;
    }

private:
    juce::MemoryBlock& header;
    juce::int64 position = 0;
};

// Past 4 GiB of samples the RIFF sizes overflow; the file must turn into RF64, whose sizes the
// framework's reader takes from the ds64 chunk.
TEST (FloatWavWriter, BecomesRf64PastFourGibibytes)
{
    // 2^30 + 12345 frames of 4-byte samples come to more than 2^32 bytes, enough to overflow a
    // 32-bit RIFF size.
    const juce::int64 numFrames = (juce::int64 { 1 } << 30) + 12345; // over 4 GiB of mono samples
    juce::MemoryBlock header;

    {
        FloatWavWriter writer (new HeaderKeepingStream (header), 48000.0, 1);

        // With 1 << 20 frames per block, that is 1024 full blocks and a final one of 12345.
        constexpr int blockSize = 1 << 20;
        juce::AudioBuffer<float> block (1, blockSize);
        block.clear();

        for (juce::int64 written = 0; written < numFrames;)
        {
            const auto count = static_cast<int> (std::min<juce::int64> (blockSize, numFrames - written));
            ASSERT_TRUE (writer.writeFromAudioSampleBuffer (block, 0, count));
            written += count;
        }
    }

    EXPECT_EQ (std::memcmp (header.getData(), "RF64", 4), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (header.getData()) + 12, "ds64", 4), 0);

    juce::WavAudioFormat wav;
    // Only the kept header bytes reach the framework's reader, so the length it reports must come
    // from the header's ds64 sizes alone.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (header, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, numFrames);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_TRUE (reader->usesFloatingPointData);
}
} // namespace

// quilma_measure: the figures a reviewer takes of the processor at every host rate and block
// length, printed as tables. Not a test: it asserts nothing and takes a minute or two.
//
//   build/tools/measure/quilma_measure               THD+N, delay and fold-back
//   build/tools/measure/quilma_measure --quick       fewer block lengths
//   build/tools/measure/quilma_measure delay fold    only the tables named (thd, delay, fold,
//                                                    glide, tail, alias, foldback, same,
//                                                    heldout, latency)

#include "NetworkOversampler.h"
#include "NetworkRate.h"
#include "ParameterIDs.h"
#include "ParameterLaws.h"
#include "PluginProcessor.h"
#include "ProcessorControl.h"

#include <Eigen/Dense>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <vector>

using ProcessorControl::setParameter;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** Block lengths: a fixed length, or (length 0) a seeded sequence wandering between 256 and
    512 as hosts deliver around automation points and loop ends. */
struct Partition
{
    const char* name;
    int length;
};

/** Runs a mono signal through a stereo processor (both channels the same) in the partition's
    blocks and returns channel 0. */
std::vector<float> run (const std::vector<float>& input, double rate, const Partition& partition, bool bypassed)
{
    // A fresh processor for each call, so every run starts from the same state. It is prepared for
    // blocks of 512 even though the partition may deliver up to 512 or fixed lengths above it.
    MorvaneAudioProcessor p;
    p.setRateAndBufferSizeDetails (rate, 512);
    p.prepareToPlay (rate, 512);
    p.setNoiseSeed (1);
    setParameter (p, ParameterIDs::bypass, bypassed ? 1.0f : 0.0f);

    std::vector<float> output (input.size());
    // The seed is fixed, so two calls with the same wandering partition get the same block
    // sequence. This keeps the processed and bypassed runs of a table cell comparable block for
    // block.
    std::mt19937 lengths (7);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size();)
    {
        int n = partition.length > 0 ? partition.length : std::uniform_int_distribution<int> (256, 512) (lengths);
        // The last block is cut to what remains. An input of 1000 samples in blocks of 333 ends
        // with a block of 1.
        n = (int) std::min<size_t> ((size_t) n, input.size() - start);

        juce::AudioBuffer<float> buffer (2, n);

        // Both channels get the same mono samples, because the processor is stereo and only
        // channel 0 is read back.
        for (int c = 0; c < 2; ++c)
            std::memcpy (buffer.getWritePointer (c), input.data() + start, sizeof (float) * (size_t) n);

        p.processBlock (buffer, midi);
        std::memcpy (output.data() + start, buffer.getReadPointer (0), sizeof (float) * (size_t) n);
        start += (size_t) n;
    }

    return output;
}

struct ToneFit
{
    double thdPlusNoiseDb; // residual after the fundamental, its harmonics and DC, against the fundamental
    double phaseDelay;     // of the fundamental, in samples at the signal's rate
};

/** Least-squares fit of DC and every harmonic of the tone below half the rate, over
    [start, start + length). */
ToneFit fitTone (const std::vector<float>& x, double rate, double frequency, size_t start, size_t length)
{
    // The count covers every harmonic strictly below half the rate. At 48000 and 1 kHz it is
    // floor(23999 / 1000) = 23, giving 47 columns; at 22050 it is 11, giving 23 columns.
    const int harmonics = (int) std::floor ((rate / 2.0 - 1.0) / frequency);
    const int columns = 1 + 2 * harmonics;
    const auto rows = (Eigen::Index) length;
    Eigen::MatrixXd basis (rows, columns);
    Eigen::VectorXd y (rows);

    for (Eigen::Index i = 0; i < rows; ++i)
    {
        // Time is measured from sample 0 of the whole signal, not from start. This keeps the
        // phase, and so the delay, referred to the signal's own origin.
        const double t = (double) (start + (size_t) i) / rate;
        basis (i, 0) = 1.0;

        for (int k = 1; k <= harmonics; ++k)
        {
            basis (i, 2 * k - 1) = std::sin (2.0 * pi * k * frequency * t);
            basis (i, 2 * k) = std::cos (2.0 * pi * k * frequency * t);
        }

        y (i) = x[start + (size_t) i];
    }

    // Column-pivoted QR solves the overdetermined system in the least-squares sense. The residual
    // is then whatever the DC-and-harmonics model cannot explain: noise plus any non-harmonic
    // content.
    const Eigen::VectorXd coefficients = basis.colPivHouseholderQr().solve (y);
    const Eigen::VectorXd residual = y - basis * coefficients;

    // Columns 1 and 2 are the sine and cosine of the fundamental. Their amplitudes give power (s²
    // + c²) / 2, the mean power of a sinusoid of that peak.
    const double s = coefficients (1), c = coefficients (2);
    const double fundamentalPower = 0.5 * (s * s + c * c);
    const double residualPower = residual.squaredNorm() / (double) length;

    // s sin(wt) + c cos(wt) = A sin(w (t - d)) with w d = -atan2 (c, s).
    const double delaySeconds = -std::atan2 (c, s) / (2.0 * pi * frequency);
    // The result is a ratio of powers, so a residual one hundredth of the fundamental's power
    // reads -20 dB. The delay is converted to samples so it can be compared with reported latency.
    return { 10.0 * std::log10 (residualPower / fundamentalPower), delaySeconds * rate };
}

// A sine starting at phase zero at sample 0, so a delayed copy's fitted phase gives its delay
// directly.
std::vector<float> sine (double rate, double frequency, double amplitude, size_t length)
{
    std::vector<float> x (length);

    for (size_t i = 0; i < length; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) i / rate));

    return x;
}

/** Delay of y against x by cross-correlation, refined by a parabola through the peak. */
double crossCorrelationDelay (const std::vector<float>& x, const std::vector<float>& y, size_t start, size_t length, int maxLag)
{
    // r[k] holds the correlation at lag k - 1, so a delay of zero has a neighbour on each side.
    std::vector<double> r ((size_t) maxLag + 2);

    for (size_t k = 0; k < r.size(); ++k)
    {
        double sum = 0.0;

        // Lag k - 1 pairs y[i] with x[i - (k - 1)]. With lags up to maxLag, start must be at least
        // maxLag for the x index to stay at or above zero.
        for (size_t i = start; i < start + length; ++i)
            sum += (double) x[i + 1 - k] * y[i];

        r[k] = sum;
    }

    size_t best = 1;

    // The search skips the two end entries, so the chosen peak always has a neighbour on each side
    // for the parabola.
    for (size_t k = 1; k + 1 < r.size(); ++k)
        if (r[k] > r[best])
            best = k;

    const double a = r[best - 1], b = r[best], c = r[best + 1];
    // The vertex of the parabola through the three points adds a fractional offset to the whole
    // lag. With a = 1, b = 2, c = 1 the offset is 0 and the delay is best - 1.
    return (double) best - 1.0 + 0.5 * (a - c) / (a - 2.0 * b + c);
}

/** Band-limited noise: white noise through a few one-pole low-passes, corner near 2 kHz. */
std::vector<float> lowNoise (double rate, size_t length)
{
    std::mt19937 rng (3);
    std::normal_distribution<double> gauss;
    std::vector<float> x (length);
    // Pole of a one-pole low-pass with its corner at 2 kHz. At 48000 it is exp(-0.2618) ≈ 0.770.
    const double a = std::exp (-2.0 * pi * 2000.0 / rate);
    double s1 = 0, s2 = 0, s3 = 0;

    for (auto& v : x)
    {
        // Three identical one-pole stages in series steepen the roll-off above the corner.
        s1 = a * s1 + (1 - a) * gauss (rng);
        s2 = a * s2 + (1 - a) * s1;
        s3 = a * s3 + (1 - a) * s2;
        // The factor 4 restores some level lost to the smoothing. The noise is seeded, so every
        // call yields the same sequence.
        v = (float) (4.0 * s3);
    }

    return x;
}
/** Processes a stereo buffer in place in blocks of the given length; a hook runs before each
    block with the position of its first sample. */
template <typename BeforeBlock>
void processInBlocks (MorvaneAudioProcessor& p, juce::AudioBuffer<float>& buffer, int blockLength, BeforeBlock&& beforeBlock)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockLength)
    {
        beforeBlock (start);
        // The view refers to the buffer's own channel data from start onward, so processing it
        // writes the result into the buffer in place. The last view is shortened to the samples
        // that remain.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       std::min (blockLength, buffer.getNumSamples() - start));
        p.processBlock (view, midi);
    }
}

/** Seconds from a move of the output gain from -15 to +15 dB (at a boundary of every block length
    used) until the gain the processor applies stays within 0.1 dB of +15, with the blocks' steepest
    step of that gain in dB. */
std::pair<double, double> outputGainGlide (double rate, int blockLength)
{
    // 6144 is a multiple of 32, 512 and 2048, the block lengths the glide table uses. The move
    // therefore always falls on a block boundary.
    constexpr int moveAt = 6144;
    const int length = moveAt + (int) (6.0 * rate);

    // Renders the same input once with the gain moving and once held at +15. Dividing the two
    // outputs cancels everything except the difference in applied gain.
    const auto render = [&] (bool moves) {
        MorvaneAudioProcessor p;
        p.setRateAndBufferSizeDetails (rate, blockLength);
        p.prepareToPlay (rate, blockLength);
        p.setNoiseSeed (1);
        setParameter (p, ParameterIDs::inputGain, 2.4f);
        setParameter (p, ParameterIDs::outputGain, moves ? -15.0f : 15.0f);

        juce::AudioBuffer<float> buffer (2, length);

        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) (0.4 + 0.1 * std::sin (2.0 * pi * 100.0 * i / rate)));

        // Enough blocks of sound at the first value for a block-by-block glide to have settled.
        juce::AudioBuffer<float> settle (2, 16);
        juce::MidiBuffer midi;

        // 400 blocks of the first 16 input samples give 6400 samples at the starting gain before
        // the measured run.
        for (int i = 0; i < 400; ++i)
        {
            for (int c = 0; c < 2; ++c)
                settle.copyFrom (c, 0, buffer, c, 0, 16);

            p.processBlock (settle, midi);
        }

        // Reset and reseeding make the measured run start from the same state and noise sequence
        // in both renders, so their ratio does not pick up noise differences.
        p.reset();
        p.setNoiseSeed (1);
        // The hook fires just before the block that starts at moveAt, so the new gain first
        // applies to that block.
        processInBlocks (p, buffer, blockLength, [&] (int start) {
            if (start == moveAt)
                setParameter (p, ParameterIDs::outputGain, 15.0f);
        });
        return buffer;
    };

    const auto moving = render (true), steady = render (false);
    double settled = 0.0, steepest = 0.0, previous = -15.0;

    for (int i = moveAt; i < length; ++i)
    {
        // The log of moving over steady is the moving gain minus 15 dB; adding 15 gives the moving
        // gain itself in dB.
        const double gain = 20.0 * std::log10 (std::abs ((double) moving.getSample (0, i) / (double) steady.getSample (0, i))) + 15.0;

        if (std::abs (gain - 15.0) > 0.1)
            settled = (double) (i + 1 - moveAt) / rate;

        // The previous gain starts at -15, so the first step is measured from the starting value.
        steepest = std::max (steepest, std::abs (gain - previous));
        previous = gain;
    }

    return { settled, steepest };
}
/** Runs a sine through a stereo processor at the given drive and oversampling and returns
    2^16 samples of channel 0 after half a second of settling: a whole number of the tone's
    periods, since the tone sits on an FFT bin. */
std::vector<float> steadyTone (double rate, int bin, double amplitude, float drive, int oversampling)
{
    constexpr int fftLength = 1 << 16;
    // The tone sits exactly on a bin. With rate 48000 and bin 1367 it is 1367 · 48000 / 65536 ≈
    // 1001.2 Hz, a whole number of periods in 2^16 samples.
    const double frequency = bin * rate / fftLength;
    const int settle = (int) (0.5 * rate), length = settle + fftLength;

    MorvaneAudioProcessor p;
    // Oversampling and drive are set before prepareToPlay, so preparation sees the chosen factor.
    setParameter (p, ParameterIDs::oversampling, ParameterLaws::oversamplingChoice (oversampling));
    setParameter (p, ParameterIDs::inputGain, drive);
    p.setRateAndBufferSizeDetails (rate, 512);
    p.prepareToPlay (rate, 512);
    // Glides are settled after preparation, so the tone is measured at the set parameter values
    // rather than mid-glide.
    ProcessorControl::settleGlides (p);
    p.setNoiseSeed (1);

    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * frequency * i / rate)));

    processInBlocks (p, buffer, 512, [] (int) {});
    // Half a second of output is discarded before the 2^16 samples that are analysed.
    return { buffer.getReadPointer (0, settle), buffer.getReadPointer (0, settle) + fftLength };
}

/** Power per FFT bin (no window: the tone is coherent) of 2^16 samples. */
std::vector<double> powerSpectrum (const std::vector<float>& x)
{
    constexpr int order = 16;
    juce::dsp::FFT fft (order);
    // The JUCE frequency-only transform works in place and needs a buffer twice the transform
    // length, here 131072 floats. The zero fill leaves the upper half empty for it.
    std::vector<float> data ((size_t) (2 << order), 0.0f);
    std::copy (x.begin(), x.end(), data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());
    // Only the bins up to half the rate are kept: 32768 of them.
    std::vector<double> power ((size_t) (1 << order) / 2);

    for (size_t k = 0; k < power.size(); ++k)
        power[k] = (double) data[k] * (double) data[k];

    return power;
}

struct AliasFigures
{
    double aliasToSignalDb; // every non-harmonic bin from 20 Hz to 20 kHz against the harmonics
    double largestAliasDb;  // the largest non-harmonic bin against the fundamental
    // The frequency of the bin where the largest non-harmonic component was found.
    double largestAliasHz;
};

AliasFigures aliasing (double rate, int bin, double amplitude, float drive, int oversampling)
{
    const auto power = powerSpectrum (steadyTone (rate, bin, amplitude, drive, oversampling));
    // Width of one bin, for example 48000 / 65536 ≈ 0.732 Hz.
    const double binHz = rate / (1 << 16);
    double harmonic = 0.0, other = 0.0, largest = 0.0;
    size_t largestBin = 0;

    for (size_t k = 1; k < power.size(); ++k)
    {
        const double hz = (double) k * binHz;

        if (hz < 20.0 || hz > 20000.0)
            continue;

        // A harmonic lies exactly on a multiple of the tone's bin, because the tone is coherent.
        // Everything else in the band counts as non-harmonic.
        if (k % (size_t) bin == 0)
        {
            harmonic += power[k];
        }
        else
        {
            other += power[k];

            if (power[k] > largest)
            {
                largest = power[k];
                largestBin = k;
            }
        }
    }

    // The band total is taken against the band's harmonics. The largest single component is taken
    // against the fundamental's bin alone.
    return { 10.0 * std::log10 (other / harmonic), 10.0 * std::log10 (largest / power[(size_t) bin]), (double) largestBin * binHz };
}

/** The FFT bin nearest a frequency that is a prime, so no alias of a harmonic lands on another. */
int primeBinNear (double frequency, double rate)
{
    const auto isPrime = [] (int n) {
        for (int d = 2; d * d <= n; ++d)
            if (n % d == 0)
                return false;

        return n > 1;
    };

    // The starting bin is never below 2. From there the search steps upward until a prime is
    // found: 1000 Hz at 48000 starts at 1365 and ends at 1367.
    int bin = std::max (2, (int) std::lround (frequency * (1 << 16) / rate));

    while (! isPrime (bin))
        ++bin;

    return bin;
}
/** A mono clip from the test data folder. */
std::vector<float> readTestClip (const juce::String& name)
{
    const auto file = juce::File (QUILMA_TEST_DATA_DIR).getChildFile (name);
    juce::WavAudioFormat wav;
    // An unreadable or missing file leaves the reader null, and the clip comes back empty.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    // Reads every sample of the file's first channel into the mono buffer.
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

/** A held-out clip (network units at the networks' rate) through channel 0's network at the
    given oversampling, with the filters' delay taken out. */
std::vector<float> networkOutput (const std::vector<float>& input, int factor)
{
    std::array<RADedu24, 2> networks;
    NetworkOversampler oversampler;
    constexpr int block = 512;
    // Prepared for blocks of 512, which is the largest block passed below.
    oversampler.prepare (block);
    oversampler.setFactor (factor);
    const int delay = oversampler.getLatencySamples (factor);

    std::vector<float> x (input);
    // The clip is padded with delay zeros so the output holds a full-length response after the
    // first delay samples are dropped.
    x.resize (input.size() + (size_t) delay, 0.0f);

    for (size_t start = 0; start < x.size(); start += block)
    {
        float* channel[] = { x.data() + start };
        // One channel pointer is passed, so only the first of the two networks processes audio.
        // The last block is shortened to what remains.
        oversampler.process (networks, channel, 1, (int) std::min<size_t> (block, x.size() - start));
    }

    // Dropping the first delay samples aligns the output with the input clip sample for sample.
    return { x.begin() + delay, x.end() };
}
} // namespace

int main (int argc, char** argv)
{
    bool quick = false;
    std::vector<std::string> sections;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else
            sections.emplace_back (argv[i]);
    }

    // With no table names on the command line every table is wanted. Otherwise only those named
    // are printed.
    const auto wanted = [&sections] (const char* name) { return sections.empty() || std::find (sections.begin(), sections.end(), name) != sections.end(); };

    // Keeps the JUCE message system alive for the program's lifetime, since the processors are
    // created inside main.
    juce::ScopedJuceInitialiser_GUI juce;

    const double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    std::vector<Partition> partitions { { "512", 512 }, { "441", 441 }, { "333", 333 }, { "127", 127 }, { "1", 1 }, { "256-512", 0 } };

    // The full run adds block lengths longer than the 512 that run prepares the processor for.
    if (! quick)
        partitions.insert (partitions.end(), { { "1023", 1023 }, { "1024", 1024 }, { "4096", 4096 } });

    // -12 dBFS as a peak amplitude, about 0.251.
    const double amplitude = std::pow (10.0, -12.0 / 20.0);

    if (wanted ("thd"))
    {
        std::printf ("THD+N of a 1 kHz tone at -12 dBFS (dB against the fundamental), drive 0 / Bypass\n");
        std::printf ("%-8s", "rate");

        for (const auto& partition : partitions)
            std::printf (" %17s", partition.name);

        std::printf ("\n");

        for (double rate : rates)
        {
            // At 48000 the input is 72000 samples. The fit covers the last 48000 of them, leaving
            // the first third for settling.
            const auto length = (size_t) (1.5 * rate);
            const auto input = sine (rate, 1000.0, amplitude, length);
            std::printf ("%-8.0f", rate);

            for (const auto& partition : partitions)
            {
                // Each cell runs the processor twice, processed and bypassed, through identical
                // block sequences, and prints both figures.
                const auto processed = fitTone (run (input, rate, partition, false), rate, 1000.0, length / 3, length * 2 / 3);
                const auto bypassed = fitTone (run (input, rate, partition, true), rate, 1000.0, length / 3, length * 2 / 3);
                std::printf ("    %6.1f / %6.1f", processed.thdPlusNoiseDb, bypassed.thdPlusNoiseDb);
            }

            std::printf ("\n");
        }
    }

    if (wanted ("delay"))
    {
        std::printf ("\nDelay in host samples: reported; Bypass at 1 kHz (phase) and by cross-correlation of noise\n"
                     "below 2 kHz; processed at 1 kHz minus the network's own phase delay at its rate\n");
        std::printf ("%-8s %9s %12s %12s %12s\n", "rate", "reported", "bypass 1k", "bypass xcorr", "processed");

        // Runs the processor at the network's own rate, where no rate conversion is involved. The
        // fitted phase delay there is the network's own delay, kept in seconds so it can be
        // rescaled to any host rate.
        const auto networkDelay = [&] (double networkRate) {
            const auto length = (size_t) networkRate;
            const auto input = sine (networkRate, 1000.0, amplitude, length);
            return fitTone (run (input, networkRate, { "512", 512 }, false), networkRate, 1000.0, length / 2, length / 2).phaseDelay
                   / networkRate;
        };

        const double networkDelaySeconds[] = { networkDelay (NetworkRate::low), networkDelay (NetworkRate::high) };

        for (double rate : rates)
        {
            MorvaneAudioProcessor p;
            p.prepareToPlay (rate, 512);
            // Latency is read after prepareToPlay, since the reported value can depend on the
            // rate.
            const int reported = p.getLatencySamples();
            const double networkRate = p.getModelSampleRate();

            const auto length = (size_t) rate;
            const auto tone = sine (rate, 1000.0, amplitude, length);
            const auto bypassTone = fitTone (run (tone, rate, { "256-512", 0 }, true), rate, 1000.0, length / 2, length / 2);
            const auto processedTone = fitTone (run (tone, rate, { "256-512", 0 }, false), rate, 1000.0, length / 2, length / 2);

            const auto noise = lowNoise (rate, length);
            // Cross-correlation of broadband noise gives a delay that does not wrap every tone
            // period. Lags up to 200 samples are searched, starting from the middle of the signal
            // so the lagged index stays in range.
            const double xcorr = crossCorrelationDelay (noise, run (noise, rate, { "256-512", 0 }, true), length / 2, length / 2, 200);
            // The network's delay is converted from seconds at the network rate to samples at the
            // host rate, then taken out of the processed figure.
            const double own = networkDelaySeconds[networkRate == NetworkRate::low ? 0 : 1] * rate;

            // A phase delay is known only up to whole periods of the tone: take the one nearest the report.
            const double period = rate / 1000.0;
            // Whole periods are added to bring the measured delay nearest the report. At 48000 the
            // period is 48; a fit of 4.2 against a report of 100 becomes 4.2 + 2 · 48 = 100.2.
            const auto unwrapped = [&] (double d) { return d + period * std::round ((reported - d) / period); };

            std::printf ("%-8.0f %9d %12.3f %12.3f %12.3f\n", rate, reported, unwrapped (bypassTone.phaseDelay), xcorr,
                         unwrapped (processedTone.phaseDelay - own));
        }
    }

    if (wanted ("fold"))
    {
        std::printf ("\nFold-back at 32000 and 22050 (Bypass): a tone at a quarter of the rate plus 59 Hz, and the\n"
                     "level where its image about the network rate lands at the host rate\n");

        for (double rate : { 32000.0, 22050.0 })
        {
            // At 32000 the tone is 8059 Hz; at 22050 it is 5571.5 Hz.
            const double f = rate / 4.0 + 59.0;
            const auto length = (size_t) rate;
            const auto out = run (sine (rate, f, 0.5, length), rate, { "512", 512 }, true);

            // Correlating with a sine and a cosine over the second half recovers the amplitude at
            // one frequency whatever its phase. Dividing by the input amplitude of 0.5 gives dB
            // relative to the tone put in.
            const auto level = [&] (double frequency) {
                double s = 0, c = 0;

                for (size_t i = length / 2; i < length; ++i)
                {
                    s += out[i] * std::sin (2.0 * pi * frequency * (double) i / rate);
                    c += out[i] * std::cos (2.0 * pi * frequency * (double) i / rate);
                }

                return 20.0 * std::log10 (2.0 * std::sqrt (s * s + c * c) / (double) (length / 2) / 0.5);
            };

            // The image of the tone about the network rate is reduced modulo the host rate.
            // Anything above half the host rate is folded back below it.
            double alias = std::fmod (NetworkRate::forHostRate (rate) - f, rate);
            alias = alias > rate / 2.0 ? rate - alias : alias;
            std::printf ("%-8.0f tone %.1f Hz: %6.1f dB, alias at %.1f Hz: %6.1f dB\n", rate, f, level (f), alias, level (alias));
        }
    }

    if (wanted ("glide"))
    {
        std::printf ("\nGlide of the output gain from -15 to +15 dB at 48000: seconds to settle within 0.1 dB,\n"
                     "and the steepest step of the applied gain, by block length\n");

        for (int blockLength : { 32, 512, 2048 })
        {
            const auto [settle, step] = outputGainGlide (48000.0, blockLength);
            std::printf ("blocks of %-5d %6.3f s   steepest step %6.3f dB\n", blockLength, settle, step);
        }
    }

    if (wanted ("tail"))
    {
        std::printf ("\nTail at drive 10 after 0.3 s of a 110 Hz tone at 0.5, the noise floor suppressed: the output\n"
                     "after the tone against the same run with a tiny input (1e-20) instead of silence, and\n"
                     "rendered in blocks of 64 against 4096, over the first 30 ms (difference energy against\n"
                     "the signal's), the peak difference over the whole tail, and where the output becomes zeros\n");
        std::printf ("%-8s %10s %14s %14s %16s\n", "rate", "tail (s)", "64 vs 4096", "vs unbroken", "zeros from (s)");

        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const int stop = (int) (0.3 * rate), length = (int) (2.0 * rate);

            const auto render = [&] (float afterStop, int blockLength) {
                MorvaneAudioProcessor p;
                p.setRateAndBufferSizeDetails (rate, blockLength);
                p.prepareToPlay (rate, blockLength);
                // Each render uses noise seed 4 both before and after reset, so the three renders
                // differ only in block length and in what follows the tone.
                p.setNoiseSeed (4);
                setParameter (p, ParameterIDs::inputGain, 10.0f);

                juce::AudioBuffer<float> settle (2, 16);
                juce::MidiBuffer midi;

                // 400 blocks of 16 silent samples settle the processor before the measured run.
                for (int i = 0; i < 400; ++i)
                {
                    settle.clear();
                    p.processBlock (settle, midi);
                }

                p.reset();
                p.setNoiseSeed (4);
                juce::AudioBuffer<float> buffer (2, length);

                for (int i = 0; i < length; ++i)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, i < stop ? (float) (0.5 * std::sin (2.0 * pi * 110.0 * i / rate)) : afterStop);

                processInBlocks (p, buffer, blockLength, [] (int) {});
                return std::make_pair (buffer, p.getTailLengthSeconds());
            };

            // Only the 64-sample render is also used for the reported tail length.
            const auto [small, tail] = render (0.0f, 64);
            const auto large = render (0.0f, 4096).first;
            const auto unbroken = render (1.0e-20f, 64).first;

            double differenceEnergy = 0.0, signalEnergy = 0.0, peak = 0.0;
            int zerosFrom = length;

            // The first 30 ms after the stop: at 48000 that is 1440 samples.
            for (int i = stop; i < stop + (int) (0.03 * rate); ++i)
            {
                differenceEnergy += std::pow (small.getSample (0, i) - large.getSample (0, i), 2.0);
                signalEnergy += std::pow (large.getSample (0, i), 2.0);
            }

            for (int i = stop; i < length; ++i)
                peak = std::max (peak, (double) std::abs (small.getSample (0, i) - unbroken.getSample (0, i)));

            // Scans back from the end over exact zeros. zerosFrom stops just after the last
            // non-zero sample, or stays at length if the final sample is non-zero.
            while (zerosFrom > 0 && small.getSample (0, zerosFrom - 1) == 0.0f)
                --zerosFrom;

            // The 1e-30 terms keep the logarithms finite when the difference is exactly zero.
            std::printf ("%-8.0f %10.3f %11.1f dB %11.1f dB %16.3f\n", rate, tail, 10.0 * std::log10 (differenceEnergy / signalEnergy + 1.0e-30),
                         20.0 * std::log10 (peak + 1.0e-30), (double) (zerosFrom - stop) / rate);
        }
    }

    if (wanted ("alias"))
    {
        std::printf ("\nAliasing: a sine on every %s MIDI note from 21 to 108 at 0.1 peak (energy mean of each tone's\n"
                     "non-harmonic energy from 20 Hz to 20 kHz against its harmonics; the noise floor included), and\n"
                     "a 5003 Hz tone at -6 dBFS (its largest non-harmonic component against the tone)\n",
                     quick ? "8th" : "4th");
        std::printf ("%-8s %-5s %-6s %12s %24s\n", "rate", "mode", "drive", "tone set", "5003 Hz at -6 dBFS");

        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            for (int mode : { 1, 2, 4 })
            {
                for (float drive : { 5.0f, 7.5f, 10.0f })
                {
                    double sum = 0.0;
                    int count = 0;

                    // Notes step by 4 from 21, giving 22 tones up to 105; with --quick they step
                    // by 8, giving 11. The count advances with each note, and each ratio is summed
                    // in linear power before the mean is turned back into dB.
                    for (int note = 21; note <= 108; note += quick ? 8 : 4, ++count)
                        sum += std::pow (10.0, aliasing (rate, primeBinNear (440.0 * std::pow (2.0, (note - 69) / 12.0), rate), 0.1, drive, mode).aliasToSignalDb / 10.0);

                    // Amplitude 0.5 is the -6 dBFS named in the heading. The tone is moved to a
                    // prime bin like the others.
                    const auto high = aliasing (rate, primeBinNear (5003.0, rate), 0.5, drive, mode);
                    std::printf ("%-8.0f %-5d %-6.1f %9.1f dB %9.1f dB at %7.1f Hz\n", rate, mode, drive, 10.0 * std::log10 (sum / count),
                                 high.largestAliasDb, high.largestAliasHz);
                }
            }
        }
    }

    if (wanted ("same"))
    {
        std::printf ("\nThe same sound oversampled: the largest difference from 1x, in dB, of every harmonic below\n"
                     "20 kHz within 60 dB of the fundamental (tones up to 2 kHz at 0.25 peak), and of the response\n"
                     "to a quiet tone (0.01 peak at drive 5) from 20 Hz to 18 kHz, at 48000\n");
        const double rate = 48000.0;

        for (int mode : { 2, 4 })
        {
            double harmonics = 0.0, response = 0.0;

            for (float drive : { 0.0f, 2.5f, 5.0f, 7.5f, 10.0f })
            {
                for (double frequency : { 101.0, 499.0, 1009.0, 1999.0 })
                {
                    const int bin = primeBinNear (frequency, rate);
                    const auto native = powerSpectrum (steadyTone (rate, bin, 0.25, drive, 1));
                    const auto oversampled = powerSpectrum (steadyTone (rate, bin, 0.25, drive, mode));

                    // Walks the tone's harmonics up to 20 kHz. Only harmonics within 60 dB of the
                    // fundamental are compared, which is a power ratio of 1e-6.
                    for (size_t k = (size_t) bin; k * rate / (1 << 16) < 20000.0; k += (size_t) bin)
                        if (native[k] > native[(size_t) bin] * 1.0e-6)
                            harmonics = std::max (harmonics, std::abs (10.0 * std::log10 (oversampled[k] / native[k])));
                }
            }

            // Steps of 1.5 from 20 Hz give 17 tones, the last near 13.1 kHz.
            for (double frequency = 20.0; frequency <= 18000.0; frequency *= 1.5)
            {
                const int bin = primeBinNear (frequency, rate);
                const auto native = powerSpectrum (steadyTone (rate, bin, 0.01, 5.0f, 1));
                const auto oversampled = powerSpectrum (steadyTone (rate, bin, 0.01, 5.0f, mode));
                // Only the fundamental's bin is compared here: the level change that oversampling
                // makes to a small signal.
                response = std::max (response, std::abs (10.0 * std::log10 (oversampled[(size_t) bin] / native[(size_t) bin])));
            }

            std::printf ("%dx: harmonics within %.3f dB, small-signal response within %.3f dB\n", mode, harmonics, response);
        }
    }

    if (wanted ("heldout"))
    {
        std::printf ("\nThe held-out clips against the circuit (error energy over signal energy), through the\n"
                     "network at 1x, 2x and 4x\n");

        for (const char* stem : { "heldout_chords_drive5", "heldout_bass_drive10", "heldout_wavesweep_drive10", "heldout_drums_drive2.4_441" })
        {
            const auto input = readTestClip (juce::String (stem) + "_input.wav");
            const auto circuit = readTestClip (juce::String (stem) + "_circuit.wav");
            std::printf ("%-28s", stem);

            for (int mode : { 1, 2, 4 })
            {
                const auto output = networkOutput (input, mode);
                double error = 0.0, signal = 0.0;

                // Only the samples both clips share are compared. The figure is the error energy
                // divided by the circuit's energy.
                for (size_t i = 0; i < circuit.size() && i < output.size(); ++i)
                {
                    error += std::pow ((double) output[i] - circuit[i], 2.0);
                    signal += std::pow ((double) circuit[i], 2.0);
                }

                std::printf ("  %dx %.5f", mode, error / signal);
            }

            std::printf ("\n");
        }
    }

    if (wanted ("latency"))
    {
        std::printf ("\nLatency per host rate and oversampling: reported, and measured (bypassed, from the phase of a\n"
                     "1 kHz tone), in host samples\n");

        for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        {
            std::printf ("%-8.0f", rate);

            for (int mode : { 1, 2, 4 })
            {
                MorvaneAudioProcessor p;
                // Both oversampling and bypass are set before preparation, so the reported latency
                // reflects the chosen factor.
                setParameter (p, ParameterIDs::oversampling, ParameterLaws::oversamplingChoice (mode));
                setParameter (p, ParameterIDs::bypass, 1.0f);
                p.setRateAndBufferSizeDetails (rate, 512);
                p.prepareToPlay (rate, 512);

                const auto length = (size_t) rate;
                const auto input = sine (rate, 1000.0, 0.25, length);
                juce::AudioBuffer<float> buffer (2, (int) length);

                for (int c = 0; c < 2; ++c)
                    std::copy (input.begin(), input.end(), buffer.getWritePointer (c));

                processInBlocks (p, buffer, 512, [] (int) {});
                const std::vector<float> output (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
                const double period = rate / 1000.0;
                // The fit runs over a quarter of a second starting halfway, well after the start.
                // The phase delay is then moved by whole periods to the value nearest the reported
                // latency.
                double measured = fitTone (output, rate, 1000.0, length / 2, length / 4).phaseDelay;
                measured += period * std::round ((p.getLatencySamples() - measured) / period);
                std::printf ("   %dx %4d / %7.2f", mode, p.getLatencySamples(), measured);
            }

            std::printf ("\n");
        }
    }

    if (wanted ("foldback"))
    {
        std::printf ("\nFold-back of an out-of-band tone at drive 5, every mode: the largest component below 20 kHz\n"
                     "against the tone's level at the input\n");

        for (const auto& [rate, frequency] : { std::pair<double, double> { 96000.0, 30000.0 }, std::pair<double, double> { 192000.0, 60000.0 } })
        {
            for (int mode : { 1, 2, 4 })
            {
                const int bin = primeBinNear (frequency, rate);
                const auto power = powerSpectrum (steadyTone (rate, bin, 0.5, 5.0f, mode));
                const double binHz = rate / (1 << 16);
                double largest = 0.0;
                size_t at = 0;

                // Searches only the audible band from 20 Hz to 20 kHz, where any fold-back of the
                // ultrasonic tone would land. At 96000 that is roughly bins 13 to 13653.
                for (size_t k = (size_t) (20.0 / binHz); k < (size_t) (20000.0 / binHz); ++k)
                    if (power[k] > largest)
                        largest = power[k];
                    else if (at == 0 && power[k] == largest)
                        at = k;

                // A full-scale coherent sine of amplitude a has power (a N / 2)^2 in its bin.
                const double reference = std::pow (0.5 * (1 << 16) / 2.0, 2.0);
                // The printed tone frequency is the prime bin's own frequency, which may differ
                // slightly from the one requested.
                std::printf ("%-8.0f tone %.0f Hz, %dx: %7.1f dB\n", rate, bin * binHz, mode, 10.0 * std::log10 (largest / reference + 1.0e-30));
            }
        }
    }

    return 0;
}

// quilma_measure: the figures a reviewer takes of the processor at every host rate and block
// length, printed as tables. Not a test: it asserts nothing and takes a minute or two.
//
//   build/tools/measure/quilma_measure               THD+N, delay and fold-back
//   build/tools/measure/quilma_measure --quick       fewer block lengths
//   build/tools/measure/quilma_measure delay fold    only the tables named (thd, delay, fold)

#include "NetworkRate.h"
#include "ParameterIDs.h"
#include "PluginProcessor.h"
#include "ProcessorControl.h"

#include <Eigen/Dense>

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
    MorvaneAudioProcessor p;
    p.setRateAndBufferSizeDetails (rate, 512);
    p.prepareToPlay (rate, 512);
    p.setNoiseSeed (1);
    setParameter (p, ParameterIDs::bypass, bypassed ? 1.0f : 0.0f);

    std::vector<float> output (input.size());
    std::mt19937 lengths (7);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size();)
    {
        int n = partition.length > 0 ? partition.length : std::uniform_int_distribution<int> (256, 512) (lengths);
        n = (int) std::min<size_t> ((size_t) n, input.size() - start);

        juce::AudioBuffer<float> buffer (2, n);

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
    const int harmonics = (int) std::floor ((rate / 2.0 - 1.0) / frequency);
    const int columns = 1 + 2 * harmonics;
    Eigen::MatrixXd basis (length, columns);
    Eigen::VectorXd y (length);

    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) (start + i) / rate;
        basis (i, 0) = 1.0;

        for (int k = 1; k <= harmonics; ++k)
        {
            basis (i, 2 * k - 1) = std::sin (2.0 * pi * k * frequency * t);
            basis (i, 2 * k) = std::cos (2.0 * pi * k * frequency * t);
        }

        y (i) = x[start + i];
    }

    const Eigen::VectorXd coefficients = basis.colPivHouseholderQr().solve (y);
    const Eigen::VectorXd residual = y - basis * coefficients;

    const double s = coefficients (1), c = coefficients (2);
    const double fundamentalPower = 0.5 * (s * s + c * c);
    const double residualPower = residual.squaredNorm() / (double) length;

    // s sin(wt) + c cos(wt) = A sin(w (t - d)) with w d = -atan2 (c, s).
    const double delaySeconds = -std::atan2 (c, s) / (2.0 * pi * frequency);
    return { 10.0 * std::log10 (residualPower / fundamentalPower), delaySeconds * rate };
}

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

        for (size_t i = start; i < start + length; ++i)
            sum += (double) x[i + 1 - k] * y[i];

        r[k] = sum;
    }

    size_t best = 1;

    for (size_t k = 1; k + 1 < r.size(); ++k)
        if (r[k] > r[best])
            best = k;

    const double a = r[best - 1], b = r[best], c = r[best + 1];
    return (double) best - 1.0 + 0.5 * (a - c) / (a - 2.0 * b + c);
}

/** Band-limited noise: white noise through a few one-pole low-passes, corner near 2 kHz. */
std::vector<float> lowNoise (double rate, size_t length)
{
    std::mt19937 rng (3);
    std::normal_distribution<double> gauss;
    std::vector<float> x (length);
    const double a = std::exp (-2.0 * pi * 2000.0 / rate);
    double s1 = 0, s2 = 0, s3 = 0;

    for (auto& v : x)
    {
        s1 = a * s1 + (1 - a) * gauss (rng);
        s2 = a * s2 + (1 - a) * s1;
        s3 = a * s3 + (1 - a) * s2;
        v = (float) (4.0 * s3);
    }

    return x;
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

    const auto wanted = [&sections] (const char* name) { return sections.empty() || std::find (sections.begin(), sections.end(), name) != sections.end(); };

    juce::ScopedJuceInitialiser_GUI juce;

    const double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    std::vector<Partition> partitions { { "512", 512 }, { "441", 441 }, { "333", 333 }, { "127", 127 }, { "1", 1 }, { "256-512", 0 } };

    if (! quick)
        partitions.insert (partitions.end(), { { "1023", 1023 }, { "1024", 1024 }, { "4096", 4096 } });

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
            const auto length = (size_t) (1.5 * rate);
            const auto input = sine (rate, 1000.0, amplitude, length);
            std::printf ("%-8.0f", rate);

            for (const auto& partition : partitions)
            {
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
            const int reported = p.getLatencySamples();
            const double networkRate = p.getModelSampleRate();

            const auto length = (size_t) rate;
            const auto tone = sine (rate, 1000.0, amplitude, length);
            const auto bypassTone = fitTone (run (tone, rate, { "256-512", 0 }, true), rate, 1000.0, length / 2, length / 2);
            const auto processedTone = fitTone (run (tone, rate, { "256-512", 0 }, false), rate, 1000.0, length / 2, length / 2);

            const auto noise = lowNoise (rate, length);
            const double xcorr = crossCorrelationDelay (noise, run (noise, rate, { "256-512", 0 }, true), length / 2, length / 2, 200);
            const double own = networkDelaySeconds[networkRate == NetworkRate::low ? 0 : 1] * rate;

            // A phase delay is known only up to whole periods of the tone: take the one nearest the report.
            const double period = rate / 1000.0;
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
            const double f = rate / 4.0 + 59.0;
            const auto length = (size_t) rate;
            const auto out = run (sine (rate, f, 0.5, length), rate, { "512", 512 }, true);

            const auto level = [&] (double frequency) {
                double s = 0, c = 0;

                for (size_t i = length / 2; i < length; ++i)
                {
                    s += out[i] * std::sin (2.0 * pi * frequency * (double) i / rate);
                    c += out[i] * std::cos (2.0 * pi * frequency * (double) i / rate);
                }

                return 20.0 * std::log10 (2.0 * std::sqrt (s * s + c * c) / (double) (length / 2) / 0.5);
            };

            double alias = std::fmod (NetworkRate::forHostRate (rate) - f, rate);
            alias = alias > rate / 2.0 ? rate - alias : alias;
            std::printf ("%-8.0f tone %.1f Hz: %6.1f dB, alias at %.1f Hz: %6.1f dB\n", rate, f, level (f), alias, level (alias));
        }
    }

    return 0;
}

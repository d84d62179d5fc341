/*
 * Synthesises a fixed stereo demo phrase from a score of notes and one plucked-string model per
 * note. composePhrase builds the score from strummed chords and picked notes that swap sides;
 * synthesiseDemoPhrase turns each note into a PluckedString, pans it, and adds it into the buffer
 * from its start to the phrase's end, then fades and normalises the whole. All strings draw their
 * noise from one Random with a constant seed, in a fixed note order, so every call at a given rate
 * gives the same samples.
 */
#include "DemoPhrase.h"

#include <cmath>
#include <vector>

namespace
{
/** One plucked string: a delay line filled with a burst of softened noise and fed back through
    a two-point average (the string's damping) and a first-order all-pass that tunes the loop to
    fractions of a sample.
*/
class PluckedString
{
public:
    PluckedString (double sampleRate, double frequency, float velocity, float brightness, double ringSeconds, juce::Random& random)
    {
        // The loop delays by length - 0.5 samples plus the all-pass's fraction, kept in [0.1, 1.1)
        // where its delay is nearly flat across the string's harmonics.
        const double period = sampleRate / frequency;
        // At 48000 Hz and 110 Hz the period is 436.36 samples: length floor(436.76) = 436,
        // fraction 0.86, and coefficient 0.14 / 1.86 ≈ 0.073.
        const auto length = static_cast<size_t> (std::floor (period + 0.4));
        const double fraction = period - static_cast<double> (length) + 0.5;
        allpassCoefficient = static_cast<float> ((1.0 - fraction) / (1.0 + fraction));

        // The loop is passed frequency times a second and scales by loopGain each pass, so after
        // ringSeconds the string has fallen by 10^-3, that is 60 dB; at 110 Hz and 3.5 s the
        // exponent is -3 / 385.
        loopGain = static_cast<float> (std::pow (10.0, -3.0 / (ringSeconds * frequency)));

        line.resize (length);
        float smoothed = 0.0f;

        for (auto& sample : line)
        {
            // A one-pole low-pass on white noise in [-1, 1); a higher brightness follows the noise
            // more closely and so keeps more highs.
            smoothed += brightness * (random.nextFloat() * 2.0f - 1.0f - smoothed);
            sample = smoothed;
        }

        // The burst's mean is taken and subtracted below so the excitation has no DC offset.
        float mean = 0.0f;

        for (auto sample : line)
            mean += sample;

        mean /= static_cast<float> (length);
        // The small floor keeps a silent burst from dividing by zero.
        float peak = 1.0e-6f;

        for (auto& sample : line)
        {
            sample -= mean;
            peak = std::max (peak, std::abs (sample));
        }

        // After this the burst's largest sample has magnitude velocity.
        for (auto& sample : line)
            sample *= velocity / peak;
    }

    float getNextSample() noexcept
    {
        // The delay line is circular: the read position wraps to 0 after the last element.
        const size_t next = position + 1 == line.size() ? 0 : position + 1;
        const float output = line[position];

        // Averaging each sample with its neighbour is a low-pass, so higher harmonics die faster
        // than the fundamental.
        const float averaged = loopGain * 0.5f * (output + line[next]);
        // First-order all-pass, y = a(x − y₁) + x₁, which adds the fractional delay that tunes the
        // loop.
        const float tuned = allpassCoefficient * (averaged - allpassOutput) + allpassInput;
        allpassInput = averaged;
        allpassOutput = tuned;

        // Written where the output was read, so it returns one lap of the line later.
        line[position] = tuned;
        position = next;
        return output;
    }

private:
    std::vector<float> line;
    size_t position = 0;
    float loopGain = 1.0f;
    float allpassCoefficient = 0.0f;
    float allpassInput = 0.0f;
    float allpassOutput = 0.0f;
};

struct Note
{
    double start; // seconds
    int midiNote;
    float velocity;
    float pan; // -1 left to 1 right
};

constexpr double strumSpacing = 0.018;

void addStrum (std::vector<Note>& notes, double start, std::initializer_list<int> chord, float velocity)
{
    int index = 0;
    const auto numStrings = static_cast<int> (chord.size());

    for (auto midiNote : chord)
    {
        // Spreads the strings evenly from -0.6 to 0.6: five strings sit at -0.6, -0.3, 0, 0.3 and
        // 0.6; a single string is centred.
        const float pan = numStrings > 1 ? 0.6f * (2.0f * static_cast<float> (index) / static_cast<float> (numStrings - 1) - 1.0f) : 0.0f;
        // Each string sounds 18 ms after the last and 5% quieter: the fifth string of a 0.7 chord
        // plays at 0.7 × 0.8 = 0.56.
        notes.push_back ({ start + strumSpacing * index, midiNote, velocity * (1.0f - 0.05f * static_cast<float> (index)), pan });
        ++index;
    }
}

void addPicks (std::vector<Note>& notes, double start, double spacing, std::initializer_list<int> melody, float velocity)
{
    double time = start;
    // Picked notes alternate sides, starting 0.35 to the right.
    float pan = 0.35f;

    for (auto midiNote : melody)
    {
        notes.push_back ({ time, midiNote, velocity, pan });
        time += spacing;
        pan = -pan;
    }
}

std::vector<Note> composePhrase()
{
    std::vector<Note> notes;
    // A bar of 2 s holds eight eighths of 0.25 s, so picks starting at 4 eighths begin halfway
    // through the bar.
    constexpr double bar = 2.0;
    constexpr double eighth = 0.25;

    addStrum (notes, 0.0 * bar, { 45, 52, 57, 60, 64 }, 0.7f); // A minor
    addPicks (notes, 0.0 * bar + 4 * eighth, eighth, { 57, 60, 64, 60 }, 0.5f);
    addStrum (notes, 1.0 * bar, { 41, 48, 53, 57, 60 }, 0.7f); // F
    addPicks (notes, 1.0 * bar + 4 * eighth, eighth, { 53, 57, 60, 57 }, 0.5f);
    addStrum (notes, 2.0 * bar, { 48, 55, 60, 64, 67 }, 0.7f); // C
    addPicks (notes, 2.0 * bar + 4 * eighth, eighth, { 64, 67, 72, 67 }, 0.5f);
    addStrum (notes, 3.0 * bar, { 43, 50, 55, 59, 62 }, 0.7f); // G
    addPicks (notes, 3.0 * bar + 3 * eighth, eighth, { 59, 62 }, 0.5f);
    // This chord starts at 6 + 1.5 = 7.5 s, leaving 2.5 s to ring before the phrase ends.
    addStrum (notes, 3.0 * bar + 6 * eighth, { 45, 52, 57, 60, 64, 69 }, 0.8f); // A minor, left to ring

    return notes;
}

constexpr double phraseSeconds = 10.0;
} // namespace

juce::AudioBuffer<float> synthesiseDemoPhrase (double sampleRate)
{
    // At 48000 Hz that is 480000 samples.
    const auto numSamples = static_cast<int> (phraseSeconds * sampleRate);
    juce::AudioBuffer<float> phrase (2, numSamples);
    phrase.clear();

    // One generator shared by all notes, so each note's noise depends on the notes before it.
    juce::Random random (0x5eed);

    for (const auto& note : composePhrase())
    {
        // Equal temperament from 440 Hz at note 69: note 45 gives 440 × 2^-2 = 110 Hz.
        const double frequency = 440.0 * std::pow (2.0, (note.midiNote - 69) / 12.0);
        // Brightness runs from 0.25 at velocity 0 to 0.65 at 1; the velocities used here give 0.45
        // to 0.57.
        const float brightness = 0.25f + 0.4f * note.velocity;
        PluckedString string (sampleRate, frequency, note.velocity, brightness, 3.5, random);

        // Equal-power pan.
        const float angle = (note.pan + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
        // The angle runs from 0 to π/2 across the pan range; cos² + sin² = 1 keeps power constant,
        // and a centred note gets about 0.707 on each side.
        const float leftGain = std::cos (angle);
        const float rightGain = std::sin (angle);

        const int start = static_cast<int> (note.start * sampleRate);
        float* left = phrase.getWritePointer (0);
        float* right = phrase.getWritePointer (1);

        // Each string sounds until the phrase ends; a note starting past the end adds nothing.
        for (int i = start; i < numSamples; ++i)
        {
            const float sample = string.getNextSample();
            left[i] += leftGain * sample;
            right[i] += rightGain * sample;
        }
    }

    // Ease the last half second out, so the phrase does not stop on a click.
    const int fadeLength = static_cast<int> (0.5 * sampleRate);

    // Applied after every note is mixed, so the ramp covers all of them.
    for (int c = 0; c < phrase.getNumChannels(); ++c)
        phrase.applyGainRamp (c, numSamples - fadeLength, fadeLength, 1.0f, 0.0f);

    const float peak = phrase.getMagnitude (0, numSamples);

    // Scaled so the loudest sample sits at 0.5; an all-silent buffer is left alone.
    if (peak > 0.0f)
        phrase.applyGain (0.5f / peak);

    return phrase;
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A few seconds of plucked-string chords and picked notes (A minor, F, C, G, back to A minor),
    synthesised with Karplus-Strong strings. Stereo, peaking at half of full scale, and the same
    on every call.
*/
juce::AudioBuffer<float> synthesiseDemoPhrase (double sampleRate);

constexpr double demoPhraseSampleRate = 48000.0;

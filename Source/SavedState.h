#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Reading back the blobs getStateInformation writes: the framework's binary wrapper around the
    parameter tree as XML text. A blob may come from any build, or from a host that cut, mixed up
    or made it up, so the text is checked before the framework parses it and only the parameters
    are taken from it. */
namespace SavedState
{
/** The tree to hand to replaceState for this blob, or nothing when the blob changes nothing.
    The tree holds one PARAM child, with its id and value alone, for each of the given parameters
    the blob names. */
std::optional<juce::ValueTree> treeToRestore (const void* data, int sizeInBytes,
                                              const juce::AudioProcessorValueTreeState& parameters);
} // namespace SavedState

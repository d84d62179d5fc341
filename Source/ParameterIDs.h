#pragma once

/** The names the parameter tree and its parameters go by. Hosts store the IDs with their
    automation and saved projects store all of these, so their text never changes. */
namespace ParameterIDs
{
inline constexpr const char* inputGain = "input_gain";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* noiseSuppression = "noise_suppression";
inline constexpr const char* outputGain = "output_gain";
inline constexpr const char* oversampling = "oversampling";

/** The type of the parameter tree, and the tag of the root element of its saved text. */
inline constexpr const char* treeType = "RudoZir";
} // namespace ParameterIDs

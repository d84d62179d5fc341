#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What quilma-render was asked to do. Parameters left empty keep the plug-in's defaults. */
struct RenderOptions
{
    juce::File inputFile; // none: render the built-in demo phrase
    juce::File outputFile;

    std::optional<float> drive;
    std::optional<float> outputGainDecibels;
    std::optional<bool> bypass;
    std::optional<bool> noiseSuppression;
    std::optional<juce::int64> noiseSeed;
    std::optional<int> oversampling; // 1, 2 or 4
    std::optional<int> bitDepth;     // none: the output type's default

    bool showHelp = false;
    bool showVersion = false;
};

/** The options, or the reason the arguments could not be understood. */
struct CommandLineParseResult
{
    RenderOptions options;
    juce::String error; // empty on success
};

/** Parses the arguments after the program name. */
CommandLineParseResult parseCommandLine (const juce::StringArray& arguments);

juce::String getUsageText();

/** What --version prints: the program's name and version, then its licence. */
juce::String getVersionText();

/** The process exit codes, as listed in the usage text. */
enum ExitCode
{
    exitSuccess = 0,
    exitFileError = 1,
    exitUsageError = 2,
    exitInterrupted = 130
};

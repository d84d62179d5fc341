/*
 * Turns the program's arguments into RenderOptions, checking each value against its allowed range
 * and returning the first problem as a message rather than stopping the process. Options and file
 * names may come in any order; the names are collected and assigned after the loop, the last as
 * output and an optional first as input, both resolved against the working directory. Help and
 * version requests skip the file-name checks, so they succeed with no files given. The usage and
 * version texts below are what main prints for those two requests.
 */
#include "CommandLine.h"

#include <cmath>
#include <cstdlib>

namespace
{
/** Reads a whole argument as a finite number; "5x", "" and "nan" are rejected. */
std::optional<double> parseNumber (const juce::String& text)
{
    // Surrounding spaces are trimmed, so " 5 " is accepted; the UTF-8 copy gives strtod a C
    // string.
    const auto trimmed = text.trim();
    const auto utf8 = trimmed.toStdString();

    // Needed because strtod on an empty string consumes nothing, leaving end at the start, which
    // is also the end of an empty string, so 0 would pass.
    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);

    // end must reach the last character, so "5x" fails; isfinite refuses "nan", "inf" and overflow
    // such as "1e999".
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<bool> parseSwitch (const juce::String& text)
{
    // Case and surrounding spaces are ignored, so " ON " counts as on.
    const auto lower = text.trim().toLowerCase();

    if (lower == "on" || lower == "true" || lower == "yes" || lower == "1")
        return true;

    if (lower == "off" || lower == "false" || lower == "no" || lower == "0")
        return false;

    return std::nullopt;
}

juce::String describeRange (double minimum, double maximum)
{
    return juce::String (minimum) + " to " + juce::String (maximum);
}
} // namespace

CommandLineParseResult parseCommandLine (const juce::StringArray& arguments)
{
    CommandLineParseResult result;
    auto& options = result.options;
    juce::StringArray positional;

    // Returns a copy of result with the message set, so any check can end parsing in one return
    // statement.
    auto fail = [&result] (const juce::String& message) {
        result.error = message;
        return result;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        // Everything after "--" is a file name even if it starts with "-", so a file called "-x"
        // can be given.
        if (argument == "--")
        {
            for (++i; i < arguments.size(); ++i)
                positional.add (arguments[i]);

            break;
        }

        // A lone "-" counts as a file name so the check after the loop can refuse it with a
        // message about standard streams rather than calling it an unknown option.
        if (! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        // Parsing continues after help, so "--help --bogus" still reports the unknown option
        // instead of showing help.
        if (argument == "-h" || argument == "--help")
        {
            options.showHelp = true;
            continue;
        }

        if (argument == "--version")
        {
            options.showVersion = true;
            continue;
        }

        if (argument == "--bypass")
        {
            options.bypass = true;
            continue;
        }

        // Options taking a value accept both "--name value" and "--name=value".
        juce::String name = argument;
        juce::String value;
        bool hasValue = false;

        // Splits at the first '=', so "--gain=-3" gives name "--gain" and value "-3"; "--bypass=1"
        // reaches the unknown-option error, because bypass is matched only as a whole argument.
        if (argument.containsChar ('='))
        {
            name = argument.upToFirstOccurrenceOf ("=", false, false);
            value = argument.fromFirstOccurrenceOf ("=", false, false);
            hasValue = true;
        }

        const bool takesValue = name == "--drive" || name == "--gain" || name == "--noise-suppression"
                                || name == "--seed" || name == "--bit-depth" || name == "--oversample";

        if (! takesValue)
            return fail ("unknown option '" + argument + "'");

        if (! hasValue)
        {
            // The next argument is taken as the value even if it starts with "-", which is how
            // "--gain -3" gets a negative level.
            if (i + 1 >= arguments.size())
                return fail ("option " + name + " needs a value");

            // The pre-increment consumes the value so the loop does not read it again as a file
            // name.
            value = arguments[++i];
        }

        if (name == "--drive")
        {
            const auto number = parseNumber (value);

            // Both ends are inclusive, so 0 and 10 pass and 10.5 fails; a repeated option keeps
            // its last value.
            if (! number.has_value() || *number < 0.0 || *number > 10.0)
                return fail ("--drive takes a number from " + describeRange (0.0, 10.0) + ", not '" + value + "'");

            options.drive = static_cast<float> (*number);
        }
        else if (name == "--gain")
        {
            const auto number = parseNumber (value);

            if (! number.has_value() || *number < -15.0 || *number > 15.0)
                return fail ("--gain takes a level in dB from " + describeRange (-15.0, 15.0) + ", not '" + value + "'");

            options.outputGainDecibels = static_cast<float> (*number);
        }
        else if (name == "--noise-suppression")
        {
            const auto state = parseSwitch (value);

            if (! state.has_value())
                return fail ("--noise-suppression takes on or off, not '" + value + "'");

            options.noiseSuppression = *state;
        }
        else if (name == "--oversample")
        {
            const auto number = parseNumber (value);

            // Compared as doubles, so "2.0" and "4e0" pass as 2 and 4 while "3" is refused.
            if (! number.has_value() || (*number != 1.0 && *number != 2.0 && *number != 4.0))
                return fail ("--oversample takes 1, 2 or 4, not '" + value + "'");

            options.oversampling = static_cast<int> (*number);
        }
        else if (name == "--seed")
        {
            const auto number = parseNumber (value);

            // The number must be whole and no larger in size than 9e15, just under 2^53, where
            // doubles still hold every integer exactly; the cast to int64 then keeps the value,
            // while "1.5" and "1e16" are refused.
            if (! number.has_value() || *number != std::floor (*number) || std::abs (*number) > 9.0e15)
                return fail ("--seed takes a whole number, not '" + value + "'");

            options.noiseSeed = static_cast<juce::int64> (*number);
        }
        else if (name == "--bit-depth")
        {
            const auto number = parseNumber (value);

            // Only the set any type could take; whether the chosen output type takes this depth is
            // checked later against the output name.
            if (! number.has_value() || (*number != 16.0 && *number != 24.0 && *number != 32.0))
                return fail ("--bit-depth takes 16, 24 or 32, not '" + value + "'");

            options.bitDepth = static_cast<int> (*number);
        }
    }

    // Help or version outranks missing or surplus file names.
    if (options.showHelp || options.showVersion)
        return result;

    // With a single name it is the output and the input stays a default File, which run takes to
    // mean the demo phrase.
    if (positional.isEmpty())
        return fail ("no output file given");

    if (positional.size() > 2)
        return fail ("too many file names: give at most an input and an output");

    for (const auto& path : positional)
        if (path == "-")
            return fail ("reading or writing standard streams is not supported; give file names");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative names resolve against the working directory; the output is always the last name.
    options.outputFile = cwd.getChildFile (positional[positional.size() - 1]);

    if (positional.size() == 2)
        options.inputFile = cwd.getChildFile (positional[0]);

    return result;
}

juce::String getUsageText()
{
    return "Usage: quilma-render [options] [input] output\n"
           "\n"
           "Runs the Quilma preamp over an audio file (mono or stereo, at the file's own sample\n"
           "rate) and writes the result at the same rate, length and channels. Without an input\n"
           "file it renders a built-in demo phrase of plucked strings.\n"
           "\n"
           "The input may be a WAV, AIFF or FLAC file, recognised by its content. The output's\n"
           "name chooses its type: .wav or .wave, .aif or .aiff, .flac. The output appears only\n"
           "once it is complete; an existing file is replaced then.\n"
           "\n"
           "Options:\n"
           "  --drive VALUE               drive, 0 to 10 (default 0)\n"
           "  --gain DB                   output gain in dB, -15 to 15 (default 0.001)\n"
           "  --bypass                    switch the effect to bypass\n"
           "  --noise-suppression on|off  quieter injected noise floor (default on)\n"
           "  --oversample 1|2|4          run the preamp at 1, 2 or 4 times its rate: less\n"
           "                              aliasing at heavy drive, for 2 or 4 times the work\n"
           "                              (default 1)\n"
           "  --seed N                    seed the noise floor, for repeatable renders\n"
           "  --bit-depth 16|24|32        output sample size: WAV takes 16, 24 or 32 (floating\n"
           "                              point, the default for WAV); AIFF and FLAC take 16\n"
           "                              or 24 (default 24)\n"
           "  -h, --help                  show this text\n"
           "  --version                   show the version\n"
           "\n"
           "Exit status:\n"
           "  0    success\n"
           "  1    a file cannot be read or written, or is not supported\n"
           "  2    a mistake on the command line, an output name or bit depth included\n"
           "  130  interrupted\n"
           "\n"
           "Examples:\n"
           "  quilma-render --drive 6 --gain -3 guitar.wav guitar-quilma.wav\n"
           "  quilma-render --bit-depth 16 vocal.aiff vocal-quilma.flac\n"
           "  quilma-render demo.wav\n";
}

juce::String getVersionText()
{
    // QUILMA_VERSION must expand to a string literal, since adjacent literals are joined at
    // compile time.
    return "quilma-render " QUILMA_VERSION "\n"
           "Copyright (c) Halvorn.\n"
           "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

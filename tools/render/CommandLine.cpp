#include "CommandLine.h"

#include <cmath>
#include <cstdlib>

namespace
{
/** Reads a whole argument as a finite number; "5x", "" and "nan" are rejected. */
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto utf8 = trimmed.toStdString();

    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);

    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<bool> parseSwitch (const juce::String& text)
{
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

    auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        if (argument == "--")
        {
            for (++i; i < arguments.size(); ++i)
                positional.add (arguments[i]);

            break;
        }

        if (! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        if (argument == "-h" || argument == "--help")
        {
            options.showHelp = true;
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

        if (argument.containsChar ('='))
        {
            name = argument.upToFirstOccurrenceOf ("=", false, false);
            value = argument.fromFirstOccurrenceOf ("=", false, false);
            hasValue = true;
        }

        const bool takesValue = name == "--drive" || name == "--gain" || name == "--noise-suppression"
                                || name == "--seed" || name == "--bit-depth";

        if (! takesValue)
            return fail ("unknown option '" + argument + "'");

        if (! hasValue)
        {
            if (i + 1 >= arguments.size())
                return fail ("option " + name + " needs a value");

            value = arguments[++i];
        }

        if (name == "--drive")
        {
            const auto number = parseNumber (value);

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
        else if (name == "--seed")
        {
            const auto number = parseNumber (value);

            if (! number.has_value() || *number != std::floor (*number) || std::abs (*number) > 9.0e15)
                return fail ("--seed takes a whole number, not '" + value + "'");

            options.noiseSeed = static_cast<juce::int64> (*number);
        }
        else if (name == "--bit-depth")
        {
            const auto number = parseNumber (value);

            if (! number.has_value() || (*number != 16.0 && *number != 24.0 && *number != 32.0))
                return fail ("--bit-depth takes 16, 24 or 32, not '" + value + "'");

            options.bitDepth = static_cast<int> (*number);
        }
    }

    if (options.showHelp)
        return result;

    if (positional.isEmpty())
        return fail ("no output file given");

    if (positional.size() > 2)
        return fail ("too many file names: give at most an input and an output");

    for (const auto& path : positional)
        if (path == "-")
            return fail ("reading or writing standard streams is not supported; give file names");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.outputFile = cwd.getChildFile (positional[positional.size() - 1]);

    if (positional.size() == 2)
        options.inputFile = cwd.getChildFile (positional[0]);

    return result;
}

juce::String getUsageText()
{
    return "Usage: quilma-render [options] [input.wav] output.wav\n"
           "\n"
           "Runs the Quilma preamp over a WAV file (mono or stereo, at the file's own sample\n"
           "rate) and writes the result as a WAV file of the same rate, length and channels.\n"
           "Without an input file it renders a built-in demo phrase of plucked strings.\n"
           "\n"
           "Options:\n"
           "  --drive VALUE              drive, 0 to 10 (default 0)\n"
           "  --gain DB                  output gain in dB, -15 to 15 (default 0.001)\n"
           "  --bypass                   switch the effect to bypass\n"
           "  --noise-suppression on|off quieter injected noise floor (default on)\n"
           "  --seed N                   seed the noise floor, for repeatable renders\n"
           "  --bit-depth 16|24|32       output sample format; 32 is floating point (default)\n"
           "  -h, --help                 show this text\n"
           "\n"
           "Exit status: 0 on success, 1 when a file cannot be read or written or is not\n"
           "supported, 2 for a mistake on the command line, 130 when interrupted.\n"
           "The output appears only once it is complete; an existing file is replaced then.\n";
}

#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

/** The saved states each release wrote, kept under tests/data/golden/<version>/ (see the README
    there). The tests load every version's files into the current build; with QUILMA_GOLDEN_WRITE_DIR
    set, the writers make a new version's files in that folder instead, from the current build. */
namespace quilma_golden
{
/** The folder to write into, or none when the tests should compare. */
inline juce::File writeDirectory()
{
    const auto* folder = std::getenv ("QUILMA_GOLDEN_WRITE_DIR");
    return folder == nullptr || *folder == 0 ? juce::File()
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (folder);
}

inline bool isWriting() { return writeDirectory() != juce::File(); }

/** One folder per release, oldest first. */
inline juce::Array<juce::File> releaseDirectories()
{
    auto folders = juce::File (QUILMA_GOLDEN_DIR).findChildFiles (juce::File::findDirectories, false);
    folders.sort();
    return folders;
}

/** A row of a tab-separated table; lines starting with '#' are comments. */
using Row = juce::StringArray;

inline std::vector<Row> readTable (const juce::File& file)
{
    std::vector<Row> rows;
    juce::StringArray lines;
    file.readLines (lines);

    for (const auto& line : lines)
        if (line.isNotEmpty() && ! line.startsWithChar ('#'))
            rows.push_back (juce::StringArray::fromTokens (line, "\t", {}));

    return rows;
}

/** Nine significant digits give back every float exactly through a correctly rounded parser. */
inline juce::String formatExactly (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (value));
    return text;
}

inline float parseExactly (const juce::String& text)
{
    return std::strtof (text.toRawUTF8(), nullptr);
}
} // namespace quilma_golden

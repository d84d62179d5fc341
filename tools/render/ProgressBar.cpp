/*
 * Draws progress on standard error as a 40-column bar, redrawn in place with a carriage return, in
 * tenths of a percent. update does nothing when the bar is disabled, and finish ends the line only
 * if update drew something.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <string>

#include <unistd.h>

ProgressBar::ProgressBar (bool wanted)
    : enabled (wanted && isatty (STDERR_FILENO) != 0)
{
}

void ProgressBar::update (double fractionDone)
{
    if (! enabled)
        return;

    const int permille = static_cast<int> (std::clamp (fractionDone, 0.0, 1.0) * 1000.0);

    // Redraw only when the figure changes; a terminal is slow next to the processing.
    if (permille == lastPermille)
        return;

    lastPermille = permille;

    constexpr int width = 40;
    // At 0.5, permille is 500, which fills 20 of the 40 columns and prints as 50.0%.
    const int filled = permille * width / 1000;
    const std::string bar = std::string (static_cast<size_t> (filled), '#') + std::string (static_cast<size_t> (width - filled), '-');

    std::fprintf (stderr, "\rRendering [%s] %3d.%d%%", bar.c_str(), permille / 10, permille % 10);
    std::fflush (stderr);
    drawn = true;
}

void ProgressBar::finish()
{
    if (drawn)
    {
        std::fputc ('\n', stderr);
        std::fflush (stderr);
        drawn = false;
    }
}

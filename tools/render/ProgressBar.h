#pragma once

#include <cstdio>

/** A one-line progress bar on standard error, redrawn in place. It stays silent unless standard
    error is a terminal, so logs and pipes see only the final messages.
*/
class ProgressBar
{
public:
    explicit ProgressBar (bool wanted);

    void update (double fractionDone);

    /** Ends the line, if a bar was drawn. */
    void finish();

private:
    bool enabled = false;
    int lastPermille = -1;
    bool drawn = false;
};

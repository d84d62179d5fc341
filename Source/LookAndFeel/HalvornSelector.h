#pragma once

#include "HalvornSelectorLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A row of segments, one per step of its range, of which one is lit: a slider whose range
    has an interval, clicked or dragged to a segment rather than along a bar, with a caption
    above. Each segment shows the slider's text for its value, so a choice parameter attached
    to it names its own segments.
*/
class HalvornSelector : public juce::Slider
{
public:
    HalvornSelector();
    ~HalvornSelector() override;

    /** One segment per legal value; 0 while the range has no interval to count steps by. */
    int getNumSegments() const;

    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

private:
    // Declared before the label so that it is destroyed last.
    HalvornSelectorLookAndFeel selectorLookAndFeel;

public:
    /** The caption; it moves to the selector's parent and stays above the selector. */
    juce::Label label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornSelector)
};

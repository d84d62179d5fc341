/*
 * Checks that the selector look-and-feel paints a segmented switch: the segment holding the value
 * is filled cyan with its name in black, the others show their names in white under a faint frame,
 * a disabled selector is drawn at half alpha, and nothing is drawn without an interval.
 * ThreeWaySelector builds a three-segment selector and renders it through the look-and-feel's
 * linear-slider drawing into a 78 x 18 image. Further tests check how the selector maps values to
 * proportions of its length, and that its caption label is placed above it in the parent.
 */
#include "GuiTestHelpers.h"

#include "LookAndFeel/HalvornSelector.h"

using gui_test::pixel;

namespace
{
// Accepts only near-opaque pixels with little red and strong green and blue, so the white names
// and the faint frame never count as cyan.
bool isSelectedCyan (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() < 40 && c.getGreen() > 200 && c.getBlue() > 200; }

/** A selector of three segments named "a", "b" and "c", 78 x 18 like the editor's. */
struct ThreeWaySelector
{
    ThreeWaySelector()
    {
        selector.setRange (0.0, 2.0, 1.0);
        // Names each step by offsetting from 'a', so values 0, 1 and 2 read "a", "b" and "c".
        selector.textFromValueFunction = [] (double v) { return juce::String::charToString ((juce::juce_wchar) ('a' + juce::roundToInt (v))); };
        selector.setBounds (0, 0, 78, 18);
    }

    juce::Image draw()
    {
        // Calls the look-and-feel directly with the track spanning the full 78 pixels, so the
        // image does not depend on the component painting itself.
        return gui_test::draw (78, 18, [&] (juce::Graphics& g) { lf.drawLinearSlider (g, 0, 0, 78, 18, 0.0f, 0.0f, 78.0f, juce::Slider::LinearHorizontal, selector); });
    }

    HalvornSelectorLookAndFeel lf;
    HalvornSelector selector;
};
} // namespace

//==============================================================================
TEST (HalvornSelectorLookAndFeel, FillsTheSegmentOfTheValueCyanAndNamesEverySegment)
{
    ThreeWaySelector s;

    for (int value = 0; value < 3; ++value)
    {
        s.selector.setValue (value, juce::dontSendNotification);
        const auto image = s.draw();

        for (int segment = 0; segment < 3; ++segment)
        {
            // Each segment is 78 / 3 = 26 pixels wide, and the probe is inset 3 pixels from each
            // side; for segment 2 it covers x 55 to 75 and y 3 to 15.
            const auto area = juce::Rectangle<int> (segment * 26 + 3, 3, 20, 12);
            const auto cyan = gui_test::countWhere (image.getClippedImage (area), isSelectedCyan);
            const auto white = gui_test::countWhere (image.getClippedImage (area), gui_test::isWhitish);

            if (segment == value)
            {
                EXPECT_GT (cyan, 150) << "value " << value;
                EXPECT_EQ (white, 0) << "value " << value << ": the name is black on cyan";
                // A point near the probe's corner must itself be cyan, which shows the fill covers
                // the segment and not only the area around its letter.
                EXPECT_TRUE (isSelectedCyan (image.getPixelAt (segment * 26 + 5, 5))) << pixel (image, segment * 26 + 5, 5);
            }
            else
            {
                EXPECT_EQ (cyan, 0) << "value " << value << ", segment " << segment;
                EXPECT_GT (white, 5) << "value " << value << ", segment " << segment << ": its name in white";
            }
        }

        // The frame: faint white along the top edge.
        EXPECT_NEAR (image.getPixelAt (39, 0).getAlpha(), 0x66, 3) << pixel (image, 39, 0);
    }
}

TEST (HalvornSelectorLookAndFeel, DrawsNothingWithoutAnIntervalAndFadesWhenDisabled)
{
    ThreeWaySelector s;
    s.selector.setValue (1.0, juce::dontSendNotification);
    const auto enabled = s.draw();

    s.selector.setEnabled (false);
    const auto disabled = s.draw();
    // Pixel (31, 4) lies in the middle segment (x 26 to 52), which is selected at value 1, so
    // disabling must roughly halve its alpha.
    EXPECT_NEAR (disabled.getPixelAt (31, 4).getAlpha(), enabled.getPixelAt (31, 4).getAlpha() / 2, 2);
    EXPECT_TRUE (isSelectedCyan (enabled.getPixelAt (31, 4)));

    // An interval of zero leaves no segments, and the look-and-feel then draws nothing at all.
    s.selector.setRange (0.0, 2.0, 0.0);
    EXPECT_EQ (s.selector.getNumSegments(), 0);
    EXPECT_EQ (gui_test::countWhere (s.draw(), gui_test::isVisible), 0);
}

TEST (HalvornSelector, EverySegmentIsAnEqualShareOfTheLength)
{
    HalvornSelector selector;

    struct Case
    {
        double minimum, maximum, interval;
        int segments;
    };
    // The segment count is (maximum - minimum) / interval + 1; for example, -1 to 1 in steps of
    // 0.5 gives 5, and 3.0 to 3.5 gives 2.
    const Case cases[] = { { 0.0, 2.0, 1.0, 3 }, { 1.0, 5.0, 1.0, 5 }, { -1.0, 1.0, 0.5, 5 }, { 3.0, 3.5, 0.5, 2 } };

    for (const auto& c : cases)
    {
        selector.setRange (c.minimum, c.maximum, c.interval);
        ASSERT_EQ (selector.getNumSegments(), c.segments) << c.minimum << " to " << c.maximum;

        for (int i = 0; i < c.segments; ++i)
        {
            const auto value = c.minimum + i * c.interval;
            // Segment i spans i / n to (i + 1) / n, and its value maps back to the centre; with n
            // = 5 and i = 2 that is 0.4 to 0.6, centred on 0.5.
            const auto start = (double) i / c.segments, end = (double) (i + 1) / c.segments;

            // Probing 1e-6 inside each edge keeps the check clear of the boundary, where the
            // neighbouring segment begins.
            EXPECT_DOUBLE_EQ (selector.proportionOfLengthToValue (start + 1.0e-6), value) << i;
            EXPECT_DOUBLE_EQ (selector.proportionOfLengthToValue (end - 1.0e-6), value) << i;
            EXPECT_DOUBLE_EQ (selector.valueToProportionOfLength (value), 0.5 * (start + end)) << i;
        }

        EXPECT_DOUBLE_EQ (selector.proportionOfLengthToValue (0.0), c.minimum);
        EXPECT_DOUBLE_EQ (selector.proportionOfLengthToValue (1.0), c.maximum) << "the far edge belongs to the last segment";
    }

    // Without an interval it behaves as the plain slider it is.
    selector.setRange (0.0, 10.0, 0.0);
    // With no interval the mapping is linear: 0.25 of the range 0 to 10 gives 2.5.
    EXPECT_DOUBLE_EQ (selector.proportionOfLengthToValue (0.25), 2.5);
    EXPECT_DOUBLE_EQ (selector.valueToProportionOfLength (2.5), 0.25);
}

TEST (HalvornSelector, CaptionSitsAboveTheSegments)
{
    juce::Component editor;
    editor.setSize (300, 480);

    HalvornSelector selector;
    editor.addAndMakeVisible (selector);
    selector.label.setText ("oversampling", juce::dontSendNotification);
    selector.setBounds (207, 398, 78, 18);

    EXPECT_EQ (selector.label.getParentComponent(), &editor);
    // The caption is moved into the editor and placed flush on top of the selector, sharing its x
    // position and width.
    EXPECT_EQ (selector.label.getBottom(), selector.getY());
    EXPECT_EQ (selector.label.getX(), selector.getX());
    EXPECT_EQ (selector.label.getWidth(), selector.getWidth());
    EXPECT_EQ (selector.label.getJustificationType(), juce::Justification::centred);
}

/*
 * Checks the knob and slider styles and controls by painting them into transparent images and
 * testing single pixels, and by feeding synthetic mouse events straight to the controls' handlers.
 * The drawing helpers build a fresh look-and-feel and a throwaway slider on every call, so each
 * image depends only on the area and position passed in. The knob tests expect a radius of half
 * the shorter side minus 5, centred 2 px above the middle. The slider tests expect a track inset
 * by the thumb radius beside a 36 px value box. Most expected coordinates in the tests are worked
 * out from these two rules.
 */
#include "GuiTestHelpers.h"

#include "LookAndFeel/HalvornKnob.h"
#include "LookAndFeel/HalvornSlider.h"

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

using gui_test::pixel;

namespace
{
// The sweep in along's convention (0 up, clockwise): 1.2π is 216°, lower left, and 2.8π is 504°,
// which is 144°, lower right; the 1.6π span is centred on 2π, straight up, which is where position
// 0.5 points.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

// The area may be smaller than the image, or empty or negative, as TinyAreasDrawNothing needs;
// everything outside it stays transparent.
juce::Image drawKnob (int imageW, int imageH, juce::Rectangle<int> area, float position)
{
    HalvornKnobLookAndFeel lf;
    juce::Slider slider;

    return gui_test::draw (imageW, imageH, [&] (juce::Graphics& g) { lf.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), position, startAngle, endAngle, slider); });
}

/** The pixel holding the point at distance from the centre in the direction of angle (0 = up, clockwise). */
juce::Point<int> along (juce::Point<float> centre, float angle, float distance)
{
    // Uses floor so the result is the pixel containing the point; for example centre (50, 48),
    // angle 2π and distance 25 land at about (50, 23).
    return { (int) std::floor (centre.x + distance * std::sin (angle)),
             (int) std::floor (centre.y - distance * std::cos (angle)) };
}

// Only red and green are checked, so white passes and the cyan rim (red below 60) fails.
// isDiscBlack needs full opacity so transparent pixels outside the disc are not taken for black,
// and green below 10 rules out both rim and pointer.
bool isPointerWhite (juce::Colour c) { return c.getRed() > 160 && c.getGreen() > 160; }
bool isDiscBlack (juce::Colour c) { return c.getAlpha() == 255 && c.getRed() < 10 && c.getGreen() < 10; }

// position is a pixel x, and x and x + width are passed as the ends, so position x means empty and
// x + width means full. The image height is y + height + 2, which blankImage raises to at least 1
// for negative sizes.
juce::Image drawSlider (int x, int y, int width, int height, float position, int imageWidth = 244)
{
    HalvornSliderLookAndFeel lf;
    juce::Slider slider;

    return gui_test::draw (imageWidth, y + height + 2, [&] (juce::Graphics& g) { lf.drawLinearSlider (g, x, y, width, height, position, (float) x, (float) (x + width), juce::Slider::LinearHorizontal, slider); });
}

/** The slider's value box: its child label other than the caption. */
juce::Label* valueBoxOf (juce::Slider& slider, const juce::Label& caption)
{
    // The first Label child that is not the caption wins; the caption check still guards the case
    // where the caption is a child of the slider.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child); box != nullptr && box != &caption)
            return box;

    // Callers treat nullptr as a failed case rather than dereferencing it.
    return nullptr;
}

/** A left-button event at position for a press that started at downPosition. */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();

    // The last argument marks the press as dragged once position leaves downPosition. drag always
    // passes the original press point, so the slider measures each step from the press, not from
    // the previous step.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, 1,
                             position != downPosition);
}

/** Presses at from, drags to each point in turn and lets go; returns the value after each step. */
std::vector<double> drag (juce::Slider& slider, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
{
    std::vector<double> values;
    // The handlers are called directly, with no window involved, and the value is read after the
    // press too, so values ends up with path.size() + 1 entries.
    slider.mouseDown (mouseEventAt (slider, from, from));
    values.push_back (slider.getValue());

    for (auto to : path)
    {
        slider.mouseDrag (mouseEventAt (slider, to, from));
        values.push_back (slider.getValue());
    }

    // Releasing at the last point, or at the press when path is empty, keeps the release from
    // adding a move of its own.
    slider.mouseUp (mouseEventAt (slider, path.size() > 0 ? *std::prev (path.end()) : from, from));
    return values;
}

/** Clicks the slider's value box, types text into the field that opens and confirms it. A click
    only lands inside a window, so the slider sits on the desktop meanwhile. */
void typeIntoValueBox (juce::Slider& slider, juce::Label& box, const juce::String& text)
{
    // This has to happen before the click; ADD_FAILURE does not return, so the slider still leaves
    // the desktop at the end on failure.
    slider.addToDesktop (0);
    slider.setVisible (true);

    const auto centre = box.getLocalBounds().getCentre().toFloat();
    auto& component = static_cast<juce::Component&> (box); // the label's own handlers are protected
    // A press and release at the same point count as a click; getCurrentTextEditor below is
    // non-null only if that click opened the field.
    component.mouseDown (mouseEventAt (box, centre, centre));
    component.mouseUp (mouseEventAt (box, centre, centre));

    if (auto* field = box.getCurrentTextEditor())
    {
        field->setText (text);
        // false keeps the typed text instead of discarding it, so the label passes it on; the test
        // then expects the slider to hold the typed value.
        box.hideEditor (false);
    }
    else
    {
        ADD_FAILURE() << "the value box did not open for typing";
    }

    slider.removeFromDesktop();
}

} // namespace

//==============================================================================
TEST (HalvornKnobLookAndFeel, DrawsABlackDiscWithACyanRimTwoPixelsAboveCentre)
{
    // At position 0 the pointer points to the lower left, clear of the pixels checked here.
    const auto image = drawKnob (100, 100, { 0, 0, 100, 100 }, 0.0f);

    // Radius 45 around (50, 48).
    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (50, 3))) << pixel (image, 50, 3);
    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (50, 92))) << pixel (image, 50, 92);
    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (5, 48))) << pixel (image, 5, 48);
    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (94, 48))) << pixel (image, 94, 48);
    // 48 + 45 = 93 and 50 − 45 = 5, so (50, 96) and (1, 48) lie 3 and 4 px outside the rim and
    // must be transparent.
    EXPECT_EQ (image.getPixelAt (50, 96).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (1, 48).getAlpha(), 0);
    EXPECT_TRUE (isDiscBlack (image.getPixelAt (50, 70)));
}

TEST (HalvornKnobLookAndFeel, PointerFollowsThePositionAlongTheArc)
{
    const juce::Point<float> centre (50.0f, 48.0f);

    struct Case
    {
        float position;
        float angle;
    };
    // The expected angle is start + position × (end − start): 0.5 gives 1.2π + 0.8π = 2π.
    const Case cases[] = {
        { 0.0f, startAngle },
        { 0.5f, juce::MathConstants<float>::twoPi },
        { 1.0f, endAngle },
    };

    for (const auto& c : cases)
    {
        const auto image = drawKnob (100, 100, { 0, 0, 100, 100 }, c.position);

        // The pointer reaches from the rim to a fifth of the radius from the centre.
        for (auto distance : { 15.0f, 25.0f, 38.0f })
        {
            const auto p = along (centre, c.angle, distance);
            // A fifth of radius 45 is 9, so the sampled distances 15, 25 and 38 all fall on the
            // pointer.
            EXPECT_TRUE (isPointerWhite (image.getPixelAt (p.x, p.y))) << "position " << c.position << " at " << distance;
        }

        EXPECT_TRUE (isDiscBlack (image.getPixelAt (50, 48))) << "the centre stays clear";

        // The mirrored point must stay black, so the test requires a single pointer on one side of
        // the centre.
        const auto opposite = along (centre, c.angle + juce::MathConstants<float>::pi, 25.0f);
        EXPECT_TRUE (isDiscBlack (image.getPixelAt (opposite.x, opposite.y))) << "position " << c.position;
    }
}

TEST (HalvornKnobLookAndFeel, RadiusFollowsTheShorterSide)
{
    // 101 x 60: min (50, 30) - 5 = 25 around (50.5, 28).
    const auto image = drawKnob (101, 60, { 0, 0, 101, 60 }, 0.5f);

    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (25, 28))) << pixel (image, 25, 28);
    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (75, 28))) << pixel (image, 75, 28);
    // Centre x is 50.5, so the rim spans 25.5 to 75.5; x = 21 and x = 80 lie about 4.5 px beyond
    // it.
    EXPECT_EQ (image.getPixelAt (21, 28).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (80, 28).getAlpha(), 0);
}

TEST (HalvornKnobLookAndFeel, TinyAreasDrawNothing)
{
    // By the rule in RadiusFollowsTheShorterSide, side 12 gives 12 / 2 − 5 = 1 px and side 9 gives
    // −0.5, so the cut-off lies between them; zero and negative sides must not draw either.
    for (auto side : { 9, 5, 0, -4 })
    {
        const auto image = drawKnob (20, 20, { 2, 2, side, side }, 0.5f);
        EXPECT_EQ (gui_test::countWhere (image, gui_test::isVisible), 0) << "side " << side;
    }

    const auto smallest = drawKnob (20, 20, { 0, 0, 12, 12 }, 0.5f);
    EXPECT_GT (gui_test::countWhere (smallest, gui_test::isVisible), 0);
}

TEST (HalvornKnob, CaptionSitsAboveTheKnobAndFollowsIt)
{
    juce::Component editor;
    editor.setSize (300, 480);

    HalvornKnob knob;
    editor.addAndMakeVisible (knob);
    knob.label.setText ("Drive", juce::dontSendNotification);
    knob.setBounds (114, 370, 78, 75);

    // The caption belongs to the knob's parent, not the knob. It sits directly above the knob with
    // the same x and width, and moving the knob must carry it along.
    EXPECT_EQ (knob.label.getParentComponent(), &editor);
    EXPECT_TRUE (knob.label.isVisible());
    EXPECT_EQ (knob.label.getBottom(), knob.getY());
    EXPECT_EQ (knob.label.getX(), knob.getX());
    EXPECT_EQ (knob.label.getWidth(), knob.getWidth());

    // The whole caption is drawn, centred over the knob.
    const auto text = gui_test::boundsWhere (gui_test::render (knob.label), gui_test::isVisible);
    ASSERT_FALSE (text.isEmpty());
    // Centred within 2 px and strictly inside both edges, so the caption text is not clipped.
    EXPECT_NEAR (text.getCentreX(), knob.label.getWidth() / 2, 2);
    EXPECT_GT (text.getX(), 0);
    EXPECT_LT (text.getRight(), knob.label.getWidth());

    knob.setTopLeftPosition (20, 100);
    EXPECT_EQ (knob.label.getBottom(), 100);
    EXPECT_EQ (knob.label.getX(), 20);
}

TEST (HalvornKnob, DraggingUpOrDownTurnsItAndSidewaysDoesNothing)
{
    HalvornKnob knob;
    knob.setRange (0.0, 10.0);
    knob.setValue (5.0, juce::dontSendNotification);
    knob.setBounds (0, 0, 78, 75);

    const juce::Point<float> centre (39.0f, 30.0f);
    // Offsets from the press: 60 right, 50 up, 125 up, 50 down. Only vertical travel counts. 50 px
    // up adds 2 (25 px per unit), so 125 px adds 5 and reaches the top of the range, 10, and 50 px
    // down gives 3.
    const auto values = drag (knob, centre, { centre.translated (60.0f, 0.0f), centre.translated (0.0f, -50.0f), centre.translated (0.0f, -125.0f), centre.translated (0.0f, 50.0f) });

    ASSERT_EQ (values.size(), 5u);
    EXPECT_DOUBLE_EQ (values[0], 5.0) << "pressing alone keeps the value";
    EXPECT_DOUBLE_EQ (values[1], 5.0) << "sideways";
    EXPECT_NEAR (values[2], 7.0, 1.0e-9) << "up 50 pixels";
    EXPECT_NEAR (values[3], 10.0, 1.0e-9) << "up 125 pixels";
    EXPECT_NEAR (values[4], 3.0, 1.0e-9) << "down 50 pixels";
}

TEST (HalvornKnob, PointerSweepsFromLowerLeftToLowerRight)
{
    HalvornKnob knob;
    knob.setRange (0.0, 10.0);
    knob.setBounds (0, 0, 78, 75);

    // Radius 26 around (39, 29.5), as the style draws it in the area above the value box.
    const juce::Point<float> centre (39.0f, 29.5f);
    // On the range 0 to 10, these values are positions 0, 0.5 and 1, so the angles match the style
    // test above.
    const std::pair<double, float> cases[] = { { 0.0, startAngle }, { 5.0, juce::MathConstants<float>::twoPi }, { 10.0, endAngle } };

    for (const auto& [value, angle] : cases)
    {
        knob.setValue (value, juce::dontSendNotification);
        const auto image = gui_test::render (knob);

        // 16 px lies between a fifth of radius 26 (5.2) and the rim.
        const auto tip = along (centre, angle, 16.0f);
        EXPECT_TRUE (isPointerWhite (image.getPixelAt (tip.x, tip.y))) << "value " << value << " " << pixel (image, tip.x, tip.y);

        const auto opposite = along (centre, angle + juce::MathConstants<float>::pi, 16.0f);
        EXPECT_TRUE (isDiscBlack (image.getPixelAt (opposite.x, opposite.y))) << "value " << value;
    }
}

TEST (HalvornKnob, EditorSizedKnobDrawsItsDiscInTheAreaAboveTheValueBox)
{
    HalvornKnob knob;
    knob.setBounds (0, 0, 78, 75);
    const auto image = gui_test::render (knob);

    // The slider hands (0, 0, 78, 63) to the style: radius 26 around (39, 29.5).
    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (39, 3))) << pixel (image, 39, 3);
    // 63 is 75 minus the 12 px value box; min (39, 31.5) − 5 = 26 and 63 / 2 − 2 = 29.5. The rim
    // samples are at 29.5 ± 26 vertically and 39 − 26 = 13 horizontally.
    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (39, 55))) << pixel (image, 39, 55);
    EXPECT_TRUE (gui_test::isCyanish (image.getPixelAt (13, 29))) << pixel (image, 13, 29);
    // 59 and 9 lie about 4 px outside the rim.
    EXPECT_EQ (image.getPixelAt (39, 59).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (9, 29).getAlpha(), 0);
}

//==============================================================================
TEST (HalvornSliderLookAndFeel, FullBarRunsTheGradientFromTheComponentsLeftEdge)
{
    // The editor's slider track: (6, 0, 196, 13), the value at the maximum.
    const auto image = drawSlider (6, 0, 196, 13, 202.0f);

    // The gradient starts at x = 0, so at x = 7 it is barely lighter than its first colour.
    const auto nearStart = image.getPixelAt (7, 6);
    // Red climbs from 0 to 0xaa over 196 px, which is about 6 at x = 7; green climbs from 0xd2 to
    // 0xff, about 211 there.
    EXPECT_NEAR (nearStart.getRed(), 0xaa * 7 / 196, 2);
    EXPECT_NEAR (nearStart.getGreen(), 0xd2 + (0xff - 0xd2) * 7 / 196, 2);

    // It reaches its light end at x = 196 and keeps it beyond.
    EXPECT_EQ (pixel (image, 198, 6), "FFAAFFFF");
    EXPECT_EQ (pixel (image, 200, 6), "FFAAFFFF");

    // The frame: white at alpha 0x66 over black, 1 px on every side.
    EXPECT_EQ (pixel (image, 6, 6), "FF666666");
    // Columns 6 and 201 (6 + 196 − 1) and rows 0 and 12 are the track's outermost pixels; 0x66 is
    // white at alpha 0x66 over the black background.
    EXPECT_EQ (pixel (image, 201, 6), "FF666666");
    EXPECT_EQ (pixel (image, 100, 0), "FF666666");
    EXPECT_EQ (pixel (image, 100, 12), "FF666666");

    // Nothing outside the track.
    EXPECT_EQ (image.getPixelAt (5, 6).getAlpha(), 0);
    // 5 and 202 are the columns just outside the track on either side.
    EXPECT_EQ (image.getPixelAt (202, 6).getAlpha(), 0);
}

TEST (HalvornSliderLookAndFeel, FillEndsAtTheValueInsideTheFrame)
{
    struct Case
    {
        float position;
        int lastFilledX;
    };
    // The fill runs from x = 7, just inside the frame, to position − 2: 9 gives a single column at
    // 7 and 106 ends at 104, while 8 would end at 6, before the start.
    const Case cases[] = {
        { 6.0f, -1 }, // minimum: nothing filled
        { 8.0f, -1 }, // x + 2: still nothing after the inset
        { 9.0f, 7 },
        { 106.0f, 104 },
    };

    for (const auto& c : cases)
    {
        const auto image = drawSlider (6, 0, 196, 13, c.position);
        // The predicate keeps the gradient fill and leaves out the grey frame (green 0x66) and the
        // black background.
        const auto fill = gui_test::boundsWhere (image, [] (juce::Colour col) { return col.getGreen() > 150 && col.getRed() < col.getGreen(); });

        if (c.lastFilledX < 0)
        {
            EXPECT_TRUE (fill.isEmpty()) << "position " << c.position;
            EXPECT_EQ (pixel (image, 7, 6), "FF000000");
        }
        else
        {
            EXPECT_EQ (fill.getX(), 7) << "position " << c.position;
            EXPECT_EQ (fill.getRight() - 1, c.lastFilledX) << "position " << c.position;
            EXPECT_EQ (fill.getY(), 1);
            // Rows 1 to 11: inside the 1 px top and bottom frame of the 13 px track.
            EXPECT_EQ (fill.getBottom(), 12);
        }
    }
}

TEST (HalvornSliderLookAndFeel, ValueBoxFontAndThumbInset)
{
    HalvornSliderLookAndFeel lf;
    juce::Label label;
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getHeight(), 12.0f);

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);

    struct Case
    {
        int height;
        int radius;
    };
    // Half the height, capped at 12: 13 → 6 after integer division, 20 → 10, 24 → 12, 30 → 12.
    for (const auto& c : { Case { 13, 6 }, Case { 20, 10 }, Case { 24, 12 }, Case { 30, 12 } })
    {
        slider.setSize (200, c.height);
        EXPECT_EQ (lf.getSliderThumbRadius (slider), c.radius) << "height " << c.height;
    }
}

TEST (HalvornSliderLookAndFeel, DegenerateTracksDrawNothingHarmful)
{
    for (auto size : { juce::Point<int> (0, 13), juce::Point<int> (196, 0), juce::Point<int> (1, 1), juce::Point<int> (-5, -5) })
        drawSlider (0, 0, size.x, size.y, 50.0f);

    // The test passes as long as drawing these sizes returns; nothing in the images is checked.
    SUCCEED();
}

TEST (HalvornSlider, CaptionSitsLeftOfTheBarOnItsLine)
{
    juce::Component editor;
    editor.setSize (300, 480);

    HalvornSlider slider;
    editor.addAndMakeVisible (slider);
    slider.label.setText ("Gain", juce::dontSendNotification);
    slider.setBounds (47, 460, 244, 13);

    EXPECT_EQ (slider.label.getParentComponent(), &editor);
    // The caption's right edge meets the slider's left edge, on the same row and with the same
    // height.
    EXPECT_EQ (slider.label.getRight(), slider.getX());
    EXPECT_EQ (slider.label.getY(), slider.getY());
    EXPECT_EQ (slider.label.getHeight(), slider.getHeight());

    // The caption is drawn on the bar's line, clear of the slider.
    const auto text = gui_test::boundsWhere (gui_test::render (slider.label), gui_test::isVisible);
    ASSERT_FALSE (text.isEmpty());
    EXPECT_NEAR (text.getCentreY(), slider.getHeight() / 2, 2);
    // The text ends before the label's right edge, so it stays clear of the slider.
    EXPECT_LT (text.getRight(), slider.label.getWidth());
}

TEST (HalvornSlider, ClickingOrDraggingAlongTheTrackSetsTheValueThere)
{
    HalvornSlider slider;
    slider.setRange (-15.0, 15.0);
    slider.setValue (0.0, juce::dontSendNotification);
    slider.setBounds (0, 0, 244, 13);

    // The track runs from x = 6 to x = 202: a quarter of the way is x = 55, three quarters x = 153.
    const auto values = drag (slider, { 55.0f, 6.0f }, { { 153.0f, 6.0f }, { 153.0f, 40.0f }, { 0.0f, 6.0f }, { 240.0f, 6.0f } });

    ASSERT_EQ (values.size(), 5u);
    EXPECT_NEAR (values[0], -7.5, 1.0e-9) << "pressed a quarter of the way";
    EXPECT_NEAR (values[1], 7.5, 1.0e-9) << "dragged to three quarters";
    EXPECT_NEAR (values[2], 7.5, 1.0e-9) << "up or down changes nothing";
    // Points past either end clamp to the range limits.
    EXPECT_DOUBLE_EQ (values[3], -15.0) << "beyond the left end";
    EXPECT_DOUBLE_EQ (values[4], 15.0) << "beyond the right end";
}

TEST (HalvornSlider, EditorSizedSliderFramesItsTrackInsetByTheThumbRadius)
{
    HalvornSlider slider;
    slider.setRange (-15.0, 15.0);
    slider.setValue (15.0, juce::dontSendNotification);
    slider.setBounds (0, 0, 244, 13);

    const auto image = gui_test::render (slider);

    // At the maximum the fill reaches the frame: 5 is outside, 6 and 201 are frame, and 200
    // carries the gradient's light end.
    EXPECT_EQ (image.getPixelAt (5, 6).getAlpha(), 0);
    EXPECT_EQ (pixel (image, 6, 6), "FF666666");
    EXPECT_EQ (pixel (image, 201, 6), "FF666666");
    EXPECT_EQ (pixel (image, 200, 6), "FFAAFFFF");
}

//==============================================================================
TEST (HalvornKnobAndSlider, ValueBoxShowsTwoDecimalsWithoutAFrameAndTakesTypedValues)
{
    HalvornKnob knob;
    HalvornSlider slider;

    struct Case
    {
        const char* name;
        // References, so every case drives the knob or slider declared above and its settings stay
        // on that control.
        juce::Slider& control;
        const juce::Label& caption;
        juce::Range<double> range;
        double value;
        juce::Rectangle<int> bounds, box;
        const char* shown;
        const char* typed;
        double typedValue;
        const char* typedShown;
    };
    const Case cases[] = {
        { "knob: the box centred along the bottom edge", knob, knob.label, { 0.0, 10.0 }, 6.5, { 0, 0, 78, 75 }, { 9, 63, 60, 12 }, "6.50", "3.25", 3.25, "3.25" },
        { "slider: the box at the right end", slider, slider.label, { -15.0, 15.0 }, -6.0, { 0, 0, 244, 13 }, { 208, 0, 36, 12 }, "-6.00", "4.5", 4.5, "4.50" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.control.setRange (c.range.getStart(), c.range.getEnd());
        c.control.setValue (c.value, juce::dontSendNotification);
        c.control.setBounds (c.bounds);

        auto* box = valueBoxOf (c.control, c.caption);

        if (box == nullptr)
        {
            ADD_FAILURE() << "no value box";
            // Skips only the rest of this case; the other case still runs.
            continue;
        }

        // Knob box: (78 − 60) / 2 = 9 across and 75 − 12 = 63 down; slider box: 244 − 36 = 208 at
        // the top, 12 px high.
        EXPECT_EQ (box->getBounds(), c.box);
        EXPECT_EQ (box->getText(), c.shown);

        // No outline around the box: its corners stay clear.
        const auto image = gui_test::render (c.control);
        // Right and bottom edges are one past the box, so 1 is subtracted to sample the box's own
        // corner pixels.
        for (auto corner : { c.box.getTopLeft(), c.box.getTopRight() - juce::Point<int> (1, 0),
                             c.box.getBottomLeft() - juce::Point<int> (0, 1), c.box.getBottomRight() - juce::Point<int> (1, 1) })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString() << " " << pixel (image, corner.x, corner.y);

        typeIntoValueBox (c.control, *box, c.typed);
        EXPECT_DOUBLE_EQ (c.control.getValue(), c.typedValue);
        // Typed "4.5" comes back as "4.50", the same two decimals as the initial display.
        EXPECT_EQ (box->getText(), c.typedShown);
    }
}

/*
 * Tests two look-and-feels by rendering their toggle drawing into images and checking pixels,
 * bounds and alpha. HalvornLookandFeel is checked for its default typeface, hyperlink colour, the
 * tick box and text layout of toggles at two heights, when the tick box shows its dot, and the
 * fading of disabled text. SwitchButtonLF is checked for the picture chosen by toggle state and
 * hover, the caption band above the picture, fading when disabled, and heights too small for a
 * picture. The helpers in the anonymous namespace draw a toggle at its own size and scan the
 * resulting images.
 */
#include "GuiTestHelpers.h"

#include "LookAndFeel/HalvornLookandFeel.h"
#include "LookAndFeel/SwitchButtonLF.h"

using gui_test::hex;
using gui_test::pixel;

namespace
{
// Renders the look-and-feel's toggle drawing into an image the size of the button; the button is
// never shown and is only read for its size, text, state and enablement.
juce::Image drawToggle (juce::LookAndFeel& lf, juce::ToggleButton& button, bool highlighted = false)
{
    return gui_test::draw (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g) { lf.drawToggleButton (g, button, highlighted, false); });
}

// Loose thresholds let antialiased edge pixels of the dot still count as cyan, while the outline
// and the text fail the red and alpha tests.
bool isTickCyan (juce::Colour c)
{
    return c.getAlpha() > 128 && c.getRed() < 40 && c.getGreen() > 200 && c.getBlue() > 200;
}

/** Leftmost column at or after fromX holding a visible pixel, or -1. */
int firstVisibleColumn (const juce::Image& image, int fromX)
{
    // Scans column by column, so the first hit is the leftmost column; an alpha above 40 skips
    // faint antialiasing bleeding out of the box.
    for (int x = fromX; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 40)
                return x;

    return -1;
}
} // namespace

//==============================================================================
TEST (HalvornLookandFeel, MakesMontserratTheDefaultTypeface)
{
    HalvornLookandFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);

    const juce::Font font (12.0f);
    const auto name = font.getTypefacePtr()->getName();

    // The default is reset before the assertion, so a failing check cannot leave a destroyed
    // look-and-feel installed for later tests.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    EXPECT_EQ (name.toStdString(), "Montserrat");
}

TEST (HalvornLookandFeel, ColoursHyperlinksLightBlueCyan)
{
    HalvornLookandFeel lf;
    juce::HyperlinkButton link ("example", juce::URL ("https://www.example.com"));
    link.setLookAndFeel (&lf);

    EXPECT_EQ (hex (link.findColour (juce::HyperlinkButton::textColourId)), "FF00C8E6");

    // Detaching before lf goes out of scope keeps the button from pointing at a destroyed
    // look-and-feel, since link is declared after lf and is destroyed first.
    link.setLookAndFeel (nullptr);
}

TEST (HalvornLookandFeel, ToggleDrawsATickBoxAndTextFromTheLeft)
{
    HalvornLookandFeel lf;
    juce::ToggleButton button ("noise suppression");
    button.setSize (160, 20);
    button.setToggleState (true, juce::dontSendNotification);

    // Drawn ticked and not highlighted, so the dot at the box centre is expected to be cyan.
    const auto image = drawToggle (lf, button);

    // The 13.2 px box starts at x = 4 and is centred vertically: (20 - 13.2) / 2 = 3.4.
    // Its 1 px outline straddles x = 4, so it first shows in column 3.
    const auto box = gui_test::boundsWhere (image, gui_test::isVisible, { 0, 0, 19, 20 });
    EXPECT_EQ (box.getX(), 3);
    EXPECT_NEAR (box.getRight(), 18, 1);
    EXPECT_NEAR (box.getY(), 3, 1);
    EXPECT_NEAR (box.getBottom(), 17, 1);

    // The dot fills the box's centre, (4 + 6.6, 10).
    EXPECT_TRUE (isTickCyan (image.getPixelAt (10, 10))) << pixel (image, 10, 10);

    // The text starts 10 px after the rounded box width.
    const auto textStart = firstVisibleColumn (image, 19);
    EXPECT_GE (textStart, 23);
    EXPECT_LE (textStart, 25);
}

TEST (HalvornLookandFeel, ShortTogglesScaleFontAndBoxWithTheHeight)
{
    HalvornLookandFeel lf;
    juce::ToggleButton button ("enable animation");
    button.setSize (160, 12);

    const auto image = drawToggle (lf, button);

    // Font 9, box 9.9 px at (4, 1.05): the box ends before x = 15, the text starts at x = 20.
    const auto box = gui_test::boundsWhere (image, gui_test::isVisible, { 0, 0, 16, 12 });
    EXPECT_EQ (box.getX(), 3);
    EXPECT_LE (box.getRight(), 15);
    EXPECT_GE (firstVisibleColumn (image, 15), 20);
    EXPECT_LE (firstVisibleColumn (image, 15), 22);
}

TEST (HalvornLookandFeel, OnlyATickedBoxWiderThanSixPixelsShowsTheDot)
{
    HalvornLookandFeel lf;
    // The button is never sized here, because drawTickBox is given the box position and size
    // directly.
    juce::ToggleButton button;

    struct Case
    {
        float side;
        bool ticked;
        bool expectDot;
    };
    // Sides of 6 and 4 are both ticked yet expect no dot, so the dot needs a side above 6 as well
    // as the ticked state.
    const Case cases[] = { { 12.0f, true, true }, { 12.0f, false, false }, { 6.0f, true, false }, { 4.0f, true, false } };

    for (const auto& c : cases)
    {
        // The box is drawn at (2, 2) inside a 20 x 20 image, so even the 12 px case stays fully
        // inside the image.
        const auto image = gui_test::draw (20, 20, [&] (juce::Graphics& g) { lf.drawTickBox (g, button, 2.0f, 2.0f, c.side, c.side, c.ticked, true, false, false); });

        EXPECT_EQ (gui_test::countWhere (image, isTickCyan) > 0, c.expectDot) << "side " << c.side << " ticked " << c.ticked;
        EXPECT_GT (gui_test::countWhere (image, gui_test::isVisible), 0) << "the outline is always drawn";
    }
}

TEST (HalvornLookandFeel, DisabledToggleTextIsHalfOpaque)
{
    HalvornLookandFeel lf;
    juce::ToggleButton button ("noise suppression");
    button.setSize (160, 20);

    // Starts at x = 23, the earliest text column the earlier layout test allows, so only text
    // pixels count and the box does not.
    auto maxTextAlpha = [] (const juce::Image& image) {
        int alpha = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 23; x < image.getWidth(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());

        return alpha;
    };

    const auto enabled = maxTextAlpha (drawToggle (lf, button));
    button.setEnabled (false);
    const auto disabled = maxTextAlpha (drawToggle (lf, button));

    EXPECT_GE (enabled, 250);
    // A disabled toggle is expected to draw its text at about half the enabled alpha; with an
    // enabled maximum of 255 that is 127, allowing 124 to 130.
    EXPECT_NEAR (disabled, enabled / 2, 3);
}

//==============================================================================
namespace
{
// One row of the state table: toggle state, hover flag and the ARGB colour expected on the
// picture's ring.
struct SwitchCase
{
    bool on;
    bool highlighted;
    juce::uint32 colour;
};

// At 115 px high the picture is drawn 1:1; its ring passes through the picture's (5, 50).
juce::Colour ringColour (const juce::Image& image, int width)
{
    // The 100 px picture is centred with a 2 px offset and sits below the 15 px caption band; for
    // width 120, x = 60 - 50 + 2 = 12, so the sample is taken at (17, 65).
    const auto x = width / 2 - 50 + 2;
    return image.getPixelAt (x + 5, 15 + 50);
}
} // namespace

TEST (SwitchButtonLF, StateAndHoverChooseThePicture)
{
    SwitchButtonLF lf;
    juce::ToggleButton button;
    button.setSize (120, 115);

    // All four combinations of on and highlighted, each expecting its own ring colour.
    const SwitchCase cases[] = {
        { false, false, 0xff00ffff },
        { false, true, 0xff008888 },
        { true, false, 0xffff0000 },
        { true, true, 0xff910000 },
    };

    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        // The one button is reused, so each case sets its toggle state again before drawing.
        const auto image = drawToggle (lf, button, c.highlighted);

        EXPECT_EQ (hex (ringColour (image, 120)), hex (juce::Colour (c.colour))) << "on " << c.on << " highlighted " << c.highlighted;
    }
}

TEST (SwitchButtonLF, EditorSizedSwitchPlacesCaptionAboveAndPictureRightOfCentre)
{
    SwitchButtonLF lf;
    juce::ToggleButton button;
    // At 70 x 35, a 15 px caption band leaves a 20 px tall picture.
    button.setSize (70, 35);

    const auto image = drawToggle (lf, button);

    // Picture: a 20 x 20 square at (27, 15).
    const auto picture = gui_test::boundsWhere (image, gui_test::isCyanish);
    // The cyan bounds must lie inside the expected square yet nearly fill it, within about a pixel
    // on the left, right and bottom edges.
    EXPECT_TRUE (juce::Rectangle<int> (27, 15, 20, 20).contains (picture)) << picture.toString();
    EXPECT_LE (picture.getX(), 28);
    EXPECT_GE (picture.getRight(), 46);
    EXPECT_GE (picture.getBottom(), 34);

    // Caption: white text centred in the top 15 px band.
    const auto caption = gui_test::boundsWhere (image, gui_test::isWhitish);
    ASSERT_FALSE (caption.isEmpty());
    EXPECT_LE (caption.getBottom(), 15);
    EXPECT_NEAR (caption.getCentreX(), 35, 2);
    EXPECT_GT (caption.getWidth(), 25);
}

TEST (SwitchButtonLF, DisabledSwitchFadesThePictureButNotTheCaption)
{
    SwitchButtonLF lf;
    juce::ToggleButton button;
    button.setSize (120, 115);
    button.setEnabled (false);

    const auto image = drawToggle (lf, button);

    // The ring colour of an enabled switch is fully opaque, so an alpha near 128 shows the picture
    // drawn at about half opacity.
    EXPECT_NEAR (ringColour (image, 120).getAlpha(), 128, 2);

    // Fully opaque pixels in the top 15 rows show that the caption keeps its full alpha while the
    // picture fades.
    const auto caption = gui_test::boundsWhere (image, [] (juce::Colour c) { return c.getAlpha() == 255; },
                                                { 0, 0, 120, 15 });
    EXPECT_FALSE (caption.isEmpty());
}

TEST (SwitchButtonLF, SwitchNoTallerThanTheCaptionDrawsOnlyTheCaption)
{
    SwitchButtonLF lf;
    juce::ToggleButton button;

    for (auto height : { 15, 10, 0 })
    {
        button.setSize (70, height);
        // The image is taller than the button, so any picture drawn past the button's height would
        // still be caught.
        const auto image = gui_test::draw (70, 40, [&] (juce::Graphics& g) { lf.drawToggleButton (g, button, false, false); });

        EXPECT_EQ (gui_test::countWhere (image, gui_test::isCyanish), 0) << "height " << height;
    }

    // A zero-sized button drawn highlighted and pressed has no assertion; the test only requires
    // that drawing returns.
    button.setSize (0, 0);
    gui_test::draw (10, 10, [&] (juce::Graphics& g) { lf.drawToggleButton (g, button, true, true); });
}

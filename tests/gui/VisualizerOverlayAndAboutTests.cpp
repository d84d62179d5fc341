/*
 * Checks the embedded pictures and font, the FET emblem component, the about window and the
 * translucent overlay. The AboutWindowTest fixture owns a 300 x 480 editor component and opens an
 * AboutWindow over it through create and then showOver. It holds the window through a SafePointer,
 * so tests can see when the window has deleted itself, and its destructor deletes any window that
 * is still alive. The overlay tests construct the veil with that same SafePointer, so a click on
 * the veil closes whichever window it points to and then hides the veil.
 */
#include "GuiTestHelpers.h"

#include "BinaryData.h"
#include "Components/AboutSection.h"
#include "Components/AboutWindow.h"
#include "Components/FETVisualizer.h"
#include "Components/OverlayComponent.h"
#include "LookAndFeel/HalvornLookandFeel.h"

using gui_test::hex;
using gui_test::pixel;

//==============================================================================
TEST (EmbeddedResources, PicturesDecodeAtTheirDesignSizes)
{
    struct Case
    {
        const char* data;
        int size;
        int width;
        int height;
    };
    // Each picture must decode to its expected size with an alpha channel and a fully transparent
    // top-left corner.
    const Case cases[] = {
        { BinaryData::logo_png, BinaryData::logo_pngSize, 134, 135 },
        { BinaryData::title_png, BinaryData::title_pngSize, 400, 100 },
        { BinaryData::fet_symbol_png, BinaryData::fet_symbol_pngSize, 249, 249 },
        { BinaryData::power_off_png, BinaryData::power_off_pngSize, 100, 100 },
        { BinaryData::power_off_hover_png, BinaryData::power_off_hover_pngSize, 100, 100 },
        { BinaryData::power_on_png, BinaryData::power_on_pngSize, 100, 100 },
        { BinaryData::power_on_hover_png, BinaryData::power_on_hover_pngSize, 100, 100 },
    };

    for (const auto& c : cases)
    {
        const auto image = juce::ImageCache::getFromMemory (c.data, c.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_TRUE (image.hasAlphaChannel());
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "transparent corner, " << c.width << " x " << c.height;
    }
}

TEST (EmbeddedResources, FontIsMontserratRegular)
{
    // The exact byte count ties the test to this one font file.
    EXPECT_EQ (BinaryData::MontserratRegular_ttfSize, 245708);

    // Builds the typeface from memory, so its name and style come from the font data itself.
    const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::MontserratRegular_ttf,
                                                                   (size_t) BinaryData::MontserratRegular_ttfSize);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName().toStdString(), "Montserrat");
    EXPECT_EQ (typeface->getStyle().toStdString(), "Regular");
}

//==============================================================================
TEST (FETVisualizer, DrawsTheEmblemFittedLeftOfCentreAtEightyPercent)
{
    FETVisualizer visualizer;
    visualizer.setSize (260, 260);
    const auto image = gui_test::render (visualizer);

    const auto drawn = gui_test::boundsWhere (image, gui_test::isVisible);
    // The box spans x 5 to 220, centred at 112.5, left of the component's centre at 130.
    const juce::Rectangle<int> target (5, 18, 215, 215);

    EXPECT_TRUE (target.contains (drawn)) << drawn.toString();
    EXPECT_GT (drawn.getWidth(), 150);
    EXPECT_GT (drawn.getHeight(), 170);

    int maxAlpha = 0;

    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 260; ++x)
            maxAlpha = juce::jmax (maxAlpha, (int) image.getPixelAt (x, y).getAlpha());

    // 0xcc is 204, which is 80% of 255, so no pixel may be more opaque than that.
    EXPECT_NEAR (maxAlpha, 0xcc, 2);
    // Pixels that are both fairly opaque and high in red count as the emblem's white lines.
    EXPECT_GT (gui_test::countWhere (image, [] (juce::Colour c) { return c.getAlpha() > 150 && c.getRed() > 200; }),
               300)
        << "white lines";
}

TEST (FETVisualizer, SmallSizesDrawNothing)
{
    FETVisualizer visualizer;

    // Sizes of 45 pixels or less in either dimension, including 0 x 0, must leave the image empty.
    for (auto size : { juce::Point<int> (45, 45), juce::Point<int> (40, 200), juce::Point<int> (200, 45), juce::Point<int> (0, 0) })
    {
        visualizer.setSize (size.x, size.y);
        // Calling paint directly into a fixed 200 x 200 image makes the result independent of the
        // component's own size.
        const auto image = gui_test::draw (200, 200, [&] (juce::Graphics& g) { visualizer.paint (g); });
        EXPECT_EQ (gui_test::countWhere (image, gui_test::isVisible), 0) << size.toString();
    }
}

TEST (FETVisualizer, ClicksArePassedToTheParentUnchanged)
{
    gui_test::ClickRecorder parent;
    FETVisualizer visualizer;
    parent.addAndMakeVisible (visualizer);
    visualizer.setBounds (20, 82, 260, 260);

    // The parent must record a single click whose event still names the visualizer, with the
    // position in the visualizer's coordinates rather than the parent's.
    visualizer.mouseDown (gui_test::mouseDownAt (visualizer, { 12.0f, 34.0f }));

    EXPECT_EQ (parent.clicks, 1);
    EXPECT_EQ (parent.lastEventComponent, &visualizer);
    EXPECT_EQ (parent.lastPosition, juce::Point<float> (12.0f, 34.0f));
}

//==============================================================================
namespace
{
class AboutWindowTest : public ::testing::Test
{
protected:
    AboutWindowTest()
    {
        editor.setSize (300, 480);
    }

    ~AboutWindowTest() override
    {
        // The SafePointer becomes null once the window deletes itself, so only a window that is
        // still alive gets deleted here.
        if (auto* window = aboutWindow.getComponent())
            delete window;
    }

    void open()
    {
        // The version string given here reappears in the title label and in the mail subject.
        aboutWindow = AboutWindow::create ("1.0.0");
        aboutWindow->showOver (editor);
    }

    AboutSection* section() const
    {
        // Returns null if the window's content is not an AboutSection; tests assert on this before
        // using the result.
        return dynamic_cast<AboutSection*> (aboutWindow->getContentComponent());
    }

    juce::Component editor;
    juce::Component::SafePointer<AboutWindow> aboutWindow;
};
} // namespace

TEST_F (AboutWindowTest, OpensAsABorderlessPanelOverTheEditorsCentre)
{
    open();
    ASSERT_NE (aboutWindow.getComponent(), nullptr);

    EXPECT_EQ (aboutWindow->getName().toStdString(), "About");
    // A 200 x 160 window centred in 300 x 480 sits at ((300 - 200) / 2, (480 - 160) / 2) = (50,
    // 160).
    EXPECT_EQ (aboutWindow->getBounds(), juce::Rectangle<int> (50, 160, 200, 160));
    EXPECT_EQ (aboutWindow->getTitleBarHeight(), 0);
    EXPECT_FALSE (aboutWindow->isResizable());
    EXPECT_FALSE (aboutWindow->isOnDesktop());
    EXPECT_TRUE (aboutWindow->isVisible());
    EXPECT_EQ (hex (aboutWindow->getBackgroundColour()), "FF141414");

    EXPECT_EQ (aboutWindow->getParentComponent(), &editor);
    // The window must be the last child, which puts it in front of the editor's other children.
    EXPECT_EQ (editor.getChildComponent (editor.getNumChildComponents() - 1), aboutWindow.getComponent());

    ASSERT_NE (section(), nullptr);
    EXPECT_LE (section()->getWidth(), 200);
    EXPECT_GE (section()->getWidth(), 196);
}

TEST_F (AboutWindowTest, CentringCutsTowardZero)
{
    // getCentredPosition halves the size difference with integer division. For 301, (301 - 200) /
    // 2 = 50; for 199, -1 / 2 = 0 rather than -1; for 150 x 100 the result is (-25, -30).
    EXPECT_EQ (AboutWindow::getCentredPosition (300, 480), juce::Point<int> (50, 160));
    EXPECT_EQ (AboutWindow::getCentredPosition (301, 481), juce::Point<int> (50, 160));
    EXPECT_EQ (AboutWindow::getCentredPosition (199, 159), juce::Point<int> (0, 0));
    EXPECT_EQ (AboutWindow::getCentredPosition (150, 100), juce::Point<int> (-25, -30));
}

TEST_F (AboutWindowTest, NamesTheProductAndLinksToTheMaker)
{
    open();
    auto* content = section();
    ASSERT_NE (content, nullptr);

    EXPECT_EQ (content->titleLabel.getText().toStdString(), "Halvorn Quilma\nVersion: 1.0.0");
    EXPECT_EQ (content->noticeLabel.getText().upToFirstOccurrenceOf ("\n", false, false).toStdString(), "Copyright (c) Halvorn.");
    EXPECT_FLOAT_EQ (content->titleLabel.getFont().getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (content->noticeLabel.getFont().getHeight(), 12.0f);

    const auto mail = content->mailLink.getURL();
    EXPECT_TRUE (mail.toString (false).startsWith ("mailto:"));
    // The mailto link must carry exactly one query parameter, the subject.
    ASSERT_EQ (mail.getParameterNames().size(), 1);
    EXPECT_EQ (mail.getParameterNames()[0].toStdString(), "subject");
    EXPECT_EQ (mail.getParameterValues()[0].toStdString(), "Quilma Version:1.0.0");
    // The link's shown text is the address after "mailto:".
    EXPECT_EQ (content->mailLink.getButtonText(), mail.toString (false).fromFirstOccurrenceOf ("mailto:", false, false));

    const auto web = content->webLink.getURL();
    EXPECT_TRUE (web.toString (false).startsWith ("https://"));
    // The web link shows the tail of its own address.
    EXPECT_TRUE (web.toString (false).endsWith (content->webLink.getButtonText()));
}

TEST_F (AboutWindowTest, ContentRowsFollowTheTwelvePixelGrid)
{
    open();
    auto* content = section();
    ASSERT_NE (content, nullptr);

    // Rows are inset 10 pixels from each side of the content.
    const auto w = content->getWidth() - 20;

    // Rows step on 12-pixel gaps: 10 + 24 + 12 = 46, 46 + 60 + 12 = 118, and 118 + 12 = 130. The
    // two links are indented to x 15.
    EXPECT_EQ (content->titleLabel.getBounds(), juce::Rectangle<int> (10, 10, w, 24));
    EXPECT_EQ (content->noticeLabel.getBounds(), juce::Rectangle<int> (10, 46, w, 60));
    EXPECT_EQ (content->mailLink.getBounds(), juce::Rectangle<int> (15, 118, w, 12));
    EXPECT_EQ (content->webLink.getBounds(), juce::Rectangle<int> (15, 130, w, 12));

    // Children in the order they are added.
    EXPECT_EQ (content->getChildComponent (0), &content->titleLabel);
    // The child order is title, mail, notice, web, which differs from the top-to-bottom order of
    // the rows.
    EXPECT_EQ (content->getChildComponent (1), &content->mailLink);
    EXPECT_EQ (content->getChildComponent (2), &content->noticeLabel);
    EXPECT_EQ (content->getChildComponent (3), &content->webLink);
}

TEST_F (AboutWindowTest, DrawsOnDarkGreyWithCyanLinksUnderTheDefaultStyle)
{
    HalvornLookandFeel lf;
    // Sets the global default look-and-feel before the window is created so it picks it up, and
    // clears it again after rendering, before lf is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);

    open();
    const auto image = gui_test::render (*aboutWindow);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // A point between the notice and the links shows the bare window background.
    EXPECT_EQ (pixel (image, 100, 112), "FF141414");

    // The mail row, in window coordinates, holds link-coloured text.
    const auto linkPixels = gui_test::boundsWhere (image, [] (juce::Colour c) { return c.getBlue() > 150 && c.getGreen() > 120 && c.getRed() < 60; },
                                                   { 0, 115, 200, 30 });

    EXPECT_FALSE (linkPixels.isEmpty());
    EXPECT_GE (linkPixels.getX(), 15);
}

TEST_F (AboutWindowTest, EscapeAndCloseRequestsDeleteTheWindow)
{
    open();
    juce::Component& asComponent = *aboutWindow;
    // Escape must be consumed and must delete the window, which also removes it from the editor.
    EXPECT_TRUE (asComponent.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (aboutWindow.getComponent(), nullptr);
    EXPECT_EQ (editor.getNumChildComponents(), 0);

    open();
    // A close request must delete the window as well.
    aboutWindow->closeButtonPressed();
    EXPECT_EQ (aboutWindow.getComponent(), nullptr);
}

TEST_F (AboutWindowTest, LosingFocusWithNoActiveMainWindowKeepsItOpen)
{
    open();
    aboutWindow->focusLost (juce::Component::focusChangedDirectly);
    EXPECT_NE (aboutWindow.getComponent(), nullptr);
}

//==============================================================================
TEST_F (AboutWindowTest, VeilIsATranslucentWhiteWash)
{
    // The veil is built with no window open; its whole area is white at 0x33 alpha.
    OverlayComponent overlay (aboutWindow);
    overlay.setSize (300, 480);
    const auto image = gui_test::render (overlay);

    EXPECT_EQ (pixel (image, 0, 0), "33FFFFFF");
    EXPECT_EQ (pixel (image, 299, 479), "33FFFFFF");
}

TEST_F (AboutWindowTest, ClickOnTheVeilClosesTheWindowAndHidesTheVeil)
{
    OverlayComponent overlay (aboutWindow);
    // addChildComponent leaves the veil hidden until it is shown after the window opens.
    editor.addChildComponent (overlay);
    overlay.setBounds (editor.getLocalBounds());

    open();
    overlay.setVisible (true);

    overlay.mouseDown (gui_test::mouseDownAt (overlay, { 10.0f, 10.0f }));

    EXPECT_EQ (aboutWindow.getComponent(), nullptr);
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (AboutWindowTest, ClickOnTheVeilWithoutAWindowOnlyHidesIt)
{
    // The SafePointer is still null here, so the click can only hide the veil, which stays the
    // editor's sole child.
    OverlayComponent overlay (aboutWindow);
    editor.addAndMakeVisible (overlay);

    overlay.mouseDown (gui_test::mouseDownAt (overlay, { 200.0f, 400.0f }));

    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (editor.getNumChildComponents(), 1);
}

/*
 * Tests NeuralTopologyComponent, a view that lays nodes out in columns from a list of layer sizes
 * and joins neighbouring columns with gradient lines. It reads a shared vector of atomic floats
 * that the test fixture owns and writes. The geometry (node positions, connection paths and their
 * gradients) is expected to be built on the first paint at a usable size and kept through later
 * resizes. Each timer tick moves the smoothed activations halfway towards the source values, and
 * the paint colours each node from its smoothed value. The tests stop the timer and call
 * timerCallback directly, so smoothing advances only when a test asks for it.
 */
#include "GuiTestHelpers.h"

#include "Components/NeuralTopologyComponent.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

using gui_test::hex;
using gui_test::pixel;

namespace
{
// The six layer sizes add up to 48, the number of source values the fixture creates.
const std::vector<int> defaultLayers { 4, 8, 12, 12, 8, 4 };

// The two ends of a connection path, used to work out which nodes a line joins.
struct Line
{
    juce::Point<float> start, end;
};

// Takes the start from the path's first element only when that element begins a subpath, and the
// end from the last lineTo, so for a single segment these are its two ends.
Line endsOf (const juce::Path& path)
{
    Line line;
    juce::Path::Iterator it (path);
    int point = 0;

    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath && point == 0)
            line.start = { it.x1, it.y1 };
        else if (it.elementType == juce::Path::Iterator::lineTo)
            line.end = { it.x1, it.y1 };

        ++point;
    }

    return line;
}

/** A node's gradient is sampled at pixel centres, so the brightest pixels sit half a pixel
    off the gradient's centre and show about 92 % of its colour; this allows for that.
*/
::testing::AssertionResult glowsWith (const juce::Image& image, juce::Point<int> centre, juce::uint32 expectedArgb)
{
    const juce::Colour expected (expectedArgb);
    juce::Colour brightest;

    // Checks the 2 x 2 block just up and left of the centre, since the gradient peak falls between
    // pixel centres, and keeps the brightest of the four pixels.
    for (int dy = -1; dy <= 0; ++dy)
        for (int dx = -1; dx <= 0; ++dx)
            if (image.getPixelAt (centre.x + dx, centre.y + dy).getBrightness() > brightest.getBrightness())
                brightest = image.getPixelAt (centre.x + dx, centre.y + dy);

    // The tolerance grows with the wanted value: wanting 200 allows 178 to 222, while wanting 0
    // allows 0 to 2.
    auto close = [] (int actual, int wanted) { return std::abs (actual - wanted) <= wanted / 10 + 2; };

    // Full alpha is required as well, because nodes are drawn over an opaque black ground.
    if (brightest.getAlpha() == 255
        && close (brightest.getRed(), expected.getRed())
        && close (brightest.getGreen(), expected.getGreen())
        && close (brightest.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "centre shows " << hex (brightest) << ", expected about " << hex (expected);
}

// Owns the 48 atomic source values, so each view made by makeView reads the values the test sets.
class NeuralTopologyTest : public ::testing::Test
{
protected:
    // std::atomic cannot be copied, so the vector is sized by count and each value is stored one
    // by one.
    NeuralTopologyTest()
        : source (48)
    {
        for (auto& value : source)
            value.store (0.0f);
    }

    void setAll (float value)
    {
        for (auto& v : source)
            v.store (value);
    }

    // Layers are taken by value and moved into the view; the view gets a reference to source,
    // which the fixture keeps alive for the whole test.
    std::unique_ptr<NeuralTopologyComponent> makeView (int width = 260, int height = 260, std::vector<int> layers = defaultLayers)
    {
        auto view = std::make_unique<NeuralTopologyComponent> (std::move (layers), source);
        view->setSize (width, height);
        return view;
    }

    /** Centre of node j of column c, from the geometry the view built. */
    static juce::Point<int> centreOf (const NeuralTopologyComponent& view, int c, int j)
    {
        // Node positions are top-left corners, and 6 px is half of the 12 px node width that the
        // single-column test also uses.
        return view.getNodePositions()[(size_t) c][(size_t) j] + juce::Point<int> (6, 6);
    }

    std::vector<std::atomic<float>> source;
};
} // namespace

TEST_F (NeuralTopologyTest, StartsItsRefreshTimerAndWaitsForTheFirstPaint)
{
    auto view = makeView();

    // The timer is expected to start in the constructor, before any paint, while node positions
    // stay empty until a paint builds the geometry.
    EXPECT_TRUE (view->isTimerRunning());
    EXPECT_EQ (view->getTimerInterval(), 60);
    EXPECT_FALSE (view->isGeometryReady());
    EXPECT_TRUE (view->getNodePositions().empty());
    // The smoothed activations are sized to the 48 source values straight away.
    EXPECT_EQ (view->getSmoothedActivations().size(), 48u);
}

TEST_F (NeuralTopologyTest, NodesSitInSixEvenlySpacedColumns)
{
    auto view = makeView();
    gui_test::render (*view);

    // The first paint at 260 x 260 builds the geometry read here.
    const auto& positions = view->getNodePositions();
    ASSERT_EQ (positions.size(), 6u);

    // The columns are 43 px apart, from 15 to 230.
    const int columnX[] = { 15, 58, 101, 144, 187, 230 };

    for (size_t c = 0; c < 6; ++c)
    {
        ASSERT_EQ (positions[c].size(), (size_t) defaultLayers[c]);

        for (const auto& corner : positions[c])
            EXPECT_EQ (corner.x, columnX[c]) << "column " << c;
    }

    // The spacing depends on the node count: four nodes are 65 px apart, eight are 32 px apart,
    // and twelve are 21 px apart from y = 4.
    const std::vector<int> fourY { 26, 91, 156, 221 };
    const std::vector<int> eightY { 10, 42, 74, 106, 138, 170, 202, 234 };

    for (size_t c : { 0u, 5u })
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ (positions[c][j].y, fourY[j]);

    for (size_t c : { 1u, 4u })
        for (size_t j = 0; j < 8; ++j)
            EXPECT_EQ (positions[c][j].y, eightY[j]);

    for (size_t c : { 2u, 3u })
        for (size_t j = 0; j < 12; ++j)
            EXPECT_EQ (positions[c][j].y, 4 + 21 * (int) j);
}

TEST_F (NeuralTopologyTest, EveryNodeGlowsDarkTealWhenTheModelIsSilent)
{
    auto view = makeView();
    // All source values are still 0, so every node is expected to show the colour for silence.
    const auto image = gui_test::render (*view);

    for (int c = 0; c < 6; ++c)
    {
        for (int j = 0; j < defaultLayers[(size_t) c]; ++j)
        {
            const auto centre = centreOf (*view, c, j);
            EXPECT_TRUE (glowsWith (image, centre, 0xff00283d)) << "column " << c << " node " << j;
        }
    }

    // The rim of a node has faded most of the way to black.
    const auto centre = centreOf (*view, 0, 0);
    // Five pixels left of the centre is close to the edge of a 12 px node.
    const auto rim = image.getPixelAt (centre.x - 5, centre.y);
    EXPECT_LT (rim.getGreen(), 20);
    // The top-left corner lies outside every node and line, so the background is expected to be
    // opaque black.
    EXPECT_EQ (pixel (image, 0, 0), "FF000000");
}

TEST_F (NeuralTopologyTest, EachTickMovesTheNodesHalfwayToTheNewestValues)
{
    auto view = makeView();
    // With the timer stopped, smoothing advances only through the direct timerCallback calls
    // below.
    view->stopTimer();
    setAll (1.0f);

    // One tick takes each value halfway from 0 to 1, giving 0.5; the next gives 0.75 and the third
    // 0.875.
    view->timerCallback();
    EXPECT_FLOAT_EQ (view->getSmoothedActivations()[0], 0.5f);

    auto image = gui_test::render (*view);
    auto centre = centreOf (*view, 2, 5);
    // Node 5 of column 2 stands for any node, since every source value was set to 1.
    EXPECT_TRUE (glowsWith (image, centre, 0xff00d5e6));

    view->timerCallback();
    // Index 47 is checked after the second tick and index 20 after the third, showing that every
    // slot is smoothed in the same way.
    EXPECT_FLOAT_EQ (view->getSmoothedActivations()[47], 0.75f);

    image = gui_test::render (*view);
    // After the second tick, at 0.75, the node is expected to show the full lit colour.
    EXPECT_TRUE (glowsWith (image, centre, 0xff00ffff));

    view->timerCallback();
    EXPECT_FLOAT_EQ (view->getSmoothedActivations()[20], 0.875f);
}

TEST_F (NeuralTopologyTest, ValuesAreLaidOutColumnByColumn)
{
    auto view = makeView();
    view->stopTimer();

    // The first node of each column and the very last node.
    const std::vector<std::pair<int, std::pair<int, int>>> lit {
        { 0, { 0, 0 } },
        { 4, { 1, 0 } },
        { 12, { 2, 0 } },
        { 24, { 3, 0 } },
        { 36, { 4, 0 } },
        { 44, { 5, 0 } },
        { 47, { 5, 3 } },
    };

    // Indices 0, 4, 12, 24, 36 and 44 are the running sums of the layer sizes, so each one is the
    // first node of its column; 47 is the last of the 48 values.
    for (const auto& entry : lit)
        source[(size_t) entry.first].store (1.0f);

    // Three ticks bring each lit value to 0.875, which the previous test shows is enough for the
    // lit colour.
    for (int tick = 0; tick < 3; ++tick)
        view->timerCallback();

    const auto image = gui_test::render (*view);
    std::set<std::pair<int, int>> litNodes;

    for (const auto& entry : lit)
        litNodes.insert (entry.second);

    for (int c = 0; c < 6; ++c)
    {
        for (int j = 0; j < defaultLayers[(size_t) c]; ++j)
        {
            const auto centre = centreOf (*view, c, j);
            // Every other node must remain at the silent colour, so a value drawn in the wrong
            // column or row would fail at two nodes.
            const auto expected = litNodes.count ({ c, j }) != 0 ? 0xff00ffffu : 0xff00283du;
            EXPECT_TRUE (glowsWith (image, centre, expected)) << "column " << c << " node " << j;
        }
    }
}

TEST_F (NeuralTopologyTest, ColumnsAreJoinedByTheThinningPattern)
{
    auto view = makeView();
    gui_test::render (*view);

    // The per-column counts checked below, 32 + 70 + 84 + 72 + 32, add up to the 290 paths, and
    // each path has one gradient.
    const auto& paths = view->getConnectionPaths();
    ASSERT_EQ (paths.size(), 290u);
    ASSERT_EQ (view->getConnectionGradients().size(), 290u);

    // Lines are grouped by the column they end in; node j of column c is found by its centre.
    std::map<int, int> linesPerColumn;
    std::map<std::pair<int, int>, std::set<int>> sourcesOf;

    // Matches exact float equality against node centres, so it depends on the lines ending exactly
    // at each node's corner plus (6, 6).
    auto findNode = [&view] (juce::Point<float> centre) {
        for (int c = 0; c < 6; ++c)
            for (int j = 0; j < defaultLayers[(size_t) c]; ++j)
                if (centreOf (*view, c, j).toFloat() == centre)
                    return std::make_pair (c, j);

        return std::make_pair (-1, -1);
    };

    for (const auto& path : paths)
    {
        const auto line = endsOf (path);
        const auto from = findNode (line.start);
        const auto to = findNode (line.end);

        ASSERT_GE (from.first, 0);
        // Each line must join neighbouring columns and run left to right.
        ASSERT_EQ (to.first, from.first + 1);

        ++linesPerColumn[to.first];
        // A set per target node collects which source nodes feed it, so the pattern can be
        // compared and not only counted.
        sourcesOf[to].insert (from.second);
    }

    // Columns 1 and 5 get 32 lines, 4 x 8 and 8 x 4, so every pair between those columns is
    // joined; the middle columns get fewer than every pair.
    EXPECT_EQ (linesPerColumn[1], 32);
    EXPECT_EQ (linesPerColumn[2], 70);
    EXPECT_EQ (linesPerColumn[3], 84);
    EXPECT_EQ (linesPerColumn[4], 72);
    EXPECT_EQ (linesPerColumn[5], 32);

    EXPECT_EQ (sourcesOf[std::make_pair (2, 0)].size(), 8u);
    EXPECT_EQ (sourcesOf[std::make_pair (2, 11)].size(), 8u);
    // The outer nodes of column 2 each take all 8 sources, while node 1 takes 6 and skips sources
    // 2 and 5.
    EXPECT_EQ (sourcesOf[std::make_pair (2, 1)], (std::set<int> { 0, 1, 3, 4, 6, 7 }));
    // Node 1 of column 3 takes only the even sources of column 2, 6 of its 12.
    EXPECT_EQ (sourcesOf[std::make_pair (3, 1)], (std::set<int> { 0, 2, 4, 6, 8, 10 }));
    EXPECT_EQ (sourcesOf[std::make_pair (3, 0)].size(), 12u);
    EXPECT_EQ (sourcesOf[std::make_pair (3, 11)].size(), 12u);
}

TEST_F (NeuralTopologyTest, LineEndsFadeBetweenTwoTranslucentGreys)
{
    auto view = makeView();
    gui_test::render (*view);

    // Per column ending, listed by node j: grey at the node-k end, grey at the node-j end.
    const std::map<int, std::pair<std::vector<int>, std::vector<int>>> expected {
        { 1, { { 38, 38, 38, 57, 89, 121, 127, 127 }, { 127, 127, 127, 127, 38, 38, 38, 38 } } },
        { 2, { { 38, 38, 38, 38, 46, 68, 89, 110, 127, 127, 127, 127 }, { 127, 127, 127, 127, 127, 127, 38, 38, 38, 38, 38, 38 } } },
        { 3, { { 38, 38, 38, 38, 46, 68, 89, 110, 127, 127, 127, 127 }, { 127, 127, 127, 127, 127, 127, 38, 38, 38, 38, 38, 38 } } },
        { 4, { { 38, 38, 38, 57, 89, 121, 127, 127 }, { 127, 127, 127, 127, 38, 38, 38, 38 } } },
        { 5, { { 38, 38, 89, 127 }, { 127, 127, 38, 38 } } },
    };

    // Paths and gradients are compared by index, so gradient i must belong to path i.
    const auto& gradients = view->getConnectionGradients();
    const auto& paths = view->getConnectionPaths();

    for (size_t i = 0; i < gradients.size(); ++i)
    {
        const auto& gradient = gradients[i];
        const auto line = endsOf (paths[i]);

        ASSERT_FALSE (gradient.isRadial);
        ASSERT_EQ (gradient.getNumColours(), 2);
        EXPECT_EQ (gradient.point1, line.start);
        EXPECT_EQ (gradient.point2, line.end);

        int column = -1, node = -1;

        // The target node is found from the line end; the loop starts at column 1 because column 0
        // never ends a line.
        for (int c = 1; c < 6 && column < 0; ++c)
            for (int j = 0; j < defaultLayers[(size_t) c]; ++j)
                if (centreOf (*view, c, j).toFloat() == line.end)
                    column = c, node = j;

        ASSERT_GE (column, 1);

        const auto& greys = expected.at (column);
        const auto startGrey = (juce::uint8) greys.first[(size_t) node];
        const auto endGrey = (juce::uint8) greys.second[(size_t) node];

        // Both gradient stops are greys with alpha 110; the grey values depend only on the target
        // column and node j, looked up in the table above.
        EXPECT_EQ (hex (gradient.getColour (0)), hex (juce::Colour (startGrey, startGrey, startGrey, (juce::uint8) 110)))
            << "column " << column << " node " << node;
        EXPECT_EQ (hex (gradient.getColour (1)), hex (juce::Colour (endGrey, endGrey, endGrey, (juce::uint8) 110)))
            << "column " << column << " node " << node;
    }
}

TEST_F (NeuralTopologyTest, LinesShowBetweenColumnsOnTheBlackGround)
{
    auto view = makeView();
    const auto image = gui_test::render (*view);

    // Halfway between the first node of column 0 and the first node of column 1.
    const auto from = centreOf (*view, 0, 0);
    const auto to = centreOf (*view, 1, 0);
    // The midpoint of the segment joining the first nodes of columns 0 and 1 lies between the
    // nodes, away from both discs.
    const auto midX = (from.x + to.x) / 2;
    const auto midY = (from.y + to.y) / 2;
    juce::Colour brightest;

    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.getPixelAt (midX + dx, midY + dy).getRed() > brightest.getRed())
                brightest = image.getPixelAt (midX + dx, midY + dy);

    EXPECT_GT (brightest.getRed(), 20);
    // Equal red and blue show that the line colour there is grey, unlike the cyan nodes.
    EXPECT_EQ (brightest.getRed(), brightest.getBlue());

    // Left of the first column there is nothing but black.
    for (int y = 0; y < 260; y += 7)
        EXPECT_EQ (pixel (image, 5, y), "FF000000");
}

TEST_F (NeuralTopologyTest, SingleColumnDrawsNoLines)
{
    // A single four-node layer needs only four source values.
    std::vector<std::atomic<float>> four (4);

    for (auto& v : four)
        v.store (0.0f);

    NeuralTopologyComponent view ({ 4 }, four);
    view.setSize (100, 100);
    const auto image = gui_test::render (view);

    EXPECT_TRUE (view.getConnectionPaths().empty());

    // Outside the node discs the view is plain black.
    const auto nodeArea = juce::Rectangle<int> (view.getNodePositions()[0][0].x, 0, 12, 100);
    // Every non-black pixel must fall within the 12 px wide strip of the one column, so no line is
    // drawn anywhere.
    const auto nonBlack = gui_test::boundsWhere (image, [] (juce::Colour c) { return c != juce::Colours::black; });
    EXPECT_TRUE (nodeArea.contains (nonBlack)) << nonBlack.toString();
}

TEST_F (NeuralTopologyTest, DegenerateSizesDrawBlackAndDeferTheGeometry)
{
    // The view starts at zero size, so no paint can build geometry before the loop.
    auto view = makeView (0, 0);

    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (0, 120), juce::Point<int> (120, 0) })
    {
        view->setSize (size.x, size.y);
        // paint is called directly into a small image, because gui_test::render cannot be used
        // with zero-sized views.
        auto image = gui_test::blankImage (4, 4);
        juce::Graphics g (image);
        view->paint (g);
        EXPECT_FALSE (view->isGeometryReady());
        EXPECT_TRUE (view->getConnectionPaths().empty());
    }

    // Once the view has a usable size, a paint builds the geometry, and the same positions and
    // path count are expected as at first size 260.
    view->setSize (260, 260);
    gui_test::render (*view);

    ASSERT_TRUE (view->isGeometryReady());
    EXPECT_EQ (view->getNodePositions()[1][0], juce::Point<int> (58, 10));
    EXPECT_EQ (view->getConnectionPaths().size(), 290u);
}

TEST_F (NeuralTopologyTest, TinyViewsPaintWithoutHarm)
{
    // Sizes smaller than a 12 px node still have to build geometry and paint an opaque first
    // pixel.
    for (auto size : { 1, 5, 11 })
    {
        auto view = makeView (size, size);
        const auto image = gui_test::render (*view);
        EXPECT_TRUE (view->isGeometryReady());
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 255);
    }
}

TEST_F (NeuralTopologyTest, ResizingAfterTheFirstPaintKeepsTheNodesWhereTheyWere)
{
    auto view = makeView();
    gui_test::render (*view);
    // The copy keeps the first layout so it can be compared after the resize.
    const auto before = view->getNodePositions();

    view->setSize (520, 520);
    const auto image = gui_test::render (*view);

    // The node positions are expected to stay as built at 260 x 260 even though the view is now
    // twice as large.
    EXPECT_EQ (view->getNodePositions(), before);
    EXPECT_EQ (view->getConnectionPaths().size(), 290u);

    const auto centre = centreOf (*view, 5, 3);
    EXPECT_TRUE (glowsWith (image, centre, 0xff00283d));

    // The line picture is stretched over the whole view, so lines now reach past x = 260.
    const auto greyRight = gui_test::boundsWhere (image, [] (juce::Colour c) { return c.getRed() > 8 && c.getRed() == c.getGreen(); },
                                                  { 300, 0, 220, 520 });
    // Grey pixels beyond x = 300 show that the lines are scaled to the new size, since at the
    // first layout no node lies right of x = 242.
    EXPECT_FALSE (greyRight.isEmpty());
}

TEST_F (NeuralTopologyTest, MoreLayerSlotsThanValuesShowTheSurplusAsSilent)
{
    std::vector<std::atomic<float>> three (3);

    for (auto& v : three)
        v.store (1.0f);

    // Two layers make five slots but only three values exist; slots 3 and 4 are expected to read
    // as 0.
    NeuralTopologyComponent view ({ 2, 3 }, three);
    view.setSize (100, 100);

    // Three ticks bring the three real values to 0.875, enough for the lit colour.
    for (int tick = 0; tick < 3; ++tick)
        view.timerCallback();

    const auto image = gui_test::render (view);
    const auto last = view.getNodePositions()[1][2] + juce::Point<int> (6, 6);
    const auto first = view.getNodePositions()[0][0] + juce::Point<int> (6, 6);

    EXPECT_TRUE (glowsWith (image, first, 0xff00ffff));
    // The last slot, index 4, has no source value and is expected to stay at the silent colour.
    EXPECT_TRUE (glowsWith (image, last, 0xff00283d));
}

TEST_F (NeuralTopologyTest, ClicksArePassedToTheParent)
{
    // The recorder counts the mouse-downs that reach it and keeps the latest event's component and
    // position.
    gui_test::ClickRecorder parent;
    auto view = makeView();
    parent.addAndMakeVisible (*view);

    const auto event = gui_test::mouseDownAt (*view, { 30.0f, 40.0f });
    // mouseDown is called directly; the parent is expected to receive the same event once, still
    // holding the view as its component and (30, 40) in view coordinates.
    view->mouseDown (event);

    EXPECT_EQ (parent.clicks, 1);
    EXPECT_EQ (parent.lastEventComponent, view.get());
    EXPECT_EQ (parent.lastPosition, juce::Point<float> (30.0f, 40.0f));
}

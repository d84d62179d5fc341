/*
 * Animates a fixed drawing of a layered network. A timer blends each shared activation into a
 * smoothed copy and repaints. The first paint with a non-empty size builds node positions and
 * pruned connection lines with grey gradients, and strokes the lines once into an off-screen
 * image. Every paint then blits that image and draws each node as a radial cyan glow, visiting
 * nodes column by column to match the flat activation indices.
 */
#include "NeuralTopologyComponent.h"

NeuralTopologyComponent::NeuralTopologyComponent (std::vector<int> layerSizesToUse,
                                                  const std::vector<std::atomic<float>>& source)
    : smoothedActivations (source.size(), 0.0f), activationSource (&source), layerSizes (std::move (layerSizesToUse))
{
    startTimer (refreshIntervalMs);
}

NeuralTopologyComponent::~NeuralTopologyComponent()
{
    stopTimer();
}

void NeuralTopologyComponent::mouseDown (const juce::MouseEvent& event)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown (event);
}

void NeuralTopologyComponent::timerCallback()
{
    const auto& source = *activationSource;
    const auto count = juce::jmin (smoothedActivations.size(), source.size());

    for (size_t i = 0; i < count; ++i)
    {
        const auto newest = source[i].load (std::memory_order_relaxed);
        // With smoothing 0.5 each tick moves a value halfway: a node at 0.2 fed 0.6 shows 0.4,
        // then 0.5. Relaxed loads read each entry alone, with no ordering between entries.
        smoothedActivations[i] = (1.0f - smoothing) * smoothedActivations[i] + smoothing * newest;
    }

    repaint();
}

// Only columns 2, 3 and 4 are thinned, and the first and last node of a column keep every input.
// Other nodes in columns 2 and 4 drop links where node + previousNode is a multiple of 3, and
// column 3 keeps only odd sums, so its node 1 loses previous nodes 1, 3, 5 and so on.
bool NeuralTopologyComponent::isConnectionDrawn (int column, int node, int previousNode) const
{
    const auto last = layerSizes[(size_t) column] - 1;
    const auto isOuterNode = node == 0 || node == last;

    if (column == 2 || column == 4)
        return isOuterNode || (node + previousNode) % 3 != 0;

    if (column == 3)
        return isOuterNode || (node + previousNode) % 2 != 0;

    return true;
}

juce::Point<float> NeuralTopologyComponent::nodeCentre (int column, int node) const
{
    const auto corner = nodePositions[(size_t) column][(size_t) node];
    return { (float) (corner.x + nodeSize / 2), (float) (corner.y + nodeSize / 2) };
}

void NeuralTopologyComponent::buildGeometry (int width, int height)
{
    const auto numColumns = (int) layerSizes.size();

    if (numColumns == 0)
        return;

    // Integer division gives equal slots with each node centred in its slot: width 300 over 5
    // columns gives slots of 60 and x = 60c + 24.
    const auto columnSpacing = width / numColumns;

    nodePositions.resize ((size_t) numColumns);

    for (int c = 0; c < numColumns; ++c)
    {
        const auto numNodes = layerSizes[(size_t) c];
        // Nodes sit evenly down the height: 240 px and 4 nodes give spacing 60 and tops at 24, 84,
        // 144 and 204; jmax avoids dividing by zero for an empty layer.
        const auto nodeSpacing = height / juce::jmax (1, numNodes);
        const auto x = c * columnSpacing + (columnSpacing - nodeSize) / 2;

        for (int j = 0; j < numNodes; ++j)
            nodePositions[(size_t) c].emplace_back (x, nodeSpacing / 2 + j * nodeSpacing - nodeSize / 2);
    }

    // Paths are pushed in the same order, and under the same isConnectionDrawn test, as the
    // gradients below, so path i is stroked with gradient i.
    for (int c = 1; c < numColumns; ++c)
    {
        for (int j = 0; j < layerSizes[(size_t) c]; ++j)
        {
            for (int k = 0; k < layerSizes[(size_t) c - 1]; ++k)
            {
                if (! isConnectionDrawn (c, j, k))
                    continue;

                juce::Path path;
                path.startNewSubPath (nodeCentre (c - 1, k));
                path.lineTo (nodeCentre (c, j));
                connectionPaths.push_back (std::move (path));
            }
        }
    }

    auto toGrey = [] (float level) {
        const auto component = (juce::uint8) (level * 255.996f);
        return juce::Colour (component, component, component, (juce::uint8) 0x6e);
    };

    const auto columnCount = (float) numColumns;

    for (int c = 1; c < numColumns; ++c)
    {
        const auto numNodes = layerSizes[(size_t) c];
        const auto n = (float) numNodes;
        const auto halfCount = numNodes / 2;

        for (int j = 0; j < numNodes; ++j)
        {
            const auto jf = (float) j;
            // Levels stay within 0.15 to 0.5, so the grey byte cannot overflow. For 8 nodes, node
            // 6 starts at 0.6, clamped to 0.5; in column 2 of 5 it ends at 0.4 · 2 / 8 − 0.15 =
            // −0.05, which is raised to 0.15.
            const auto startLevel = juce::jlimit (0.15f, 0.5f, jf / n - 0.15f);
            const auto endLevel = j < halfCount
                                      ? 0.5f
                                      : juce::jlimit (0.15f, 0.5f, ((float) c / columnCount) * (float) (j - halfCount) / n - 0.15f);

            for (int k = 0; k < layerSizes[(size_t) c - 1]; ++k)
            {
                if (! isConnectionDrawn (c, j, k))
                    continue;

                connectionGradients.emplace_back (toGrey (startLevel), nodeCentre (c - 1, k), toGrey (endLevel), nodeCentre (c, j), false);
            }
        }
    }

    connectionLayer = std::make_unique<juce::Image> (juce::Image::ARGB, width, height, true);

    juce::Graphics layer (*connectionLayer);
    const juce::PathStrokeType stroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (size_t i = 0; i < connectionPaths.size(); ++i)
    {
        layer.setGradientFill (connectionGradients[i]);
        layer.strokePath (connectionPaths[i], stroke, juce::AffineTransform());
    }
}

void NeuralTopologyComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    // An empty line image is of no use, so the geometry waits for a real size.
    if (! geometryReady && width > 0 && height > 0)
    {
        buildGeometry (width, height);
        // The flag is never cleared, so later resizes keep the first geometry.
        geometryReady = true;
    }

    g.fillAll (juce::Colours::black);

    // The line image is stretched to the current size when it differs from the size it was built
    // at.
    if (connectionLayer != nullptr && connectionLayer->isValid())
        g.drawImage (*connectionLayer, 0, 0, width, height, 0, 0, connectionLayer->getWidth(), connectionLayer->getHeight());

    size_t flatIndex = 0;

    for (const auto& column : nodePositions)
    {
        for (const auto& corner : column)
        {
            // Nodes beyond the activations read 0, and the 0.15 floor keeps every node faintly
            // lit.
            const auto value = flatIndex < smoothedActivations.size() ? smoothedActivations[flatIndex] : 0.0f;
            ++flatIndex;

            const auto level = juce::jlimit (0.15f, 1.0f, value);
            // With top 0.75 the four-entry ramp has steps of 0.1875: the floor of 0.15 mixes its
            // first two entries, and 0.75 or more gives full cyan.
            const auto colour = Colormap::getColour (colormap.cyanRamp, colormap.cyanRampSize, level, 0.75f);

            const auto x = (float) corner.x;
            const auto y = (float) corner.y;
            const auto centreX = (float) (corner.x + nodeSize / 2);
            const auto centreY = (float) (corner.y + nodeSize / 2);

            // The glow fades to black at the node's top-left corner, about 8.5 px from the centre
            // for a 12 px node, so the circle's edge stays partly coloured.
            g.setGradientFill (juce::ColourGradient (colour, centreX, centreY, juce::Colours::black, x, y, true));
            g.fillEllipse (x, y, (float) nodeSize, (float) nodeSize);
        }
    }
}

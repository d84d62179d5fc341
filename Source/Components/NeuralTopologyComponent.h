#pragma once

#include "Colormap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

/** Decorative drawing of a layered network whose nodes glow with the model's
    display activations. The connection lines are stroked once into an
    off-screen image at the first paint with a non-empty size; the nodes are
    repainted from smoothed values on every timer tick.
*/
class NeuralTopologyComponent : public juce::Component, public juce::Timer
{
public:
    /** The source vector must outlive this component. */
    NeuralTopologyComponent (std::vector<int> layerSizesToUse,
                             const std::vector<std::atomic<float>>& source);

    ~NeuralTopologyComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    static constexpr int refreshIntervalMs = 60;

    /** Geometry built at the first paint with a non-empty size; empty before. */
    const std::vector<std::vector<juce::Point<int>>>& getNodePositions() const noexcept { return nodePositions; }
    const std::vector<juce::Path>& getConnectionPaths() const noexcept { return connectionPaths; }
    const std::vector<juce::ColourGradient>& getConnectionGradients() const noexcept { return connectionGradients; }
    const std::vector<float>& getSmoothedActivations() const noexcept { return smoothedActivations; }
    bool isGeometryReady() const noexcept { return geometryReady; }

private:
    void buildGeometry (int width, int height);
    bool isConnectionDrawn (int column, int node, int previousNode) const;
    juce::Point<float> nodeCentre (int column, int node) const;

    Colormap colormap;
    float smoothing = 0.5f;
    std::vector<float> smoothedActivations;
    const std::vector<std::atomic<float>>* activationSource = nullptr;
    int nodeSize = 12;
    std::vector<juce::Path> connectionPaths;
    std::vector<juce::ColourGradient> connectionGradients;
    std::vector<int> layerSizes;
    std::vector<std::vector<juce::Point<int>>> nodePositions;
    std::unique_ptr<juce::Image> connectionLayer;
    bool geometryReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NeuralTopologyComponent)
};

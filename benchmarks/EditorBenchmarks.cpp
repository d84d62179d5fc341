/*  The editor's one recurring drawing: every 60 ms the network view takes the newest display
    values and repaints itself (the line image copied, 48 glowing nodes drawn on top), with the
    framework's software renderer into an image of the view's size, as a Linux host's window gets.

        per_paint   the time of one tick's smoothing and repaint
*/

#include "Components/NeuralTopologyComponent.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

namespace
{
void networkViewRepaint (benchmark::State& state)
{
    const auto size = static_cast<int> (state.range (0));

    std::vector<std::atomic<float>> source (48);
    NeuralTopologyComponent view ({ 4, 8, 12, 12, 8, 4 }, source);
    view.stopTimer();
    view.setSize (size, size);

    juce::Image image (juce::Image::ARGB, size, size, true);

    {
        // The first paint builds the geometry and strokes the lines once; it is not the repaint.
        juce::Graphics g (image);
        view.paint (g);
    }

    juce::Random random (7);

    for (auto _ : state)
    {
        for (auto& value : source)
            value.store (random.nextFloat(), std::memory_order_relaxed);

        view.timerCallback();

        juce::Graphics g (image);
        view.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (size / 2, size / 2));
    }

    state.counters["per_paint"] = benchmark::Counter (static_cast<double> (state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (networkViewRepaint)->Name ("NeuralTopologyComponent/repaint")->ArgName ("size")->Arg (260)->Unit (benchmark::kMicrosecond);

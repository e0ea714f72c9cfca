// The rack view on the message thread: a full paint of the Starter Patch's
// rack in an editor-sized window, one idle tick of the view's 33 ms timer,
// small repaints in a few panels and module drags.

#include "tests/support/MouseEvents.h"
#include "tests/support/RepaintCounter.h"
#include "ui/rack/Drawing.h"
#include "ui/rack/ModulePanel.h"
#include "ui/rack/RackView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{

using namespace ovn;
using ovn::test::RepaintCounter;

struct StarterView
{
    StarterView()
    {
        rack.buildStarterPatch();
        view.setVisible (true);
        view.timerCallback();
    }

    Rack rack;
    RackView view { rack, {} };
};

// The top-left 1400 x 860 of the rack (an editor window's worth), painted
// whole into an opaque window image: case tiles, shadows, panels with every
// control, cables. Caches warm, as when the window is uncovered or scrolled back.
void fullPaint (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    StarterView starter;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1400 * scale), juce::roundToInt (860 * scale), true);
    const auto paint = [&]
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        starter.view.paintEntireComponent (g, true);
    };
    paint();
    for (auto _ : state)
        paint();
}
BENCHMARK (fullPaint)->Name ("RackView/StarterFullPaint1400x860@1")->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (fullPaint)->Name ("RackView/StarterFullPaint1400x860@2")->Arg (2)->Unit (benchmark::kMillisecond);

// The window's own picture, as the framework hands it to a paint: written
// already, since it clears what it is about to have painted (in a fresh
// process the first writes to new memory cost a page fault each, which are
// the framework's and not the editor's to time).
juce::Image windowImage (float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1400 * scale), juce::roundToInt (860 * scale), false);
    image.clear (image.getBounds());
    return image;
}

// Opens a view of the rack and paints it whole into the window's image.
void openAndPaint (Rack& rack, juce::Image& image, float scale)
{
    RackView view (rack, {});
    view.setVisible (true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    view.paintEntireComponent (g, true);
}

// The first paint of a newly opened view: every faceplate, tile and cable rendered.
void firstPaint (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    Rack rack;
    rack.buildStarterPatch();
    auto image = windowImage (scale);
    for (auto _ : state)
        openAndPaint (rack, image, scale);
}
BENCHMARK (firstPaint)->Name ("RackView/StarterOpenAndFirstPaint1400x860@1")->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (firstPaint)->Name ("RackView/StarterOpenAndFirstPaint1400x860@2")->Arg (2)->Unit (benchmark::kMillisecond);

// The same at a display scale the process has not drawn at before (an editor
// opened on another screen): before each iteration, with the clock stopped,
// the drawing kit forgets its knob and jack images, the textures resampled
// to a scale and the cheeks, and the framework its glyphs. The two textures
// themselves and the typeface stay, as they would: they are made once per
// process (the textures from their seeds, about 3 ms, which a fresh process
// pays on top).
void firstPaintAtNewScale (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    Rack rack;
    rack.buildStarterPatch();
    auto image = windowImage (scale);
    for (auto _ : state)
    {
        state.PauseTiming();
        clearScaledCaches();
        juce::Typeface::clearTypefaceCache();
        state.ResumeTiming();
        openAndPaint (rack, image, scale);
    }
}
BENCHMARK (firstPaintAtNewScale)->Name ("RackView/StarterNewScaleFirstPaint1400x860@1")->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (firstPaintAtNewScale)->Name ("RackView/StarterNewScaleFirstPaint1400x860@2")->Arg (2)->Unit (benchmark::kMillisecond);

// One tick with nothing changed: the rebuild check, the panels' refresh of
// every control and display, the cables' channel check. It should ask for
// no repaint at all (the "repaints" column).
void idleTick (benchmark::State& state)
{
    StarterView starter;
    juce::Image image (juce::Image::ARGB, 1400, 860, true);
    {
        juce::Graphics g (image);
        starter.view.paintEntireComponent (g, true);   // every control has painted what it shows
    }
    starter.view.timerCallback();

    auto* counter = new RepaintCounter();
    starter.view.setCachedComponentImage (counter);
    counter->clear();
    for (auto _ : state)
        starter.view.timerCallback();
    state.counters["repaints"] = (double) counter->count;
    starter.view.setCachedComponentImage (nullptr);
}
BENCHMARK (idleTick)->Name ("RackView/StarterIdleTick")->Unit (benchmark::kMicrosecond);

//==============================================================================
// Paints a component into a 1400 x 860 window's image at a display scale,
// within a region, as a window paints its invalid region.
class WindowPainter
{
public:
    WindowPainter (juce::Component& c, float s)
        : component (c), scale (s),
          image (juce::Image::ARGB, juce::roundToInt (1400 * s), juce::roundToInt (860 * s), true) {}

    void operator() (const juce::RectangleList<int>& region)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (g.reduceClipRegion (region))
            component.paintEntireComponent (g, true);
    }

private:
    juce::Component& component;
    const float scale;
    juce::Image image;
};

//==============================================================================
// Small repaints in one timer tick: a 6 x 6 area at the first display of one,
// two or three panels (the first LFO's lamp, then the second's, then the
// first MIDI input's voice lamps), as lamps that change together ask, and the
// paint of what they asked for.
void smallRepaints (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    const auto count = (size_t) state.range (1);
    StarterView starter;
    auto& view = starter.view;

    std::vector<juce::Component*> displays;
    for (const char* type : { "lfo", "lfo", "midi_in" })
        for (const auto& p : view.getPanels())
            if (p->getInfo().typeId == type && ! p->getDisplays().empty()
                && std::find (displays.begin(), displays.end(), p->getDisplays().front().get()) == displays.end())
            {
                displays.push_back (p->getDisplays().front().get());
                break;
            }
    if (displays.size() < count)
    {
        state.SkipWithError ("the Starter Patch lacks the panels");
        return;
    }
    displays.resize (count);

    const juce::Rectangle<int> window (0, 0, 1400, 860);
    WindowPainter paint (view, scale);
    paint (window);

    auto* requests = new RepaintCounter (&view);
    view.setCachedComponentImage (requests);
    for (auto _ : state)
    {
        requests->clear();
        for (auto* display : displays)
            display->repaint (display->getLocalBounds().withSizeKeepingCentre (6, 6));
        auto region = requests->region;
        region.clipTo (window);
        paint (region);
    }
    view.setCachedComponentImage (nullptr);
}
// Arguments: display scale, panels.
BENCHMARK (smallRepaints)->Name ("RackView/SmallRepaint1Panel1400x860@2")->Args ({ 2, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (smallRepaints)->Name ("RackView/SmallRepaint2Panels1400x860@2")->Args ({ 2, 2 })->Unit (benchmark::kMillisecond);
BENCHMARK (smallRepaints)->Name ("RackView/SmallRepaint3Panels1400x860@2")->Args ({ 2, 3 })->Unit (benchmark::kMillisecond);

//==============================================================================
// Module drags: one mouse move of a panel and the repaint that follows, of
// what the view asked to repaint (as a window paints its invalid region; a
// view that asks for all of itself is painted whole). The dragged filter has
// four cables; the others stay where they are.

// Every input the Starter Patch leaves free patched too (from the first
// output of the module three places on): a rack dense with cables.
void addCablesToFreeInputs (Rack& rack)
{
    const auto modules = rack.copyModules();
    for (size_t k = 0; k < modules.size(); ++k)
    {
        const auto& target = *modules[k].module;
        const auto& source = *modules[(k + 3) % modules.size()].module;
        if (source.outputs.empty())
            continue;
        for (int input = 0; input < (int) target.inputs.size(); ++input)
            if (rack.findCableInto (target.id, input) < 0)
                rack.connect (source.id, 0, target.id, input, input);
    }
}

void moduleDrag (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    StarterView starter;
    if (state.range (1) != 0)
        addCablesToFreeInputs (starter.rack);
    starter.view.rebuild (true);
    state.counters["cables"] = (double) starter.rack.copyCables().size();

    auto& view = starter.view;
    ModulePanel* panel = nullptr;
    for (const auto& p : view.getPanels())
        if (p->getInfo().typeId == "vcf")
        {
            panel = p.get();
            break;
        }
    if (panel == nullptr)
    {
        state.SkipWithError ("no filter in the Starter Patch");
        return;
    }

    // The whole window, or the cable layer alone: the cables' share of a
    // drag step (the tiles of those that stay, the moving ones over them).
    juce::Component* painted = &view;
    if (state.range (2) != 0)
        for (int i = 0; i < view.getNumChildComponents(); ++i)
            if (auto* layer = dynamic_cast<CableLayer*> (view.getChildComponent (i)))
                painted = layer;

    const juce::Rectangle<int> window (0, 0, 1400, 860);
    WindowPainter paint (*painted, scale);
    paint (window);

    auto* requests = new RepaintCounter (&view);
    view.setCachedComponentImage (requests);

    // Press in the panel's empty middle, then move back and forth within
    // its own cell, as a hand does before it decides where to go.
    const auto down = panel->getBounds().toFloat().getCentre().translated (0.0f, 40.0f);
    const auto eventAt = [&] (juce::Point<float> viewPos)
    {
        return ovn::test::mouseEvent (*panel, panel->getLocalPoint (&view, viewPos), juce::ModifierKeys::leftButtonModifier,
                                      panel->getLocalPoint (&view, down), 1, true);
    };
    view.panelMouseDown (*panel, eventAt (down));
    int step = 0;
    double paintedArea = 0.0, rectangles = 0.0;
    for (auto _ : state)
    {
        const float dx = (float) (step++ % 4) * 2.0f;
        requests->clear();
        view.dragModule (*panel, eventAt (down.translated (dx, dx)));
        auto region = requests->region;
        region.clipTo (window);
        for (const auto& r : region)
            paintedArea += (double) r.getWidth() * (double) r.getHeight();
        rectangles += region.getNumRectangles();
        paint (region);
    }
    state.counters["area_px"] = benchmark::Counter (paintedArea, benchmark::Counter::kAvgIterations);
    state.counters["rects"] = benchmark::Counter (rectangles, benchmark::Counter::kAvgIterations);
    view.endModuleDrag (*panel);
    view.setCachedComponentImage (nullptr);
}
// Arguments: display scale, every input patched (0 or 1), cable layer only (0 or 1).
BENCHMARK (moduleDrag)->Name ("RackView/StarterModuleDragStep1400x860@1")->Args ({ 1, 0, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (moduleDrag)->Name ("RackView/StarterModuleDragStep1400x860@2")->Args ({ 2, 0, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (moduleDrag)->Name ("RackView/DenseModuleDragStep1400x860@1")->Args ({ 1, 1, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (moduleDrag)->Name ("RackView/DenseModuleDragStep1400x860@2")->Args ({ 2, 1, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (moduleDrag)->Name ("RackView/StarterModuleDragCables1400x860@1")->Args ({ 1, 0, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (moduleDrag)->Name ("RackView/StarterModuleDragCables1400x860@2")->Args ({ 2, 0, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (moduleDrag)->Name ("RackView/DenseModuleDragCables1400x860@1")->Args ({ 1, 1, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (moduleDrag)->Name ("RackView/DenseModuleDragCables1400x860@2")->Args ({ 2, 1, 1 })->Unit (benchmark::kMillisecond);

} // namespace

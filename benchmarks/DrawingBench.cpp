// Painting costs on the message thread: what a repaint of a knob, a jack, a
// cable or a whole faceplate takes, with the caches warm as in an idle editor.

#include "engine/ModuleRegistry.h"
#include "ui/rack/Drawing.h"
#include "ui/rack/PanelArt.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace ovn;

// A target image at a display scale, like a component's paint at that scale.
struct Canvas
{
    // The image is w by h scaled to device pixels and starts cleared, so at scale 2 the default
    // 200 x 400 becomes 400 x 800.
    explicit Canvas (float scale, int w = 200, int h = 400)
        : image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), true),
          g (image)
    {
        // Drawing calls then use logical coordinates, as a component's paint does at that display
        // scale.
        g.addTransform (juce::AffineTransform::scale (scale));
    }

    juce::Image image;
    // Declared after image because members are built in declaration order, so the image exists
    // before the context is bound to it.
    juce::Graphics g;
};

void knob (benchmark::State& state)
{
    Canvas canvas (2.0f);
    // The argument sets the knob size passed to both knobRadius and drawKnob.
    const auto size = (int) state.range (0);
    float v = 0.0f;
    for (auto _ : state)
    {
        drawKnob (canvas.g, { 40.0f, 40.0f }, knobRadius (size), size, v, juce::Colour (0xFFE8552F), false);
        // The value climbs by 0.01 and wraps to 0 once it passes 0.99, so the rows draw about a
        // hundred different values rather than one repeated knob.
        v = v > 0.99f ? 0.0f : v + 0.01f;
    }
}
BENCHMARK (knob)->Name ("Paint/KnobLargeCached@2")->Arg (knobLarge)->Unit (benchmark::kMicrosecond);
BENCHMARK (knob)->Name ("Paint/KnobSmallDirect@2")->Arg (knobSmall)->Unit (benchmark::kMicrosecond);

void knobBody (benchmark::State& state)
{
    Canvas canvas (2.0f);
    for (auto _ : state)
    {
        // The shadow's box is centred on the body: 17.8 + 44.4 / 2 = 40, and 44.4 is twice the
        // 22.2 radius.
        drawKnobShadow (canvas.g, { 17.8f, 17.8f, 44.4f, 44.4f }, 22.2f);
        drawKnobBody (canvas.g, { 40.0f, 40.0f }, 22.2f, false);
    }
}
BENCHMARK (knobBody)->Name ("Paint/KnobLargeBodyUncached@2")->Unit (benchmark::kMicrosecond);

void jack (benchmark::State& state)
{
    Canvas canvas (2.0f);
    for (auto _ : state)
        drawJack (canvas.g, { 20.0f, 20.0f }, 0.45f);
}
BENCHMARK (jack)->Name ("Paint/JackGlowing@2")->Unit (benchmark::kMicrosecond);

// A socket at rest, as the jack component blits it from the image cache.
void jackCached (benchmark::State& state)
{
    Canvas canvas (2.0f);
    for (auto _ : state)
    {
        // The lookup sits inside the loop so each iteration pays what the jack component pays per
        // paint; the lambda paints the socket with zero glow for that key, size and scale.
        const auto socket = cachedImage ("jack", 27.0f, 2.0f, [] (juce::Graphics& g, juce::Point<float> c) { drawJack (g, c, 0.0f); });
        drawCachedImage (canvas.g, socket, { 20.0f, 20.0f }, 27.0f, 2.0f);
    }
}
BENCHMARK (jackCached)->Name ("Paint/JackCached@2")->Unit (benchmark::kMicrosecond);

void cable (benchmark::State& state)
{
    Canvas canvas (2.0f, 600, 400);
    // The argument is a percentage: 100 gives opacity 1.0, and 85 gives 0.85.
    const float opacity = state.range (0) / 100.0f;
    for (auto _ : state)
        drawCable (canvas.g, { 30.0f, 60.0f }, { 560.0f, 120.0f }, cableColour (0), 7.5f, opacity, 1.0f);
}
BENCHMARK (cable)->Name ("Paint/Cable530px@2")->Arg (100)->Unit (benchmark::kMicrosecond);
BENCHMARK (cable)->Name ("Paint/Cable530pxFaded@2")->Arg (85)->Unit (benchmark::kMicrosecond);

void faceplate (benchmark::State& state)
{
    // Dereferenced without a check, so "vco" must be registered.
    const auto& info = *findModuleInfo ("vco");
    // Width in logical pixels from the module's HP: for example 10 HP gives 10 * 5.08 * 3 = 152.4,
    // rounded to 152.
    const float w = std::round ((float) info.widthHP * 5.08f * 3.0f);
    Canvas canvas (2.0f, (int) w, 386);
    for (auto _ : state)
        drawModulePanel (canvas.g, info, { 0.0f, 0.0f, w, 386.0f });
}
BENCHMARK (faceplate)->Name ("Paint/VcoFaceplate@2")->Unit (benchmark::kMillisecond);

void faceplateClipped (benchmark::State& state)
{
    const auto& info = *findModuleInfo ("vco");
    const float w = std::round ((float) info.widthHP * 5.08f * 3.0f);
    Canvas canvas (2.0f, (int) w, 386);
    // Only a 60 x 60 area can be drawn, so this row shows how much of the full panel's cost a
    // small clip avoids.
    canvas.g.reduceClipRegion (30, 100, 60, 60);
    for (auto _ : state)
        drawModulePanel (canvas.g, info, { 0.0f, 0.0f, w, 386.0f });
}
BENCHMARK (faceplateClipped)->Name ("Paint/VcoFaceplateClippedToAKnob@2")->Unit (benchmark::kMillisecond);

void faceplateBlank (benchmark::State& state)
{
    const auto& info = *findModuleInfo ("vco");
    const float w = std::round ((float) info.widthHP * 5.08f * 3.0f);
    Canvas canvas (2.0f, (int) w, 386);
    for (auto _ : state)
        drawPanelBlank (canvas.g, info, { 0.0f, 0.0f, w, 386.0f });
}
BENCHMARK (faceplateBlank)->Name ("Paint/VcoFaceplateBlank@2")->Unit (benchmark::kMillisecond);

// One tile of the rack case (512 device pixels square, no alpha) filled with
// a row's top-to-bottom gradient: as one gradient fill, and in lines of the
// gradient's colours.
void rowGradient (benchmark::State& state)
{
    // Opaque and not cleared, like a case tile.
    juce::Image tile (juce::Image::RGB, 512, 512, false);
    juce::Graphics g (tile);
    // Device pixels equal twice the logical ones minus (300, 200), so the tile covers logical x
    // 150 to 406 and y 100 to 356; that area lies inside the row, so the row fills the whole tile.
    g.addTransform (juce::AffineTransform::scale (2.0f).translated (-300.0f, -200.0f));
    const juce::Rectangle<float> row { 33.0f, 15.0f, 2000.0f, 385.5f };
    const juce::Colour top (0xFF070708), bottom (0xFF141417);
    for (auto _ : state)
    {
        // Argument 1 takes fillTopToBottom and 0 takes the single gradient fill, with the same row
        // and colours.
        if (state.range (0) != 0)
            fillTopToBottom (g, row, top, bottom);
        else
        {
            // Both points are at x 0 and run from the row's top to its bottom, making a vertical
            // linear gradient.
            g.setGradientFill ({ top, 0.0f, row.getY(), bottom, 0.0f, row.getBottom(), false });
            g.fillRect (row);
        }
    }
}
BENCHMARK (rowGradient)->Name ("Paint/CaseTileRowGradient@2")->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (rowGradient)->Name ("Paint/CaseTileRowLines@2")->Arg (1)->Unit (benchmark::kMicrosecond);

} // namespace

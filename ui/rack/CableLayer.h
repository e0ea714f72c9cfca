#pragma once

// The rack's cables, drawn above every panel; it never takes mouse clicks.
// The cables that stay put are rendered into tiles at the display's physical
// scale, only where something is painted. The tiles know which cables they
// hold: when the cables change, only the tiles along the ones that changed
// are rendered again, and only there is repainted, so a repaint during a
// knob drag or an idle editor composites tiles and draws no cable. Drawn
// directly, over the tiles: the cables of panels that a module drag moves,
// and the cable being drawn by hand (a lifted cable leaves the tiles while
// it is away).
//
// The rack's cable list is copied under its lock; drawing never holds it.

#include "BandedLayer.h"
#include "RenderWorkers.h"
#include "TiledImageCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <tuple>
#include <vector>

namespace ovn
{

class Module;
class RackView;

class CableLayer final : public juce::Component
{
public:
    explicit CableLayer (RackView& view);

    // The cables or their ends may have changed: the tiles along those that
    // did are rendered again, and those places repainted.
    void invalidate();

    // During a module drag: the modules whose panels move with it. Their
    // cables leave the tiles and follow live over them. Returns the places
    // to repaint: where they were and where they are now.
    juce::RectangleList<int> followModules (const std::vector<int>& moduleIds);
    // The drag ended: the cables it moved go back into the tiles.
    void stopFollowing();

    const TiledImageCache& getCache() const noexcept { return cache; }

    // Starts rendering, on the render workers, the tiles that a paint of
    // this area (the layer's coordinates) at this scale will need: the first
    // paint at a new scale has them drawn while the panels below are painted.
    void renderAhead (float scale, juce::Rectangle<int> area);

    // Cable thickness: polyphonic cables are drawn thicker.
    static constexpr float monoThickness = 5.4f;
    static constexpr float polyThickness = 7.5f;
    // Whether cables from this output are drawn thick: it carries more than one voice.
    static bool isPolyphonic (const Module& source, int port);
    // The cable being drawn is never fainter than this.
    static constexpr float minLiveOpacity = 0.85f;

    void paint (juce::Graphics& g) override;

private:
    // One cable as it is drawn now.
    struct Shape
    {
        juce::Point<float> from, to;
        juce::Colour colour;
        float thickness = monoThickness;
        float slack = 1.0f;
        juce::Rectangle<float> reach;
        bool moving = false;   // an end sits on a panel the module drag moves

        // What the picture of the cable depends on.
        using Key = std::tuple<float, float, float, float, juce::uint32, float, float>;
        Key key() const { return { from.x, from.y, to.x, to.y, colour.getARGB(), thickness, slack }; }
        juce::RectangleList<int> cover() const;
    };

    // Every cable of the rack but the lifted one, with its ends where the
    // panels show them now.
    std::vector<Shape> collectShapes (int liftedCable) const;
    bool isFollowed (int moduleId) const;
    // Brings the tiles in step with the cables that stay put; returns the
    // places where that changed the picture.
    juce::RectangleList<int> syncTiles();
    static juce::RectangleList<int> movingCover (const std::vector<Shape>& shapes);
    // Draws the shapes that reach into a tile; false when none does.
    static bool drawTile (juce::Graphics& tile, const std::vector<Shape>& shapes);
    void repaintArea (const juce::RectangleList<int>& area);
    void drawMoving (juce::Graphics& g, const std::vector<Shape>& shapes);
    // The moving cables are drawn here first, then laid over the tiles as
    // one faded layer (a transparency layer of the framework's would draw
    // every stroke clipped to the whole repaint region, and allocate itself
    // anew each time). It is cleared and laid down in blocks of the grid
    // (device pixels).
    static constexpr int movingGrid = 16;
    BandedLayer movingLayer { 8 * movingGrid };
    // What it holds or is being drawn with: the moving cables, the scale,
    // the layer's bounds and the cables' opacity.
    std::vector<Shape::Key> movingKeys;
    float movingScale = 0.0f, movingOpacity = 1.0f;
    juce::Rectangle<int> movingBounds;
    // Brings the moving layer in step with the cables, drawn now or, aside,
    // on the render workers while the message thread paints what lies below.
    void renderMoving (const std::vector<Shape>& shapes, float scale, bool aside);
    // Returns once the layer drawn aside is done.
    void waitForMoving();
    void drawPending (juce::Graphics& g) const;

    RackView& view;
    TiledImageCache cache { TiledImageCache::rackLayerLimit, TiledImageCache::Pixels::transparent };
    // The cables the tiles hold, in the rack's order, and the lifted cable
    // they leave out (-1: none).
    std::vector<Shape> tiled;
    int tiledWithout = -1;
    std::vector<int> followed;
    juce::RectangleList<int> lastMovingCover;
    // The moving layer being drawn aside; last, so that it is waited for
    // before anything it draws with goes.
    std::unique_ptr<AsideWork> movingWork;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CableLayer)
};

} // namespace ovn

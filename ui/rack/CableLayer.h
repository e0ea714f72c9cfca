#pragma once

// The rack's cables, drawn above every panel; it never takes mouse clicks.
// The cables that stay put are rendered into tiles at the display's physical
// scale, only where something is painted, and redrawn only after
// invalidate(): a repaint during a knob drag or an idle editor composites
// tiles and draws no cable. Drawn directly, over the tiles: the cables of
// panels that a module drag moves, and the cable being drawn by hand (a
// lifted cable leaves the tiles while it is away).
//
// The rack's cable list is copied under its lock; drawing never holds it.

#include "TiledImageCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace ovn
{

class Module;
class RackView;

class CableLayer final : public juce::Component
{
public:
    explicit CableLayer (RackView& view);

    // The cables or their ends changed: render them again and repaint.
    void invalidate();

    // During a module drag: the modules whose panels move with it. Their
    // cables follow live over the tiles of all others, which are rendered
    // again only when a module joins; the set is forgotten when the drag ends.
    void followModules (const std::vector<int>& moduleIds);

    const TiledImageCache& getCache() const noexcept { return cache; }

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
        juce::Rectangle<float> reach;
        bool moving = false;   // an end sits on a panel the module drag moves
    };

    // Every cable of the rack but the lifted one, with its ends where the
    // panels show them now.
    std::vector<Shape> collectShapes (int liftedCable) const;
    bool isFollowed (int moduleId) const;
    static juce::Rectangle<int> movingArea (const std::vector<Shape>& shapes);
    void drawMoving (juce::Graphics& g, const std::vector<Shape>& shapes) const;
    void drawPending (juce::Graphics& g) const;

    RackView& view;
    TiledImageCache cache { TiledImageCache::rackLayerLimit, TiledImageCache::Pixels::transparent };
    // The lifted cable that the tiles leave out (-1: none).
    int cachedWithout = -1;
    std::vector<int> followed;
    juce::Rectangle<int> lastMovingArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CableLayer)
};

} // namespace ovn

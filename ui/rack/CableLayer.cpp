#include "CableLayer.h"

#include "Drawing.h"
#include "RackGeometry.h"
#include "ModulePanel.h"
#include "RackView.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ovn
{

CableLayer::CableLayer (RackView& v) : view (v)
{
    setInterceptsMouseClicks (false, false);
}

bool CableLayer::isPolyphonic (const Module& source, int port)
{
    return juce::isPositiveAndBelow (port, (int) source.outputs.size())
           && source.outputChannels[(size_t) port].load (std::memory_order_relaxed) > 1;
}

juce::RectangleList<int> CableLayer::Shape::cover() const
{
    return cableCover (cablePath (from, to, slack), thickness);
}

bool CableLayer::isFollowed (int moduleId) const
{
    return std::find (followed.begin(), followed.end(), moduleId) != followed.end();
}

void CableLayer::repaintArea (const juce::RectangleList<int>& area)
{
    for (const auto& r : coarseRegion (area, repaintGrid))
        repaint (r);
}

void CableLayer::invalidate()
{
    repaintArea (syncTiles());
}

juce::RectangleList<int> CableLayer::syncTiles()
{
    const int lifted = view.draggedCableIndex();
    auto now = collectShapes (lifted);
    now.erase (std::remove_if (now.begin(), now.end(), [] (const Shape& s) { return s.moving; }), now.end());

    // The cables that left the tiles and those that joined them: only the
    // tiles they cross change. (The tiles draw in the rack's order, where
    // cables cross; the comparison sorts copies.)
    const auto byKey = [] (const Shape& a, const Shape& b) { return a.key() < b.key(); };
    auto before = tiled, after = now;
    std::sort (before.begin(), before.end(), byKey);
    std::sort (after.begin(), after.end(), byKey);
    std::vector<Shape> changed;
    std::set_symmetric_difference (before.begin(), before.end(), after.begin(), after.end(), std::back_inserter (changed), byKey);
    juce::RectangleList<int> area;
    for (const auto& shape : changed)
        addPieces (area, shape.cover());

    cache.clear (area);
    tiled = std::move (now);
    tiledWithout = lifted;
    return area;
}

juce::RectangleList<int> CableLayer::followModules (const std::vector<int>& moduleIds)
{
    bool joined = false;
    for (int id : moduleIds)
        if (! isFollowed (id))
        {
            followed.push_back (id);
            joined = true;
        }

    // A module that joins takes its cables out of the tiles.
    auto area = joined ? syncTiles() : juce::RectangleList<int>();
    const auto shapes = collectShapes (view.draggedCableIndex());
    const auto cover = movingCover (shapes);
    addPieces (area, lastMovingCover);
    addPieces (area, cover);
    lastMovingCover = cover;

    // The paint that follows draws the case and the panels first: the
    // moving cables are drawn meanwhile, at the scale the last paint had.
    if (picturesUsed() && movingScale > 0.0f)
        renderMoving (shapes, movingScale, true);
    return area;
}

void CableLayer::stopFollowing()
{
    if (followed.empty())
        return;
    followed.clear();
    waitForMoving();
    movingLayer.release();
    movingKeys.clear();
    auto area = lastMovingCover;
    lastMovingCover.clear();
    addPieces (area, syncTiles());
    repaintArea (area);
}

std::vector<CableLayer::Shape> CableLayer::collectShapes (int liftedCable) const
{
    const auto cables = view.getRack().copyCables();

    std::vector<Shape> shapes;
    shapes.reserve (cables.size());
    for (size_t i = 0; i < cables.size(); ++i)
    {
        if ((int) i == liftedCable)
            continue;

        const auto& cable = cables[i];
        const auto* source = view.panelFor (cable.from);
        Shape shape;
        shape.from = source != nullptr ? source->jackCentre (true, cable.fromPort) : juce::Point<float>();
        shape.to = view.jackCentre (cable.to, false, cable.toPort);
        shape.colour = cableColour (cable.colour);
        if (source != nullptr && isPolyphonic (source->getModule(), cable.fromPort))
            shape.thickness = polyThickness;
        shape.slack = view.cableSlack;
        shape.reach = cableReach (cablePath (shape.from, shape.to, shape.slack), shape.thickness);
        shape.moving = isFollowed (cable.from) || isFollowed (cable.to);
        shapes.push_back (shape);
    }
    return shapes;
}

juce::RectangleList<int> CableLayer::movingCover (const std::vector<Shape>& shapes)
{
    juce::RectangleList<int> area;
    for (const auto& shape : shapes)
        if (shape.moving)
            addPieces (area, shape.cover());
    return area;
}

bool CableLayer::drawTile (juce::Graphics& tile, const std::vector<Shape>& shapes)
{
    const auto clip = tile.getClipBounds().toFloat();
    bool drawn = false;
    for (const auto& shape : shapes)
        if (shape.reach.intersects (clip))
        {
            drawCable (tile, shape.from, shape.to, shape.colour, shape.thickness, 1.0f, shape.slack);
            drawn = true;
        }
    return drawn;
}

void CableLayer::renderAhead (float scale, juce::Rectangle<int> area)
{
    if (! picturesUsed())
        return;
    // As paint would find them: the tiles in step with the cables, at the
    // layer's opacity. The painter keeps its own copy of the shapes.
    if (view.draggedCableIndex() != tiledWithout)
        syncTiles();
    cache.setOpacity (view.cableOpacity);
    cache.renderAhead ({ getWidth(), getHeight() }, scale, area.getIntersection (getLocalBounds()),
                       [shapes = tiled] (juce::Graphics& tile) { return drawTile (tile, shapes); });
}

void CableLayer::paint (juce::Graphics& g)
{
    // The tiles hold every cable but a lifted one, and while a module drag
    // runs, none of the panels it moves. Lifting a cable or putting it back
    // repaints the layer, so the tiles need only follow.
    if (view.draggedCableIndex() != tiledWithout)
        syncTiles();
    // A drag that ended without the rack view's layout pass.
    if (view.getDraggedPanel() == nullptr)
        stopFollowing();

    // Drawn on the render workers too: cables need no font, and the shapes
    // stay as they are while the tiles are drawn.
    const auto drawTiled = [&shapes = std::as_const (tiled)] (juce::Graphics& tile) { return drawTile (tile, shapes); };

    if (! picturesUsed())
    {
        // The cables as the rack holds them, drawn directly, faded together
        // as the tiles are.
        const juce::Graphics::ScopedSaveState state (g);
        g.beginTransparencyLayer (view.cableOpacity);
        for (const auto& shape : collectShapes (view.draggedCableIndex()))
            if (! shape.moving)
                drawCable (g, shape.from, shape.to, shape.colour, shape.thickness, 1.0f, shape.slack);
        g.endTransparencyLayer();
    }
    else
    {
        // The cached cables fade together, as one layer, so crossings do not show through.
        cache.setOpacity (view.cableOpacity);
        cache.drawAside (g, { getWidth(), getHeight() }, drawTiled);
    }

    if (! followed.empty())
        drawMoving (g, collectShapes (tiledWithout));
    drawPending (g);
}

void CableLayer::drawMoving (juce::Graphics& g, const std::vector<Shape>& shapes)
{
    if (! picturesUsed())
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.beginTransparencyLayer (view.cableOpacity);
        for (const auto& shape : shapes)
            if (shape.moving)
                drawCable (g, shape.from, shape.to, shape.colour, shape.thickness, 1.0f, shape.slack);
        g.endTransparencyLayer();
        return;
    }

    renderMoving (shapes, physicalScale (g), false);
    waitForMoving();

    // One layer for all of them, kept faded as the tiles are.
    movingLayer.draw (g, (g.getClipBounds().toFloat() * movingScale).getSmallestIntegerContainer());
}

void CableLayer::waitForMoving()
{
    if (movingWork != nullptr)
        movingWork->wait();
    movingWork.reset();
}

void CableLayer::renderMoving (const std::vector<Shape>& shapes, float scale, bool aside)
{
    // A repaint while the cables stay where they are (a meter beside them)
    // draws none of them again.
    struct Moving
    {
        Shape shape;
        juce::RectangleList<int> cover;
    };
    std::vector<Moving> moving;
    std::vector<Shape::Key> keys;
    for (const auto& shape : shapes)
        if (shape.moving)
        {
            moving.push_back ({ shape, {} });
            keys.push_back (shape.key());
        }
    const auto bounds = getLocalBounds();
    const float opacity = view.cableOpacity;
    if (keys == movingKeys && scale == movingScale && bounds == movingBounds && opacity == movingOpacity)
        return;

    waitForMoving();
    movingKeys = std::move (keys);
    movingScale = scale;
    movingBounds = bounds;
    movingOpacity = opacity;

    // The job has its own copy of all it reads, and drawing a cable needs no
    // font and no cache. The cables are drawn whole whatever part of them a
    // paint needs: a plug's shading comes out a level apart where a clip
    // cuts through it, and a repaint must not show where it began.
    auto draw = [this, moving = std::move (moving), scale, bounds, opacity] () mutable
    {
        // The cables' covers in device pixels, so the layer lands on them
        // 1:1, in blocks of the grid that do not overlap, so no pixel is
        // laid on twice, and that hug the cables: most of the layer's
        // rectangle is clear, and clearing and blending it would cost more
        // than the strokes.
        juce::RectangleList<int> cover;
        for (auto& m : moving)
        {
            for (const auto& r : m.shape.cover())
                m.cover.addWithoutMerging ((r.getIntersection (bounds).toFloat() * scale).getSmallestIntegerContainer());
            addPieces (cover, m.cover);
        }
        movingLayer.render (cover.getBounds(), scale, opacity, coarseRegion (cover, movingGrid, std::numeric_limits<int>::max()),
                            [&moving] (juce::Graphics& layer, juce::Rectangle<int> band)
        {
            for (const auto& m : moving)
                if (m.cover.intersects (band))
                    drawCable (layer, m.shape.from, m.shape.to, m.shape.colour, m.shape.thickness, 1.0f, m.shape.slack);
        });
    };
    if (aside)
        movingWork = std::make_unique<AsideWork> (std::move (draw));
    else
        draw();
}

void CableLayer::drawPending (juce::Graphics& g) const
{
    if (! view.isPendingCableShown())
        return;

    const auto& cable = view.getPendingCable();
    const auto from = view.jackCentre (cable.fixedModule, cable.fromOutput, cable.fixedPort);
    if (! cableReach (cablePath (from, cable.looseEnd, view.cableSlack), monoThickness).intersects (g.getClipBounds().toFloat()))
        return;
    drawCable (g, from, cable.looseEnd, cableColour (cable.colour), monoThickness,
               juce::jmax (view.cableOpacity, minLiveOpacity), view.cableSlack);
}

} // namespace ovn

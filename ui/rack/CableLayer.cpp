#include "CableLayer.h"

#include "Drawing.h"
#include "ModulePanel.h"
#include "RackView.h"

#include <algorithm>

namespace ovn
{

CableLayer::CableLayer (RackView& v) : view (v)
{
    setInterceptsMouseClicks (false, false);
}

void CableLayer::invalidate()
{
    cache.clear();
    repaint();
}

bool CableLayer::isPolyphonic (const Module& source, int port)
{
    return juce::isPositiveAndBelow (port, (int) source.outputs.size())
           && source.outputChannels[(size_t) port].load (std::memory_order_relaxed) > 1;
}

bool CableLayer::isFollowed (int moduleId) const
{
    return std::find (followed.begin(), followed.end(), moduleId) != followed.end();
}

void CableLayer::followModules (const std::vector<int>& moduleIds)
{
    bool joined = false;
    for (int id : moduleIds)
        if (! isFollowed (id))
        {
            followed.push_back (id);
            joined = true;
        }
    // A module that joins takes its cables out of the tiles.
    if (joined)
        cache.clear();

    const auto area = movingArea (collectShapes (view.draggedCableIndex()));
    repaint (lastMovingArea.isEmpty() ? area : lastMovingArea.getUnion (area));
    lastMovingArea = area;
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
        shape.reach = cableReach (cablePath (shape.from, shape.to, view.cableSlack), shape.thickness);
        shape.moving = isFollowed (cable.from) || isFollowed (cable.to);
        shapes.push_back (shape);
    }
    return shapes;
}

juce::Rectangle<int> CableLayer::movingArea (const std::vector<Shape>& shapes)
{
    juce::Rectangle<float> area;
    for (const auto& shape : shapes)
        if (shape.moving)
            area = area.isEmpty() ? shape.reach : area.getUnion (shape.reach);
    return area.getSmallestIntegerContainer();
}

void CableLayer::paint (juce::Graphics& g)
{
    // The tiles hold every cable but a lifted one, and while a module drag
    // runs, none of the panels it moves.
    const int lifted = view.draggedCableIndex();
    if (lifted != cachedWithout)
    {
        cache.clear();
        cachedWithout = lifted;
    }
    if (view.getDraggedPanel() == nullptr && ! followed.empty())
    {
        followed.clear();
        lastMovingArea = {};
        cache.clear();
    }

    // What the rack holds is copied once per paint, and only when a tile or
    // a moving cable needs it.
    std::optional<std::vector<Shape>> shapes;
    const auto getShapes = [&]() -> const std::vector<Shape>&
    {
        if (! shapes)
            shapes = collectShapes (lifted);
        return *shapes;
    };

    {
        // The cached cables fade together, as one layer, so crossings do not show through.
        const juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (view.cableOpacity);
        cache.draw (g, { getWidth(), getHeight() }, [&] (juce::Graphics& tile)
        {
            const auto clip = tile.getClipBounds().toFloat();
            bool drawn = false;
            for (const auto& shape : getShapes())
                if (! shape.moving && shape.reach.intersects (clip))
                {
                    drawCable (tile, shape.from, shape.to, shape.colour, shape.thickness, 1.0f, view.cableSlack);
                    drawn = true;
                }
            return drawn;
        });
    }

    if (! followed.empty())
        drawMoving (g, getShapes());
    drawPending (g);
}

void CableLayer::drawMoving (juce::Graphics& g, const std::vector<Shape>& shapes) const
{
    const auto area = movingArea (shapes).getIntersection (g.getClipBounds());
    if (area.isEmpty())
        return;

    // One layer for all of them, faded as the tiles are.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    const bool layered = view.cableOpacity < 0.999f;
    if (layered)
        g.beginTransparencyLayer (view.cableOpacity);
    for (const auto& shape : shapes)
        if (shape.moving && shape.reach.intersects (area.toFloat()))
            drawCable (g, shape.from, shape.to, shape.colour, shape.thickness, 1.0f, view.cableSlack);
    if (layered)
        g.endTransparencyLayer();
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

#include "CableLayer.h"

#include "Drawing.h"
#include "ModulePanel.h"
#include "RackView.h"

namespace ovn
{
namespace
{
    // Stroke width: polyphonic cables are drawn thicker.
    constexpr float monoThickness = 5.4f;
    constexpr float polyThickness = 7.5f;

    // What a cable can cover beyond its curve: the stroke, the shadows' offsets and the plugs.
    constexpr float cableMargin = 24.0f;
}

CableLayer::CableLayer (RackView& v) : view (v)
{
    setInterceptsMouseClicks (false, false);
}

void CableLayer::invalidate()
{
    cache.clear();
    repaint();
}

void CableLayer::paint (juce::Graphics& g)
{
    // The cached cables fade together, as one layer, so crossings do not show through.
    g.setOpacity (view.cableOpacity);
    cache.draw (g, { getWidth(), getHeight() }, [this] (juce::Graphics& tile) { return drawCables (tile); });
}

bool CableLayer::drawCables (juce::Graphics& g) const
{
    const auto cables = view.getRack().copyCables();

    const auto clip = g.getClipBounds().toFloat();
    bool drawn = false;
    for (const auto& cable : cables)
    {
        const auto from = view.jackCentre (cable.from, true, cable.fromPort);
        const auto to = view.jackCentre (cable.to, false, cable.toPort);
        if (! cablePath (from, to, view.cableSlack).getBounds().expanded (cableMargin).intersects (clip))
            continue;

        float thickness = monoThickness;
        if (const auto* source = view.panelFor (cable.from))
        {
            const auto& module = source->getModule();
            if (cable.fromPort >= 0 && cable.fromPort < (int) module.outputs.size()
                && module.outputChannels[(size_t) cable.fromPort].load (std::memory_order_relaxed) > 1)
                thickness = polyThickness;
        }
        drawCable (g, from, to, cableColour (cable.colour), thickness, 1.0f, view.cableSlack);
        drawn = true;
    }
    return drawn;
}

} // namespace ovn

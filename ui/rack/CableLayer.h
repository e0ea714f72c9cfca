#pragma once

// The rack's cables, drawn above every panel; it never takes mouse clicks.
// All cables are rendered into tiles at the display's physical scale, only
// where something is painted, and redrawn only after invalidate(): a repaint
// during a knob drag or an idle editor composites tiles and draws no cable.

#include "TiledImageCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

class RackView;

class CableLayer final : public juce::Component
{
public:
    explicit CableLayer (RackView& view);

    // The cables or their ends changed: render them again and repaint.
    void invalidate();

    const TiledImageCache& getCache() const noexcept { return cache; }

    void paint (juce::Graphics& g) override;

private:
    // Every cable of the rack at full opacity, as far as the clip reaches;
    // false when none reaches it.
    bool drawCables (juce::Graphics& g) const;

    RackView& view;
    TiledImageCache cache { TiledImageCache::rackLayerLimit, TiledImageCache::Pixels::transparent };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CableLayer)
};

} // namespace ovn

#pragma once

// The rack's cables, drawn above every panel. It never takes mouse clicks.
// This layer draws each cable straight from the rack on every paint (only
// those that cross the area being painted); a cached layer and the cable
// being drawn by hand come with the cable editing.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

class RackView;

class CableLayer final : public juce::Component
{
public:
    explicit CableLayer (RackView& view);

    // The cables or their ends moved: paint them again.
    void invalidate();

    void paint (juce::Graphics& g) override;

private:
    RackView& view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CableLayer)
};

} // namespace ovn

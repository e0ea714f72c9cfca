#pragma once

// Counts the repaint requests that reach a component, from itself or any of
// its children: installed as the component's picture cache, it sees every
// invalidation on the way to the window, and keeps the area they cover (the
// region a window would paint next). Paints nothing while installed.
//
//   auto* counter = new RepaintCounter();     // the component owns it
//   view.setCachedComponentImage (counter);
//   counter->clear();                          // installing asked for one
//   ... ; view.setCachedComponentImage (nullptr);

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn::test
{

struct RepaintCounter final : public juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component* owner = nullptr) : component (owner) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        if (component != nullptr)
            region.add (component->getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++count;
        region.add (area);
        return true;
    }
    void releaseResources() override {}

    void clear()
    {
        count = 0;
        region.clear();
    }

    long count = 0;
    // What the requests asked to repaint, in the component's coordinates
    // (its whole bounds for a repaint of all of it, when the owner is known).
    juce::RectangleList<int> region;
    juce::Component* component = nullptr;
};

} // namespace ovn::test

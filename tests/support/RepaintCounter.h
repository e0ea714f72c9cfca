#pragma once

// Counts the repaint requests that reach a component, from itself or any of
// its children: installed as the component's picture cache, it sees every
// invalidation on the way to the window. Paints nothing while installed.
//
//   auto* counter = new RepaintCounter();     // the component owns it
//   view.setCachedComponentImage (counter);
//   counter->count = 0;                        // installing asked for one
//   ... ; view.setCachedComponentImage (nullptr);

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn::test
{

struct RepaintCounter final : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override                          { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}

    long count = 0;
};

} // namespace ovn::test

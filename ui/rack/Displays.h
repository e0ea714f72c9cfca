#pragma once

#include "engine/Module.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

// One screen or lamp on a module panel (voice lamps, envelope curve, level
// meter, single lamp, wavetable stack, scope), at its descriptor's rectangle.
// It copies what it shows from the module's atomics on the rack view's timer
// and repaints only when that copy changed; it never takes mouse clicks.
class DisplayComponent final : public juce::Component
{
public:
    DisplayComponent (ModulePtr module, int kind);

    // Called every 33 ms by the panel's refresh.
    void refresh();

    void paint (juce::Graphics& g) override;

    int getKind() const noexcept { return kind; }

private:
    ModulePtr module;
    int kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayComponent)
};

} // namespace ovn

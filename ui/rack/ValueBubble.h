#pragma once

// The small pill above a knob that shows its value while the mouse is on it
// or turning it. A child of the rack view that never takes mouse clicks.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

class ValueBubble final : public juce::Component
{
public:
    ValueBubble();

    // Centres the bubble 18 px above a knob's bounds (view coordinates), kept
    // inside the view, shows the text and makes it visible.
    void showAbove (juce::Rectangle<int> knob, const juce::String& text, juce::Rectangle<int> view);

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

    static constexpr int height = 17;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueBubble)
};

// The bubble's bounds for a text of a given width above a knob in a view.
juce::Rectangle<int> valueBubbleBounds (juce::Rectangle<int> knob, int textWidth, juce::Rectangle<int> view);

} // namespace ovn

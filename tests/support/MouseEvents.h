#pragma once

// Synthesised mouse events for interface tests: handlers are called directly
// with an event at a position in the component's own coordinates, so no
// window or real pointer is needed.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn::test
{

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys modifiers = {})
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false };
}

// A press and release at one point.
inline void clickAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers = {})
{
    component.mouseDown (mouseEventAt (component, position, modifiers));
    component.mouseUp (mouseEventAt (component, position, modifiers));
}

} // namespace ovn::test

#pragma once

// Synthesised mouse events for interface tests: handlers are called directly
// with an event at a position in the component's own coordinates, so no
// window or real pointer is needed.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn::test
{

// An event of a gesture: the pointer and where it was pressed, both in the
// component's coordinates as it stands now (a component that moves under the
// pointer sees both move), as the framework delivers them. Its time stamp,
// when the mouse did it, is now unless a test says otherwise.
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                                    juce::Point<float> downPosition, int clicks = 1, bool dragged = false,
                                    juce::Time stamp = juce::Time::getCurrentTime())
{
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, stamp, downPosition, stamp, clicks, dragged };
}

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys modifiers = {}, juce::Time stamp = juce::Time::getCurrentTime())
{
    return mouseEvent (component, position, modifiers, position, 1, false, stamp);
}

// A press and release at one point.
inline void clickAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers = {})
{
    component.mouseDown (mouseEventAt (component, position, modifiers));
    component.mouseUp (mouseEventAt (component, position, modifiers));
}

} // namespace ovn::test

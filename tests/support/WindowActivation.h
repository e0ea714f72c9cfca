#pragma once

// What a window manager does when the user activates a window: the display's
// keyboard focus goes to it, sent from a connection of its own, once the
// window is mapped. Under xvfb-run there is no window manager to do it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn::test
{

// Whether the window got the display's focus and the framework heard of it
// within the time-out (the message loop runs meanwhile).
bool activateLikeAWindowManager (juce::Component& window, int timeoutMs = 3000);

} // namespace ovn::test

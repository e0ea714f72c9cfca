/*
 * Sets keyboard focus on a window over a second display connection, once the window has a native
 * peer and is viewable, then pumps messages until the framework reports the peer focused.
 */
#include "WindowActivation.h"

#include "MessagePump.h"

#if defined (__linux__)
 #include <X11/Xlib.h>
#endif

namespace ovn::test
{

bool activateLikeAWindowManager (juce::Component& window, int timeoutMs)
{
   #if defined (__linux__)
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    bool focusSet = false;
    const bool active = pumpMessagesUntil ([&]
    {
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return false;

        const auto handle = (Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
        // Focus is asked for once only; the later polls just wait for the framework to see it.
        if (! focusSet)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, handle, &attributes) == 0 || attributes.map_state != IsViewable)
                return false;
            XSetInputFocus (display, handle, RevertToParent, CurrentTime);
            // Flushes the request to the server before the next poll checks focus.
            XSync (display, False);
            focusSet = true;
        }
        return peer->isFocused();
    }, timeoutMs);

    XCloseDisplay (display);
    return active;
   #else
    // Other platforms report no activation.
    juce::ignoreUnused (window, timeoutMs);
    return false;
   #endif
}

} // namespace ovn::test

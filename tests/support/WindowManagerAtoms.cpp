/*
 * Opens a display connection of its own and interns a fixed set of window-manager atoms on it.
 */
#include "WindowManagerAtoms.h"

#if defined (__linux__)
 #include <X11/Xlib.h>
 #include <initializer_list>

WindowManagerAtoms::WindowManagerAtoms()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE" })
        XInternAtom (d, name, False);
    XSync (d, False);
    // Stored only once the atoms are synced, so the destructor closes a connection only when one
    // was opened.
    display = d;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
#else
WindowManagerAtoms::WindowManagerAtoms() = default;
WindowManagerAtoms::~WindowManagerAtoms() = default;
#endif

#pragma once

// Under xvfb-run the display has no window manager, so atoms that every
// desktop has (WM_PROTOCOLS above all) do not exist. The framework only looks
// them up when it opens a window, and a lookup that finds nothing is sent to
// the server as atom 0, which kills the process with an X error. Tests that
// open popup menus or message boxes need them: this creates them on a
// connection of its own, kept open for the life of the object so that the
// server does not reset and forget them. Without a display it does nothing.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void* display = nullptr;
};

#pragma once

// What a closing popup menu uncovers is painted again at once.
//
// When a window goes away, the windows below it are asked by the system to
// paint what it covered. Under X11 the framework can hold that request back
// until more input arrives: it is read from the connection while the
// framework waits for an answer to something else, and the framework then
// waits for the connection to have more to read. Uncovered parts that
// nothing else repaints (the header's edge below the preset bar, after a
// choice that loads a patch) would keep the menu's pixels until the mouse
// moves. So the windows below are asked here directly, whenever a watched
// window is hidden, moved, resized or deleted.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

// Watches a desktop window (a popup menu's) for as long as it lives: every
// area it stops covering is repainted in every other window on the desktop.
void repaintWhatItUncovers (juce::Component& window);

} // namespace ovn

#pragma once

// A user's file that the program cannot read is never written over: before a
// new one takes its place, the old one is moved beside it, where the user can
// still find it (and mend it, or send it to us).

#include <juce_core/juce_core.h>

namespace ovn
{

// Moves file to "<name> (unreadable)<extension>" in its folder, numbered
// when that name is taken. False when it could not be moved; it is then
// where it was, and must not be replaced.
bool keepAsideAsUnreadable (const juce::File& file);

} // namespace ovn

#pragma once

// A user's file that the program cannot read is never written over: when a
// new one takes its place, the old one is kept beside it, where the user can
// still find it (and mend it, or send it to us).

#include <juce_core/juce_core.h>

namespace ovn
{

// Where such a file is kept: "<name> (unreadable)<extension>" in its folder,
// numbered when that name is taken. Nothing is moved here; the write that
// replaces the file keeps it there (replaceFileWithBytes' keepOldAs).
juce::File unreadableFileAside (const juce::File& file);

} // namespace ovn

#pragma once

#include <juce_core/juce_core.h>

namespace ovn
{

// "Mirefold"/"Orvane" inside the user's application-data folder; created by
// nobody here: writers create what they need. An empty File when the system
// names no usable application-data folder: callers then write nothing, rather
// than somewhere relative to the working directory.
juce::File applicationFolder();

// The patch folder, created (with its parents) when missing; an empty File
// when there is no application folder.
juce::File patchFolder();

// The category of the patch files lying in a folder: "My Patches" for the
// patch folder itself (its path given; paths compared without regard to
// case), else the folder's name. The library, the save dialog and a loaded
// file all name a patch's category so.
juce::String patchFolderCategory (const juce::File& folder, const juce::String& patchFolderPath);

// Tests point every lookup above at a folder of their own, so they never touch
// the user's files; an empty File goes back to the real folder. The program
// never calls this.
void setApplicationFolderForTesting (const juce::File& folder);

// Tests of a system that names no usable application-data folder: every lookup
// above gives an empty File until the next setApplicationFolderForTesting.
void setMissingApplicationFolderForTesting();

} // namespace ovn

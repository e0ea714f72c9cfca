#pragma once

#include "Rack.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace ovn
{

// What a patch file holds: the rack's full patch document with the patch's
// name and category on its root (after version, rows and width).
juce::ValueTree patchFileDocument (const Rack& rack, const juce::String& name, const juce::String& category);

// The exact text of a patch file: XML declaration, attributes wrapped at 60
// columns, "\r\n" line ends. The factory patches are embedded as these bytes,
// so an unedited installed patch compares equal to its resource.
juce::String patchFileText (const juce::ValueTree& document);

// Writes the same text through a temporary file beside the target, which then
// replaces it, so a failed write never leaves a half-written patch. False when
// anything failed; the old file is then untouched.
bool writePatchFile (const juce::File& file, const juce::ValueTree& document);

} // namespace ovn

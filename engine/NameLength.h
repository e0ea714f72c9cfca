#pragma once

#include <juce_core/juce_core.h>

namespace ovn
{

// A name the program takes from a file's or a folder's name (a preset, its
// category, a user wavetable) is never longer than such a name can be. The
// same name read from a patch or a state is cut to that, so whatever is
// written back stays within what a file or a state may hold.
constexpr int kMaxFileNameChars = 255;

inline juce::String withinFileNameLength (const juce::String& name)
{
    return name.substring (0, kMaxFileNameChars);
}

} // namespace ovn

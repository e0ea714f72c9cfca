#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovn::test
{

// The characters of a text that the interface font draws as its "missing
// glyph" box, each listed once in order of first use; control characters
// are ignored. Empty when the font covers the whole text. Any string the
// program draws can be checked with it.
juce::String charactersWithoutGlyph (const juce::String& text);

} // namespace ovn::test

#pragma once

#include <juce_core/juce_core.h>

namespace ovn::updates
{

// Whether text is one strict JSON value (RFC 8259: double-quoted strings with
// the standard escapes, plain numbers, true, false, null, nothing after the
// value but white space) whose arrays and objects nest at most maxNesting
// deep, and which the framework's JSON parser takes as it is: no "\u0000" in
// a string and no empty member name, the two things of strict JSON that the
// parser refuses, and no number whose whole part has more than 18 digits or
// whose exponent has more than 9, which would overflow the parser's sums.
// Reads without recursion, so any text is safe to ask about.
//
// The framework's JSON parser is more lenient (single-quoted strings, any
// escape, a sign before any character, trailing text) and recurses once per
// bracket. On text that passes here it reads exactly what this reads, and
// fails on none of it, so such text reaches it only as deep as maxNesting.
bool isStrictJson (const juce::String& text, int maxNesting);

} // namespace ovn::updates

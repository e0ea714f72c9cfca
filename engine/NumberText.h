#pragma once

// Numbers that come from outside the program: patch files, host states, the
// view settings they carry. The framework's number reader takes any text: it
// overflows a signed int on an exponent of ten digits or more (in a release
// build "1e4294967297" reads as 10), and it reads "0.5abc" as 0.5. So text
// reaches it only once it is a plain decimal of bounded length; any other
// text reads as a missing value, which every reader already repairs.

#include <juce_core/juce_core.h>

namespace ovn
{

// Far longer than any number the program writes (an int64, or a double's
// shortest form with its exponent), and every double's exponent fits.
constexpr int kMaxNumberChars = 64;
constexpr int kMaxExponentDigits = 5;

// Whether text is a plain decimal: an optional sign, digits with at most one
// point among them (at least one digit), an optional exponent ('e' or 'E',
// an optional sign, 1 to kMaxExponentDigits digits), at most kMaxNumberChars
// characters in all; blanks around it are allowed. "nan", "inf", hex and
// anything after the number are not.
bool isPlainNumberText (const juce::String& text) noexcept;

// A value from a file or a state as a number: a number as it is (a bool as 0
// or 1), text as the framework reads it when it is plain decimal text.
// Anything else is NaN, which the callers read as a missing value.
double numberFromOutside (const juce::var& value);

} // namespace ovn

/*
 * Checks text character by character against a bounded plain-decimal grammar before the
 * framework's reader may see it. Also turns a var from outside into a double, or into NaN.
 */
#include "NumberText.h"

#include <limits>

namespace ovn
{
namespace
{
    bool isBlank (juce::juce_wchar c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    bool isDigit (juce::juce_wchar c) noexcept
    {
        return c >= '0' && c <= '9';
    }
}

bool isPlainNumberText (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (isBlank (*p))
        ++p;

    // Counted as it is read, so a long text costs no more than the bound.
    int chars = 0;
    // Every step after the leading blanks is counted, sign and exponent included, so a 65th
    // character fails the check.
    const auto next = [&p, &chars]
    {
        ++p;
        return ++chars <= kMaxNumberChars;
    };

    if (*p == '+' || *p == '-')
        if (! next())
            return false;

    int digits = 0;
    bool point = false;
    for (;; )
    {
        if (isDigit (*p))
            ++digits;
        else if (*p == '.' && ! point)
            point = true;
        else
            break;
        if (! next())
            return false;
    }
    // "." or "-" alone has no digit and fails, while "5." and ".5" pass.
    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        if (! next())
            return false;
        if ((*p == '+' || *p == '-') && ! next())
            return false;
        int exponentDigits = 0;
        while (isDigit (*p))
        {
            if (++exponentDigits > kMaxExponentDigits || ! next())
                return false;
        }
        if (exponentDigits == 0)
            return false;
    }

    while (isBlank (*p))
        ++p;
    // Only the end of the text may follow the trailing blanks.
    return p.isEmpty();
}

double numberFromOutside (const juce::var& value)
{
    if (value.isString())
    {
        const auto& text = value.toString();
        return isPlainNumberText (text) ? text.getDoubleValue() : std::numeric_limits<double>::quiet_NaN();
    }
    // A bool converts to 0 or 1. Other kinds, such as arrays or objects, give NaN.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace ovn

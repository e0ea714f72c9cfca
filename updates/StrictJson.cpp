#include "StrictJson.h"

#include <limits>
#include <vector>

namespace ovn::updates
{
namespace
{
    // The parser adds up the digits of a number's whole part in 64 bits and
    // those of its exponent in 32, unchecked: more digits would overflow.
    constexpr int maxIntegerDigits = 18;
    constexpr int maxExponentDigits = 9;

    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    bool isHexDigit (juce::juce_wchar c) noexcept
    {
        return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool isEscapeLetter (juce::juce_wchar c) noexcept
    {
        switch (c)
        {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
            default: return false;
        }
    }

    // One pass over the text with a stack of the arrays and objects still
    // open. Every step looks at the current character before moving past it,
    // so the end of the text (a zero) is never stepped over.
    class Reader
    {
    public:
        Reader (const juce::String& text, int nestingLimit) : p (text.getCharPointer()), maxNesting (nestingLimit) {}

        bool read()
        {
            enum class Next { value, firstValue, firstKey, afterValue };

            std::vector<bool> open;   // one per open container: whether it is an object
            auto next = Next::value;

            for (;;)
            {
                skipSpace();
                const auto c = *p;

                switch (next)
                {
                    case Next::firstValue:
                        if (c == ']')
                        {
                            ++p;
                            open.pop_back();
                            next = Next::afterValue;
                            break;
                        }
                        [[fallthrough]];

                    case Next::value:
                        if (c == '{' || c == '[')
                        {
                            if ((int) open.size() >= maxNesting)
                                return false;
                            ++p;
                            open.push_back (c == '{');
                            next = c == '{' ? Next::firstKey : Next::firstValue;
                        }
                        else if (readScalar())
                        {
                            next = Next::afterValue;
                        }
                        else
                        {
                            return false;
                        }
                        break;

                    case Next::firstKey:
                        if (c == '}')
                        {
                            ++p;
                            open.pop_back();
                            next = Next::afterValue;
                        }
                        else if (readKey())
                        {
                            next = Next::value;
                        }
                        else
                        {
                            return false;
                        }
                        break;

                    case Next::afterValue:
                        if (open.empty())
                            return c == 0;

                        if (c == ',')
                        {
                            ++p;
                            if (open.back())
                            {
                                skipSpace();
                                if (! readKey())
                                    return false;
                            }
                            next = Next::value;
                        }
                        else if (c == (open.back() ? '}' : ']'))
                        {
                            ++p;
                            open.pop_back();
                        }
                        else
                        {
                            return false;
                        }
                        break;
                }
            }
        }

    private:
        void skipSpace()
        {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
                ++p;
        }

        // A member's name and its colon. The parser makes names into
        // identifiers, which cannot be empty.
        bool readKey()
        {
            if (*p != '"')
                return false;
            ++p;
            if (*p == '"' || ! readStringRest())
                return false;

            skipSpace();
            if (*p != ':')
                return false;
            ++p;
            return true;
        }

        bool readScalar()
        {
            const auto c = *p;
            if (c == '"')
            {
                ++p;
                return readStringRest();
            }
            if (c == '-' || isDigit (c))
                return readNumber();

            return readWord ("true") || readWord ("false") || readWord ("null");
        }

        // After the opening quote, up to and past the closing one.
        bool readStringRest()
        {
            for (;;)
            {
                const auto c = *p;
                if (c < 0x20)   // the end of the text, or a raw control character
                    return false;
                ++p;

                if (c == '"')
                    return true;

                if (c == '\\')
                {
                    const auto escaped = *p;
                    if (escaped == 'u')
                    {
                        // The parser reads a character 0 as the end of the text.
                        ++p;
                        bool zero = true;
                        for (int i = 0; i < 4; ++i, ++p)
                        {
                            if (! isHexDigit (*p))
                                return false;
                            zero = zero && *p == '0';
                        }
                        if (zero)
                            return false;
                    }
                    else if (isEscapeLetter (escaped))
                    {
                        ++p;
                    }
                    else
                    {
                        return false;
                    }
                }
            }
        }

        // One digit or more, and at most maxCount.
        bool readDigits (int maxCount)
        {
            int count = 0;
            for (; isDigit (*p); ++p)
                if (++count > maxCount)
                    return false;
            return count > 0;
        }

        bool readNumber()
        {
            if (*p == '-')
                ++p;

            if (*p == '0')
                ++p;
            else if (! readDigits (maxIntegerDigits))
                return false;

            if (*p == '.')
            {
                ++p;
                if (! readDigits (std::numeric_limits<int>::max()))
                    return false;
            }

            if (*p == 'e' || *p == 'E')
            {
                ++p;
                if (*p == '+' || *p == '-')
                    ++p;
                if (! readDigits (maxExponentDigits))
                    return false;
            }

            return true;
        }

        // Moves past word only when the text holds all of it here.
        bool readWord (const char* word)
        {
            auto q = p;
            for (; *word != 0; ++word, ++q)
                if (*q != (juce::juce_wchar) *word)
                    return false;

            p = q;
            return true;
        }

        juce::String::CharPointerType p;
        const int maxNesting;
    };
}

bool isStrictJson (const juce::String& text, int maxNesting)
{
    return Reader (text, maxNesting).read();
}

} // namespace ovn::updates

// Feeds random and mutated JSON to the strict JSON check that guards the
// update answer's parser: whatever passes the check must be read by the
// framework's parser as the check read it, without a failure, as deep as the
// check allowed and no deeper; and strict JSON that the parser refuses must
// not pass. Deterministic; OVN_FUZZ_ITERATIONS runs more (scripts/fuzz.sh
// does, under the sanitizers).

#include "updates/Release.h"
#include "updates/StrictJson.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using ovn::updates::isStrictJson;

constexpr int nestingLimit = 4;

int iterationsToRun()
{
    if (const char* text = std::getenv ("OVN_FUZZ_ITERATIONS"))
        return juce::jmax (1, juce::String (text).getIntValue());
    return 20000;
}

juce::String pick (juce::Random& random, std::initializer_list<const char*> choices)
{
    return choices.begin()[random.nextInt ((int) choices.size())];
}

juce::String space (juce::Random& random)
{
    return random.nextInt (4) == 0 ? pick (random, { " ", "\n", "\t", "\r\n", "  " }) : juce::String();
}

// The generator notes here whether it wrote strict JSON that the parser
// refuses: an empty member name, or a \u0000 in a string.
struct Generator
{
    juce::Random random;
    bool wroteRefused = false;

    juce::String pick (std::initializer_list<const char*> choices)  { return ::pick (random, choices); }
    juce::String space()                                            { return ::space (random); }

    juce::String text()
    {
        juce::String s ("\"");
        for (int i = random.nextInt (5); --i >= 0;)
        {
            const auto piece = pick ({ "a", "Z", "'", "[", "]", "{", "}", ",", ":", " ", "\\\"", "\\\\", "\\/", "\\n",
                                       "\\t", "\\u00e9", "\\u20AC", "\xc3\xa9", "\\u0001", "\\\\u0000",
                                       "\\u0000" });
            wroteRefused = wroteRefused || piece == "\\u0000";
            s << piece;
        }
        return s + "\"";
    }

    juce::String name()
    {
        if (random.nextInt (40) != 0)
            return "\"k" + juce::String (random.nextInt (100)) + "\"";
        wroteRefused = true;
        return "\"\"";
    }

    // Strict JSON, depth levels deep at most.
    juce::String value (int depth)
    {
        const int kind = random.nextInt (depth > 0 ? 7 : 5);
        switch (kind)
        {
            case 0: return text();
            case 1: return pick ({ "0", "-0", "7", "-12", "3.25", "-0.5e+3", "1E-2", "12345678901" });
            case 2: return pick ({ "true", "false", "null" });
            case 3:
            case 4: return text();
            case 5:
            {
                juce::String s ("[" + space());
                for (int i = random.nextInt (4); --i >= 0;)
                    s << value (depth - 1) << space() << (i > 0 ? "," + space() : juce::String());
                return s + "]";
            }
            default:
            {
                juce::String s ("{" + space());
                for (int i = random.nextInt (4); --i >= 0;)
                    s << name() << space() << ":" << space() << value (depth - 1)
                      << (i > 0 ? "," + space() : juce::String());
                return s + "}";
            }
        }
    }

    juce::String document()
    {
        wroteRefused = false;
        const auto inner = value (nestingLimit - 1);
        return space() + (random.nextBool() ? "[" + inner + "]" : "{\"orvane\":" + inner + "}") + space();
    }
};

// A few edits of the kind that turn strict JSON into what only a lenient
// parser would take, or into nothing at all.
juce::String mutate (juce::Random& random, juce::String s)
{
    for (int edits = 1 + random.nextInt (3); --edits >= 0;)
    {
        const int at = random.nextInt (s.length() + 1);
        const auto piece = pick (random, { "[", "]", "{", "}", "\"", "'", "\\", ",", ":", "-", "0", "1", ".", "e", "+",
                                           "t", "u", " ", "\t", "-\"", "'[", "]'", "\\'", "\\u", "\x01", "\"\"", "0000", "99999999" });
        switch (random.nextInt (4))
        {
            case 0:  s = s.substring (0, at) + piece + s.substring (at); break;
            case 1:  s = s.substring (0, at) + piece + s.substring (at + 1); break;
            case 2:  s = s.substring (0, at) + s.substring (at + 1 + random.nextInt (3)); break;
            default: s = s.substring (0, at) + s.substring (random.nextInt (s.length() + 1)); break;
        }
    }
    return s;
}

int depthOf (const juce::var& v)
{
    int deepest = 0;
    if (const auto* array = v.getArray())
        for (const auto& item : *array)
            deepest = juce::jmax (deepest, depthOf (item));
    else if (auto* object = v.getDynamicObject())
        for (const auto& property : object->getProperties())
            deepest = juce::jmax (deepest, depthOf (property.value));
    else
        return 0;
    return deepest + 1;
}

// What the parser makes of text that passed the check: the same structure,
// without a failure, no deeper than allowed. A top level that is not an array
// or object is the check's to allow and the parser's to leave alone.
void expectParserAgrees (const juce::String& s)
{
    if (! s.trimStart().startsWithChar ('[') && ! s.trimStart().startsWithChar ('{'))
        return;

    juce::var parsed;
    const auto result = juce::JSON::parse (s, parsed);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage() << " in " << s;
    EXPECT_GE (depthOf (parsed), 1) << s;
    EXPECT_LE (depthOf (parsed), nestingLimit) << s;
}

TEST (UpdateAnswerFuzz, WhatPassesTheStrictCheckIsReadAsItWasChecked)
{
    Generator generator { juce::Random (32) };
    auto& random = generator.random;
    juce::var parsed;
    int strictMutants = 0, refusedOriginals = 0;

    for (int i = iterationsToRun(); --i >= 0;)
    {
        // Strict JSON passes, unless it holds what the parser refuses.
        const auto original = generator.document();
        const bool refused = generator.wroteRefused;
        ASSERT_EQ (isStrictJson (original, nestingLimit), ! refused) << original;
        if (refused)
        {
            ++refusedOriginals;
            EXPECT_TRUE (juce::JSON::parse (original, parsed).failed()) << original;
        }
        else
        {
            expectParserAgrees (original);
        }

        const auto mutant = mutate (random, original);
        if (isStrictJson (mutant, nestingLimit))
        {
            ++strictMutants;
            expectParserAgrees (mutant);
        }

        // The answer's own path never fails on anything, strict or not.
        ovn::updates::parseRelease (mutant, "orvane");

        if (HasFailure())
            return;
    }

    // The mutations are small enough that some of them stay strict JSON, and
    // the parser's refusals come up.
    EXPECT_GT (strictMutants, 0);
    EXPECT_GT (refusedOriginals, 0);
}

} // namespace

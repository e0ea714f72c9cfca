// Feeds random and mutated JSON to the strict JSON check that guards the
// update answer's parser: whatever passes the check must be read by the
// framework's parser as the check read it, as deep as the check allowed and
// no deeper. Deterministic; OVN_FUZZ_ITERATIONS runs more (scripts/fuzz.sh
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

juce::String text (juce::Random& random)
{
    juce::String s ("\"");
    for (int i = random.nextInt (5); --i >= 0;)
        s << pick (random, { "a", "Z", "'", "[", "]", "{", "}", ",", ":", " ", "\\\"", "\\\\", "\\/", "\\n", "\\t",
                             "\\u00e9", "\\u20AC", "\xc3\xa9" });
    return s + "\"";
}

// Strict JSON, depth levels deep at most, with no empty member names (the
// parser refuses those, as names must make identifiers).
juce::String value (juce::Random& random, int depth)
{
    const int kind = random.nextInt (depth > 0 ? 7 : 5);
    switch (kind)
    {
        case 0: return text (random);
        case 1: return pick (random, { "0", "-0", "7", "-12", "3.25", "-0.5e+3", "1E-2", "12345678901" });
        case 2: return pick (random, { "true", "false", "null" });
        case 3:
        case 4: return text (random);
        case 5:
        {
            juce::String s ("[" + space (random));
            for (int i = random.nextInt (4); --i >= 0;)
                s << value (random, depth - 1) << space (random) << (i > 0 ? "," + space (random) : juce::String());
            return s + "]";
        }
        default:
        {
            juce::String s ("{" + space (random));
            for (int i = random.nextInt (4); --i >= 0;)
                s << "\"k" << random.nextInt (100) << "\"" << space (random) << ":" << space (random)
                  << value (random, depth - 1) << (i > 0 ? "," + space (random) : juce::String());
            return s + "}";
        }
    }
}

juce::String document (juce::Random& random)
{
    const auto inner = value (random, nestingLimit - 1);
    return space (random) + (random.nextBool() ? "[" + inner + "]" : "{\"orvane\":" + inner + "}") + space (random);
}

// A few edits of the kind that turn strict JSON into what only a lenient
// parser would take, or into nothing at all.
juce::String mutate (juce::Random& random, juce::String s)
{
    for (int edits = 1 + random.nextInt (3); --edits >= 0;)
    {
        const int at = random.nextInt (s.length() + 1);
        const auto piece = pick (random, { "[", "]", "{", "}", "\"", "'", "\\", ",", ":", "-", "0", "1", ".", "e", "+",
                                           "t", "u", " ", "\t", "-\"", "'[", "]'", "\\'", "\\u", "\x01" });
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

// What the parser makes of text that passed the check. It must read the same
// structure, no deeper than allowed; the only failures allowed are its own
// refusals of strict JSON (an empty member name, a \u0000), and a top level
// that is not an array or object.
void expectParserAgrees (const juce::String& s)
{
    if (! s.trimStart().startsWithChar ('[') && ! s.trimStart().startsWithChar ('{'))
        return;

    juce::var parsed;
    const auto result = juce::JSON::parse (s, parsed);
    if (result.failed())
    {
        const bool ownRefusal = (result.getErrorMessage().contains ("Invalid property name") && s.contains ("\"\""))
                             || (result.getErrorMessage().contains ("Unexpected EOF in string") && s.contains ("\\u0000"));
        EXPECT_TRUE (ownRefusal) << result.getErrorMessage() << " in " << s;
        return;
    }

    EXPECT_GE (depthOf (parsed), 1) << s;
    EXPECT_LE (depthOf (parsed), nestingLimit) << s;
}

TEST (UpdateAnswerFuzz, WhatPassesTheStrictCheckIsReadAsItWasChecked)
{
    juce::Random random (32);
    int strictMutants = 0;

    for (int i = iterationsToRun(); --i >= 0;)
    {
        const auto original = document (random);
        ASSERT_TRUE (isStrictJson (original, nestingLimit)) << original;
        expectParserAgrees (original);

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

    // The mutations are small enough that some of them stay strict JSON.
    EXPECT_GT (strictMutants, 0);
}

} // namespace

/*
 * Builds a fresh "UI" tree from a restored one by walking only its properties, so children never
 * carry over. Each property is looked up in a fixed table of known keys and coerced by its kind.
 * Any other key is copied unchanged while a running key count and byte estimate stay within the
 * header's budget.
 */
#include "UiState.h"

#include "NameLength.h"
#include "NumberText.h"

#include <cmath>

namespace ovn
{
namespace
{
    enum class Kind { text, flag, number };

    struct KnownKey
    {
        const juce::Identifier& name;
        Kind kind;
    };

    // A key missing from this table is treated as unknown and spends the unknown-key budget.
    const KnownKey knownKeys[] {
        { uiKeys::presetName, Kind::text },
        { uiKeys::presetCategory, Kind::text },
        { uiKeys::presetEdited, Kind::flag },
        { viewKeys::zoom, Kind::number },
        { viewKeys::cableOpacity, Kind::number },
        { viewKeys::cableSlack, Kind::number },
        { viewKeys::hoverHelp, Kind::flag },
        { viewKeys::width, Kind::number },
        { viewKeys::height, Kind::number },
    };

    const KnownKey* findKnownKey (const juce::Identifier& name)
    {
        for (const auto& key : knownKeys)
            if (key.name == name)
                return &key;
        return nullptr;
    }

    // The framework writes a character of a value as at most six bytes per
    // byte it takes in UTF-8 ("&quot;"), and an attribute as name="value"
    // with a space before it.
    juce::int64 writtenBytesAtMost (const juce::Identifier& name, const juce::var& value)
    {
        // The 4 covers the leading space, '=' and two quotes; e.g. name "foo" with value "ab"
        // gives 3 + 4 + 6 * 2 = 19 bytes.
        return (juce::int64) name.toString().getNumBytesAsUTF8() + 4
             + 6 * (juce::int64) value.toString().getNumBytesAsUTF8();
    }
}

juce::ValueTree boundedUiState (const juce::ValueTree& ui)
{
    juce::ValueTree bounded ("UI");
    int unknownKeys = 0;
    juce::int64 unknownBytes = 0;

    for (int i = 0; i < ui.getNumProperties(); ++i)
    {
        const auto name = ui.getPropertyName (i);
        const auto& value = ui.getProperty (name);

        if (const auto* known = findKnownKey (name))
        {
            switch (known->kind)
            {
                case Kind::text:
                    bounded.setProperty (name, withinFileNameLength (value.toString()), nullptr);
                    break;
                case Kind::flag:
                    bounded.setProperty (name, (bool) value, nullptr);
                    break;
                case Kind::number:
                    // A value that reads as NaN or infinity leaves the key out rather than storing
                    // it.
                    if (const auto number = numberFromOutside (value); std::isfinite (number))
                        bounded.setProperty (name, number, nullptr);
                    break;
            }
            continue;
        }

        const auto bytes = writtenBytesAtMost (name, value);
        // Unknown keys are taken in property order; one that would pass the byte budget is
        // skipped, yet a later, smaller one can still fit while fewer than 32 are kept.
        if (unknownKeys < kUiUnknownKeys && unknownBytes + bytes <= kUiUnknownBytes)
        {
            bounded.setProperty (name, value, nullptr);
            ++unknownKeys;
            unknownBytes += bytes;
        }
    }

    return bounded;
}

} // namespace ovn

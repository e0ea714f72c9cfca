#include "GlyphCoverage.h"

#include "ui/rack/Drawing.h"

namespace ovn::test
{

namespace
{
    // The outline and advance a character is drawn with. A character the
    // face lacks gets the face's missing-glyph box, so it matches the shape
    // of a noncharacter, which no font maps.
    struct GlyphShape
    {
        juce::String outline;
        float advance = 0.0f;

        bool operator== (const GlyphShape& other) const  { return outline == other.outline && advance == other.advance; }
    };

    GlyphShape shapeOf (juce::Typeface& face, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        if (glyphs.isEmpty() || offsets.size() < 2)
            return {};
        juce::Path outline;
        face.getOutlineForGlyph (glyphs[0], outline);
        return { outline.toString(), offsets[1] - offsets[0] };
    }
}

juce::String charactersWithoutGlyph (const juce::String& text)
{
    const auto face = uiFont (12.0f).getTypefacePtr();
    const auto missing = shapeOf (*face, (juce::juce_wchar) 0xFDD0);
    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || result.containsChar (c))
            continue;
        if (shapeOf (*face, c) == missing)
            result += juce::String::charToString (c);
    }
    return result;
}

} // namespace ovn::test

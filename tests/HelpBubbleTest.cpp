/*
 * Checks the help bubble: its height from the number of body lines, word wrapping, where it sits
 * next to an anchor, that it ignores the mouse and comes to the front, the colours it paints, and
 * that the interface font can draw every help text. Each test fills the bubble through setTexts,
 * or through show when placement matters, then reads back its layout, bounds or a rendered image.
 * Placement tests need the bubble inside a parent view, which BubbleInView supplies.
 */
#include "ui/rack/HelpBubble.h"

#include "engine/ModuleRegistry.h"
#include "support/GlyphCoverage.h"
#include "support/Offscreen.h"
#include "ui/rack/Drawing.h"
#include "ui/rack/HelpTexts.h"
#include "ui/rack/JackTips.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// Decodes the bytes as UTF-8, so an escaped two-byte sequence such as the middle dot in the titles
// below becomes a single character.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// A rack-sized parent with the bubble as its child, as the rack view holds it.
struct BubbleInView
{
    // addChildComponent adds the bubble without making it visible, so a test can check that it
    // starts hidden and that show reveals it.
    explicit BubbleInView (int w = 400, int h = 300)
    {
        view.setSize (w, h);
        view.setVisible (true);
        view.addChildComponent (bubble);
    }

    juce::Component view;
    HelpBubble bubble;
};

// The width handed to setTexts and show; the bubble takes it as its own width unless the view is
// narrower.
constexpr int tipWidth = 192;

// The bubble's height for a body of n lines: each line the font's height
// plus the line spacing, but for the last one, and the fixed parts around it.
int heightForLines (int n)
{
    return juce::roundToInt ((float) n * HelpBubble::bodyFontHeight + (float) (n - 1) * HelpBubble::bodyLineSpacing
                             + HelpBubble::heightAroundBody);
}

TEST (HelpBubble, HeightIsTheBodyLinesPlusSpacingPlusTheFixedBands)
{
    HelpBubble bubble;
    struct Case { const char* body; int lines; };
    // An empty line still counts, so the last body lays out as three lines.
    const Case cases[] { { "One line.", 1 }, { "a\nb", 2 }, { "a\nb\nc", 3 }, { "Text.\n\nGoes to: VCF CV", 3 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.body);
        bubble.setTexts ("TITLE", c.body, "footer", tipWidth);
        EXPECT_EQ (bubble.getBodyLayout().getNumLines(), c.lines);
        EXPECT_NEAR (bubble.getBodyLayout().getHeight(),
                     (float) c.lines * 8.25f + (float) (c.lines - 1) * 1.8f, 0.01f);
        EXPECT_EQ (bubble.getWidth(), tipWidth);
        EXPECT_EQ (bubble.getHeight(), heightForLines (c.lines));
    }
    // Pins the numbers: with 8.25 per line and 1.8 between lines, as checked above, one line plus
    // the fixed bands rounds to 51 and three lines (24.75 + 3.6) round to 71, which puts the fixed
    // bands at about 42.75.
    EXPECT_EQ (heightForLines (1), 51);
    EXPECT_EQ (heightForLines (3), 71);
}

TEST (HelpBubble, BodyWrapsAtWordsWithinTheTextWidth)
{
    HelpBubble bubble;
    const juce::String body = "Pitch of the played note as a control voltage: one volt per octave, "
                              "zero volts at middle C. Patch it to an oscillator's V/OCT input.";
    bubble.setTexts ("MIDI IN", body, "Right-click: patch it for you", tipWidth);
    const auto& layout = bubble.getBodyLayout();
    ASSERT_GT (layout.getNumLines(), 2);
    EXPECT_EQ (bubble.getHeight(), heightForLines (layout.getNumLines()));
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        // The text area is 19.2 narrower than the bubble; the extra half unit allows for rounding
        // in the glyph bounds.
        EXPECT_LE (layout.getLine (i).getLineBoundsX().getEnd(), (float) tipWidth - 19.2f + 0.5f) << "line " << i;
        // Lines end at word boundaries: the next line never starts inside a word.
        const auto range = layout.getLine (i).stringRange;
        if (i > 0)
        {
            // The break falls either just after a space or right on one, so no word is split
            // across two lines.
            EXPECT_TRUE (body[range.getStart() - 1] == ' ' || body[range.getStart()] == ' ') << "line " << i;
        }
    }
}

TEST (HelpBubble, SitsAboveTheAnchorFlipsBelowAndStaysInsideTheView)
{
    struct Case { const char* name; int viewW, viewH; juce::Rectangle<int> anchor; juce::Rectangle<int> expected; };
    const int h = heightForLines (1);
    // Worked placement: the bubble is centred on the anchor (200 - 96 = 104) and sits 18 above its
    // top; without room it goes 18 below its bottom (20 + 30 + 18 = 68); it is then pushed inside
    // the view (400 - 192 = 208, or 0 at the left, or 80 - h at the bottom), and it shrinks to the
    // view when the view is smaller.
    const Case cases[] {
        { "above, centred",           400, 300, { 200, 150, 0, 0 }, { 104, 150 - h - 18, 192, h } },
        { "no room above: below",     400, 300, { 200, 30, 0, 0 },  { 104, 48, 192, h } },
        { "a rectangle keeps clear",  400, 300, { 190, 100, 20, 30 }, { 104, 100 - h - 18, 192, h } },
        { "flipped below a rectangle", 400, 300, { 190, 20, 20, 30 }, { 104, 68, 192, h } },
        { "right edge",               400, 300, { 390, 150, 0, 0 }, { 208, 150 - h - 18, 192, h } },
        { "left edge",                400, 300, { 10, 150, 0, 0 },  { 0, 150 - h - 18, 192, h } },
        { "below, then bottom edge",  400, 80,  { 200, 40, 0, 0 },  { 104, 80 - h, 192, h } },
        { "view smaller than bubble", 150, 40,  { 75, 20, 0, 0 },   { 0, 0, 150, 40 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BubbleInView v (c.viewW, c.viewH);
        v.bubble.show ("TITLE", "One line.", "footer", c.anchor, tipWidth);
        EXPECT_EQ (v.bubble.getBounds(), c.expected);
        EXPECT_TRUE (v.bubble.isVisible());
    }
}

TEST (HelpBubble, NeverTakesTheMouseAndComesToTheFront)
{
    BubbleInView v;
    EXPECT_FALSE (v.bubble.isVisible());   // starts hidden
    // A sibling added after the bubble covers the whole view, so show has to bring the bubble
    // above it.
    juce::Component later;
    later.setBounds (0, 0, 400, 300);
    v.view.addAndMakeVisible (later);
    later.setInterceptsMouseClicks (false, false);

    v.bubble.show ("TITLE", "Body", "footer", { 200, 150, 0, 0 }, tipWidth);
    EXPECT_EQ (v.view.getIndexOfChildComponent (&v.bubble), v.view.getNumChildComponents() - 1);
    // Neither the bubble nor the sibling takes clicks, so a hit test at the bubble's centre falls
    // through to the view.
    EXPECT_EQ (v.view.getComponentAt (v.bubble.getBounds().getCentre()), &v.view);
    bool self = true, children = true;
    v.bubble.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (HelpBubble, PaintsBodyBorderTitleAndFooter)
{
    HelpBubble bubble;
    bubble.setTexts (utf8 ("VCO  \xc2\xb7  SAW  (output)"), "A bright saw wave.", "Right-click: patch it for you", tipWidth);
    const int w = bubble.getWidth(), h = bubble.getHeight();
    // Rendered at scale 2, and pixelAt is given the same scale, so the coordinates below are in
    // the bubble's own units.
    const auto image = renderOffscreen (w, h, 2.0f, [&] (juce::Graphics& g) { bubble.paint (g); });

    // Between title and body: the body colour over the shadow.
    EXPECT_TRUE (pixelNear (image, 30.0f, 20.5f, blackWithAlpha (0x73).overlaidWith (juce::Colour (0xF4141417)), 4, 2.0f));
    // At mid-height just inside the left edge, the border shows the accent colour at alpha 0xD9,
    // within a wide tolerance of 40.
    EXPECT_TRUE (pixelNear (image, 1.1f, (float) h / 2.0f, palette::accent.withAlpha ((juce::uint8) 0xD9), 40, 2.0f));

    // Title in accent, body in ink, footer in dim: each band holds its colour.
    const auto bandHas = [&] (float y0, float y1, juce::Colour colour)
    {
        // Walks the band in half-unit steps inside the side margins. The colour match ignores
        // alpha, and the alpha test that follows keeps only nearly opaque text pixels, so faint
        // anti-aliased edges do not count.
        for (float y = y0; y < y1; y += 0.5f)
            for (float x = 10.6f; x < (float) w - 10.0f; x += 0.5f)
                if (channelDistance (pixelAt (image, x, y, 2.0f).withAlpha ((juce::uint8) 255), colour) < 30
                    && pixelAt (image, x, y, 2.0f).getAlpha() > 200)
                    return true;
        return false;
    };
    EXPECT_TRUE (bandHas (8.68f, 19.5f, palette::accent));
    EXPECT_TRUE (bandHas (23.2f, 23.2f + 8.25f, palette::ink));
    EXPECT_TRUE (bandHas ((float) h - 16.0f, (float) h - 7.0f, palette::dim));
    // The title band holds no ink-coloured text, so the title is not drawn in the body colour.
    EXPECT_FALSE (bandHas (8.68f, 19.5f, palette::ink));
}

//==============================================================================
// The texts the bubble shows

TEST (HelpBubble, TypographicCharactersReachTheLaidOutBody)
{
    // En dash, minus, middle dot, em dash and the arrows of the help texts.
    const juce::juce_wchar special[] { 0x2013, 0x2212, 0x00b7, 0x2014, 0x2192, 0x2190 };
    juce::String body = "Levels ";
    for (auto c : special)
        body << juce::String::charToString (c) << " ";

    HelpBubble bubble;
    bubble.setTexts (utf8 ("MIDI IN  \xc2\xb7  VEL  (output)"), body, "footer", tipWidth);
    EXPECT_EQ (bubble.getBody(), body);
    EXPECT_TRUE (bubble.getTitle().containsChar (0x00b7));

    juce::Array<int> laidOut;
    const auto& layout = bubble.getBodyLayout();
    for (int i = 0; i < layout.getNumLines(); ++i)
        for (const auto* run : layout.getLine (i).runs)
            for (const auto& glyph : run->glyphs)
                laidOut.add (glyph.glyphCode);

    // The same font and height the body uses, so its glyph codes can be compared with those in the
    // layout.
    const auto font = uiFont (HelpBubble::bodyFontHeight);
    const auto glyphOf = [&] (juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        return glyphs.isEmpty() ? -1 : glyphs[0];
    };
    // U+FDD0 is a Unicode noncharacter, so its code is whatever the font gives for a character it
    // cannot draw.
    const int missing = glyphOf (0xFDD0);
    for (auto c : special)
    {
        SCOPED_TRACE ((int) c);
        EXPECT_NE (glyphOf (c), missing);
        EXPECT_TRUE (laidOut.contains (glyphOf (c)));
    }
}

TEST (HelpBubble, TheInterfaceFontHasAGlyphForEveryCharacterOfTheHelpTexts)
{
    juce::String all;
    // Collects every port help text together with the names of its suggestions.
    for (const auto& [key, help] : portHelpTable())
    {
        all << help.text;
        for (const auto& s : help.suggestions)
            all << suggestionName (s);
    }
    for (const auto* info : moduleCatalogue())
    {
        if (const auto box = moduleHelpBox (*info))
            all << box->title << box->message;

        // Every jack's tip, as the bubble would show it.
        Rack rack;
        // addModule returns an id above zero on success; a type that fails to load would leave its
        // jacks untested.
        const int id = rack.addModule (info->typeId, 0, 0);
        ASSERT_GT (id, 0) << info->typeId;
        // Goes through every input and every output port; jackTipText can return nothing, and such
        // jacks add no text.
        for (bool output : { false, true })
            for (int port = 0; port < (int) (output ? info->outputs : info->inputs).size(); ++port)
                if (const auto tip = jackTipText (rack, { id, output, port }))
                    all << tip->title << tip->body << tip->footer;
    }
    // Guards against a collection that came out nearly empty and would pass the glyph check
    // trivially.
    EXPECT_GT (all.length(), 10000);
    // charactersWithoutGlyph returns the characters the font cannot draw, so an empty string means
    // the font covers all of them.
    EXPECT_EQ (charactersWithoutGlyph (all), "");
}

} // namespace
} // namespace ovn

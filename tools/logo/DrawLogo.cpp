// Draws the maker's logo, the 512 x 512 "MirefoldLogo.png" the editor shows
// in its header: an orange ribbon folded into an M over a dark disc, with
// ripples of the mire below it.
//
//   ovn_draw_logo resources/images/MirefoldLogo.png
//
// The program embeds the PNG this writes; run it again only to change the artwork.

#include "tools/common/ImageFiles.h"
#include "tests/support/RenderOffscreen.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{

constexpr float canvas = 512.0f;
const juce::Colour accent { 0xFFFFA63D };

void drawDisc (juce::Graphics& g)
{
    const auto disc = juce::Rectangle<float> (canvas, canvas).reduced (8.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (disc.translated (0.0f, 4.0f));
    g.setGradientFill ({ juce::Colour (0xFF34343A), disc.getX() + 120.0f, disc.getY() + 80.0f,
                         juce::Colour (0xFF0B0B0D), disc.getRight(), disc.getBottom(), true });
    g.fillEllipse (disc);

    // A turned metal ring: light on the upper left, shade on the lower right.
    g.setGradientFill ({ juce::Colour (0xFFB9BBC0), disc.getX(), disc.getY(),
                         juce::Colour (0xFF2A2B30), disc.getRight(), disc.getBottom(), false });
    g.drawEllipse (disc.reduced (7.0f), 14.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (disc.reduced (15.0f), 2.0f);
}

void drawRipples (juce::Graphics& g)
{
    juce::Path clip;
    clip.addEllipse (juce::Rectangle<float> (canvas, canvas).reduced (31.0f));
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clip);

    for (int i = 0; i < 3; ++i)
    {
        const float y = 392.0f + 26.0f * (float) i;
        const float amplitude = 6.0f - 1.5f * (float) i;
        juce::Path wave;
        wave.startNewSubPath (60.0f, y);
        for (float x = 60.0f; x <= 452.0f; x += 4.0f)
            wave.lineTo (x, y + amplitude * std::sin ((x - 60.0f) / 392.0f * juce::MathConstants<float>::twoPi * 2.5f
                                                      + (float) i * 1.3f));
        g.setColour (accent.withAlpha (0.55f - 0.15f * (float) i));
        g.strokePath (wave, { 9.0f - 2.0f * (float) i, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    }
}

void drawFoldedM (juce::Graphics& g)
{
    // The top edge of the ribbon zig-zags; each segment is a facet of the
    // fold. Rising facets face the light, falling ones turn away from it.
    const juce::Point<float> corners[] { { 100.0f, 300.0f }, { 178.0f, 96.0f }, { 256.0f, 236.0f },
                                         { 334.0f, 96.0f }, { 412.0f, 300.0f } };
    constexpr float depth = 118.0f;

    // The feet stand in the mire: nothing below its surface shows.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (0, 0, (int) canvas, 398);

    juce::Path ribbon;
    for (int i = 0; i < 4; ++i)
    {
        const auto p = corners[i], q = corners[i + 1];
        ribbon.addQuadrilateral (p.x, p.y, q.x, q.y, q.x, q.y + depth, p.x, p.y + depth);
    }
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillPath (ribbon, juce::AffineTransform::translation (6.0f, 12.0f));

    for (int i = 0; i < 4; ++i)
    {
        const auto p = corners[i], q = corners[i + 1];
        juce::Path facet;
        facet.addQuadrilateral (p.x, p.y, q.x, q.y, q.x, q.y + depth, p.x, p.y + depth);
        const bool rising = q.y < p.y;
        const auto top = rising ? juce::Colour (0xFFFFD08A) : juce::Colour (0xFFE0781E);
        const auto bottom = rising ? accent : juce::Colour (0xFF9C4A10);
        g.setGradientFill ({ top, p.x, std::min (p.y, q.y), bottom, p.x, std::max (p.y, q.y) + depth, false });
        g.fillPath (facet);
    }

    // Crisp creases where the ribbon folds, and a lit upper edge.
    for (int i = 1; i < 4; ++i)
    {
        const auto p = corners[i];
        g.setColour (i == 2 ? juce::Colour (0xFFFFE2B0).withAlpha (0.8f) : juce::Colour (0xFF5A2A08).withAlpha (0.7f));
        g.drawLine (p.x, p.y, p.x, p.y + depth, 2.5f);
    }
    juce::Path edge;
    edge.startNewSubPath (corners[0]);
    for (int i = 1; i < 5; ++i)
        edge.lineTo (corners[i]);
    g.setColour (juce::Colour (0xFFFFEBC8).withAlpha (0.85f));
    g.strokePath (edge, { 3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: ovn_draw_logo OUT.png\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;

    const auto image = ovn::test::renderOffscreen ((int) canvas, (int) canvas, 1.0f, [] (juce::Graphics& g)
    {
        drawDisc (g);
        drawFoldedM (g);
        drawRipples (g);
    });
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    return ovn::tools::writePng (image, out) ? 0 : 1;
}

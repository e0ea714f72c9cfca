#include "Drawing.h"

#include <algorithm>
#include <cmath>

namespace ovn
{

const std::array<CableColour, cableColourCount>& cablePalette()
{
    static constexpr std::array<CableColour, cableColourCount> palette { {
        { "Amber", 0xFFFFB13B }, { "Red", 0xFFE8433A },    { "Blue", 0xFF3D9DF2 }, { "Green", 0xFF4FD17C },
        { "Yellow", 0xFFF2E14C }, { "Purple", 0xFFB06CF0 }, { "Pink", 0xFFFF6FAE }, { "White", 0xFFF2F0EA },
    } };
    return palette;
}

namespace
{
    const CableColour& paletteEntry (int index)
    {
        return cablePalette()[(size_t) juce::jlimit (0, cableColourCount - 1, index)];
    }
}

juce::Colour cableColour (int index)       { return juce::Colour (paletteEntry (index).argb); }
juce::String cableColourName (int index)   { return paletteEntry (index).name; }

juce::Path cablePath (juce::Point<float> a, juce::Point<float> b, float slack)
{
    const float sag = (a.getDistanceFrom (b) * 0.32f + 24.0f) * slack;
    const auto along = [&] (float t) { return a + (b - a) * t; };
    juce::Path p;
    p.startNewSubPath (a);
    p.cubicTo (along (0.22f).translated (0.0f, sag), along (0.78f).translated (0.0f, sag), b);
    return p;
}

namespace
{
    // The wider, fainter of the two shadows a cable casts: how far it is
    // moved down and right, and its width as a multiple of the cable's.
    constexpr float farShadowDrop = 9.6f, farShadowRight = 3.9f, farShadowWidth = 2.0f;

    // A plug's shadow, 19.5 px across plus a rim, moved down: its lowest
    // point below the plug's centre.
    constexpr float plugShadowBelow = -19.5f / 2.0f - 1.17f + 4.3875f + 21.84f;

    // All a plug paints round its centre, shadow and edge smoothing included.
    juce::Rectangle<float> plugReach (juce::Point<float> centre)
    {
        return { centre.x - 12.0f, centre.y - 12.0f, 28.0f, plugShadowBelow + 14.0f };
    }
}

namespace
{
    // How far drawCable paints beyond its curve: the far shadow (moved by
    // 3.9, 9.6 and twice as wide as the cable), the plugs with their shadows
    // round the ends, and the edge's smoothing.
    float cableMargin (float thickness)
    {
        return std::max (thickness, 11.0f) + 12.0f;
    }

    // A piece of the cover spans about this much of the curve.
    constexpr float coverPieceSpan = 48.0f;
}

juce::Rectangle<float> cableReach (const juce::Path& path, float thickness)
{
    return path.getBounds().expanded (cableMargin (thickness));
}

juce::RectangleList<int> cableCover (const juce::Path& path, float thickness)
{
    // Along the curve a cable paints a narrow band: half its width up and
    // left (the edge and the highlight), its far shadow moved down and right
    // and twice as wide; round its ends, the plugs with their shadows. Two
    // pixels more for the edge's smoothing and the flattening (0.6 px). A
    // band this close, rather than one as wide as a plug all along, keeps a
    // drag's repaint to little more than the cable itself.
    constexpr float smoothing = 2.0f;
    const float near = thickness / 2.0f + smoothing;
    const float right = farShadowRight + thickness * farShadowWidth / 2.0f + smoothing;
    const float below = farShadowDrop + thickness * farShadowWidth / 2.0f + smoothing;
    const auto band = [&] (juce::Rectangle<float> piece)
    {
        return juce::Rectangle<float>::leftTopRightBottom (piece.getX() - near, piece.getY() - near,
                                                           piece.getRight() + right, piece.getBottom() + below)
            .getSmallestIntegerContainer();
    };

    // Points are gathered by hand: a level or upright segment is an empty
    // rectangle, which a union would ignore.
    juce::RectangleList<int> cover;
    juce::Point<float> low, high, first, last;
    bool open = false;
    for (juce::PathFlatteningIterator it (path); it.next();)
    {
        if (! open)
        {
            first = low = high = { it.x1, it.y1 };
            open = true;
        }
        last = { it.x2, it.y2 };
        low = { std::min ({ low.x, it.x1, it.x2 }), std::min ({ low.y, it.y1, it.y2 }) };
        high = { std::max ({ high.x, it.x1, it.x2 }), std::max ({ high.y, it.y1, it.y2 }) };
        if (high.x - low.x + high.y - low.y >= coverPieceSpan)
        {
            cover.addWithoutMerging (band ({ low, high }));
            low = high = { it.x2, it.y2 };
        }
    }
    if (! open)
        first = last = low = high = path.getBounds().getPosition();
    cover.addWithoutMerging (band ({ low, high }));

    for (const auto end : { first, last })
        cover.addWithoutMerging (plugReach (end).getSmallestIntegerContainer());
    return cover;
}

float cableBottom (juce::Point<float> a, juce::Point<float> b, float slack, float thickness)
{
    // The curve's own lowest point: its control points hang lower than the
    // curve ever goes, so it is found along the flattened curve.
    const auto path = cablePath (a, b, slack);
    float lowest = std::max (a.y, b.y);
    for (juce::PathFlatteningIterator it (path); it.next();)
        lowest = std::max (lowest, it.y2);

    // Below it the far shadow, and below the ends the plugs' shadows; two
    // pixels more for the edge's smoothing and the flattening.
    const float shadow = lowest + farShadowDrop + thickness * farShadowWidth / 2.0f;
    return std::max (shadow, std::max (a.y, b.y) + plugShadowBelow) + 2.0f;
}

void drawCable (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Colour colour,
                float thickness, float opacity, float slack)
{
    const auto path = cablePath (a, b, slack);
    const float t = thickness;

    // One layer for the whole cable below full opacity: its shadows, edge and
    // body blend with the rack as one object instead of showing through each other.
    // The layer is as large as the clip, so the clip is first cut down to
    // what the cable can cover.
    const bool layered = opacity < 0.999f;
    juce::Graphics::ScopedSaveState state (g);
    if (layered)
    {
        g.reduceClipRegion (cableReach (path, t).getSmallestIntegerContainer());
        g.beginTransparencyLayer (opacity);
    }

    // Two offset strokes stand in for a blurred shadow at a fraction of the cost.
    g.setColour (blackWithAlpha (0x38));
    g.strokePath (path, roundedStroke (t * 1.25f), juce::AffineTransform::translation (3.0f, 7.2f));
    g.setColour (blackWithAlpha (0x24));
    g.strokePath (path, roundedStroke (t * farShadowWidth), juce::AffineTransform::translation (farShadowRight, farShadowDrop));

    g.setColour (colour.darker (0.85f));
    g.strokePath (path, roundedStroke (t));
    g.setColour (colour);
    g.strokePath (path, roundedStroke (t * 0.7f));
    g.setColour (colour.brighter (0.8f).withAlpha ((juce::uint8) 0x99));
    g.strokePath (path, roundedStroke (t * 0.2f), juce::AffineTransform::translation (-0.12f * t, -0.16f * t));

    // A plug is two dozen small shapes; a tile or band the curve crosses
    // far from the ends has no use for them.
    const auto clip = g.getClipBounds().toFloat();
    for (const auto end : { a, b })
        if (plugReach (end).intersects (clip))
            drawCablePlug (g, end, colour);

    if (layered)
        g.endTransparencyLayer();
}

void drawCablePlug (juce::Graphics& g, juce::Point<float> centre, juce::Colour c)
{
    const float cx = centre.x, cy = centre.y;
    const float d = 19.5f, x0 = cx - d / 2.0f, y0 = cy - d / 2.0f;

    g.setColour (blackWithAlpha (0x59));
    g.fillEllipse (x0 - 1.17f + 1.95f, y0 - 1.17f + 4.3875f, 21.84f, 21.84f);

    g.setGradientFill ({ c.brighter (0.3f), x0, y0, c.darker (0.9f), x0 + d, y0 + d, false });
    g.fillEllipse (x0, y0, d, d);

    // Knurled grip: twenty short grooves round the barrel, filled as one
    // shape rather than one by one (a line is a path and an edge table of
    // its own).
    g.setColour (blackWithAlpha (0x38));
    juce::Path grooves;
    grooves.preallocateSpace (20 * 14);
    for (int i = 0; i < 20; ++i)
    {
        const float angle = juce::MathConstants<float>::twoPi * (float) i / 20.0f;
        const float s = std::sin (angle), co = std::cos (angle);
        grooves.addLineSegment ({ cx + 7.215f * s, cy - 7.215f * co, cx + 9.555f * s, cy - 9.555f * co }, 1.0f);
    }
    g.fillPath (grooves);

    g.setColour (blackWithAlpha (0x8C));
    g.drawEllipse (x0, y0, d, d, 1.0f);

    g.setGradientFill ({ c.brighter (0.55f), x0 + 2.925f, y0 + 2.925f,
                         c.darker (0.35f), x0 + 16.575f, y0 + 16.575f, false });
    g.fillEllipse (cx - 6.825f, cy - 6.825f, 13.65f, 13.65f);

    g.setColour (whiteWithAlpha (0x59));
    g.fillEllipse (cx - 6.825f + 2.457f, cy - 6.825f + 1.638f, 5.733f, 3.822f);
}

} // namespace ovn

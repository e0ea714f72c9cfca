/*
 * Draws the panel hardware (knobs and their scales, jacks, screws, lamps and display glass) with
 * paths and gradient fills onto any juce::Graphics. All angles share one convention, radians
 * clockwise from 12 o'clock, which polar uses and which juce::Path::addCentredArc also uses, so
 * arcs and needles agree. A knob's value becomes an angle through knobAngle. A large or medium
 * knob's shadow and body come from a cached image named by radius and size, with the
 * value-dependent arc and needle drawn over it on every paint. A small knob is drawn whole each
 * time.
 */
#include "PanelArt.h"

#include <cmath>

namespace ovn
{

namespace
{
    // A point at an angle (radians clockwise from 12 o'clock) and radius.
    juce::Point<float> polar (juce::Point<float> c, float radius, float angle)
    {
        // Screen y grows downward, so the cosine is subtracted: angle 0 gives the top of the
        // circle and pi/2 its right.
        return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
    }

    juce::Line<float> radialLine (juce::Point<float> c, float from, float to, float angle)
    {
        return { polar (c, from, angle), polar (c, to, angle) };
    }

    juce::Rectangle<float> circle (juce::Point<float> c, float radius)
    {
        return { c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius };
    }

    // A linear gradient from the box's top-left corner to its bottom-right, the light falling from
    // the upper left on every part.
    juce::ColourGradient diagonal (juce::Colour from, juce::Rectangle<float> box, juce::Colour to)
    {
        return { from, box.getTopLeft(), to, box.getBottomRight(), false };
    }
}

float knobRadius (int size)
{
    switch (size)
    {
        case knobLarge: return 22.2f;
        case knobSmall: return 10.5f;
        default:        return 15.3f;
    }
}

bool isBipolarRange (const Range& range)
{
    // Both ends must lie strictly either side of zero: a range from 0 to 1, or from -1 to 0,
    // counts as unipolar.
    return range.start < 0.0f && range.end > 0.0f;
}

float knobAngle (float normalisedValue)
{
    // Out-of-range values are clamped first. 0 maps to -2.36 rad (lower left), 0.5 to 0 (12
    // o'clock) and 1 to +2.36 rad (lower right), about 135 degrees either side of the top.
    return juce::jlimit (0.0f, 1.0f, normalisedValue) * 4.72f - 2.36f;
}

//==============================================================================
void drawKnobScale (juce::Graphics& g, juce::Point<float> c, float radius, juce::Colour colour, bool bipolar)
{
    // Eleven ticks at tenths of the travel, starting 3 units outside the knob; the ends, and the
    // centre of a bipolar knob, are longer, thicker and brighter.
    for (int i = 0; i <= 10; ++i)
    {
        const float angle = knobAngle ((float) i / 10.0f);
        const bool major = i == 0 || i == 10 || (bipolar && i == 5);
        g.setColour (colour.withAlpha ((juce::uint8) (major ? 0xBF : 0x66)));
        g.drawLine (radialLine (c, radius + 3.0f, radius + (major ? 6.3f : 4.8f), angle), major ? 1.3f : 1.0f);
    }
}

void drawKnobShadow (juce::Graphics& g, juce::Rectangle<float> square, float r)
{
    // Three stacked soft discs, each a little larger, offset down and right.
    g.setColour (blackWithAlpha (0x1F));
    // The largest disc is drawn first. Each one is translucent, so where the discs overlap near
    // the knob the shadow is darkest. For r = 10, the discs grow by 1.8, 1.2 and 0.6 and sit 0.8
    // right and 2.2 down.
    for (int n = 3; n >= 1; --n)
    {
        const float grow = 0.06f * r * (float) n;
        g.fillEllipse (square.getX() - grow + 0.08f * r, square.getY() - grow + 0.22f * r,
                       square.getWidth() + 2.0f * grow, square.getHeight() + 2.0f * grow);
    }
}

void drawKnobBody (juce::Graphics& g, juce::Point<float> c, float r, bool reducedRidges)
{
    const auto body = circle (c, r);
    g.setGradientFill (diagonal (juce::Colour (0xFF3C3C41), body, juce::Colour (0xFF09090A)));
    g.fillEllipse (body);

    // Knurl ridges, brightest towards the upper left where the light comes from.
    const int ridges = reducedRidges ? 28 : 36;
    for (int i = 0; i < ridges; ++i)
    {
        const float angle = juce::MathConstants<float>::twoPi * (float) i / (float) ridges;
        // Brightness runs from 0.04 to 0.17 and peaks where angle + 0.8 is zero, about 46 degrees
        // anticlockwise from the top.
        const float light = (std::cos (angle + 0.8f) * 0.5f + 0.5f) * 0.13f + 0.04f;
        g.setColour (whiteWithAlpha (juce::roundToInt (light * 255.0f)));
        // Ridge width scales with the radius but never drops below one unit, so the ridges stay
        // visible on small radii.
        g.drawLine (radialLine (c, 0.8f * r, 0.985f * r, angle), std::max (0.045f * r, 1.0f));
    }

    g.setColour (blackWithAlpha (0xCC));
    // The rim is inset by 0.3 on each side, so its one-unit stroke stays inside the body; the max
    // keeps the size from going negative for a tiny radius.
    const float rimSize = std::max (2.0f * r - 0.6f, 0.0f);
    g.drawEllipse (c.x - r + 0.3f, c.y - r + 0.3f, rimSize, rimSize, 1.0f);

    const float d = std::max (1.52f * r, 0.0f);
    const juce::Rectangle<float> cap (c.x - 0.76f * r, c.y - 0.76f * r, d, d);
    g.setColour (blackWithAlpha (0x80));
    // A dark disc a little larger than the cap, offset down, gives the cap a lip below it.
    g.fillEllipse (cap.getX() - 0.04f * r, cap.getY(), d + 0.08f * r, d + 0.08f * r);
    g.setGradientFill (diagonal (juce::Colour (0xFF4A4A50), cap, juce::Colour (0xFF141416)));
    g.fillEllipse (cap);
    const float sheenX = cap.getX() + 0.32f * d;
    // A radial sheen centred in the cap's upper left, fading out by 0.85 of the cap's height.
    g.setGradientFill ({ whiteWithAlpha (0x38), sheenX, cap.getY() + 0.25f * d,
                         whiteWithAlpha (0), sheenX, cap.getY() + 0.85f * d, true });
    g.fillEllipse (cap);
}

void drawKnob (juce::Graphics& g, juce::Point<float> c, float r, int size, float v, juce::Colour colour, bool bipolar)
{
    const float angle = knobAngle (v);
    // For a unipolar knob, the rest position is the start of travel.
    const float reference = bipolar ? 0.0f : knobAngle (0.0f);

    // The arc shows how far the knob stands from its rest position: from the
    // start of travel, or from 12 o'clock on a bipolar knob. A knob at rest
    // shows none.
    if (std::abs (angle - reference) > 1.0e-4f)
    {
        juce::Path arc;
        // addCentredArc needs its start angle below its end angle, hence the min and max. The arc
        // sits 1.65 outside the body and is stroked twice: a wide faint halo, then a thin solid
        // line.
        arc.addCentredArc (c.x, c.y, r + 1.65f, r + 1.65f, 0.0f,
                           std::min (angle, reference), std::max (angle, reference), true);
        g.setColour (colour.withAlpha ((juce::uint8) 0x38));
        g.strokePath (arc, roundedStroke (2.7f));
        g.setColour (colour);
        g.strokePath (arc, roundedStroke (1.14f));
    }

    if (size == knobSmall)
    {
        // Small knobs are cheap: a coloured body drawn directly.
        const auto body = circle (c, r);
        // Small knobs get the module colour as their body, where larger knobs have a dark knurled
        // one.
        drawKnobShadow (g, body, r);
        g.setGradientFill (diagonal (colour.brighter (0.45f), body, colour.darker (0.55f)));
        g.fillEllipse (body);
        g.setColour (blackWithAlpha (0x73));
        const float rimSize = std::max (2.0f * r - 0.8f, 0.0f);
        g.drawEllipse (c.x - r + 0.4f, c.y - r + 0.4f, rimSize, rimSize, 1.0f);

        const float capSize = std::max (1.6f * r, 0.0f);
        const juce::Rectangle<float> cap (c.x - 0.8f * r, c.y - 0.8f * r, capSize, capSize);
        g.setGradientFill (diagonal (colour.brighter (0.25f), cap, colour.darker (0.25f)));
        g.fillEllipse (cap);
        g.setColour (whiteWithAlpha (0x47));
        g.fillEllipse (cap.getX() + 0.2f * capSize, cap.getY() + 0.12f * capSize, 0.4f * capSize, 0.25f * capSize);

        g.setColour (juce::Colours::white);
        g.drawLine (radialLine (c, 0.15f * r, 0.92f * r, angle), std::max (0.16f * r, 1.5f));
        return;
    }

    const float scale = physicalScale (g);
    const bool large = size == knobLarge;
    // The name carries everything the cached drawing depends on: the radius to two decimals and
    // large or medium. For example, r = 15.3 on a medium knob gives "knob15.30M". Large bodies get
    // 36 ridges, medium 28.
    const auto name = "knob" + juce::String (r, 2) + (large ? "L" : "M");
    const auto image = cachedImage (name, 3.0f * r, scale, [r, large] (juce::Graphics& ig, juce::Point<float> centre)
    {
        drawKnobShadow (ig, circle (centre, r), r);
        drawKnobBody (ig, centre, r, ! large);
    });
    // The cached square is 3r wide so that the shadow, which reaches past the body down and right,
    // fits inside it.
    drawCachedImage (g, image, c, 3.0f * r, scale);

    const auto needle = radialLine (c, 0.18f * r, 0.97f * r, angle);
    g.setColour (blackWithAlpha (0x80));
    // The needle's shadow lies one unit lower and is slightly wider, drawn beneath the light
    // needle.
    g.drawLine ({ needle.getStart().translated (0.0f, 1.0f), needle.getEnd().translated (0.0f, 1.0f) }, 0.11f * r);
    g.setColour (juce::Colour (0xFFF4F1EA));
    g.drawLine (needle, 0.09f * r);
    g.setColour (colour);
    // A dot in the module colour near the needle's tip marks the value.
    g.fillEllipse (circle (polar (c, 0.86f * r, angle), 0.065f * r));
}

//==============================================================================
void drawJack (juce::Graphics& g, juce::Point<float> c, float glow)
{
    if (glow > 0.01f)
    {
        // Glow is clamped so full glow gives alpha 140 of 255. It fades radially to nothing at
        // jackGlowRadius.
        const auto alpha = juce::roundToInt (juce::jlimit (0.0f, 1.0f, glow * 0.55f) * 255.0f);
        g.setGradientFill ({ palette::accent.withAlpha ((juce::uint8) alpha), c,
                             palette::accent.withAlpha ((juce::uint8) 0), c.translated (jackGlowRadius, 0.0f), true });
        g.fillEllipse (circle (c, jackGlowRadius));
    }

    juce::Path nut;
    for (int k = 0; k < 6; ++k)
    {
        // Six vertices 9 units out, offset by about 30 degrees, so one vertex points straight up
        // and one straight down and the flat sides face left and right.
        const float theta = (float) k * juce::MathConstants<float>::pi / 3.0f + 0.52f;
        const juce::Point<float> p (c.x + 9.0f * std::cos (theta), c.y + 9.0f * std::sin (theta));
        if (k == 0)
            nut.startNewSubPath (p);
        else
            nut.lineTo (p);
    }
    nut.closeSubPath();

    g.setColour (blackWithAlpha (0x73));
    // The nut's shadow is the same path shifted 0.6 right and 1.6 down.
    g.fillPath (nut, juce::AffineTransform::translation (0.6f, 1.6f));
    g.setGradientFill (diagonal (juce::Colour (0xFFF2F2F4), nut.getBounds(), juce::Colour (0xFF6A6B70)));
    g.fillPath (nut);
    g.setColour (blackWithAlpha (0x66));
    g.strokePath (nut, { 0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });

    const auto socket = circle (c, 6.12f);
    // The socket's gradient runs dark to light, the reverse of the nut's, so it reads as a recess.
    g.setGradientFill (diagonal (juce::Colour (0xFF5B5C61), socket, juce::Colour (0xFFD8D9DC)));
    g.fillEllipse (socket);

    g.setColour (juce::Colour (0xFF050506));
    g.fillEllipse (circle (c, 4.59f));

    g.setColour (whiteWithAlpha (0x1F));
    // The offsets cancel: -4.59 + 2.0196 + 5.1408 / 2 = 0. This is a faint ring centred on the
    // hole, with radius 2.5704, which is 0.56 of the hole's radius.
    g.drawEllipse (c.x - 4.59f + 2.0196f, c.y - 4.59f + 2.0196f, 5.1408f, 5.1408f, 0.8f);
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float r, float angle)
{
    g.setColour (blackWithAlpha (0x73));
    g.fillEllipse (c.x - 1.25f * r, c.y - 1.1f * r, 2.5f * r, 2.5f * r);

    const auto head = circle (c, r);
    g.setGradientFill (diagonal (juce::Colour (0xFFE9E9EC), head, juce::Colour (0xFF5D5E63)));
    g.fillEllipse (head);
    g.setColour (blackWithAlpha (0x59));
    g.drawEllipse (head, 0.8f);

    juce::Path slot;
    slot.addRectangle (-0.62f * r, -0.14f * r, 1.24f * r, 0.28f * r);
    slot.addRectangle (-0.14f * r, -0.62f * r, 0.28f * r, 1.24f * r);
    g.setColour (juce::Colour (0xFF2A2A2E));
    // The cross slot is built around the origin, rotated by angle, then moved to the screw's
    // centre.
    g.fillPath (slot, juce::AffineTransform::rotation (angle).translated (c));
}

void drawLamp (juce::Graphics& g, juce::Point<float> c, float r, juce::Colour colour, float brightness)
{
    const float f = juce::jlimit (0.0f, 1.0f, brightness);

    // Brightness is clamped first. Full brightness gives a glow alpha of 115, reaching
    // lampGlowReach times the lens radius.
    if (f > 0.02f)
    {
        const auto alpha = juce::roundToInt (f * 0.45f * 255.0f);
        g.setGradientFill ({ colour.withAlpha ((juce::uint8) alpha), c,
                             colour.withAlpha ((juce::uint8) 0), c.translated (lampGlowReach * r, 0.0f), true });
        g.fillEllipse (circle (c, lampGlowReach * r));
    }

    g.setColour (blackWithAlpha (0x99));
    g.fillEllipse (circle (c, 1.35f * r));

    const auto off = colour.withMultipliedBrightness (0.22f).withMultipliedSaturation (0.6f);
    // The lens colour runs from a dim, desaturated version of the colour at 0 to a brightened one
    // at 1.
    const auto base = off.interpolatedWith (colour.brighter (0.3f), f);
    const auto lens = circle (c, r);
    g.setGradientFill (diagonal (base.brighter (0.4f), lens, base.darker (0.4f)));
    g.fillEllipse (lens);

    // The highlight ranges from alpha 64 when off to 153 at full brightness.
    g.setColour (whiteWithAlpha (juce::roundToInt ((f * 0.35f + 0.25f) * 255.0f)));
    g.fillEllipse (c.x - r + 0.45f * r, c.y - r + 0.35f * r, 0.7f * r, 0.5f * r);
}

void drawDisplayBackground (juce::Graphics& g, juce::Rectangle<float> area, float k)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // A faint light line along the lower edge: the glass sits in a recess.
    g.setColour (whiteWithAlpha (0x1A));
    // This outline sits 0.5 lower and reaches 1.5 below the glass, but only 0.5 to either side, so
    // it shows mainly along the lower edge.
    g.drawRoundedRectangle (x - 0.5f, y + 0.5f, std::max (w + 1.0f, 0.0f), std::max (h + 1.0f, 0.0f), k, 1.0f);

    juce::Path glass;
    glass.addRoundedRectangle (area, k);
    g.setGradientFill ({ juce::Colour (0xFF06070A), x, y, juce::Colour (0xFF10131A), x, y + h, false });
    g.fillPath (glass);

    {
        juce::Graphics::ScopedSaveState state (g);
        // Everything inside this scope is clipped to the rounded glass: a dark band fading over
        // the top 7 units, and a faint slanted reflection over the left part.
        g.reduceClipRegion (glass);
        g.setGradientFill ({ blackWithAlpha (0xB2), x, y, blackWithAlpha (0), x, y + 7.0f, false });
        g.fillRect (x, y, w, 7.0f);

        juce::Path reflection;
        reflection.startNewSubPath (x, y);
        reflection.lineTo (x + 0.55f * w, y);
        reflection.lineTo (x + 0.35f * w, y + h);
        reflection.lineTo (x, y + h);
        reflection.closeSubPath();
        g.setColour (whiteWithAlpha (0x06));
        g.fillPath (reflection);
    }

    g.setColour (blackWithAlpha (0xE6));
    // Inset by half a unit, the one-unit dark rim stays inside the glass's area.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), k, 1.0f);
}

} // namespace ovn

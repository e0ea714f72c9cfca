/*
 * Turns a module descriptor's millimetre positions into integer pixel rectangles for the child
 * components of a panel. Each bounds function centres a size chosen by the kind of child on
 * panelPoint and rounds the result. Knob sizes come from knobRadius, so a knob's component matches
 * the artwork and scale the faceplate draws for it.
 */
#include "PanelLayout.h"

#include "PanelArt.h"

#include <cmath>

namespace ovn
{
namespace
{
    juce::Rectangle<int> roundedRect (float x, float y, float w, float h)
    {
        // Each of x, y, width and height is rounded on its own, so the right edge can be a pixel
        // away from round(x + w).
        return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
    }

    // Characters (code points), not bytes.
    int longestChoice (const ParamSpec& spec)
    {
        // Stays zero when the spec has no choices.
        int longest = 0;
        for (const auto& choice : spec.choices)
            longest = juce::jmax (longest, choice.length());
        return longest;
    }
}

int panelWidth (int widthHP)
{
    // For 8 HP: 8 x 5.08 x 3 = 121.92, which rounds to 122.
    return juce::roundToInt ((float) widthHP * 5.08f * panelPixelsPerMm);
}

juce::Point<float> panelPoint (float xMm, float yMm)
{
    return { xMm * panelPixelsPerMm, yMm * panelPixelsPerMm };
}

juce::Rectangle<int> controlBounds (const ParamSpec& spec, int widthHP)
{
    const auto c = panelPoint (spec.x, spec.y);
    switch (spec.kind)
    {
        case kindKnob:
        {
            // A square with 4.2 px of margin around the knob: a large knob (22.2) gives 52.8,
            // which rounds to 53.
            const float side = 2.0f * (knobRadius (spec.size) + 4.2f);
            return roundedRect (c.x - side / 2.0f, c.y - side / 2.0f, side, side);
        }
        case kindSelector:
        {
            // Width in mm is 2.3 per character plus 9, capped at the panel width less 8 mm. Six
            // characters give 22.8 mm (68.4 px) on any panel of 8 HP or more, since the cap there
            // is at least 32.64 mm.
            const float mm = juce::jmin ((float) longestChoice (spec) * 2.3f + 9.0f, (float) widthHP * 5.08f - 8.0f);
            const float w = panelPixelsPerMm * mm;
            return roundedRect (c.x - w / 2.0f, c.y - 9.0f, w, 18.0f);
        }
        case kindStepButton:
            return roundedRect (c.x - 12.9f, c.y - 8.4f, 25.8f, 16.8f);
        default:
            // Toggles, and any kind not listed above.
            return roundedRect (c.x - 12.0f, c.y - 9.6f, 24.0f, 19.2f);
    }
}

juce::Rectangle<int> displayBounds (const DisplaySpec& spec)
{
    return roundedRect (panelPixelsPerMm * spec.x, panelPixelsPerMm * spec.y,
                        panelPixelsPerMm * spec.w, panelPixelsPerMm * spec.h);
}

juce::Rectangle<int> jackBounds (const JackSpec& spec)
{
    // An offset of 12 with a side of 25 makes the rounded position the centre pixel, with 12 px on
    // each side.
    return { juce::roundToInt (panelPixelsPerMm * spec.x) - 12, juce::roundToInt (panelPixelsPerMm * spec.y) - 12, 25, 25 };
}

juce::Rectangle<int> glowBounds (juce::Rectangle<int> area, float glowRadius)
{
    const float halfSide = (float) juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    // Grows by the glow radius plus one pixel minus half the shorter side, rounded up and never
    // below zero. A 25 px jack with jackGlowRadius 19.8 grows by ceil(8.3) = 9 on each side, to 43
    // px.
    return area.expanded (juce::jmax (0, (int) std::ceil (glowRadius + 1.0f - halfSide)));
}

juce::Rectangle<int> diceBounds (const DiceSpec& spec)
{
    // Unlike jackBounds, the even side puts the rounded position exactly at the square's geometric
    // centre.
    return { juce::roundToInt (panelPixelsPerMm * spec.x) - 12, juce::roundToInt (panelPixelsPerMm * spec.y) - 12, 24, 24 };
}

} // namespace ovn

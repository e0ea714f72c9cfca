/*
 * Paints a module's faceplate in two passes. drawPanelBlank lays down the face gradient, texture,
 * sheen, bevel and screws. drawPanelMarkings prints the titles, accent bar, control and jack
 * labels, knob scales, output plates and maker's line over it. Both passes look up their colours
 * from the module's scheme. Each printed item is first tested against the graphics clip by band or
 * area, so repainting a small region skips whatever cannot reach it. Positions come from the
 * descriptor's millimetres through panelPoint, offset by the panel's origin, so they line up with
 * the bounds PanelLayout gives the children drawn on top.
 */
#include "PanelArt.h"
#include "PanelLayout.h"

namespace ovn
{

PanelColours panelColours (int scheme)
{
    static const PanelColours schemes[] {
        { juce::Colour (0xFF1C1C1F), juce::Colour (0xFFEBE5DA), false },   // charcoal
        { juce::Colour (0xFFC4C6CA), juce::Colour (0xFF17181B), true },    // light metal
        { juce::Colour (0xFF1C2A47), juce::Colour (0xFFE4EBF6), false },   // navy
        { juce::Colour (0xFFE6DCC4), juce::Colour (0xFF2B261F), false },   // cream
        { juce::Colour (0xFF3B3C41), juce::Colour (0xFFF0EBE2), true },    // dark metal
        { juce::Colour (0xFF4B1B20), juce::Colour (0xFFF4E6DC), false },   // oxblood
        { juce::Colour (0xFF1F3A2E), juce::Colour (0xFFE8EFE6), false },   // forest
        { juce::Colour (0xFF35223F), juce::Colour (0xFFF0E6F2), false },   // plum
    };
    // Any scheme outside 1..7, negative ones included, reads entry 0, so the table is never
    // indexed past its eight entries.
    return schemes[scheme >= 1 && scheme <= 7 ? scheme : 0];
}

juce::Font panelLabelFont()
{
    return uiFont (6.45f).withExtraKerningFactor (0.06f);
}

float outputPlateWidth (const juce::String& label)
{
    // A short label gets the minimum: a 20 px label gives 24.8, which is raised to 29.1, while a
    // 30 px label gives 34.8. drawJackLabels uses this one width both for the plate and for the
    // box its label is centred in.
    return std::max (panelLabelFont().getStringWidthFloat (label) + 4.8f, 29.1f);
}

namespace
{
    // Whether a band of the panel (top to bottom, across its width) shows in
    // the clip, with room for text that overflows its box and for smoothing.
    // A panel picture painted again where one control changed then skips
    // the labels, scales and plates that cannot reach it.
    bool bandShows (juce::Rectangle<float> clip, float top, float bottom)
    {
        constexpr float slack = 2.0f;
        // Only the vertical extent is tested. With the 2 px slack, a clip spanning 100..150 takes
        // a band at 140..160 (100 < 162 and 150 > 138) but rejects one at 153..170 (150 > 151
        // fails).
        return clip.getY() < bottom + slack && clip.getBottom() > top - slack;
    }

    bool areaShows (juce::Rectangle<float> clip, juce::Rectangle<float> area)
    {
        // Grows the area by 2 px each way before the test, the same allowance bandShows gives, but
        // here both axes are tested.
        return clip.intersects (area.expanded (2.0f));
    }

    void drawCentred (juce::Graphics& g, const juce::String& text, float x, float y, float w, float h)
    {
        drawTextLine (g, text, { x, y, w, h }, juce::Justification::centred);
    }

    void drawFace (juce::Graphics& g, juce::Rectangle<float> area, const PanelColours& colours)
    {
        const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        const float right = x + w, bottom = y + h;

        juce::Path face;
        // The half-pixel inset puts the outline on pixel centres, and the max stops the size going
        // negative for areas under 1 px.
        face.addRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 1.6f);
        g.setGradientFill ({ colours.panel.brighter (0.08f), x, y, colours.panel.darker (0.12f), x, bottom, false });
        g.fillPath (face);

        // Metal faces take the grain texture at full strength; the others take the panel texture
        // at 0.7.
        if (colours.textured)
            fillWithTexture (g, face, grainTexture(), 1.0f);
        else
            fillWithTexture (g, face, panelTexture(), 0.7f);

        // Light falls from the upper left; metal faces catch more of it.
        {
            juce::Graphics::ScopedSaveState state (g);
            // Clipping to the rounded face stops the sheen, which fills the whole area, from
            // painting the corners outside the face.
            g.reduceClipRegion (face);
            // Gives alpha 26 of 255 for metal (0.1) and 13 for other faces (0.05, rounded from
            // 12.75), fading to nothing at a point 0.9 of the width across and half the height
            // down.
            const int sheen = juce::roundToInt ((colours.textured ? 0.1f : 0.05f) * 255.0f);
            g.setGradientFill ({ whiteWithAlpha (sheen), x, y, whiteWithAlpha (0), x + 0.9f * w, y + 0.5f * h, false });
            g.fillRect (area);
        }

        // Bevel: a thin light line along the top and left edges, then a heavier dark line along
        // the right and bottom, so the plate reads as raised under the upper-left light.
        g.setColour (whiteWithAlpha (0x29));
        g.drawLine (x + 1.0f, y + 1.0f, x + 1.0f, bottom - 1.0f, 1.0f);
        g.drawLine (x + 1.0f, y + 1.0f, right - 1.0f, y + 1.0f, 1.0f);
        g.setColour (blackWithAlpha (0x8C));
        g.drawLine (right - 0.8f, y + 1.0f, right - 0.8f, bottom, 1.4f);
        g.drawLine (x, bottom - 0.8f, right, bottom - 0.8f, 1.4f);
    }

    void drawScrews (juce::Graphics& g, juce::Rectangle<float> area, int widthHP)
    {
        // Narrow modules are held by two screws on a diagonal, wide ones by
        // four; every slot sits at its own angle, as screwed in by hand.
        const float x = area.getX(), y = area.getY(), right = area.getRight(), bottom = area.getBottom();
        // Each screw is tested against a box 1.5 radii out from its centre on each side (about 7
        // px), which covers the shadow's 1.4 radii with a little to spare.
        constexpr float r = 4.65f;
        const auto clip = g.getClipBounds().toFloat();
        const auto screw = [&] (juce::Point<float> c, float angle)
        {
            // The shadow reaches 1.4 radii down and right.
            if (areaShows (clip, { c.x - 1.5f * r, c.y - 1.5f * r, 3.0f * r, 3.0f * r }))
                drawScrew (g, c, r, angle);
        };
        // The first slot's angle follows the module's width in radians, so modules of different HP
        // show it turned differently; the other slots use fixed angles.
        screw ({ x + 22.5f, y + 9.0f }, (float) widthHP + 0.4f);
        screw ({ right - 22.5f, bottom - 9.0f }, 1.1f);
        // From 10 HP up, the other two corners get screws as well; all of them sit 22.5 px in from
        // the sides and 9 px from the top and bottom.
        if (widthHP >= 10)
        {
            screw ({ right - 22.5f, y + 9.0f }, 0.9f);
            screw ({ x + 22.5f, bottom - 9.0f }, 0.2f);
        }
    }

    void drawParamLabels (juce::Graphics& g, const ModuleInfo& info, juce::Point<float> origin, juce::Colour ink)
    {
        const auto labelFont = panelLabelFont();
        const auto clip = g.getClipBounds().toFloat();
        for (const auto& spec : info.params)
        {
            const auto c = origin + panelPoint (spec.x, spec.y);
            const float cx = c.x, cy = c.y;
            // How far above and below its centre a control's marks can reach. A knob's label top
            // sits r + 13.5 above the centre, so r + 15.6 covers it (37.8 for a large knob); 19.5
            // covers the toggle and selector labels, whose boxes start 19.5 and 18.9 above.
            const float reach = spec.kind == kindKnob ? knobRadius (spec.size) + 15.6f : 19.5f;
            if (! bandShows (clip, cy - reach, cy + reach))
                continue;
            // Font and colour are set again for every spec because the toggle case below changes
            // both.
            g.setFont (labelFont);
            g.setColour (ink);
            switch (spec.kind)
            {
                case kindToggle:
                    drawCentred (g, spec.label, cx - 24.0f, cy - 15.6f - 3.9f, 48.0f, 7.8f);
                    // The two switch positions are named beside the lever.
                    g.setFont (uiFont (5.55f));
                    g.setColour (ink.withAlpha ((juce::uint8) 0xCC));
                    // The first choice is right-aligned to end 13.8 px left of centre, and the
                    // second is left-aligned to start 13.8 px right of it, each in a 42 px box.
                    drawTextLine (g, spec.choices[0], { cx - 13.8f - 42.0f, cy - 3.3f, 42.0f, 7.2f },
                                  juce::Justification::centredRight);
                    drawTextLine (g, spec.choices[1], { cx + 13.8f, cy - 3.3f, 42.0f, 7.2f },
                                  juce::Justification::centredLeft);
                    break;

                case kindSelector:
                case kindStepButton:
                    drawCentred (g, spec.label, cx - 24.0f, cy - 15.0f - 3.9f, 48.0f, 7.8f);
                    break;

                case kindKnob:
                {
                    const float r = knobRadius (spec.size);
                    // The scale is drawn in ink before the label, with its centre tick only when
                    // the range crosses zero.
                    drawKnobScale (g, { cx, cy }, r, ink, isBipolarRange (spec.range));
                    // The label's bottom sits 9.6 px above the knob's rim, so it moves up as the
                    // radius grows.
                    drawCentred (g, spec.label, cx - 24.0f, cy - r - 9.6f - 3.9f, 48.0f, 7.8f);
                    break;
                }

                default:
                    break;
            }
        }
    }

    void drawJackLabels (juce::Graphics& g, const ModuleInfo& info, juce::Point<float> origin, const PanelColours& colours)
    {
        g.setFont (panelLabelFont());
        g.setColour (colours.ink);
        const auto clip = g.getClipBounds().toFloat();
        for (const auto& dice : info.dice)
        {
            const auto c = origin + panelPoint (dice.x, dice.y);
            // The band is exactly the label's box: 18.9 to 11.1 px above the centre.
            if (bandShows (clip, c.y - 18.9f, c.y - 11.1f))
                drawCentred (g, dice.label, c.x - 24.0f, c.y - 15.0f - 3.9f, 48.0f, 7.8f);
        }

        for (const auto& jack : info.inputs)
        {
            const auto c = origin + panelPoint (jack.x, jack.y);
            if (bandShows (clip, c.y - 19.8f, c.y - 12.0f))
                drawCentred (g, jack.label, c.x - 16.5f, c.y - 15.9f - 3.9f, 33.0f, 7.8f);
        }

        // Outputs sit on inverted plates, so they read apart from inputs at a glance.
        for (const auto& jack : info.outputs)
        {
            const auto c = origin + panelPoint (jack.x, jack.y);
            const float cx = c.x, cy = c.y;
            // The band is the plate itself, from 24.3 px above the centre to 13.5 px below it, so
            // one plate holds both the label and the socket.
            if (! bandShows (clip, cy - 24.3f, cy + 13.5f))
                continue;
            const float pw = outputPlateWidth (jack.label);
            // The colour is set again for each plate because the previous label was drawn in the
            // panel colour.
            g.setColour (colours.ink);
            g.fillRoundedRectangle (cx - pw / 2.0f, cy - 24.3f, pw, 37.8f, 3.9f);
            g.setColour (colours.panel);
            // The label sits 2.1 px into the top of the plate, in the panel colour, so it reads
            // inverted against the ink plate.
            drawCentred (g, jack.label, cx - pw / 2.0f, cy - 24.3f + 2.1f, pw, 7.8f);
        }
    }
}

void drawModulePanel (juce::Graphics& g, const ModuleInfo& info, juce::Rectangle<float> area)
{
    drawPanelBlank (g, info, area);
    drawPanelMarkings (g, info, area);
}

void drawPanelBlank (juce::Graphics& g, const ModuleInfo& info, juce::Rectangle<float> area)
{
    if (g.isClipEmpty())
        return;
    drawFace (g, area, panelColours (info.scheme));
    drawScrews (g, area, info.widthHP);
}

void drawPanelMarkings (juce::Graphics& g, const ModuleInfo& info, juce::Rectangle<float> area)
{
    const auto colours = panelColours (info.scheme);
    const float x = area.getX(), y = area.getY(), w = area.getWidth();

    if (g.isClipEmpty())
        return;
    const auto clip = g.getClipBounds().toFloat();

    // The title band runs 16.8..31.8 px below the top, centred across the full width in 13.2 px
    // type.
    if (bandShows (clip, y + 16.8f, y + 31.8f))
    {
        g.setColour (colours.ink);
        g.setFont (uiFont (13.2f));
        drawCentred (g, info.shortName, x, y + 16.8f, w, 15.0f);
    }

    if (bandShows (clip, y + 32.4f, y + 39.6f))
    {
        g.setColour (colours.ink.withAlpha ((juce::uint8) 0x9E));
        g.setFont (uiFont (5.85f).withExtraKerningFactor (0.18f));
        drawCentred (g, info.title, x, y + 32.4f, w, 7.2f);
    }

    // The accent bar, in the module's own colour, is 21 x 1.65 px, centred on y + 42, and is drawn
    // without a band test.
    g.setColour (juce::Colour (info.colour));
    g.fillRoundedRectangle (x + w / 2.0f - 10.5f, y + 42.0f - 0.825f, 21.0f, 1.65f, 0.81f);

    // Both label passes take the panel's top-left as their origin, because descriptor positions
    // are measured from it.
    drawParamLabels (g, info, area.getPosition(), colours.ink);
    drawJackLabels (g, info, area.getPosition(), colours);

    // The maker's line sits between 28.2 and 21.6 px above the bottom edge.
    if (bandShows (clip, area.getBottom() - 28.2f, area.getBottom() - 21.6f))
    {
        g.setColour (colours.ink.withAlpha ((juce::uint8) 0x73));
        g.setFont (uiFont (5.1f).withExtraKerningFactor (0.2f));
        drawCentred (g, "MIREFOLD", x, area.getBottom() - 28.2f, w, 6.6f);
    }
}

} // namespace ovn

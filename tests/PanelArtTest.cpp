/*
 * Tests the panel drawing functions by painting them into offscreen images and checking the colour
 * of single pixels at chosen points. The helpers build a bare ModuleInfo, work out the panel width
 * from its HP, render a panel 386 units tall over black, and place points on a circle around a
 * knob centre. Tests pass the same scale factor to the renderer and to the pixel probes. The tests
 * cover scheme colours, the face gradient, screws, title and accent bar, the maker's line, knob
 * scales and arcs, output plates, the knob body cache, jacks, lamps, display glass and screw
 * slots.
 */
#include "ui/rack/PanelArt.h"

#include "support/Offscreen.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovn;
using namespace ovn::test;

namespace
{
    // Has no params, inputs or outputs, so a rendered panel shows only face, screws, title, accent
    // bar and maker's line. Tests that need knobs or jacks push them onto the returned info.
    ModuleInfo panelInfo (int widthHP, int scheme)
    {
        ModuleInfo info;
        info.typeId = "probe";
        info.shortName = "PROBE";
        info.title = "TEST PANEL";
        info.widthHP = widthHP;
        info.scheme = scheme;
        info.colour = 0xFF3FE0C5;
        return info;
    }

    // Each HP is 5.08 units times 3, rounded to a whole unit. For example, 10 HP gives 152.4,
    // which rounds to 152, and 8 HP gives 121.92, which rounds to 122. The screw and plate probes
    // are placed against this width, so it must match the bounds given to drawModulePanel.
    float panelWidth (const ModuleInfo& info)
    {
        return std::round ((float) info.widthHP * 5.08f * 3.0f);
    }

    // Every panel is 386 units tall on a black background. The scale only raises the pixel
    // density, so probes must pass the same scale to read the right pixel.
    juce::Image renderPanel (const ModuleInfo& info, float scale = 1.0f)
    {
        const float w = panelWidth (info);
        return renderOffscreen ((int) w, 386, scale, [&] (juce::Graphics& g)
        {
            drawModulePanel (g, info, { 0.0f, 0.0f, w, 386.0f });
        }, juce::Colours::black);
    }

    // Angle 0 points straight up and positive angles turn clockwise, because y grows downwards.
    // For example, an angle of pi/2 at radius 10 gives a point 10 units to the right of the
    // centre.
    juce::Point<float> onCircle (juce::Point<float> c, float radius, float angle)
    {
        return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
    }
}

//==============================================================================
TEST (PanelArtColours, SchemesOutsideTheTableAreCharcoal)
{
    // Scheme 0 is the reference. The schemes -1, 8, 9 and 1000 lie outside the table and must fall
    // back to its panel and ink colours.
    const auto charcoal = panelColours (0);
    for (int scheme : { -1, 8, 9, 1000 })
    {
        EXPECT_EQ (panelColours (scheme).panel, charcoal.panel);
        EXPECT_EQ (panelColours (scheme).ink, charcoal.ink);
    }
    // Schemes 0 to 7 form the table. Only schemes 1 and 4 are textured.
    for (int scheme = 0; scheme < 8; ++scheme)
        EXPECT_EQ (panelColours (scheme).textured, scheme == 1 || scheme == 4) << scheme;

    // Equal hashes show that the fallback covers everything drawn for the panel, not only the
    // colour lookup.
    EXPECT_EQ (imageHash (renderPanel (panelInfo (8, 9))), imageHash (renderPanel (panelInfo (8, 0))));
}

TEST (PanelArtFace, IsTheSchemeColourShadedDownwards)
{
    for (int scheme = 0; scheme < 8; ++scheme)
    {
        SCOPED_TRACE (scheme);
        const auto colours = panelColours (scheme);
        const auto image = renderPanel (panelInfo (10, scheme));
        // Textured faces vary from pixel to pixel, so they need a wider colour tolerance.
        const int tolerance = colours.textured ? 55 : 15;    // brushed metal streaks more than fine grain
        for (float y : { 120.0f, 200.0f, 300.0f })
        {
            // The expected colour blends linearly from slightly brighter at the top to darker at
            // the bottom, using y / 386. At y = 200 the blend factor is about 0.52. The probe at x
            // = 76 is the middle of a 10 HP panel, which is 152 units wide.
            const auto expected = colours.panel.brighter (0.08f).interpolatedWith (colours.panel.darker (0.12f), y / 386.0f);
            EXPECT_TRUE (pixelNear (image, 76.0f, y, expected, tolerance));
        }
    }
}

TEST (PanelArtFace, NarrowPanelsHaveTwoScrewsWideOnesFour)
{
    struct Case { int widthHP; bool topRight, bottomLeft; };
    // The cases show that 4 HP and 8 HP panels keep only the top-left and bottom-right screws,
    // while 10 HP and 32 HP panels add the other two corners.
    for (auto c : { Case { 4, false, false }, Case { 8, false, false }, Case { 10, true, true }, Case { 32, true, true } })
    {
        SCOPED_TRACE (c.widthHP);
        const auto info = panelInfo (c.widthHP, 0);
        const float w = panelWidth (info);
        const auto image = renderPanel (info);

        // Probe the head beside its slot: polished steel, against the dark face.
        const auto screwAt = [&] (float x, float y) { return luminance (pixelAt (image, x, y - 3.6f)) > 100.0f; };
        // Screw centres sit 22.5 units in from each side and 9 units in from the top or bottom.
        // The top-left and bottom-right screws must be present at every width.
        EXPECT_TRUE (screwAt (22.5f, 9.0f));
        EXPECT_TRUE (screwAt (w - 22.5f, 386.0f - 9.0f));
        EXPECT_EQ (screwAt (w - 22.5f, 9.0f), c.topRight);
        EXPECT_EQ (screwAt (22.5f, 386.0f - 9.0f), c.bottomLeft);
    }
}

TEST (PanelArtFace, CarriesTitleAccentBarAndMakersLine)
{
    // A high scale makes the quarter-unit sampling in inkPixels see fine detail in the title and
    // the accent bar.
    constexpr float scale = 4.0f;
    const auto info = panelInfo (10, 2);
    const auto colours = panelColours (2);
    const auto image = renderPanel (info, scale);
    const float w = panelWidth (info);

    // Counts samples taken every quarter unit across the area whose colour lies within the
    // tolerance of the ink. This makes the results thresholds on area rather than checks of exact
    // pixels.
    const auto inkPixels = [&] (juce::Rectangle<float> area, juce::Colour ink, int tolerance)
    {
        int n = 0;
        for (float y = area.getY(); y < area.getBottom(); y += 0.25f)
            for (float x = area.getX(); x < area.getRight(); x += 0.25f)
                n += colourNear (pixelAt (image, x, y, scale), ink, tolerance) ? 1 : 0;
        return n;
    };
    // The title band runs from y = 16.8 to 31.8 across the whole panel width.
    EXPECT_GT (inkPixels ({ 0.0f, 16.8f, w, 15.0f }, colours.ink, 20), 200);
    // The accent bar sits at y = 41.6 in the module colour. It reaches at least 9 units left of
    // centre but stops before 11.5 units.
    EXPECT_TRUE (pixelNear (image, w / 2.0f, 41.6f, juce::Colour (info.colour), 2, scale));
    EXPECT_TRUE (pixelNear (image, w / 2.0f - 9.0f, 41.6f, juce::Colour (info.colour), 2, scale));
    EXPECT_FALSE (colourNear (pixelAt (image, w / 2.0f - 11.5f, 41.6f, scale), juce::Colour (info.colour), 60));

    // The maker's line is drawn in a colour 45% of the way from panel to ink. It sits in a
    // 6.6-unit band that starts 28.2 units above the bottom edge.
    const auto makerInk = colours.panel.interpolatedWith (colours.ink, 0.45f);
    EXPECT_GT (inkPixels ({ 0.0f, 386.0f - 28.2f, w, 6.6f }, makerInk, 25), 20);
}

TEST (PanelArtFace, KnobScalesMarkTheCentreOfBipolarKnobs)
{
    constexpr float scale = 4.0f;
    auto info = panelInfo (10, 0);
    // Panel coordinates are multiplied by 3 when drawn. So these knobs at x = 15 and 35, y = 60
    // are probed at x = 45 and 105, y = 180 below.
    info.params.push_back ({ "uni", "UNI", Range (0.0f, 1.0f), 0.0f, unitPercent, knobMedium, 15.0f, 60.0f });
    info.params.push_back ({ "bi", "BI", Range (-1.0f, 1.0f), 0.0f, unitSignedPercent, knobMedium, 35.0f, 60.0f });
    const auto image = renderPanel (info, scale);
    const float r = knobRadius (knobMedium);

    // The knob at x = 45 is unipolar and the knob at x = 105 is bipolar. Angles of ±2.36 rad
    // (about ±135°) are the ends of travel.
    for (float cx : { 45.0f, 105.0f })
    {
        SCOPED_TRACE (cx);
        const juce::Point<float> c { cx, 180.0f };
        // Both ends of travel carry long ticks; the minor ticks are short.
        EXPECT_GT (luminance (pixelAt (image, onCircle (c, r + 5.6f, -2.36f).x, onCircle (c, r + 5.6f, -2.36f).y, scale)), 120.0f);
        EXPECT_GT (luminance (pixelAt (image, onCircle (c, r + 5.6f, 2.36f).x, onCircle (c, r + 5.6f, 2.36f).y, scale)), 120.0f);
        // At 12 o'clock, a short minor tick reaches radius r + 4.
        EXPECT_GT (luminance (pixelAt (image, onCircle (c, r + 4.0f, 0.0f).x, onCircle (c, r + 4.0f, 0.0f).y, scale)), 60.0f);
        const auto tip = onCircle (c, r + 5.8f, 0.0f);
        // Only the bipolar knob has a long tick reaching r + 5.8 at 12 o'clock, which marks its
        // centre.
        EXPECT_EQ (luminance (pixelAt (image, tip.x, tip.y, scale)) > 120.0f, cx > 100.0f);
    }
}

TEST (PanelArtFace, OutputPlatesFitTheirLabels)
{
    // "OUT" gets the fixed minimum width of 29.1. A longer label gets its text width plus 4.8, so
    // the plate always fits its label.
    EXPECT_FLOAT_EQ (outputPlateWidth ("OUT"), 29.1f);
    const float long_ = outputPlateWidth ("TRANSPOSE OUT");
    EXPECT_FLOAT_EQ (long_, panelLabelFont().getStringWidthFloat ("TRANSPOSE OUT") + 4.8f);
    EXPECT_GT (long_, 29.1f);

    constexpr float scale = 2.0f;
    auto info = panelInfo (16, 5);
    info.outputs = { { "a", "OUT", 15.0f, 100.0f }, { "b", "TRANSPOSE OUT", 50.0f, 100.0f } };
    const auto colours = panelColours (5);
    const auto image = renderPanel (info, scale);
    for (const auto& jack : info.outputs)
    {
        SCOPED_TRACE (jack.label);
        // Jack x is multiplied by 3, like all panel coordinates. Each plate edge is checked 1 unit
        // inside, which must show ink, and 1.5 units outside, which must show bare panel.
        const float cx = 3.0f * jack.x, half = outputPlateWidth (jack.label) / 2.0f;
        EXPECT_TRUE (pixelNear (image, cx - half + 1.0f, 310.0f, colours.ink, 2, scale));
        EXPECT_TRUE (pixelNear (image, cx + half - 1.0f, 310.0f, colours.ink, 2, scale));
        EXPECT_TRUE (pixelNear (image, cx - half - 1.5f, 310.0f, colours.panel, 15, scale));
        EXPECT_TRUE (pixelNear (image, cx + half + 1.5f, 310.0f, colours.panel, 15, scale));
    }
}

//==============================================================================
TEST (PanelArtKnob, ValueArcGrowsFromRestPosition)
{
    // left, top and right say whether the arc covers the angles -1.2, 0.6 and 1.2 rad. A unipolar
    // arc grows from the start of travel, so at 0.5 it ends at 12 o'clock, short of 0.6. A bipolar
    // arc grows from 12 o'clock, so at 0.0 it covers only the left side and at 1.0 only the top
    // and right.
    struct Case { int size; bool bipolar; float value; bool left, top, right; };
    const Case cases[] {
        { knobMedium, false, 0.0f, false, false, false },   // at rest: no arc
        { knobMedium, false, 0.5f, true, false, false },    // start of travel to 12 o'clock
        { knobLarge, false, 1.0f, true, true, true },
        { knobMedium, true, 0.5f, false, false, false },    // bipolar at centre: none
        { knobMedium, true, 0.0f, true, false, false },     // 12 o'clock down to the start
        { knobLarge, true, 1.0f, false, true, true },       // 12 o'clock up to the end
        { knobSmall, false, 0.5f, true, false, false },
        { knobSmall, true, 0.0f, true, false, false },
    };
    constexpr float scale = 4.0f;
    // Pure green lets an arc pixel be told apart from the grey knob body and the black background
    // by its green and red channels alone.
    const auto green = juce::Colour (0xFF00FF00);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size) + (c.bipolar ? " bipolar " : " unipolar ") + juce::String (c.value));
        const float r = knobRadius (c.size);
        const juce::Point<float> centre { 40.0f, 40.0f };
        const auto image = renderOffscreen (80, 80, scale, [&] (juce::Graphics& g)
        {
            drawKnob (g, centre, r, c.size, c.value, green, c.bipolar);
        }, juce::Colours::black);
        const auto arcAt = [&] (float angle)
        {
            // The value arc is drawn on a ring just outside the knob, at r + 1.65.
            const auto p = onCircle (centre, r + 1.65f, angle);
            return pixelAt (image, p.x, p.y, scale).getGreen() > 120 && pixelAt (image, p.x, p.y, scale).getRed() < 80;
        };
        EXPECT_EQ (arcAt (-1.2f), c.left);
        EXPECT_EQ (arcAt (0.6f), c.top);
        EXPECT_EQ (arcAt (1.2f), c.right);
    }
}

TEST (PanelArtKnob, PointsAtItsValue)
{
    constexpr float scale = 4.0f;
    const auto colour = juce::Colour (0xFF2F8FE8);
    const float r = knobRadius (knobLarge);
    const juce::Point<float> c { 40.0f, 40.0f };
    const auto image = renderOffscreen (80, 80, scale, [&] (juce::Graphics& g)
    {
        drawKnob (g, c, r, knobLarge, 0.5f, colour, false);
    }, juce::Colours::black);

    // A unipolar value of 0.5 points straight up. So the needle shows half a radius above the
    // centre, the coloured dot shows near the rim, and nothing shows below the centre.
    EXPECT_TRUE (pixelNear (image, c.x, c.y - 0.5f * r, juce::Colour (0xFFF4F1EA), 30, scale));   // needle straight up
    EXPECT_TRUE (pixelNear (image, c.x, c.y - 0.86f * r, colour, 25, scale));                     // coloured dot
    EXPECT_LT (luminance (pixelAt (image, c.x, c.y + 0.5f * r, scale)), 60.0f);                   // no needle below
}

TEST (PanelArtKnob, BodiesAreCachedPerRadiusSizeAndScale)
{
    // Empties the cache, then draws a medium knob of radius 15.3 at scale 2, which stores its body
    // image.
    clearImageCache();
    renderOffscreen (60, 60, 2.0f, [] (juce::Graphics& g) { drawKnob (g, { 30, 30 }, 15.3f, knobMedium, 0.3f, juce::Colours::red, false); });

    bool painted = false;
    // The same key, size and scale return the stored body without calling the painter. The key
    // holds the radius to two decimals plus a size letter, and the image is 92 pixels wide with an
    // opaque centre.
    const auto body = cachedImage ("knob15.30M", 3.0f * 15.3f, 2.0f, [&] (juce::Graphics&, juce::Point<float>) { painted = true; });
    EXPECT_FALSE (painted);
    EXPECT_EQ (body.getWidth(), 92);    // 3 x 15.3 x 2 = 91.8
    EXPECT_GT (body.getPixelAt (46, 46).getAlpha(), 250);

    // A key not yet drawn calls the painter to make the image.
    cachedImage ("knob22.20L", 3.0f * 22.2f, 1.0f, [&] (juce::Graphics&, juce::Point<float>) { painted = true; });
    EXPECT_TRUE (painted);
}

//==============================================================================
TEST (PanelArtJack, GlowsOnlyWhenAsked)
{
    constexpr float scale = 2.0f;
    const auto render = [] (float glow)
    {
        return renderOffscreen (50, 50, scale, [glow] (juce::Graphics& g) { drawJack (g, { 25.0f, 25.0f }, glow); },
                                juce::Colours::black);
    };
    // A glow of 0 means quiet, 0.45 means hovered and 1 means cable target. The probe 12 units
    // above the centre must stay black when quiet and get redder as the glow rises.
    const auto quiet = render (0.0f), hovered = render (0.45f), target = render (1.0f);
    EXPECT_TRUE (pixelNear (quiet, 25.0f, 13.0f, juce::Colours::black, 0, scale));
    EXPECT_GT (pixelAt (hovered, 25.0f, 13.0f, scale).getRed(), 15);
    EXPECT_GT (pixelAt (target, 25.0f, 13.0f, scale).getRed(), pixelAt (hovered, 25.0f, 13.0f, scale).getRed() + 20);
    EXPECT_TRUE (pixelNear (quiet, 25.0f, 44.5f, juce::Colours::black, 0));

    // The socket's hole is black; the nut around it is bright metal.
    EXPECT_TRUE (pixelNear (quiet, 25.0f, 25.0f, juce::Colour (0xFF050506), 2, scale));
    // The nut is probed about 7 units left of and 4 units above the centre.
    EXPECT_GT (luminance (pixelAt (quiet, 18.0f, 21.0f, scale)), 150.0f);
}

TEST (PanelArtLamp, LightsAndGlowsWithBrightness)
{
    constexpr float scale = 4.0f;
    const auto colour = juce::Colour (0xFFFF3B30);
    const auto render = [&] (float brightness)
    {
        return renderOffscreen (40, 40, scale, [&] (juce::Graphics& g) { drawLamp (g, { 20.0f, 20.0f }, 3.0f, colour, brightness); },
                                juce::Colours::black);
    };
    const auto off = render (0.0f), on = render (1.0f);
    // Brightness is clamped to 0..1. An input of -0.5 renders the same image as 0, and 3 renders
    // the same image as 1.
    EXPECT_EQ (imageHash (render (-0.5f)), imageHash (off));
    EXPECT_EQ (imageHash (render (3.0f)), imageHash (on));

    // Probes lie on the horizontal through the lamp at multiples of its 3-unit radius. At 2.5
    // radii there is glow only when lit, and at 3.3 radii there is none in either state.
    EXPECT_TRUE (pixelNear (off, 20.0f + 2.5f * 3.0f, 20.0f, juce::Colours::black, 0, scale));   // no glow
    EXPECT_GT (pixelAt (on, 20.0f + 2.5f * 3.0f, 20.0f, scale).getRed(), 15);                   // glow reaches out
    EXPECT_TRUE (pixelNear (on, 20.0f + 3.3f * 3.0f, 20.0f, juce::Colours::black, 1, scale));    // ... to 3.2 radii

    // A point just below and right of centre on the lens is dark when off and red when on.
    const auto lensOff = pixelAt (off, 21.0f, 21.5f, scale), lensOn = pixelAt (on, 21.0f, 21.5f, scale);
    EXPECT_LT (luminance (lensOff), 60.0f);
    EXPECT_GT (lensOn.getRed(), 200);

    // Even an unlit lens keeps a faint glint.
    EXPECT_GT (luminance (pixelAt (off, 19.4f, 18.8f, scale)), luminance (lensOff) + 20.0f);
}

TEST (PanelArtDisplay, IsDarkGlassWithAShadedTop)
{
    constexpr float scale = 2.0f;
    const auto image = renderOffscreen (100, 60, scale, [] (juce::Graphics& g)
    {
        drawDisplayBackground (g, { 10.0f, 10.0f, 80.0f, 40.0f }, 3.6f);
    }, juce::Colour (0xFF404040));

    // Gives the expected glass shade: a vertical blend across the 40-unit-tall rectangle starting
    // at y = 10. The shade is taken a quarter unit below each probe.
    const auto glassAt = [] (float y) { return juce::Colour (0xFF06070A).interpolatedWith (juce::Colour (0xFF10131A), (y - 10.0f) / 40.0f); };
    EXPECT_TRUE (pixelNear (image, 80.0f, 40.0f, glassAt (40.25f), 2, scale));
    EXPECT_TRUE (pixelNear (image, 80.0f, 25.0f, glassAt (25.25f), 2, scale));
    // Near the top edge the glass is darker than the plain gradient, which is the shaded top.
    EXPECT_LT (luminance (pixelAt (image, 80.0f, 12.0f, scale)), luminance (glassAt (12.25f)) - 1.0f);
    EXPECT_GT (luminance (pixelAt (image, 15.0f, 40.0f, scale)), luminance (pixelAt (image, 80.0f, 40.0f, scale)));  // the reflection
    // Outside the rectangle the grey background is left exactly as it was.
    EXPECT_TRUE (pixelNear (image, 5.0f, 30.0f, juce::Colour (0xFF404040), 0, scale));
}

TEST (PanelArtScrew, SlotTurnsWithItsAngle)
{
    constexpr float scale = 4.0f;
    const auto render = [] (float angle)
    {
        return renderOffscreen (20, 20, scale, [angle] (juce::Graphics& g) { drawScrew (g, { 10.0f, 10.0f }, 4.65f, angle); },
                                juce::Colours::black);
    };
    // At angle 0 the slot is vertical, so a point 2.2 units above the centre lies on it. A quarter
    // turn of pi/4 moves the slot onto the diagonal through (-1.4, -1.4) from the centre.
    const auto straight = render (0.0f), turned = render (juce::MathConstants<float>::pi / 4.0f);
    const auto slot = juce::Colour (0xFF2A2A2E);
    EXPECT_TRUE (pixelNear (straight, 10.0f, 7.8f, slot, 4, scale));
    EXPECT_FALSE (colourNear (pixelAt (turned, 10.0f, 7.8f, scale), slot, 30));
    EXPECT_TRUE (pixelNear (turned, 8.6f, 8.6f, slot, 4, scale));
}

/*
 * Tests the rack's display component and its helper functions by rendering displays offscreen and
 * sampling pixels at positions worked out from the drawing's own geometry. A Screen pairs a
 * module, created by type name or borrowed from a ModuleHarness, with a DisplayComponent sized
 * from the module's first display spec. Tests write panel values or parameters into the module,
 * call refresh so the display takes them, and then render. A refresh that returns true asks for a
 * repaint, and one that returns false leaves the last picture standing; many tests check both
 * answers. Expected pixels are built by blending a colour over a render of the bare glass, so they
 * follow the background drawing without hard-coding it.
 */
#include "ui/rack/Displays.h"

#include "engine/ModuleRegistry.h"
#include "modules/WavetableSource.h"
#include "support/ModuleHarness.h"
#include "support/Offscreen.h"
#include "ui/rack/PanelArt.h"
#include "ui/rack/ScopeTrace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

using namespace test;

// A module's first display at the size its panel gives it.
struct Screen
{
    // Builds the module from its registry type name and passes ownership on; this path always
    // takes the module's first display kind, so the type must declare at least one display or
    // at(0) throws.
    explicit Screen (const char* type) : Screen (ModulePtr (createModule (type))) {}

    // A kind of -1 means the module's own first display. A kind of zero or more is used as given,
    // which lets tests pair a module with a display it does not declare.
    explicit Screen (ModulePtr m, int kind = -1)
        : module (std::move (m)),
          display (module, kind >= 0 ? kind : module->info.displays.at (0).kind)
    {
        // With no declared display the size falls back to 30 by 20 mm. Otherwise the first
        // declared spec sets the size, even when kind picked another display.
        const auto& spec = module->info.displays.empty() ? DisplaySpec { kind, 0.0f, 0.0f, 30.0f, 20.0f }
                                                          : module->info.displays[0];
        display.setSize (juce::roundToInt (spec.w * panelPixelsPerMm), juce::roundToInt (spec.h * panelPixelsPerMm));
    }

    // Writes a panel value the way the module would from audio. The display only sees it at its
    // next refresh, which in the meter tests also resets it to zero.
    void set (int panelValue, float v) { module->panelValues[(size_t) panelValue].store (v); }

    // Paints without refreshing, so the image shows whatever the last refresh took; rendering
    // twice gives the same picture.
    juce::Image render (float scale = 1.0f)
    {
        return renderOffscreen (display.getWidth(), display.getHeight(), scale, [this] (juce::Graphics& g) { display.paint (g); });
    }

    // The bare glass, to find what a drawing adds on top of it.
    juce::Image glass() const
    {
        const auto w = (float) display.getWidth(), h = (float) display.getHeight();
        // Always renders at scale 1, so it only lines up with renders at the default scale. The
        // missing-source test compares hashes with it, so it must match the display's own
        // background drawing exactly.
        return renderOffscreen (display.getWidth(), display.getHeight(), 1.0f, [&] (juce::Graphics& g)
        {
            drawDisplayBackground (g, { 0.0f, 0.0f, w, h }, 3.6f);
        });
    }

    float w() const { return (float) display.getWidth(); }
    float h() const { return (float) display.getHeight(); }

    ModulePtr module;
    DisplayComponent display;
};

// The module a harness renders, shared with a display without owning it.
ModulePtr borrowed (const ModuleHarness& h)
{
    // The deleter does nothing, so destroying the Screen leaves the module to the harness; the
    // harness has to outlive the Screen.
    return ModulePtr (h.module.get(), [] (Module*) {});
}

//==============================================================================
// Level meter

struct MeterBar
{
    // x is the bar's centre line, bottom is the lowest segment's lower edge, and pitch is the
    // height of one of the 14 segments.
    float x, bottom, pitch;

    // Segments count up from the bottom: j = 0 sits half a pitch above bottom, and j = 13 half a
    // pitch below the top.
    juce::Point<float> segmentCentre (int j) const { return { x, bottom - ((float) j + 0.5f) * pitch }; }
};

// Centre line of the left or right bar of a meter w x h.
MeterBar meterBar (float w, float h, int side)
{
    const float e = w - 14.4f;
    const float v = std::max (h - 12.0f + 6.0f - 19.8f, 0.0f) - 7.8f;
    // For h = 100: v = max(100 − 12 + 6 − 19.8, 0) − 7.8 = 66.4, so bottom = 86.2 and pitch ≈
    // 4.74. The bars sit at 27% and 73% of the width left inside the 7.2 px margins.
    return { 7.2f + e * (side == 0 ? 0.27f : 0.73f), 19.8f + v, v / 14.0f };
}

juce::Colour segmentColour (int j)
{
    // The first nine segments take one colour, the next three another, and the top two a third.
    return juce::Colour (j < 9 ? 0xFF53E07A : j < 12 ? 0xFFFFD13F : 0xFFFF4A3D);
}

TEST (Displays, MeterSegmentsLitForZeroAndMinusThirtyDecibels)
{
    // meterLitSegments maps a linear peak onto 14 segments over 48 dB. 0.0316 is about −30 dB, so
    // (−30 + 48) / 48 × 14 = 5.25 segments.
    EXPECT_FLOAT_EQ (meterLitSegments (1.0f), 14.0f);
    EXPECT_NEAR (meterLitSegments (0.0316f), 5.25f, 0.005f);
    EXPECT_FLOAT_EQ (meterLitSegments (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (meterLitSegments (0.003f), 0.0f);    // below -48 dB
    EXPECT_FLOAT_EQ (meterLitSegments (4.0f), 14.0f);     // above 0 dB

    Screen meter ("output");
    meter.set (0, 1.0f);
    meter.set (1, 0.0316f);
    // Panel value 0 feeds the left bar and 1 feeds the right; refresh must report a change before
    // the render shows either.
    ASSERT_TRUE (meter.display.refresh());
    const auto image = meter.render();
    const auto glass = meter.glass();

    const auto expectAlpha = [&] (MeterBar bar, int j, int alpha)
    {
        const auto c = bar.segmentCentre (j);
        // The expected pixel is the glass with the segment colour blended over it at that alpha,
        // allowing a tolerance of 6.
        const auto expected = pixelAt (glass, c.x, c.y).overlaidWith (segmentColour (j).withAlpha ((juce::uint8) alpha));
        EXPECT_TRUE (pixelNear (image, c.x, c.y, expected, 6)) << "segment " << j << " alpha " << alpha;
    };

    const auto left = meterBar (meter.w(), meter.h(), 0), right = meterBar (meter.w(), meter.h(), 1);
    for (int j = 0; j < 14; ++j)
    {
        SCOPED_TRACE (j);
        // For the right bar, 0.325 is 0.1 + 0.9 × 0.25, so the quarter-lit sixth segment gets
        // roundToInt(82.875) = 83.
        expectAlpha (left, j, 255);
        // Five whole segments, a quarter of the sixth, the rest at the unlit 0.1.
        expectAlpha (right, j, j < 5 ? 255 : j == 5 ? juce::roundToInt (0.325f * 255.0f) : juce::roundToInt (0.1f * 255.0f));
    }
}

TEST (Displays, MeterTakesEachPeakOnceAndFallsByTheDecayPerTick)
{
    Screen meter ("output");
    meter.set (0, 0.5f);
    meter.set (2, 1.0f);
    ASSERT_TRUE (meter.display.refresh());
    // Refresh takes each peak once: panel values 0, 1 and 2 read back as zero afterwards, so a
    // peak written once is not counted again on later ticks.
    for (int v : { 0, 1, 2 })
        EXPECT_EQ (meter.module->panelValues[(size_t) v].load(), 0.0f) << "panel value " << v << " consumed";

    // The smoothed peak falls by 0.86 a tick: after 5 ticks 0.5 * 0.86^5, a
    // bar at (-18.2 + 48) / 48 * 14 segments.
    for (int tick = 0; tick < 5; ++tick)
        meter.display.refresh();
    // The expected bar comes from meterLitSegments itself, so this checks the decay and its
    // drawing, not the dB mapping.
    const float lit = meterLitSegments (0.5f * std::pow (0.86f, 5.0f));
    const auto image = meter.render();
    const auto glass = meter.glass();
    const auto bar = meterBar (meter.w(), meter.h(), 0);
    const int whole = (int) lit;
    const auto topLit = bar.segmentCentre (whole - 1), partly = bar.segmentCentre (whole);
    // The last whole segment is compared to its bare colour with no glass, because a fully lit
    // segment is drawn opaque.
    EXPECT_TRUE (pixelNear (image, topLit.x, topLit.y, segmentColour (whole - 1), 6));
    // A partly lit segment's alpha is the 0.1 unlit floor plus 0.9 of its fraction. For example, a
    // fraction of 0.5 gives 0.55 × 255 ≈ 140.
    const int partAlpha = juce::roundToInt ((0.1f + 0.9f * (lit - (float) whole)) * 255.0f);
    EXPECT_TRUE (pixelNear (image, partly.x, partly.y,
                            pixelAt (glass, partly.x, partly.y).overlaidWith (segmentColour (whole).withAlpha ((juce::uint8) partAlpha)), 6));
}

TEST (Displays, ClipLampHoldsForTheTickItIsSeenThenFades)
{
    Screen meter ("output");
    // The clip lamp is centred across the width inside the 7.2 px margins, 11.1 px down, above the
    // bars that start at 19.8.
    const auto lampCentre = juce::Point<float> (7.2f + (meter.w() - 14.4f) / 2.0f, 11.1f);
    const auto dark = meter.render();

    meter.set (2, 1.0f);
    EXPECT_TRUE (meter.display.refresh());
    // Panel value 2 sets the clip level to 1 on the refresh that sees it.
    EXPECT_FLOAT_EQ (meter.display.getClipLevel(), 1.0f);
    const auto lit = meter.render();
    EXPECT_GT (luminance (pixelAt (lit, lampCentre.x, lampCentre.y)), luminance (pixelAt (dark, lampCentre.x, lampCentre.y)) + 60.0f);

    // The level falls 0.03 a tick, so after 33 ticks it is 1 − 0.99 = 0.01, and every one of those
    // ticks asks for a repaint.
    for (int tick = 1; tick <= 33; ++tick)
    {
        EXPECT_TRUE (meter.display.refresh()) << "a fading lamp repaints, tick " << tick;
        EXPECT_NEAR (meter.display.getClipLevel(), 1.0f - 0.03f * (float) tick, 1.0e-4f);
    }
    EXPECT_TRUE (meter.display.refresh());   // the last step to dark is drawn too
    EXPECT_EQ (meter.display.getClipLevel(), 0.0f);
    // Once the lamp is dark and nothing new has arrived, refresh stops asking for repaints, and
    // the picture matches the one from before the clip.
    EXPECT_FALSE (meter.display.refresh());
    EXPECT_EQ (imageHash (meter.render()), imageHash (dark));
}

// A peak falls below the 0.002 step while it still lights three segments
// (-37 dB); the meter must go on repainting until the bars are dark.
TEST (Displays, MeterFallsAllTheWayToDarkAfterTheSoundStops)
{
    Screen meter ("output");
    const auto dark = meter.render();
    meter.set (0, 1.0f);
    meter.set (1, 1.0f);

    int ticks = 0;
    // refresh runs before the cap is checked, so the loop ends on the first tick that needs no
    // repaint. The 1000 cap only stops a meter that never settles from hanging the test.
    while (meter.display.refresh() && ticks < 1000)
        ++ticks;
    EXPECT_GT (ticks, 30);
    EXPECT_LT (ticks, 45);
    EXPECT_EQ (imageHash (meter.render()), imageHash (dark));
}

//==============================================================================
// Scope

TEST (Displays, ScopeWindowSpansTheTimeKnobAtTheRate)
{
    struct Case { double rate; float ms; int frames; };
    const Case cases[] {
        { 48000.0, 10.0f, 480 },  { 8000.0, 1.0f, 16 },     { 44100.0, 20.0f, 882 },
        { 48000.0, 0.1f, 16 },    { 192000.0, 500.0f, 96000 }, { 384000.0, 500.0f, 131072 },
        { std::nan (""), 10.0f, 16 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.ms) + " ms");
        // The window holds rate × ms / 1000 frames, kept between 16 and 131072. At 48 kHz, 0.1 ms
        // gives 4.8, which is raised to 16; at 384 kHz, 500 ms gives 192000, which is cut to
        // 131072. A NaN rate also gives 16.
        EXPECT_EQ (scopeWindowLength (c.rate, c.ms), c.frames);
    }
}

TEST (Displays, ScopeLockStartsOnTheLatestRisingZeroWithinAWindowBack)
{
    ModuleHarness h ("scope");
    // At 48 kHz a 110 Hz sine repeats every ≈436 frames, fewer than the 480-frame window, so a
    // rising crossing lies within one window before the unlocked start.
    h.connect ("a", 1, sine (110.0, 4.0f));
    h.render (9600);
    const auto& source = *dynamic_cast<const ScopeSource*> (h.module.get());
    const int pos = source.getWritePosition(), length = 480;
    ASSERT_EQ (pos, 9600);

    // Unlocked, the window is just the last length frames before the write position.
    EXPECT_EQ (scopeWindowStart (source, pos, length, false), pos - length);
    const int start = scopeWindowStart (source, pos, length, true);
    const auto* ring = source.getBuffer (0);
    // Locked, the start may move back by up to one more window, into (pos − 2 × length, pos −
    // length].
    EXPECT_LE (start, pos - length);
    EXPECT_GT (start, pos - 2 * length);
    // The start frame is the first sample above zero after one at or below it, which is a rising
    // crossing.
    EXPECT_LE (ringSample (ring, start - 1), 0.0f);
    EXPECT_GT (ringSample (ring, start), 0.0f);
    // No later rising crossing may exist up to the unlocked start, so the lock takes the latest
    // one.
    for (int a = start + 1; a <= pos - length; ++a)
        ASSERT_FALSE (ringSample (ring, a - 1) <= 0.0f && ringSample (ring, a) > 0.0f) << "a later crossing at " << a;

    // Nothing crosses zero: the window stays where it would unlocked.
    ModuleHarness flat ("scope");
    flat.connect ("a", 1, constant (1.0f));
    flat.render (2000);
    const auto& flatSource = *dynamic_cast<const ScopeSource*> (flat.module.get());
    // A constant 1 V never crosses zero, so the locked start is the same as the unlocked one.
    EXPECT_EQ (scopeWindowStart (flatSource, 2000, length, true), 2000 - length);
}

TEST (Displays, ScopeColumnsHoldTheExtremesOfTheirFrames)
{
    ModuleHarness h ("scope");
    // Each frame's sample is its own frame number, so a column's low and high are the numbers of
    // its first and last frames.
    h.connect ("a", 1, [] (int, long frame) { return (float) frame; });
    h.render (1000);
    const auto& source = *dynamic_cast<const ScopeSource*> (h.module.get());

    // 480 frames over 146 columns: a rising ramp's column runs from its first frame to its last.
    std::vector<ScopeColumn> columns (146);
    readScopeColumns (source, 0, 500, 480, columns);
    int frames = 0;
    for (size_t k = 0; k < columns.size(); ++k)
    {
        // Column k begins at floor(k × 480 / 146): column 1 at frame 3, column 2 at 6, column 3 at
        // 9, so each column holds 3 or 4 frames.
        const int first = (int) std::floor ((double) k * 480.0 / 146.0);
        EXPECT_EQ (columns[k].lo, (float) (500 + first)) << k;
        EXPECT_EQ (columns[k].hi, (float) (500 + first + columns[k].frames - 1)) << k;
        frames += columns[k].frames;
    }
    // Together the columns cover the window exactly, with no frame lost or counted twice.
    EXPECT_EQ (frames, 480);

    // Fewer frames than columns: each column shows one frame, none draws a stroke down.
    readScopeColumns (source, 0, 100, 16, columns);
    for (const auto& c : columns)
    {
        EXPECT_EQ (c.frames, 1);
        EXPECT_EQ (c.hi, c.lo);
    }
}

TEST (Displays, ScopeDrawsInputAInAmberOverInputBInBlue)
{
    ModuleHarness h ("scope");
    h.connect ("a", 1, constant (2.5f));
    h.connect ("b", 1, constant (-2.5f));
    h.setParam ("time", 10.0f);
    h.setParam ("gain", 1.0f);
    h.render (4800);

    // The display reads the harness's module without owning it; h is declared first, so it is
    // destroyed after the Screen.
    Screen scope (borrowed (h));
    EXPECT_TRUE (scope.display.refresh());
    EXPECT_FALSE (scope.display.refresh());   // no new frames, nothing to draw

    const auto image = scope.render();
    // The plot is inset 5.4 px on each side, and H and centre describe the area inside that inset.
    const float H = scope.h() - 10.8f, centre = 5.4f + H / 2.0f;
    const float x = 5.4f + (scope.w() - 10.8f) * 0.43f;   // off the grid's vertical lines
    // +-2.5 V at gain 1 is a quarter of the plot's height from the centre line.
    const auto amber = pixelAt (image, x, centre - H / 4.0f);
    const auto blue = pixelAt (image, x, centre + H / 4.0f);
    EXPECT_GT (amber.getRed(), 150);
    EXPECT_GT (amber.getRed(), amber.getBlue() + 80);
    EXPECT_GT (blue.getBlue(), 120);
    EXPECT_GT (blue.getBlue(), blue.getRed() + 60);
    EXPECT_LT (luminance (pixelAt (image, x, centre - H * 0.375f)), 40.0f);   // dark between the traces

    // New frames that draw the same picture repaint nothing; new frames
    // that move a trace do.
    h.render (32);
    // 32 more frames of the same constants draw the same picture, so refresh declines to repaint.
    EXPECT_FALSE (scope.display.refresh());
    h.connect ("a", 1, constant (1.0f));
    h.render (4800);
    EXPECT_TRUE (scope.display.refresh());
}

TEST (Displays, AScopeOnSilenceRepaintsOnlyWhenItsPictureChanges)
{
    ModuleHarness h ("scope");
    h.setParam ("time", 10.0f);
    Screen scope (borrowed (h));
    // The Screen exists before any frames are rendered; the refresh after the first 4800 frames
    // draws the first picture.
    h.render (4800);
    EXPECT_TRUE (scope.display.refresh());   // the first picture

    // Frames keep arriving, all silent: the picture stays as it was.
    for (int tick = 0; tick < 5; ++tick)
    {
        h.render (1600);
        EXPECT_FALSE (scope.display.refresh()) << tick;
    }

    // The time knob changes the label, the gain nothing to see yet, a
    // signal the traces.
    h.setParam ("time", 20.0f);
    // Changing the time parameter alone asks for one repaint, for the label, and the refresh after
    // it asks for none.
    EXPECT_TRUE (scope.display.refresh());
    EXPECT_FALSE (scope.display.refresh());
    h.connect ("b", 1, constant (-1.0f));
    h.render (1600);
    EXPECT_TRUE (scope.display.refresh());

    // What it paints is what the refresh took: a repaint shows the same.
    const auto first = scope.render (), again = scope.render();
    EXPECT_EQ (imageHash (first), imageHash (again));
}

//==============================================================================
// Voice lamps, single lamps, envelope

TEST (Displays, VoiceLampsLightTheGatedVoiceAndDotTheAbsentOnes)
{
    Screen lamps ("midi_in");
    const auto empty = lamps.render();
    // Voices 0, 2 and 3 get 0.15 and voice 1 gets 1.0, while voices 4 to 15 stay at zero.
    for (int v : { 0, 2, 3 })
        lamps.set (v, 0.15f);
    lamps.set (1, 1.0f);
    ASSERT_TRUE (lamps.display.refresh());
    const auto image = lamps.render();

    const auto centre = [&] (int i)
    {
        // Sixteen lamps sit in two rows of eight. Voice i is in column i % 8 inside 7.8 px
        // margins, on the row 28% down the inner height when i < 8 and on the row 78% down
        // otherwise.
        return juce::Point<float> (7.8f + ((float) (i % 8) + 0.5f) * (lamps.w() - 15.6f) / 8.0f,
                                   7.2f + (lamps.h() - 14.4f) * (i < 8 ? 0.28f : 0.78f));
    };
    const auto at = [&] (const juce::Image& im, int i) { return pixelAt (im, centre (i).x, centre (i).y); };

    EXPECT_GT (luminance (at (image, 1)), 150.0f);
    for (int i : { 0, 2, 3 })
    {
        SCOPED_TRACE (i);
        EXPECT_LT (luminance (at (image, i)), luminance (at (image, 1)) - 80.0f);   // unlit
        EXPECT_GT (channelDistance (at (image, i), at (empty, i)), 10);           // but a lamp, not a dot
    }
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ (at (image, i), at (empty, i)) << i;
    // An absent voice's faint dot: a touch brighter than the glass beside it.
    const auto dot = at (empty, 9);
    EXPECT_GT (luminance (dot), luminance (pixelAt (empty, centre (9).x + 3.5f, centre (9).y)) + 3.0f);
}

TEST (Displays, LampSignPicksTheColourAndMagnitudeTheBrightness)
{
    Screen lamp ("clock");
    const float cx = lamp.w() / 2.0f, cy = lamp.h() / 2.0f;
    const auto lampWith = [&] (float v)
    {
        // Each call writes panel value 0 and refreshes before rendering, so each reading reflects
        // only the value just written.
        lamp.set (0, v);
        lamp.display.refresh();
        return pixelAt (lamp.render(), cx, cy);
    };

    const auto off = lampWith (0.0f), half = lampWith (0.5f), full = lampWith (1.0f), negative = lampWith (-0.5f);
    EXPECT_GT (luminance (half), luminance (off) + 20.0f);
    EXPECT_GT (luminance (full), luminance (half) + 20.0f);
    // A negative value of the same size is about as bright as the positive one, but drawn in
    // another colour.
    EXPECT_NEAR (luminance (negative), luminance (half), 60.0f);
    EXPECT_GT (negative.getRed(), negative.getGreen() + 30);     // FF5A5A
    EXPECT_GT (negative.getRed(), negative.getBlue() + 30);
    EXPECT_NE (negative, half);

    // No glass behind a lamp: its corner stays clear.
    EXPECT_EQ (pixelAt (lamp.render(), 0.0f, 0.0f).getAlpha(), 0);
}

TEST (Displays, EnvelopeSegmentsTakeLogTimeWidths)
{
    // Each timed segment is 0.15 + 0.25 × log10(ms) wide: 1 ms gives 0.15, 1000 ms gives 0.9, 100
    // ms gives 0.65 and 10000 ms gives 1.15. The sustain width here is 0.45.
    const auto widths = envelopeWidths (1.0f, 1000.0f, 100.0f);
    EXPECT_FLOAT_EQ (widths.attack, 0.15f);
    EXPECT_FLOAT_EQ (widths.decay, 0.9f);
    EXPECT_FLOAT_EQ (widths.sustain, 0.45f);
    EXPECT_FLOAT_EQ (widths.release, 0.65f);
    EXPECT_FLOAT_EQ (envelopeWidths (0.0f, 0.5f, 10000.0f).attack, 0.15f);   // below 1 ms counts as 1 ms
    EXPECT_FLOAT_EQ (envelopeWidths (0.0f, 0.5f, 10000.0f).release, 1.15f);
}

TEST (Displays, EnvelopeCurvePeaksWhereTheAttackEndsAndMarksTheStage)
{
    Screen env ("adsr");
    const auto& info = env.module->info;
    // Parameters are set on the module directly, and the display picks them up at its next refresh
    // without any panel value.
    env.module->setParam (info.findParam ("attack"), 1.0f);
    env.module->setParam (info.findParam ("decay"), 1000.0f);
    env.module->setParam (info.findParam ("sustain"), 0.5f);
    env.module->setParam (info.findParam ("release"), 100.0f);
    ASSERT_TRUE (env.display.refresh());
    EXPECT_FALSE (env.display.refresh());
    env.module->setParam (info.findParam ("sustain"), 0.5f + 2.0e-6f);
    EXPECT_TRUE (env.display.refresh());   // a parameter step above 1e-6 redraws

    // The plot is inset 6.6 px on each side. k scales the four widths, which sum to 2.15, onto W,
    // and x1, x2 and x3 are where the attack, decay and sustain end.
    const float W = env.w() - 13.2f, H = env.h() - 13.2f, y0 = 6.6f + H;
    const float k = W / (0.15f + 0.9f + 0.45f + 0.65f);
    const float x1 = 6.6f + 0.15f * k, x2 = x1 + 0.9f * k, x3 = x2 + 0.45f * k;
    const auto idle = env.render();

    // The brightest pixel of the top row is the attack's peak.
    int brightest = 0;
    // Scans row 6, near the plot's top where the curve reaches full level, for its brightest
    // pixel; the strict comparison keeps the leftmost of any ties.
    for (int x = 1; x < (int) env.w() - 1; ++x)
        if (luminance (idle.getPixelAt (x, 6)) > luminance (idle.getPixelAt (brightest, 6)))
            brightest = x;
    EXPECT_NEAR ((float) brightest, x1, 2.0f);

    // Sustaining at half level: the stage dot sits mid-sustain.
    env.set (0, 0.5f);
    // Panel value 0 carries the level and panel value 1 the stage, and this test uses 3 for the
    // sustain stage.
    env.set (1, 3.0f);
    ASSERT_TRUE (env.display.refresh());
    const auto sustaining = env.render();
    const juce::Point<float> dot { (x2 + x3) / 2.0f, y0 - H * 0.5f };
    // The check is made 2 px below the dot's centre and compared with the idle picture, which has
    // no dot.
    EXPECT_GT (luminance (pixelAt (sustaining, dot.x, dot.y + 2.0f)), luminance (pixelAt (idle, dot.x, dot.y + 2.0f)) + 40.0f);
}

//==============================================================================
// Wavetable stack

TEST (Displays, WavetableStackShowsEveryFrameUpToTwentySpreadEvenly)
{
    EXPECT_EQ (wavetableStackFrames (1), std::vector<int> { 0 });
    // With up to 20 frames, every frame is shown in order.
    EXPECT_EQ (wavetableStackFrames (5), (std::vector<int> { 0, 1, 2, 3, 4 }));

    const auto frames = wavetableStackFrames (64);
    ASSERT_EQ (frames.size(), 20u);
    for (int j = 0; j < 20; ++j)
        EXPECT_EQ (frames[(size_t) j], juce::roundToInt (63.0f * (float) j / 19.0f)) << j;
    EXPECT_EQ (frames.front(), 0);
    EXPECT_EQ (frames.back(), 63);
    EXPECT_EQ (frames[1], 3);
    EXPECT_EQ (frames[2], 7);

    EXPECT_EQ (wavetableStackFrames (256).size(), 20u);
    EXPECT_EQ (wavetableStackFrames (256).back(), 255);
}

TEST (Displays, WavetableScreenReadsTheFirstLevelOf256Samples)
{
    // The screen level has 256 samples, and it is the earliest mip level with that length.
    const int level = wavetableScreenLevel();
    EXPECT_EQ (mipLevelLength (level), 256);
    for (int earlier = 0; earlier < level; ++earlier)
        EXPECT_NE (mipLevelLength (earlier), 256) << earlier;
}

TEST (Displays, WavetableStackFollowsTheTableAndThePosition)
{
    Screen stack ("wavetable");
    const auto* source = dynamic_cast<const WavetableSource*> (stack.module.get());
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (stack.display.refresh());   // the first table seen
    EXPECT_FALSE (stack.display.refresh());

    const auto front = stack.render (2.0f);
    // Rendering again at the same scale gives the same hash from the cached stack, while a render
    // at scale 1 gives a different image.
    EXPECT_EQ (imageHash (stack.render (2.0f)), imageHash (front));   // the cached stack draws the same again
    EXPECT_NE (imageHash (stack.render (1.0f)), imageHash (front));

    // The module colour shows in the plot, not just glass.
    int coloured = 0;
    for (int y = 0; y < front.getHeight(); ++y)
        for (int x = 0; x < front.getWidth(); ++x)
            coloured += front.getPixelAt (x, y).getBlue() > 150 ? 1 : 0;
    EXPECT_GT (coloured, 100);

    stack.set (0, 1.0f);                     // voice 0 now plays the last frame
    EXPECT_TRUE (stack.display.refresh());
    EXPECT_NE (imageHash (stack.render (2.0f)), imageHash (front));

    const int tableParam = stack.module->info.findParam ("table");
    // Setting the table parameter to 1 switches the module to another table, and the next refresh
    // must pick it up.
    stack.module->setParam (tableParam, 1.0f);
    ASSERT_NE (source->getTable(), nullptr);
    EXPECT_TRUE (stack.display.refresh());   // another bank
}

//==============================================================================
// Failure handling

TEST (Displays, UnknownKindsPaintNothingAndMissingSourcesOnlyGlass)
{
    const ModulePtr vco (createModule ("vco"));
    // Kind 6 is a kind the display does not handle: it reports no change and leaves every pixel
    // transparent.
    Screen unknown (vco, 6);
    EXPECT_FALSE (unknown.display.refresh());
    const auto nothing = unknown.render();
    for (int y = 0; y < nothing.getHeight(); ++y)
        for (int x = 0; x < nothing.getWidth(); ++x)
            ASSERT_EQ (nothing.getPixelAt (x, y).getAlpha(), 0);

    // A vco offers no wavetable or scope data, so these kinds find nothing to read and paint only
    // the glass.
    for (int kind : { (int) displayWavetable, (int) displayScope })
    {
        SCOPED_TRACE (kind);
        Screen missing (vco, kind);
        missing.display.refresh();
        EXPECT_EQ (imageHash (missing.render()), imageHash (missing.glass()));
    }

    // A display with no module at all never asks for a repaint.
    DisplayComponent none (nullptr, displayEnvelope);
    none.setSize (40, 20);
    EXPECT_FALSE (none.refresh());
}

TEST (Displays, NeverTakeTheMouse)
{
    Screen meter ("output");
    // Both flags start true, so the test fails unless the display turns each one off.
    bool self = true, children = true;
    meter.display.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

} // namespace
} // namespace ovn

/*
 * Turns module state into the small pictures on a rack panel: voice lamps, an envelope outline, a
 * stereo level meter, a single lamp, a stacked wavetable view and a two-trace scope. A display is
 * polled: refresh() is called on each UI tick, reads the module's atomic panel values and
 * parameters, keeps its own copies and repaints only when the picture would differ. paint() then
 * draws from those copies, so painting does not read the engine's values again, except for the
 * scope, which may take a fresh picture when none fits its width, and the wavetable, which reads
 * its table and position. The free helpers for envelope widths, meter segments and wavetable
 * frames are also exposed for other code to use.
 */
#include "Displays.h"

#include "PanelArt.h"
#include "ScopeTrace.h"
#include "modules/WavetableSource.h"

#include <algorithm>
#include <cmath>

namespace ovn
{

namespace
{
    // Thresholds below which a changed value would not change the picture.
    constexpr float panelValueStep = 1.0e-4f;
    // Envelope parameters are compared with a much finer step than panel values, so even small
    // knob moves redraw the outline.
    constexpr float envelopeParamStep = 1.0e-6f;
    constexpr float meterPeakStep = 0.002f;
    // A change of 0.01 of a segment moves its alpha, (0.1 + 0.9 f) * 255, by about 2.3, which
    // rounds to roughly two levels.
    constexpr float meterLitStep = 0.01f;   // of a segment: about two alpha levels

    // At 33 ms a tick the peaks fall by about 4.3 dB per tick, the clip lamp
    // fades from full to dark in 1.1 s.
    constexpr float meterPeakFall = 0.86f;
    constexpr float clipFadeStep = 0.03f;

    constexpr int envelopeParamCount = 5;
    constexpr int curvePieces = 24;
    constexpr int stackPathPoints = 81;

    const juce::Colour clipRed { 0xFFFF3B30 };
    const juce::Colour negativeLampRed { 0xFFFF5A5A };
    const juce::Colour screenGreen { 0xFF53E07A };
    const juce::Colour traceAmber { 0xFFFFB13B };
    const juce::Colour traceBlue { 0xFF3D9DF2 };

    juce::Colour withAlphaByte (juce::Colour c, int alpha)  { return c.withAlpha ((juce::uint8) alpha); }

    juce::Colour meterSegmentColour (int segment)
    {
        // Segments 0 to 8 take one colour, 9 to 11 a second and 12 and above a third.
        return juce::Colour (segment < 9 ? 0xFF53E07A : segment < 12 ? 0xFFFFD13F : 0xFFFF4A3D);
    }

    float envelopeSegmentWidth (float ms)
    {
        // Widths grow with the log of the time, so long stages do not crowd out short ones: 100 ms
        // gives 2 * 0.25 + 0.15 = 0.65, and anything at or under 1 ms gives 0.15.
        return std::log10 (std::max (ms, 1.0f)) * 0.25f + 0.15f;
    }

    // Exponential attack, and the decaying fraction of decay and release.
    float attackShape (float t, bool exponential)
    {
        // Both branches map 0 to 0 and 1 to 1, so the curved and straight shapes join the
        // neighbouring segments at the same points.
        return exponential ? (1.0f - std::exp (-1.466f * t)) / (1.0f - std::exp (-1.466f)) : t;
    }

    float fallShape (float t, bool exponential)
    {
        // fallShape (0) is 0 and fallShape (1) is 1 in both modes, so decay ends exactly on the
        // sustain level and release ends exactly at zero.
        return exponential ? 1.0f - (std::exp (-4.6f * t) - std::exp (-4.6f)) / (1.0f - std::exp (-4.6f)) : t;
    }

    // Sample i of a frame of `length` samples, any integer index.
    float frameSample (const float* frame, int length, int i)
    {
        // Wraps in both directions: with length 256, i = -1 gives ((-1) + 256) % 256 = 255 and i =
        // 257 gives 1, so interpolation at the ends reads across the frame's seam.
        return frame[((i % length) + length) % length];
    }

    // The frame's path through 81 points, its depth shifting it right and up.
    struct StackGeometry
    {
        // W and H are the area left inside the margins; dx and dy are how far the deepest frame is
        // shifted right and up; frameW and frameH are what remains for one frame.
        float W, H, dx, dy, frameW, frameH;

        // Margins and sizes are clamped at zero so a component smaller than its margins gives an
        // empty geometry rather than negative sizes.
        StackGeometry (float w, float h)
            : W (std::max (w - 12.0f, 0.0f)), H (std::max (h - 10.8f, 0.0f)),
              dx (0.22f * W), dy (0.38f * H), frameW (W - dx), frameH (H - dy)
        {}

        // Samples the frame at 81 evenly spaced points, interpolating between samples with a
        // Catmull-Rom cubic through the four neighbours s0..s3.
        juce::Path framePath (const float* frame, int length, float depth) const
        {
            juce::Path path;
            for (int i = 0; i < stackPathPoints; ++i)
            {
                const float along = (float) i / (float) (stackPathPoints - 1);
                // Capping along just below 1 keeps m at or below length - 1, so the last point
                // still interpolates inside the frame instead of starting past its end.
                const float u = std::min (along, 0.9999f) * (float) length;
                const int m = (int) std::floor (u);
                const float p = u - (float) m;
                const float s0 = frameSample (frame, length, m - 1), s1 = frameSample (frame, length, m),
                            s2 = frameSample (frame, length, m + 1), s3 = frameSample (frame, length, m + 2);
                // p is the fraction between samples m and m + 1; at p = 0 the curve passes exactly
                // through s1. For example, with length 256 and i = 40, along is 0.5, u is 128, p
                // is 0 and y is sample 128.
                const float y = s1 + p * (0.5f * (s2 - s0)
                                          + p * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3
                                                 + p * (1.5f * (s1 - s2) + 0.5f * (s3 - s0))));
                // Depth 0 sits lowest and furthest left, depth 1 highest and furthest right; a
                // sample of +-1 reaches 0.45 of frameH either side of the frame's centre line.
                const juce::Point<float> point { 6.0f + depth * dx + along * frameW,
                                                 5.4f + H - frameH / 2.0f - depth * dy - y * frameH * 0.45f };
                if (i == 0)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }
            return path;
        }
    };

    // Frame f of a table at the screen's level, or null when the table is too short for it.
    const float* screenFrame (const BandLimitedTable& table, int frame, int level)
    {
        // The arithmetic and the bounds test are done in 64 bits so that a large frame index
        // cannot wrap the offset before it is checked.
        const auto length = (std::int64_t) mipLevelLength (level);
        const auto offset = table.levelOffset[(size_t) level] + (std::int64_t) frame * length;
        // Rejects a negative or too-high frame, and any span that would fall outside the sample
        // buffer, so callers only need to test for null.
        if (frame < 0 || frame >= table.frameCount || offset < 0 || offset + length > (std::int64_t) table.samples.size())
            return nullptr;
        return table.samples.data() + offset;
    }

    int frameAtDepth (int frameCount, float depth)
    {
        // Spreads depth 0..1 over the frame indices: with 65 frames, depth 0.25 gives 64 * 0.25 =
        // 16.
        return juce::roundToInt ((float) (frameCount - 1) * depth);
    }
}

//==============================================================================
EnvelopeWidths envelopeWidths (float attackMs, float decayMs, float releaseMs)
{
    // Each stage width comes from its own time; the sustain width and total() are left to
    // EnvelopeWidths itself.
    EnvelopeWidths widths;
    widths.attack = envelopeSegmentWidth (attackMs);
    widths.decay = envelopeSegmentWidth (decayMs);
    widths.release = envelopeSegmentWidth (releaseMs);
    return widths;
}

float meterLitSegments (float peak)
{
    // Silence and anything below -60 dB are held at -60 dB so the log never sees zero.
    const float db = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -60.0f) : -60.0f;
    // The meter spans -48 dB to 0 dB: a peak of 1.0 lights every segment, 0.1 (-20 dB) lights
    // 28/48 of them, and -48 dB or lower lights none.
    return juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f) * (float) meterSegmentCount;
}

std::vector<int> wavetableStackFrames (int frameCount)
{
    // A frame count of zero still yields one entry, frame 0, which screenFrame then rejects
    // because it is not below frameCount.
    const int n = std::max (frameCount, 1);
    const int shown = std::min (n, maxStackFrames);
    std::vector<int> frames ((size_t) shown);
    for (int j = 0; j < shown; ++j)
        frames[(size_t) j] = frameAtDepth (n, shown < 2 ? 0.0f : (float) j / (float) (shown - 1));
    return frames;
}

int wavetableScreenLevel()
{
    const int level = mipLevelWithLength (256);
    // A negative result from mipLevelWithLength falls back to the last mip level.
    return level >= 0 ? level : kMipLevels - 1;
}

//==============================================================================
DisplayComponent::DisplayComponent (ModulePtr m, int k)
    : module (std::move (m)), kind (k)
{
    // The display takes no clicks, so presses reach the panel or controls underneath it.
    setInterceptsMouseClicks (false, false);
    if (module != nullptr)
    {
        // Each cast is null when the module does not provide that source, and the scope and
        // wavetable paths check for that before use.
        scope = dynamic_cast<const ScopeSource*> (module.get());
        wavetable = dynamic_cast<const WavetableSource*> (module.get());
    }
}

DisplayComponent::~DisplayComponent() = default;

bool DisplayComponent::refresh()
{
    // Kinds outside displayVoiceLamps..displayScope, and a display with no module, never report a
    // change.
    if (module == nullptr || kind < displayVoiceLamps || kind > displayScope)
        return false;

    // The meter consumes its values by exchanging them; every other kind copies them, so only the
    // meter path may take them.
    const bool changed = kind == displayLevelMeter ? refreshMeter() : refreshCopies();
    if (changed)
        repaint();
    return changed;
}

bool DisplayComponent::refreshMeter()
{
    // The module only raises these; taking them consumes every peak and clip
    // since the last tick, however short.
    const float left = module->panelValues[0].exchange (0.0f);
    // Index 2 carries the clip flag; any value above 0.5 since the last tick relights the lamp.
    const float right = module->panelValues[1].exchange (0.0f);
    const bool clipped = module->panelValues[2].exchange (0.0f) > 0.5f;

    const float previousClip = clipLevel;
    clipLevel = clipped ? 1.0f : std::max (clipLevel - clipFadeStep, 0.0f);

    // Peaks hold the larger of the decayed old peak and the new one: a peak of 1.0 followed by
    // silence shows 0.86, then about 0.74.
    const float newLeft = std::max (peakLeft * meterPeakFall, left);
    const float newRight = std::max (peakRight * meterPeakFall, right);

    // A falling peak soon moves by less than the peak step while the bars
    // still show it (at about -37 dB); watching the lit segments as well lets
    // the meter fall all the way to dark after the sound stops.
    const bool changed = std::abs (newLeft - peakLeft) > meterPeakStep
                         || std::abs (newRight - peakRight) > meterPeakStep
                         || std::abs (meterLitSegments (newLeft) - meterLitSegments (peakLeft)) > meterLitStep
                         || std::abs (meterLitSegments (newRight) - meterLitSegments (peakRight)) > meterLitStep
                         || clipLevel > 0.0f || previousClip > 0.0f;
    peakLeft = newLeft;
    peakRight = newRight;
    return changed;
}

bool DisplayComponent::refreshCopies()
{
    bool changed = false;
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Relaxed loads are enough here: each value is read on its own, and a slightly stale value
        // is corrected on the next tick.
        const float v = module->panelValues[i].load (std::memory_order_relaxed);
        if (std::abs (v - values[i]) > panelValueStep)
        {
            values[i] = v;
            changed = true;
        }
    }

    // Parameters 0, 1 and 2 are read as time, gain and lock, so a module with fewer than three
    // parameters gets no scope picture.
    if (kind == displayScope && scope != nullptr && module->paramCount() >= 3)
    {
        // New frames, or new settings, are looked at; only a picture that
        // differs from the one shown is painted.
        const int position = scope->getWritePosition();
        const float lock = module->getParam (2);
        if (position != lastWritePosition || lock != lastScopeLock || module->getParam (0) != scopeShown.time
            || module->getParam (1) != scopeShown.gain || ! scopeShown.taken)
        {
            lastWritePosition = position;
            lastScopeLock = lock;
            takeScopePicture (scopeNext);
            if (! (scopeNext == scopeShown))
            {
                // Swapping keeps both pictures, so the next take writes into the old one's column
                // vectors.
                std::swap (scopeNext, scopeShown);
                changed = true;
            }
        }
    }
    else if (kind == displayWavetable && wavetable != nullptr)
    {
        const auto* table = wavetable->getTable();
        // Only the table's address is compared; the picture is redrawn in paint, which also checks
        // the cached image.
        if (table != lastTable)
        {
            lastTable = table;
            changed = true;
        }
    }
    else if (kind == displayEnvelope)
    {
        // Only the first five parameters are watched, matching the five fields paintEnvelope
        // unpacks; a module with fewer leaves the rest at their last values.
        for (int i = 0; i < std::min (envelopeParamCount, module->paramCount()); ++i)
        {
            const float p = module->getParam (i);
            if (std::abs (p - envelopeParams[(size_t) i]) > envelopeParamStep)
            {
                envelopeParams[(size_t) i] = p;
                changed = true;
            }
        }
    }
    return changed;
}

//==============================================================================
juce::Colour DisplayComponent::moduleColour() const
{
    return module != nullptr ? juce::Colour (module->info.colour) : palette::dim;
}

void DisplayComponent::paint (juce::Graphics& g)
{
    // Unknown kinds paint nothing at all, not even the screen background.
    if (kind < displayVoiceLamps || kind > displayScope)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    // A single lamp is drawn straight onto the panel, without a screen behind it.
    if (kind == displayLamp)
    {
        paintLamp (g, w, h);
        return;
    }

    drawDisplayBackground (g, { 0.0f, 0.0f, w, h }, 3.6f);
    if (module == nullptr)
        return;

    switch (kind)
    {
        case displayVoiceLamps:  paintVoiceLamps (g, w, h); break;
        case displayEnvelope:    paintEnvelope (g, w, h); break;
        case displayLevelMeter:  paintMeter (g, w, h); break;
        case displayWavetable:   paintWavetable (g, w, h); break;
        case displayScope:       paintScope (g, w, h); break;
        default:                 break;
    }
}

void DisplayComponent::paintVoiceLamps (juce::Graphics& g, float w, float h) const
{
    const auto colour = moduleColour();
    for (int i = 0; i < 16; ++i)
    {
        const int column = i % 8;
        const float x = 7.8f + ((float) column + 0.5f) * std::max (w - 15.6f, 0.0f) / 8.0f;
        // Lamps 0 to 7 form the upper row at 28% of the inner height and lamps 8 to 15 the lower
        // row at 78%.
        const float y = 7.2f + std::max (h - 14.4f, 0.0f) * (i < 8 ? 0.28f : 0.78f);
        const float v = values[(size_t) i];
        if (v <= 0.0f)
        {
            // No voice: a faint dot keeps the grid readable.
            g.setColour (whiteWithAlpha (0x0F));
            g.fillEllipse (x - 1.65f, y - 1.65f, 3.3f, 3.3f);
        }
        else
        {
            // A voice value above 0.5 draws the lamp at level 1; a positive value up to 0.5 draws
            // it at level 0.
            drawLamp (g, { x, y }, 2.55f, colour, v > 0.5f ? 1.0f : 0.0f);
        }
    }
}

void DisplayComponent::paintEnvelope (juce::Graphics& g, float w, float h) const
{
    const float H = std::max (h - 13.2f, 0.0f), W = std::max (w - 13.2f, 0.0f);
    const float x0 = 6.6f, y0 = 6.6f + H;
    // The five copies unpack in order as attack, decay, sustain level, release and curve; a curve
    // value above 0.5 selects the exponential shapes.
    const auto [attack, decay, sustainLevel, release, curve] = envelopeParams;
    const bool exponential = curve > 0.5f;

    const auto widths = envelopeWidths (attack, decay, release);
    // k scales the summed widths to the available width, so the whole envelope always spans W
    // whatever its times.
    const float k = W / widths.total();
    const float x1 = x0 + widths.attack * k, x2 = x1 + widths.decay * k;
    const float x3 = x2 + widths.sustain * k, x4 = x3 + widths.release * k;

    const auto bright = moduleColour().brighter (0.5f);
    if (W > 0.0f)
    {
        g.setColour (withAlphaByte (bright, 0x12));
        // Three faint guide lines split the height into quarters.
        for (int i = 1; i <= 3; ++i)
            g.fillRect (6.6f, (float) juce::roundToInt (6.6f + (float) i * H / 4.0f), W, 1.0f);
    }

    juce::Path path;
    path.startNewSubPath (x0, y0);
    for (int j = 1; j <= curvePieces; ++j)
    {
        const float t = (float) j / (float) curvePieces;
        path.lineTo (x0 + (x1 - x0) * t, y0 - H * attackShape (t, exponential));
    }
    for (int j = 1; j <= curvePieces; ++j)
    {
        const float t = (float) j / (float) curvePieces;
        // Decay starts at full height and falls to the sustain level; with sustain 0.5, its
        // midpoint in linear mode is at 0.75 of H.
        path.lineTo (x1 + (x2 - x1) * t, y0 - H * (1.0f - fallShape (t, exponential) * (1.0f - sustainLevel)));
    }
    path.lineTo (x3, y0 - H * sustainLevel);
    for (int j = 1; j <= curvePieces; ++j)
    {
        const float t = (float) j / (float) curvePieces;
        path.lineTo (x3 + (x4 - x3) * t, y0 - H * sustainLevel * (1.0f - fallShape (t, exponential)));
    }

    // The fill is the outline closed down to the baseline at the end of release, shaded from the
    // top down to transparent at the baseline.
    auto fill = path;
    fill.lineTo (x4, y0);
    fill.closeSubPath();
    g.setGradientFill ({ withAlphaByte (bright, 0x40), 0.0f, 6.6f, withAlphaByte (bright, 0), 0.0f, y0, false });
    g.fillPath (fill);

    g.setColour (withAlphaByte (bright, 0x2E));
    g.strokePath (path, roundedStroke (3.3f));
    g.setColour (bright);
    g.strokePath (path, roundedStroke (1.05f));

    // Panel value 1 is read as the stage, 2 as the progress through it and 0 as the output level;
    // stage 0 shows no marker.
    const int stage = juce::roundToInt (values[1]);
    const float progress = values[2], level = values[0];
    if (stage > 0)
    {
        // Stage 3 has no progress to follow, so its marker sits midway along the sustain segment;
        // stages above 3 ride the release segment.
        const float x = stage == 1 ? x0 + (x1 - x0) * progress
                      : stage == 2 ? x1 + (x2 - x1) * progress
                      : stage == 3 ? (x2 + x3) / 2.0f
                                   : x3 + (x4 - x3) * progress;
        drawLamp (g, { x, y0 - H * level }, 2.4f, bright, 1.0f);
    }
}

void DisplayComponent::paintMeter (juce::Graphics& g, float w, float h) const
{
    const float e = std::max (w - 14.4f, 0.0f);
    drawLamp (g, { 7.2f + e / 2.0f, 11.1f }, 2.7f, clipRed, clipLevel);
    g.setColour (palette::dim);
    g.setFont (uiFont (4.8f));
    drawTextLine (g, "CLIP", { 7.2f + 0.62f * e, 6.0f, 0.38f * e, 10.2f }, juce::Justification::centredLeft);

    // The segment column runs from y = 19.8 down to 19.8 + v, and v is clamped so a short
    // component gives an empty column instead of a negative one.
    const float v = std::max (std::max (std::max (h - 12.0f, 0.0f) + 6.0f - 19.8f, 0.0f) - 7.8f, 0.0f);
    const float pitch = v / (float) meterSegmentCount, bottom = 19.8f + v, t = 0.3f * e;

    const std::pair<float, const char*> bars[] { { peakLeft, "L" }, { peakRight, "R" } };
    for (int side = 0; side < 2; ++side)
    {
        const float x = 7.2f + e * (side == 0 ? 0.27f : 0.73f) - t / 2.0f;
        const float lit = meterLitSegments (bars[side].first);
        for (int j = 0; j < meterSegmentCount; ++j)
        {
            // f is how much of segment j is lit: with lit = 5.4, segments 0 to 4 are full, segment
            // 5 has f = 0.4, alpha (0.1 + 0.36) * 255, about 117, and the rest show the unlit
            // level, about 26.
            const float f = juce::jlimit (0.0f, 1.0f, lit - (float) j);
            const auto colour = meterSegmentColour (j);
            const juce::Rectangle<float> segment { x, bottom - (float) (j + 1) * pitch + 0.14f * pitch, t, 0.72f * pitch };
            g.setColour (withAlphaByte (colour, juce::roundToInt ((0.1f + 0.9f * f) * 255.0f)));
            g.fillRoundedRectangle (segment, 1.0f);
            // Segments more than half lit also get a soft glow behind them.
            if (f > 0.5f)
            {
                g.setColour (withAlphaByte (colour, 0x40));
                g.fillRoundedRectangle (segment.expanded (1.5f), 2.0f);
            }
        }
        g.setColour (palette::dim);
        g.setFont (uiFont (5.1f));
        drawTextLine (g, bars[side].second, { x, v + 21.0f, t, 6.6f }, juce::Justification::centred);
    }
}

void DisplayComponent::paintLamp (juce::Graphics& g, float w, float h) const
{
    const float v = values[0];
    // The sign of the value picks the colour and its magnitude the brightness, so -0.5 shows the
    // red lamp at half.
    drawLamp (g, { w / 2.0f, h / 2.0f }, singleLampRadius, v >= 0.0f ? moduleColour() : negativeLampRed, std::abs (v));
}

void DisplayComponent::paintWavetable (juce::Graphics& g, float w, float h)
{
    const auto* table = wavetable != nullptr ? wavetable->getTable() : nullptr;
    if (table == nullptr)
        return;

    const float scale = physicalScale (g);
    // The stack of frames is cached as an image at physical resolution and rebuilt only when the
    // table, the display scale or the pixel size changes.
    if (! tableImage.isValid() || table != tableImageTable || std::abs (scale - tableImageScale) > 0.01f
        || tableImage.getWidth() != std::max (1, juce::roundToInt (w * scale))
        || tableImage.getHeight() != std::max (1, juce::roundToInt (h * scale)))
        renderTableStack (*table, w, h, scale);

    // Drawing at 1 / scale maps the physical-size image back onto the component's logical size.
    g.drawImageTransformed (tableImage, juce::AffineTransform::scale (1.0f / tableImageScale));

    // The playing frame rides up and back through the stack with the position.
    const int level = wavetableScreenLevel();
    const float position = juce::jlimit (0.0f, 1.0f, wavetable->getPosition());
    // The playing frame is drawn live on top of the cached stack, so moving the position never
    // rebuilds the image.
    if (const auto* frame = screenFrame (*table, frameAtDepth (table->frameCount, position), level))
    {
        const auto path = StackGeometry (w, h).framePath (frame, mipLevelLength (level), position);
        const auto bright = moduleColour().brighter (0.4f);
        g.setColour (withAlphaByte (bright, 0x40));
        g.strokePath (path, roundedStroke (3.6f));
        g.setColour (bright);
        g.strokePath (path, roundedStroke (1.2f));
    }
}

void DisplayComponent::renderTableStack (const BandLimitedTable& table, float w, float h, float scale)
{
    // The image is created cleared, so the stack is drawn over transparent pixels and the screen
    // background shows through.
    tableImage = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt (w * scale)),
                              std::max (1, juce::roundToInt (h * scale)), true);
    tableImageTable = &table;
    tableImageScale = scale;

    juce::Graphics g (tableImage);
    g.addTransform (juce::AffineTransform::scale (scale));

    const StackGeometry geometry (w, h);
    const int level = wavetableScreenLevel();
    const auto colour = moduleColour();
    const auto frames = wavetableStackFrames (table.frameCount);
    const int shown = (int) frames.size();
    // Frames are drawn from the deepest to the front, so nearer frames cover those behind them.
    for (int j = shown - 1; j >= 0; --j)
    {
        const float depth = shown < 2 ? 0.0f : (float) j / (float) (shown - 1);
        if (const auto* frame = screenFrame (table, frames[(size_t) j], level))
        {
            // Alpha falls with depth, from about 56 at the front to about 26 at the back.
            g.setColour (withAlphaByte (colour, juce::roundToInt (((1.0f - depth) * 0.12f + 0.1f) * 255.0f)));
            g.strokePath (geometry.framePath (frame, mipLevelLength (level), depth), roundedStroke (1.0f));
        }
    }
}

bool DisplayComponent::ScopePicture::operator== (const ScopePicture& other) const
{
    const auto sameColumns = [] (const std::vector<ScopeColumn>& a, const std::vector<ScopeColumn>& b)
    {
        // Columns compare exactly, field by field; any difference in size or value counts as a new
        // picture.
        return a.size() == b.size()
               && std::equal (a.begin(), a.end(), b.begin(), [] (const ScopeColumn& x, const ScopeColumn& y)
                              { return x.hi == y.hi && x.lo == y.lo && x.frames == y.frames; });
    };
    return taken == other.taken && time == other.time && gain == other.gain
           && sameColumns (traces[0], other.traces[0]) && sameColumns (traces[1], other.traces[1]);
}

void DisplayComponent::takeScopePicture (ScopePicture& into) const
{
    const float W = std::max ((float) getWidth() - 10.8f, 0.0f);
    into.time = module->getParam (0);
    into.gain = module->getParam (1);
    const int length = scopeWindowLength (scope->getSampleRate(), into.time);
    // The window start comes from the scope's write position and length, with parameter 2 above
    // 0.5 passed as the lock flag.
    const int start = scopeWindowStart (*scope, scope->getWritePosition(), length, module->getParam (2) > 0.5f);
    for (int trace : { 0, 1 })
    {
        // One column per pixel of plot width, with at least two so each trace can still be drawn
        // as a line.
        into.traces[(size_t) trace].resize ((size_t) std::max (juce::roundToInt (W), 2));
        readScopeColumns (*scope, trace, start, length, into.traces[(size_t) trace]);
    }
    into.taken = true;
}

void DisplayComponent::paintScope (juce::Graphics& g, float w, float h)
{
    if (scope == nullptr || module->paramCount() < 3)
        return;

    const float W = std::max (w - 10.8f, 0.0f), H = std::max (h - 10.8f, 0.0f);
    const float top = 5.4f, centre = top + H / 2.0f;

    g.setColour (withAlphaByte (screenGreen, 0x14));
    // Ten vertical divisions and four horizontal ones, with the centre line drawn brighter.
    if (H > 0.0f)
        for (int i = 1; i <= 9; ++i)
            g.fillRect ((float) juce::roundToInt (top + (float) i * W / 10.0f), top, 1.0f, H);
    if (W > 0.0f)
        for (int i = 1; i <= 3; ++i)
            g.fillRect (top, (float) juce::roundToInt (top + (float) i * H / 4.0f), W, 1.0f);
    g.setColour (withAlphaByte (screenGreen, 0x2E));
    g.fillRect (top, (float) juce::roundToInt (centre), W, 1.0f);

    // What the last refresh took, unless the screen has none for its width yet.
    if (! scopeShown.taken || scopeShown.traces[0].size() != (size_t) std::max (juce::roundToInt (W), 2))
        takeScopePicture (scopeShown);
    const float time = scopeShown.time, gain = scopeShown.gain;

    // +-5 V at gain 1 spans the plot; anything beyond sits on its edge.
    const auto yOf = [&] (float v)
    {
        // With gain 1, +5 maps to the top edge and -5 to the bottom; at gain 2, +2.5 already
        // reaches the top.
        const float y = centre - v / 5.0f * gain * H / 2.0f;
        // A non-finite result is drawn on the centre line rather than passed to the path.
        return std::isfinite (y) ? juce::jlimit (top, top + H, y) : centre;
    };

    // Trace 1 is drawn first so trace 0 lies on top where they overlap.
    for (int trace : { 1, 0 })
    {
        const auto& columns = scopeShown.traces[(size_t) trace];
        juce::Path path;
        for (size_t k = 0; k < columns.size(); ++k)
        {
            const auto& column = columns[k];
            const float x = top + (float) k;
            if (k == 0)
                path.startNewSubPath (x, yOf (column.hi));
            else
                path.lineTo (x, yOf (column.hi));
            // A column covering more than two frames also draws a vertical stroke to its low
            // value, so the span of samples in that pixel stays visible.
            if (column.frames > 2)
                path.lineTo (x, yOf (column.lo));
        }
        const auto colour = trace == 0 ? traceAmber : traceBlue;
        g.setColour (withAlphaByte (colour, 0x33));
        g.strokePath (path, roundedStroke (2.7f));
        g.setColour (colour);
        g.strokePath (path, roundedStroke (0.9f));
    }

    g.setColour (palette::dim);
    g.setFont (uiFont (5.1f));
    // The time setting captured with the picture is shown at the top right, formatted as the
    // parameter itself is.
    drawTextLine (g, formatParamValue (module->info.params[0], time), { top, top, W, 7.5f }, juce::Justification::topRight);
}

} // namespace ovn

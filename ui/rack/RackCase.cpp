#include "Drawing.h"
#include "DrawingResources.h"
#include "RenderWorkers.h"

#include <cmath>
#include <vector>

namespace ovn
{

void drawRackRails (juce::Graphics& g, juce::Rectangle<float> area, float holePitch)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setGradientFill ({ juce::Colour (0xFFB9BBC0), x, y, juce::Colour (0xFF5D5F64), x, y + h, false });
    g.fillRect (area);
    juce::Path strip;
    strip.addRectangle (area);
    fillWithTexture (g, strip, grainTexture(), 0.8f);

    const float slotH = 0.42f * h, slotY = y + (h - slotH) / 2.0f;
    g.setGradientFill ({ juce::Colour (0xFF1B1C1F), x, slotY, juce::Colour (0xFF3A3B40), x, slotY + slotH, false });
    g.fillRect (x, slotY, w, slotH);

    g.setColour (whiteWithAlpha (0x59));
    g.drawLine (x, y + 0.5f, x + w, y + 0.5f, 1.0f);
    g.drawLine (x, slotY + slotH + 0.5f, x + w, slotY + slotH + 0.5f, 1.0f);
    g.setColour (blackWithAlpha (0x80));
    g.drawLine (x, y + h - 0.5f, x + w, y + h - 0.5f, 1.0f);

    if (holePitch <= 0.0f)
        return;
    const float d = 0.52f * slotH, top = slotY + slotH / 2.0f - d / 2.0f;
    for (int i = 0;; ++i)
    {
        const float cx = x + holePitch / 2.0f + (float) i * holePitch;
        if (cx >= x + w)
            break;
        g.setColour (juce::Colour (0xFF8D8F94));
        g.fillEllipse (cx - d / 2.0f - 1.0f, top - 1.0f, d + 2.0f, d + 2.0f);
        g.setColour (juce::Colour (0xFF0A0A0B));
        g.fillEllipse (cx - d / 2.0f, top, d, d);
    }
}

namespace
{
    // Wavy vertical grain strokes, dark heartwood and light streaks; the
    // seed gives each cheek its own board. Each is the outline of its stroke,
    // made once and filled band by band.
    struct GrainStroke
    {
        juce::Path outline;
        juce::Colour colour;
    };

    std::vector<GrainStroke> grainStrokes (float wf, float hf, bool isLeft)
    {
        std::vector<GrainStroke> strokes;
        juce::Random random (isLeft ? 11 : 23);
        for (int n = 0; n < 70; ++n)
        {
            const float x0 = random.nextFloat() * wf;
            const float amplitude = random.nextFloat() * 2.6f + 0.6f;
            const float frequency = random.nextFloat() * 0.01f + 0.002f;
            const float phase = random.nextFloat() * 6.28f;

            juce::Path p;
            p.startNewSubPath (x0, 0.0f);
            if (hf >= 0.0f)
                for (float v = 0.0f; v <= hf; v += 6.0f)
                    p.lineTo (std::sin (v * frequency * 6.28f + phase) * amplitude + x0
                                  + std::sin (v * 0.031f + 2.0f * phase) * 1.5f,
                              v);

            const auto rgb = random.nextFloat() < 0.65f ? 0x241208u : 0x9A6A44u;
            const auto alpha = juce::roundToInt ((random.nextFloat() * 0.22f + 0.1f) * 255.0f);
            const float thickness = random.nextFloat() * 1.6f + 0.6f;
            // As strokePath makes it for a context at scale 1, where cheeks are drawn.
            GrainStroke stroke { {}, juce::Colour ((juce::uint32) alpha << 24 | rgb) };
            juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createStrokedPath (stroke.outline, p, {}, 1.0f);
            strokes.push_back (std::move (stroke));
        }
        return strokes;
    }

    juce::Image renderCheek (int w, int h, bool isLeft, int bandRows)
    {
        juce::Image image (juce::Image::ARGB, std::max (1, w), std::max (1, h), true);
        const float wf = (float) image.getWidth(), hf = (float) image.getHeight();
        const auto strokes = grainStrokes (wf, hf, isLeft);
        juce::Path all;
        all.addRectangle (0.0f, 0.0f, wf, hf);

        // A cheek is as tall as the rack: every fill of it drawn whole needs
        // an edge table of that many rows (a new block of memory each time,
        // for the strokes), while a band's fits in the memory the last one
        // left. Whole rows drawn under a clip are the pixels drawn whole.
        for (int top = 0; top < image.getHeight(); top += std::max (1, bandRows))
        {
            juce::Graphics g (image);
            g.reduceClipRegion (0, top, image.getWidth(), std::max (1, bandRows));

            g.setGradientFill ({ juce::Colour (0xFF6B4329), 0.0f, 0.0f, juce::Colour (0xFF3A2215), wf, 0.0f, false });
            g.fillAll();

            for (const auto& stroke : strokes)
            {
                g.setColour (stroke.colour);
                g.fillPath (stroke.outline);
            }

            fillWithTexture (g, all, panelTexture(), 0.8f);

            // Light catches the outer edge; the edge towards the rack falls into shade.
            const float outer = isLeft ? 0.0f : wf;
            const float towardsRack = isLeft ? 1.0f : -1.0f;
            g.setGradientFill ({ whiteWithAlpha (0x29), outer, 0.0f,
                                 whiteWithAlpha (0), outer + towardsRack * 0.4f * wf, 0.0f, false });
            g.fillAll();
            g.setGradientFill ({ blackWithAlpha (0), outer + towardsRack * 0.6f * wf, 0.0f,
                                 blackWithAlpha (0x73), wf - outer, 0.0f, false });
            g.fillAll();
        }
        return image;
    }
}

namespace
{
    // (width, height; negative for the right cheek)
    std::pair<int, int> cheekKey (juce::Rectangle<float> area, bool isLeft)
    {
        const int w = juce::roundToInt (area.getWidth()), h = juce::roundToInt (area.getHeight());
        return { w, isLeft ? h : -h };
    }

    // Found without a change to the map: the case's tiles are drawn on the
    // render workers once both cheeks are kept. Invalid when none is kept.
    juce::Image keptCheek (juce::Rectangle<float> area, bool isLeft)
    {
        const auto& cheeks = DrawingResources::getInstance()->cheekCache;
        const auto found = cheeks.find (cheekKey (area, isLeft));
        return found != cheeks.end() ? found->second : juce::Image();
    }
}

void drawRackFrame (juce::Graphics& g, juce::Rectangle<float> area, bool isLeft)
{
    auto image = keptCheek (area, isLeft);
    if (! image.isValid())
    {
        image = renderRackFrame (area, isLeft);
        keepRackFrame (area, isLeft, image);
    }
    g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
}

bool hasRackFrame (juce::Rectangle<float> area, bool isLeft)
{
    return keptCheek (area, isLeft).isValid();
}

juce::Image renderRackFrame (juce::Rectangle<float> area, bool isLeft, int bandRows)
{
    return renderCheek (juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()), isLeft, bandRows);
}

void keepRackFrame (juce::Rectangle<float> area, bool isLeft, const juce::Image& image)
{
    if (! renderCacheFillAllowed())
        return;
    waitForCacheReaders();
    DrawingResources::getInstance()->cheekCache[cheekKey (area, isLeft)] = image;
}

} // namespace ovn

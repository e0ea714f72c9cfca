#include "Drawing.h"
#include "DrawingResources.h"

#include "BinaryData.h"
#include "RenderWorkers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace ovn
{

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (DrawingResources)

DrawingResources::~DrawingResources()
{
    clearSingletonInstance();
}

juce::Typeface::Ptr DrawingResources::typeface()
{
    // Inter Bold: its style is Bold, so the framework's boldened() menu
    // headers keep this face instead of looking for a system one.
    if (face == nullptr)
        face = juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_otf,
                                                        (size_t) BinaryData::InterBold_otfSize);
    return face;
}

// The textures are made with the kit, under the lock of its one-time
// creation: render jobs read them, and nothing fills them later.
DrawingResources::DrawingResources() : grainImage (makeGrainTexture()), panelImage (makePanelTexture())
{
}

namespace
{
    DrawingResources& resources()
    {
        return *DrawingResources::getInstance();
    }

    // A black or white pixel by sign, with the alpha rounded to a byte.
    juce::Colour speck (float sign, float alpha)
    {
        return (sign > 0.0f ? juce::Colours::white : juce::Colours::black)
                   .withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f));
    }
}

juce::Image makeGrainTexture()
{
    // Each row is a low-passed random walk around its own offset, so the
    // streaks run horizontally like brushed metal.
    juce::Image image (juce::Image::ARGB, 512, 128, true);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        juce::Random random (99);
        for (int y = 0; y < 128; ++y)
        {
            const float rowOffset = random.nextFloat() * 2.0f - 1.0f;
            float s = 0.0f;
            for (int x = 0; x < 512; ++x)
            {
                s = (random.nextFloat() * 2.0f - 1.0f) * 0.06f + s * 0.94f;
                const float e = s * 2.8f + rowOffset * 0.6f;
                pixels.setPixelColour (x, y, speck (e, std::min (std::abs (e) * 0.11f, 0.2f)));
            }
        }
    }
    return image;
}

juce::Image makePanelTexture()
{
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        juce::Random random (77);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
            {
                const float c = random.nextFloat() - 0.5f;
                pixels.setPixelColour (x, y, speck (c, std::abs (c) * 0.16f));
            }
    }
    return image;
}

//==============================================================================
juce::Font uiFont (float height)
{
    return juce::Font (resources().typeface()).withHeight (height);
}

void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification)
{
    if (text.isEmpty())
        return;
    juce::GlyphArrangement line;
    line.addLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f);
    line.justifyGlyphs (0, line.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                        justification);
    line.draw (g);
}

juce::String startThatFills (const juce::String& text, const juce::Font& font, float width, LetterCase letterCase)
{
    constexpr int firstTry = 32, mostCharacters = 4096;
    const auto inCase = [letterCase] (const juce::String& s) { return letterCase == LetterCase::upper ? s.toUpperCase() : s; };

    // Kerning with the characters after the cut moves the start's last glyph
    // by less than a font height: a start this much wider than the line ends
    // where the whole text would be cut too.
    const float reach = std::max (width, 0.0f) + font.getHeight();

    // Doubling the length keeps the work within twice what the start needs.
    for (int length = firstTry;; length *= 2)
    {
        const auto start = text.substring (0, length);
        if (start.length() < length)
            return inCase (text);   // the whole text is shorter

        const auto shown = inCase (start);
        if (length >= mostCharacters || font.getStringWidthFloat (shown) > reach)
            return shown;
    }
}

juce::String shortenedToFit (const juce::String& text, const juce::Font& font, float width)
{
    const auto start = startThatFills (text, font, width);
    if (font.getStringWidthFloat (start) <= width)
        return start;
    return cutWithEllipsis (start, font, width);
}

juce::String cutWithEllipsis (const juce::String& text, const juce::Font& font, float width)
{
    const juce::String ellipsis ("...");
    if (font.getStringWidthFloat (ellipsis) > width)
        return {};

    // The longest start that fits with the ellipsis after it.
    const auto start = startThatFills (text, font, width);
    int fits = 0, tooLong = start.length() + 1;
    while (tooLong - fits > 1)
    {
        const int middle = (fits + tooLong) / 2;
        if (font.getStringWidthFloat (start.substring (0, middle).trimEnd() + ellipsis) <= width)
            fits = middle;
        else
            tooLong = middle;
    }
    return start.substring (0, fits).trimEnd() + ellipsis;
}

const juce::Image& grainTexture()  { return resources().grain(); }
const juce::Image& panelTexture()  { return resources().panel(); }

namespace
{
    // At a display scale such as 2, the tiled texture seen on the device
    // repeats every (texture size x scale) device pixels, and every pixel
    // samples the texture at an exact fixed-point position, so one period
    // rendered once is the same picture as the resampled fill. Filling with
    // it then copies pixels instead of interpolating each one again, at a
    // third of the cost on every faceplate and rail. At scales whose step
    // through the texture is not exact in the framework's 1/256 pixel steps
    // (1.25, 1.5) the period does not repeat exactly, so those resample.
    bool resamplesExactly (const juce::Image& image, float scale)
    {
        const auto whole = [] (float v) { return std::abs (v - std::round (v)) < 1.0e-4f; };
        return scale > 1.01f && whole (256.0f / scale) && whole ((float) image.getWidth() * scale)
               && whole ((float) image.getHeight() * scale);
    }

    std::pair<const void*, int> scaledKey (const juce::Image& image, float scale)
    {
        return { image.getPixelData(), juce::roundToInt (scale * 100.0f) };
    }

    // One period of the texture as a fill at that scale lands on the device.
    juce::Image resampledPeriod (const juce::Image& image, float scale)
    {
        const int w = juce::roundToInt ((float) image.getWidth() * scale);
        const int h = juce::roundToInt ((float) image.getHeight() * scale);
        juce::Image period (juce::Image::ARGB, w, h, true);
        juce::Graphics g (period);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setTiledImageFill (image, 0, 0, 1.0f);
        g.fillRect (0.0f, 0.0f, (float) w / scale, (float) h / scale);
        return period;
    }

    juce::Image scaledTexture (const juce::Image& image, float scale)
    {
        // Found without a change to the map, so render jobs may look
        // (prepareTextures made it first).
        auto& textures = resources().scaledTextures;
        const auto key = scaledKey (image, scale);
        if (const auto found = textures.find (key); found != textures.end())
            return found->second;

        auto period = resampledPeriod (image, scale);
        if (renderCacheFillAllowed())
        {
            waitForCacheReaders();
            textures[key] = period;
        }
        return period;
    }
}

namespace
{
    // Read by render jobs too, which a test's switch may not wait for.
    std::atomic<bool>& picturesFlag()
    {
        static std::atomic<bool> used { true };
        return used;
    }
}

void setPicturesForTesting (bool used)  { picturesFlag().store (used, std::memory_order_relaxed); }
bool picturesUsed()                     { return picturesFlag().load (std::memory_order_relaxed); }

void prepareTextures (float scale)
{
    if (! renderCacheFillAllowed())
        return;

    // The two periods are resampled side by side on the render workers.
    auto& textures = resources().scaledTextures;
    std::vector<std::pair<const juce::Image*, juce::Image>> missing;
    for (const auto* texture : { &grainTexture(), &panelTexture() })
        if (resamplesExactly (*texture, scale) && textures.find (scaledKey (*texture, scale)) == textures.end())
            missing.push_back ({ texture, {} });
    runInParallel ((int) missing.size(), [&missing, scale] (int i)
    {
        auto& [texture, period] = missing[(size_t) i];
        period = resampledPeriod (*texture, scale);
    });
    if (! missing.empty())
        waitForCacheReaders();
    for (const auto& [texture, period] : missing)
        textures[scaledKey (*texture, scale)] = period;
}

void fillWithTexture (juce::Graphics& g, const juce::Path& path, const juce::Image& image, float opacity)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (path);
    const float scale = physicalScale (g);
    // (The flag is read only where it matters: cheeks are drawn at scale 1
    // on a worker while a test may turn pictures off.)
    if (resamplesExactly (image, scale) && picturesUsed())
    {
        juce::FillType fill (scaledTexture (image, scale), juce::AffineTransform::scale (1.0f / scale));
        fill.setOpacity (opacity);
        g.setFillType (fill);
    }
    else
    {
        g.setTiledImageFill (image, 0, 0, opacity);
    }
    g.fillPath (path);
}

juce::uint8 fadeAlpha (float opacity)
{
    return juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, opacity)).getAlpha();
}

void fadeAsBlended (juce::Image& image, juce::Rectangle<int> area, juce::uint8 alpha)
{
    // A blend at fill alpha a scales a run's pixels by (255 * (a + 1)) >> 8,
    // which is a itself below 255.
    area = area.getIntersection (image.getBounds());
    if (alpha == 255 || area.isEmpty())
        return;
    const juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < data.width; ++x)
            pixel[x].multiplyAlpha ((int) alpha - 1);
    }
}

void fillTopToBottom (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom)
{
    const juce::ColourGradient gradient { top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false };
    const float scale = physicalScale (g);
    const int whole = juce::roundToInt (scale);
    const auto inside = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (area.getX()), (int) std::ceil (area.getY()),
                                                                  (int) std::floor (area.getRight()),
                                                                  (int) std::floor (area.getBottom()));
    const auto shown = inside.getIntersection (g.getClipBounds());
    // Drawn without pictures (the reference the cached view is compared
    // with), it is the plain gradient fill.
    if (whole < 1 || std::abs (scale - (float) whole) > 1.0e-4f || shown.isEmpty() || ! picturesUsed())
    {
        g.setGradientFill (gradient);
        g.fillRect (area);
        return;
    }

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (inside);
        g.setGradientFill (gradient);
        g.fillRect (area);
    }

    // The gradient's colour for each pixel row of the shown part, from the
    // same fill drawn one pixel wide with the rows on the same device rows.
    const int firstRow = shown.getY() * whole, rows = shown.getHeight() * whole;
    juce::Image column (juce::Image::RGB, 1, rows, false);
    {
        juce::Graphics cg (column);
        cg.addTransform (juce::AffineTransform::scale (scale).translated ((float) (-shown.getX() * whole), (float) -firstRow));
        cg.setGradientFill (gradient);
        cg.fillRect (area);
    }
    const juce::Image::BitmapData colours (column, juce::Image::BitmapData::readOnly);
    for (int row = 0; row < rows;)
    {
        const auto colour = colours.getPixelColour (0, row);
        int end = row + 1;
        while (end < rows && colours.getPixelColour (0, end) == colour)
            ++end;
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> ((float) shown.getX(), (float) (firstRow + row) / scale,
                                            (float) shown.getWidth(), (float) (end - row) / scale));
        row = end;
    }
}

//==============================================================================
float physicalScale (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

juce::Image cachedImage (const juce::String& name, float size, float scale, const ImagePainter& painter)
{
    auto& cache = resources().imageCache;
    const auto key = name + "@" + juce::String (scale, 2);
    const auto paint = [&]
    {
        const int n = std::max (1, juce::roundToInt (size * scale));
        juce::Image image (juce::Image::ARGB, n, n, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (painter != nullptr)
            painter (g, { size / 2.0f, size / 2.0f });
        return image;
    };
    if (! renderCacheFillAllowed())
        return paint();

    // Whole-cache flush rather than per-entry eviction: the set of things
    // the rack repeats is small, so this only happens after zooming through
    // many scales.
    if (cache.size() >= 64 && cache.find (key) == cache.end())
        cache.clear();

    auto& image = cache[key];
    if (! image.isValid())
        image = paint();
    return image;
}

void drawCachedImage (juce::Graphics& g, const juce::Image& image, juce::Point<float> centre, float size, float scale)
{
    if (! image.isValid() || g.isClipEmpty() || scale <= 0.0f)
        return;

    // Rendered at this context's own scale, the image lands 1:1 on device
    // pixels. Nearest-pixel sampling then places it on whole pixels, sharp
    // and about eight times faster than interpolating a fractional offset.
    juce::Graphics::ScopedSaveState state (g);
    if (std::abs (physicalScale (g) - scale) <= 0.01f)
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale)
                                       .translated (centre.x - size / 2.0f, centre.y - size / 2.0f));
}

void clearImageCache()
{
    if (! renderCacheFillAllowed())
        return;
    resources().imageCache.clear();
}

void clearScaledCaches()
{
    if (! renderCacheFillAllowed())
        return;
    waitForCacheReaders();
    auto& kept = resources();
    kept.imageCache.clear();
    kept.scaledTextures.clear();
    kept.cheekCache.clear();
}

} // namespace ovn

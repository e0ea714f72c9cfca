#include "TiledImageCache.h"

#include "Drawing.h"
#include "RenderWorkers.h"

#include <algorithm>
#include <cmath>

namespace ovn
{

struct TiledImageCache::Ahead
{
    Painter painter;
    bool withFinish = false;
    std::vector<Fresh> tiles;
    std::unique_ptr<ParallelWork> work;   // last, so it is done before the tiles go
};

TiledImageCache::TiledImageCache (size_t limit, Pixels pixels, int tileSide)
    : byteLimit (limit),
      format (pixels == Pixels::opaque ? juce::Image::RGB : juce::Image::ARGB),
      tilePixels (juce::jmax (16, tileSide))
{
}

TiledImageCache::~TiledImageCache()
{
    // The workers read this cache's scale and format while they render ahead.
    dropAhead();
}

void TiledImageCache::clear()
{
    dropAhead();
    tiles.clear();
    held = 0;
}

void TiledImageCache::dropAhead()
{
    if (ahead == nullptr)
        return;
    ahead->work->wait();
    ahead.reset();
}

std::vector<TiledImageCache::Fresh> TiledImageCache::takeAhead (bool withFinish)
{
    if (ahead == nullptr)
        return {};
    if (ahead->withFinish != withFinish)
    {
        dropAhead();
        return {};
    }
    ahead->work->wait();
    auto fresh = std::move (ahead->tiles);
    ahead.reset();
    fresh.erase (std::remove_if (fresh.begin(), fresh.end(), [this] (const Fresh& f) { return find (f.column, f.row) != nullptr; }),
                 fresh.end());
    return fresh;
}

void TiledImageCache::renderAhead (juce::Point<int> size, float s, juce::Rectangle<int> area, const Painter& painter,
                                   bool withFinish)
{
    dropAhead();
    if (size.x <= 0 || size.y <= 0 || area.isEmpty() || s <= 0.0f)
        return;

    const auto span = spanFor (s, area, size);
    auto next = std::make_unique<Ahead>();
    next->painter = painter;
    next->withFinish = withFinish;
    for (int row = span.firstRow; row <= span.lastRow; ++row)
        for (int column = span.firstColumn; column <= span.lastColumn; ++column)
            if (find (column, row) == nullptr)
                next->tiles.push_back ({ column, row, {}, false, false, {} });
    if (next->tiles.empty())
        return;

    auto* started = next.get();
    // A painter may read the drawing kit's caches (the case reads the
    // cheeks and the textures): their fills wait for these jobs.
    next->work = std::make_unique<ParallelWork> ((int) started->tiles.size(), [this, started, span] (int i)
    {
        renderFresh (started->tiles[(size_t) i], span, started->painter, ! started->withFinish);
    }, CacheUse::reads);
    ahead = std::move (next);
}

void TiledImageCache::keepAhead (const Painter& finish)
{
    auto fresh = takeAhead (finish != nullptr);
    keepFresh (fresh, finish);
    evictBeyondLimit();
}

void TiledImageCache::renderFresh (Fresh& f, const Span& span, const Painter& painter, bool keep) const
{
    f.image = paintTile (span, f.column, f.row, painter, f.drawn);
    if (keep)
    {
        f.tile = keepTile (f.column, f.row, std::move (f.image), f.drawn);
        f.kept = true;
    }
}

void TiledImageCache::keepFresh (std::vector<Fresh>& fresh, const Painter& finish)
{
    for (auto& f : fresh)
    {
        if (! f.kept)
        {
            if (finish)
            {
                juce::Graphics tg (f.image);
                tg.addTransform (juce::AffineTransform::scale (scale).translated ((float) (-f.column * tilePixels),
                                                                                  (float) (-f.row * tilePixels)));
                f.drawn = finish (tg) || f.drawn;
            }
            f.tile = keepTile (f.column, f.row, std::move (f.image), f.drawn);
        }
        held += f.tile.bytes;
        f.tile.lastUse = ++useCounter;
        tiles.push_back (std::move (f.tile));
        ++rendered;
    }
}

void TiledImageCache::clear (const juce::RectangleList<int>& area)
{
    if (scale <= 0.0f || area.isEmpty())
        return;
    dropAhead();

    // A tile's logical extent, grown by a pixel for the edge pixels that
    // an anti-aliased shape at a fractional scale shares with its neighbour.
    const auto bounds = area.getBounds();
    const float side = (float) tilePixels / scale;
    tiles.erase (std::remove_if (tiles.begin(), tiles.end(), [&] (const Tile& tile)
    {
        const auto extent = juce::Rectangle<float> ((float) tile.column * side, (float) tile.row * side, side, side)
                                .expanded (1.0f).getSmallestIntegerContainer();
        if (! extent.intersects (bounds) || ! area.intersects (extent))
            return false;
        held -= tile.bytes;
        return true;
    }), tiles.end());
}

void TiledImageCache::setOpacity (float opacity)
{
    const auto alpha = ovn::fadeAlpha (opacity);
    if (alpha == fadeAlpha)
        return;
    // The tiles rendered ahead read the alpha they fade with: they are done
    // and gone before it changes.
    clear();
    fadeAlpha = alpha;
}

namespace
{
    // Transparent tiles are checked for painted pixels in blocks of this many.
    constexpr int partPixels = 16;

    size_t pixelBytes (const juce::Image& image)
    {
        if (! image.isValid())
            return 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return (size_t) data.lineStride * (size_t) data.height;
    }
}

std::vector<juce::Rectangle<int>> TiledImageCache::paintedParts (const juce::Image& image)
{
    // Premultiplied: a pixel is clear when all of it is zero.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    juce::RectangleList<int> painted;
    int blocks = 0;
    for (int by = 0; by < data.height; by += partPixels)
        for (int bx = 0; bx < data.width; bx += partPixels)
        {
            ++blocks;
            const int w = juce::jmin (partPixels, data.width - bx), h = juce::jmin (partPixels, data.height - by);
            bool any = false;
            for (int y = by; y < by + h && ! any; ++y)
            {
                const auto* row = reinterpret_cast<const juce::uint32*> (data.getPixelPointer (bx, y));
                for (int x = 0; x < w; ++x)
                    any |= row[x] != 0;
            }
            if (any)
                painted.addWithoutMerging ({ bx, by, w, h });
        }

    if (painted.getNumRectangles() == blocks)
        return {};
    painted.consolidate();
    if (painted.isEmpty())
        return { juce::Rectangle<int>() };   // nothing at all: an empty tile
    return { painted.begin(), painted.end() };
}

TiledImageCache::Tile* TiledImageCache::find (int column, int row)
{
    for (auto& tile : tiles)
        if (tile.column == column && tile.row == row)
            return &tile;
    return nullptr;
}

void TiledImageCache::evictBeyondLimit()
{
    // The tile just drawn has the newest use, so it is never the oldest
    // while another tile is held.
    while (held > byteLimit && tiles.size() > 1)
    {
        const auto oldest = std::min_element (tiles.begin(), tiles.end(),
                                              [] (const Tile& a, const Tile& b) { return a.lastUse < b.lastUse; });
        held -= oldest->bytes;
        tiles.erase (oldest);
    }
}

TiledImageCache::Span TiledImageCache::spanFor (juce::Graphics& g, juce::Point<int> size)
{
    return spanFor (physicalScale (g), g.getClipBounds(), size);
}

TiledImageCache::Span TiledImageCache::spanFor (float s, juce::Rectangle<int> clip, juce::Point<int> size)
{
    if (std::abs (s - scale) > 0.01f || size != logicalSize)
    {
        clear();
        scale = s;
        logicalSize = size;
    }

    // The picture's physical size and the tiles the clip touches. At a
    // fractional display scale the last column or row of device pixels is
    // only partly inside the view; it is kept too, or the view's edge there
    // would show nothing of what is painted up to it.
    Span span;
    span.fullW = juce::jmax (1, (int) std::ceil ((float) size.x * scale - 1.0e-3f));
    span.fullH = juce::jmax (1, (int) std::ceil ((float) size.y * scale - 1.0e-3f));
    span.clip = clip.toFloat() * scale;
    span.firstColumn = juce::jmax (0, (int) std::floor (span.clip.getX() / (float) tilePixels));
    span.lastColumn = juce::jmin ((span.fullW - 1) / tilePixels, (int) std::floor ((span.clip.getRight() - 0.001f) / (float) tilePixels));
    span.firstRow = juce::jmax (0, (int) std::floor (span.clip.getY() / (float) tilePixels));
    span.lastRow = juce::jmin ((span.fullH - 1) / tilePixels, (int) std::floor ((span.clip.getBottom() - 0.001f) / (float) tilePixels));
    return span;
}

juce::Image TiledImageCache::paintTile (const Span& span, int column, int row, const Painter& painter, bool& drawn) const
{
    const int x0 = column * tilePixels, y0 = row * tilePixels;
    juce::Image image (format, juce::jmin (tilePixels, span.fullW - x0), juce::jmin (tilePixels, span.fullH - y0), true);
    juce::Graphics tg (image);
    tg.addTransform (juce::AffineTransform::scale (scale).translated ((float) -x0, (float) -y0));
    drawn = painter (tg);
    return image;
}

TiledImageCache::Tile TiledImageCache::keepTile (int column, int row, juce::Image image, bool drawn) const
{
    std::vector<juce::Rectangle<int>> parts;
    if (drawn && format == juce::Image::ARGB)
    {
        fadeAsBlended (image, image.getBounds(), fadeAlpha);
        parts = paintedParts (image);
        drawn = parts.empty() || ! parts.front().isEmpty();
    }
    if (! drawn)
    {
        image = {};
        parts.clear();
    }
    const auto bytes = pixelBytes (image);
    return { column, row, std::move (image), std::move (parts), 0, bytes };
}

void TiledImageCache::draw (juce::Graphics& g, juce::Point<int> size, const Painter& painter)
{
    if (size.x <= 0 || size.y <= 0 || g.isClipEmpty())
        return;
    const auto span = spanFor (g, size);
    auto fresh = takeAhead (false);
    keepFresh (fresh, {});
    drawTiles (g, span, painter);
    evictBeyondLimit();
}

void TiledImageCache::drawAside (juce::Graphics& g, juce::Point<int> size, const Painter& painter, const Painter& finish)
{
    if (size.x <= 0 || size.y <= 0 || g.isClipEmpty())
        return;
    const auto span = spanFor (g, size);

    // What was rendered ahead, then what is still missing.
    auto fresh = takeAhead (finish != nullptr);
    const auto isFresh = [&fresh] (int column, int row)
    {
        return std::any_of (fresh.begin(), fresh.end(), [=] (const Fresh& f) { return f.column == column && f.row == row; });
    };
    std::vector<Fresh> missing;
    for (int row = span.firstRow; row <= span.lastRow; ++row)
        for (int column = span.firstColumn; column <= span.lastColumn; ++column)
            if (find (column, row) == nullptr && ! isFresh (column, row))
                missing.push_back ({ column, row, {}, false, false, {} });

    if (missing.size() > 1)
    {
        runInParallel ((int) missing.size(), [&] (int i) { renderFresh (missing[(size_t) i], span, painter, ! finish); });
        fresh.insert (fresh.end(), std::make_move_iterator (missing.begin()), std::make_move_iterator (missing.end()));
    }
    keepFresh (fresh, finish);

    // One or no missing tile: drawn here as any other.
    drawTiles (g, span, [&] (juce::Graphics& tg)
    {
        const bool drawn = painter (tg);
        return (finish ? finish (tg) : false) || drawn;
    });
    // The tiles rendered aside are all newer than any tile held before, so
    // those go first; a paint larger than the limit keeps its last tiles.
    evictBeyondLimit();
}

void TiledImageCache::drawTiles (juce::Graphics& g, const Span& span, const Painter& painter)
{
    juce::Graphics::ScopedSaveState state (g);
    // Rendered at the context's own scale, tiles land 1:1 on device pixels:
    // nearest-pixel sampling keeps them sharp and seamless.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    const auto& clip = span.clip;
    for (int row = span.firstRow; row <= span.lastRow; ++row)
        for (int column = span.firstColumn; column <= span.lastColumn; ++column)
        {
            const int x0 = column * tilePixels, y0 = row * tilePixels;
            auto* tile = find (column, row);
            const bool isNew = tile == nullptr;
            if (isNew)
            {
                bool drawn = false;
                auto image = paintTile (span, column, row, painter, drawn);
                tiles.push_back (keepTile (column, row, std::move (image), drawn));
                held += tiles.back().bytes;
                tile = &tiles.back();
                ++rendered;
            }
            tile->lastUse = ++useCounter;
            if (tile->image.isValid())
            {
                if (tile->parts.empty())
                    g.drawImageTransformed (tile->image, juce::AffineTransform::translation ((float) x0, (float) y0)
                                                         .scaled (1.0f / scale));
                else
                    for (const auto& part : tile->parts)
                        if (clip.intersects (part.translated (x0, y0).toFloat()))
                            g.drawImageTransformed (tile->image.getClippedImage (part),
                                                    juce::AffineTransform::translation ((float) (x0 + part.getX()),
                                                                                        (float) (y0 + part.getY()))
                                                        .scaled (1.0f / scale));
            }
            // Only a new tile can take the cache past its limit.
            if (isNew)
                evictBeyondLimit();
        }
}

} // namespace ovn

#pragma once

// A picture of a large component kept as tiles at the display's physical
// scale: only tiles that a paint's clip touches are rendered, and the least
// recently drawn ones are dropped once the cache holds more than its byte
// limit. An 8 x 200 HP rack at zoom 125 % on a 2x display is about 250 MB as
// one image; as tiles it costs what the screen shows.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

namespace ovn
{

class TiledImageCache
{
public:
    // What the rack's two pictures (the case, the cables) may each hold: a
    // 4K screen at full resolution twice over. With the faceplates of a full
    // 8 x 200 HP rack at 2x (about 115 MB) a big rack stays near 250 MB.
    static constexpr size_t rackLayerLimit = (size_t) 64 << 20;

    // Paints the whole picture in logical pixels; the clip tells it which
    // part is wanted. Returns false when it drew nothing there: such a tile
    // is remembered as empty, costs no memory and is never drawn.
    using Painter = std::function<bool (juce::Graphics&)>;

    enum class Pixels { opaque, transparent };

    // tilePixels: a tile's side in physical pixels. An opaque picture is kept
    // without alpha, which also blits faster.
    TiledImageCache (size_t byteLimit, Pixels pixels, int tilePixels = 512);
    ~TiledImageCache();

    // Draws the part of a picture of `size` logical pixels that g's clip
    // needs, at the origin, rendering missing tiles with the painter.
    void draw (juce::Graphics& g, juce::Point<int> size, const Painter& painter);

    // The same, with the missing tiles rendered side by side on the render
    // workers and this thread: the painter must touch no font, no component
    // and only what stays unchanged while it runs. `finish`, when given,
    // then draws over each new tile on this thread what needs a font; it
    // must overlap nothing the painter draws later in its order.
    void drawAside (juce::Graphics& g, juce::Point<int> size, const Painter& painter, const Painter& finish = {});

    // Starts rendering on the render workers, without this thread, the
    // missing tiles that a draw of `area` (logical pixels, the bounds of its
    // clip) at `scale` will need: the next draw takes them, waiting for any
    // that are not done yet, instead of rendering them again. This thread
    // may meanwhile do other work that touches nothing the painter reads.
    // The painter must hold what it draws from by value. withFinish: the
    // draw that takes them is a drawAside with a `finish` (which a draw
    // with another plan renders its tiles anew for).
    void renderAhead (juce::Point<int> size, float scale, juce::Rectangle<int> area, const Painter& painter,
                      bool withFinish = false);
    // Waits for the tiles rendered ahead and holds those still missing, as
    // a draw that takes them would (drawing `finish` over them): a paint
    // whose clip, unlike its bounds, reached none of them leaves no job
    // running after it.
    void keepAhead (const Painter& finish = {});
    bool rendersAhead() const noexcept { return ahead != nullptr; }

    // Forgets every tile: the picture changed.
    void clear();
    // Forgets the tiles that show any part of an area (logical pixels): the
    // picture changed there alone.
    void clear (const juce::RectangleList<int>& area);

    // A transparent picture laid down at this opacity: its tiles keep their
    // pixels faded already (exactly as a fading blend would scale them), so
    // each paint blends them without scaling every pixel again. A new
    // opacity forgets every tile.
    void setOpacity (float opacity);

    size_t bytesHeld() const noexcept  { return held; }
    int tilesHeld() const noexcept   { return (int) tiles.size(); }
    int tilesRendered() const noexcept { return rendered; }

private:
    struct Tile
    {
        int column = 0, row = 0;
        juce::Image image;   // invalid for an empty tile
        // Of a transparent picture, the parts of the tile that hold any
        // pixel (in the tile's pixels); empty when it is all drawn. Thin
        // lines such as cables leave most of a tile clear, and blending
        // clear pixels costs as much as any other.
        std::vector<juce::Rectangle<int>> parts;
        juce::uint64 lastUse = 0;
        size_t bytes = 0;    // the image's pixel memory
    };

    // The blocks of a transparent tile that hold pixels, merged; empty when
    // they all do.
    static std::vector<juce::Rectangle<int>> paintedParts (const juce::Image& image);

    // The fill alpha a context draws an image with at the opacity.
    juce::uint8 fadeAlpha = 255;

    Tile* find (int column, int row);
    // Where the paint's clip falls, in tiles, at the context's scale (which
    // a new scale or size makes the cache forget every tile for).
    struct Span
    {
        int fullW = 0, fullH = 0, firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
        juce::Rectangle<float> clip;
    };
    Span spanFor (juce::Graphics& g, juce::Point<int> size);
    Span spanFor (float scale, juce::Rectangle<int> clip, juce::Point<int> size);
    juce::Image paintTile (const Span& span, int column, int row, const Painter& painter, bool& drawn) const;
    Tile keepTile (int column, int row, juce::Image image, bool drawn) const;
    void drawTiles (juce::Graphics& g, const Span& span, const Painter& painter);
    void evictBeyondLimit();

    // A tile rendered but not held yet.
    struct Fresh
    {
        int column = 0, row = 0;
        juce::Image image;
        bool drawn = false;
        bool kept = false;   // made into `tile` already
        Tile tile;
    };
    // Renders a fresh tile; `keep`: makes it a tile too (no finish to come).
    // Runs on the render workers.
    void renderFresh (Fresh& f, const Span& span, const Painter& painter, bool keep) const;
    // Draws `finish` over the fresh tiles not kept yet, then holds them all.
    void keepFresh (std::vector<Fresh>& fresh, const Painter& finish);

    // The tiles being rendered ahead (at the cache's scale and size).
    struct Ahead;
    std::unique_ptr<Ahead> ahead;
    // Waits for the tiles rendered ahead and hands over those still missing,
    // when they were rendered for a draw with (or without) a finish.
    std::vector<Fresh> takeAhead (bool withFinish);
    // Waits for them and forgets them.
    void dropAhead();

    const size_t byteLimit;
    const juce::Image::PixelFormat format;
    const int tilePixels;
    std::vector<Tile> tiles;
    float scale = 0.0f;
    juce::Point<int> logicalSize;
    juce::uint64 useCounter = 0;
    size_t held = 0;
    int rendered = 0;
};

} // namespace ovn

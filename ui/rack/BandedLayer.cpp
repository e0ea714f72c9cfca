/*
 * Draws a transparent picture of a device-pixel rectangle into bands of whole rows, one reused
 * image each, and lays chosen blocks of it back down. render keeps the area, scale and blocks
 * (clipped to the area and made relative to it), sizes the bands from the render thread count,
 * then clears, paints and fades each band a block meets on its own worker. draw reads the same
 * fields, so it shows only what the last render left; before any render, or after release,
 * bandRows is 0 and it draws nothing.
 */
#include "BandedLayer.h"

#include "Drawing.h"
#include "RenderWorkers.h"

namespace ovn
{

// Both are kept at least 1, so the divisions by bandRows and the rounding below never divide by
// zero.
BandedLayer::BandedLayer (int rows, int step) : minRows (juce::jmax (1, rows)), widthStep (juce::jmax (1, step))
{
}

void BandedLayer::release()
{
    bands.clear();
    width = height = 0;
    bandRows = 0;
    area = {};
    blocks.clear();
}

juce::Rectangle<int> BandedLayer::bandArea (int band) const
{
    const int top = band * bandRows;
    // The last band may be shorter: with a height of 300 and bandRows 128, band 2 starts at 256
    // and is 44 rows tall.
    return { 0, top, area.getWidth(), juce::jmin (bandRows, area.getHeight() - top) };
}

void BandedLayer::render (juce::Rectangle<int> newArea, float newScale, float opacity,
                          const juce::RectangleList<int>& newBlocks, const Painter& painter)
{
    area = newArea;
    scale = newScale;
    blocks = newBlocks;
    blocks.clipTo (area);
    blocks.offsetAll (-area.getPosition());
    if (area.isEmpty())
        return;

    const auto roundUp = [] (int v, int step) { return (v + step - 1) / step * step; };
    const int threads = juce::jmax (1, renderThreadCount());
    // For example, a height of 1000 on 4 threads with minRows 128 gives 250 rows, rounded up to
    // 256, so count is 4.
    bandRows = juce::jmax (minRows, roundUp ((area.getHeight() + threads - 1) / threads, minRows));
    const int count = (area.getHeight() + bandRows - 1) / bandRows;

    // The images only grow (a new image costs more to fill than it holds):
    // in width by widthStep, in height to the tallest band so far.
    if (width < area.getWidth() || height < bandRows)
    {
        width = juce::jmax (width, roundUp (area.getWidth(), widthStep));
        height = juce::jmax (height, bandRows);
        // Every image must share one size, so all are dropped and the loop below makes them anew
        // at the new size.
        bands.clear();
    }
    while ((int) bands.size() < count)
        bands.emplace_back (juce::Image::ARGB, width, height, false);

    // A band no block meets gets no job and keeps old pixels; draw never shows them, since it lays
    // down only blocks.
    std::vector<int> busy;
    for (int band = 0; band < count; ++band)
        if (blocks.intersects (bandArea (band)))
            busy.push_back (band);

    runInParallel ((int) busy.size(), [&] (int job)
    {
        const int band = busy[(size_t) job];
        const auto rows = bandArea (band);
        auto& image = bands[(size_t) band];
        for (const auto& block : blocks)
            if (block.intersects (rows))
                image.clear (block.getIntersection (rows) - rows.getPosition());

        {
            juce::Graphics g (image);
            g.reduceClipRegion (rows.withZeroOrigin());
            // Logical pixels are scaled to device pixels, then moved so the band's top row lands
            // on the image's row 0.
            g.addTransform (juce::AffineTransform::scale (scale).translated ((float) -area.getX(),
                                                                             (float) -(area.getY() + rows.getY())));
            painter (g, rows + area.getPosition());
        }

        // The fade runs after the painter, over the blocks alone, so each kept pixel is faded
        // once.
        const auto alpha = fadeAlpha (opacity);
        for (const auto& block : blocks)
            if (block.intersects (rows))
                fadeAsBlended (image, block.getIntersection (rows) - rows.getPosition(), alpha);
    });
}

void BandedLayer::draw (juce::Graphics& g, juce::Rectangle<int> wanted) const
{
    // Block by block: a clip of that many rectangles costs more than it saves.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    if (bandRows <= 0 || area.isEmpty())
        return;
    const auto inside = wanted - area.getPosition();
    const int count = (area.getHeight() + bandRows - 1) / bandRows;
    for (int band = 0; band < juce::jmin (count, (int) bands.size()); ++band)
    {
        const auto rows = bandArea (band);
        if (! rows.intersects (inside))
            continue;
        for (const auto& block : blocks)
        {
            const auto piece = block.getIntersection (rows);
            if (piece.intersects (inside))
                g.drawImageTransformed (bands[(size_t) band].getClippedImage (piece - rows.getPosition()),
                                        juce::AffineTransform::translation ((float) (area.getX() + piece.getX()),
                                                                            (float) (area.getY() + piece.getY()))
                                            .scaled (1.0f / scale));
        }
    }
}

} // namespace ovn

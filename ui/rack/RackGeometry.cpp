/*
 * Converts between the rack's cell grid and view pixels, and simplifies repaint regions.
 * cellOrigin and rackPixelSize map cells to pixels; cellAt and dragTarget map pixels back, each
 * bounding the ratio through cells and then keeping the module inside the rack through clampCell.
 * coarseRegion snaps a region to a grid, joins the touched grid cells into runs and stacks, then
 * greedily unions the cheapest pairs until few pieces remain.
 */
#include "RackGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ovn
{
namespace
{
    // Nearest integer, halves to even (the default rounding mode).
    int nearestEven (float x)
    {
        // std::nearbyint follows the current rounding mode, so a one-row height of 415.5 becomes
        // 416 and 1204.5 becomes 1204.
        return (int) std::nearbyint (x);
    }

    // A cell count from a distance in pixels; far-off points only need to
    // stay far off, never to overflow the conversion.
    float cells (float pixels, float pitch)
    {
        // Bounding the ratio keeps the later int conversions in range; clampCell pulls the result
        // into the rack anyway.
        return juce::jlimit (-1.0e6f, 1.0e6f, pixels / pitch);
    }

    Cell clampCell (int row, int hp, int rows, int rackWidth, int moduleWidth)
    {
        // jmax with 0 keeps the upper limit at or above the lower one for zero rows or a module
        // wider than the rack. Example: a 20 HP rack and an 8 HP module allow hp 0..12.
        return { juce::jlimit (0, juce::jmax (rows - 1, 0), row),
                 juce::jlimit (0, juce::jmax (rackWidth - moduleWidth, 0), hp) };
    }
}

juce::Point<float> cellOrigin (Cell cell)
{
    // Example: cell {1, 2} starts at (63.48, 409.5).
    return { (float) cell.hp * hpPixels + cheekWidth, (float) cell.row * rowPitch + rackMargin };
}

juce::Rectangle<int> rackPixelSize (int rows, int widthHP)
{
    const float w = (float) widthHP * hpPixels + 2.0f * cheekWidth;
    // A rack has one gap fewer than it has rows: 3 rows give 18 + 1156.5 + 30 = 1204.5.
    const float h = (float) (rows - 1) * rowGap + (float) rows * rowHeight + 2.0f * rackMargin;
    return { 0, 0, nearestEven (w), nearestEven (h) };
}

Cell cellAt (juce::Point<float> point, int rows, int rackWidth, int moduleWidth)
{
    // The row is floored, so a point in the gap below a row still picks that row; the HP is
    // rounded to the nearest.
    const int row = (int) std::floor (cells (point.y - rackMargin, rowPitch));
    const int hp = juce::roundToInt (cells (point.x - cheekWidth, hpPixels));
    return clampCell (row, hp, rows, rackWidth, moduleWidth);
}

Cell dragTarget (Cell start, juce::Point<float> travel, int rows, int rackWidth, int moduleWidth)
{
    // Only the travel is rounded, so zero travel leaves an in-range start exactly where it was.
    return clampCell (start.row + juce::roundToInt (cells (travel.y, rowPitch)),
                      start.hp + juce::roundToInt (cells (travel.x, hpPixels)),
                      rows, rackWidth, moduleWidth);
}

void addPieces (juce::RectangleList<int>& region, const juce::RectangleList<int>& pieces)
{
    // Overlaps and duplicates are harmless here, because coarseRegion only records which grid
    // cells are touched.
    for (const auto& r : pieces)
        region.addWithoutMerging (r);
}

juce::RectangleList<int> coarseRegion (const juce::RectangleList<int>& region, int grid, int maxPieces)
{
    const auto bounds = region.getBounds();
    if (bounds.isEmpty() || grid <= 0)
        return {};

    // The grid cells any rectangle touches...
    const auto down = [grid] (int v) { return (int) std::floor ((double) v / grid); };
    const auto up = [grid] (int v) { return (int) std::ceil ((double) v / grid); };
    const int x0 = down (bounds.getX()), y0 = down (bounds.getY());
    // Example: bounds x 10..70 with grid 32 give x0 = 0 and 3 columns.
    const int columns = up (bounds.getRight()) - x0, rows = up (bounds.getBottom()) - y0;
    std::vector<char> touched ((size_t) (columns * rows), 0);
    for (const auto& r : region)
        if (! r.isEmpty())
            for (int y = down (r.getY()) - y0; y < up (r.getBottom()) - y0; ++y)
                for (int x = down (r.getX()) - x0; x < up (r.getRight()) - x0; ++x)
                    touched[(size_t) (y * columns + x)] = 1;

    // ... as runs along each row of cells, runs alike in neighbouring rows joined.
    std::vector<juce::Rectangle<int>> pieces;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns;)
        {
            if (touched[(size_t) (y * columns + x)] == 0)
            {
                ++x;
                continue;
            }
            int end = x;
            while (end < columns && touched[(size_t) (y * columns + end)] != 0)
                ++end;
            const juce::Rectangle<int> run ((x0 + x) * grid, (y0 + y) * grid, (end - x) * grid, grid);
            auto above = std::find_if (pieces.begin(), pieces.end(), [&run] (const juce::Rectangle<int>& p)
            {
                // A run continues a piece that ends exactly above it with the same x and width, so
                // equal runs stack into one taller rectangle.
                return p.getX() == run.getX() && p.getWidth() == run.getWidth() && p.getBottom() == run.getY();
            });
            if (above != pieces.end())
                *above = above->withBottom (run.getBottom());
            else
                pieces.push_back (run);
            x = end;
        }

    // Then the two pieces whose merging paints the least extra area become
    // one, until few are left.
    const auto area = [] (juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); };
    // The jmax makes a maxPieces of zero or less still leave one piece.
    while ((int) pieces.size() > juce::jmax (1, maxPieces))
    {
        size_t bestA = 0, bestB = 1;
        auto bestExtra = std::numeric_limits<juce::int64>::max();
        for (size_t a = 0; a < pieces.size(); ++a)
            for (size_t b = a + 1; b < pieces.size(); ++b)
            {
                const auto extra = area (pieces[a].getUnion (pieces[b])) - area (pieces[a]) - area (pieces[b]);
                // A strict comparison keeps the first pair found when several pairs add the same
                // area.
                if (extra < bestExtra)
                {
                    bestExtra = extra;
                    bestA = a;
                    bestB = b;
                }
            }
        pieces[bestA] = pieces[bestA].getUnion (pieces[bestB]);
        // bestB is always above bestA, so erasing it leaves the merged piece's index valid.
        pieces.erase (pieces.begin() + (std::ptrdiff_t) bestB);
    }

    juce::RectangleList<int> merged;
    for (const auto& piece : pieces)
        merged.add (piece);
    return merged;
}

} // namespace ovn

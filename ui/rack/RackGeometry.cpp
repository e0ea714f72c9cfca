#include "RackGeometry.h"

#include <cmath>

namespace ovn
{
namespace
{
    // Nearest integer, halves to even (the default rounding mode).
    int nearestEven (float x)
    {
        return (int) std::nearbyint (x);
    }

    // A cell count from a distance in pixels; far-off points only need to
    // stay far off, never to overflow the conversion.
    float cells (float pixels, float pitch)
    {
        return juce::jlimit (-1.0e6f, 1.0e6f, pixels / pitch);
    }

    Cell clampCell (int row, int hp, int rows, int rackWidth, int moduleWidth)
    {
        return { juce::jlimit (0, juce::jmax (rows - 1, 0), row),
                 juce::jlimit (0, juce::jmax (rackWidth - moduleWidth, 0), hp) };
    }
}

juce::Point<float> cellOrigin (Cell cell)
{
    return { (float) cell.hp * hpPixels + cheekWidth, (float) cell.row * rowPitch + rackMargin };
}

juce::Rectangle<int> rackPixelSize (int rows, int widthHP)
{
    const float w = (float) widthHP * hpPixels + 2.0f * cheekWidth;
    const float h = (float) (rows - 1) * rowGap + (float) rows * rowHeight + 2.0f * rackMargin;
    return { 0, 0, nearestEven (w), nearestEven (h) };
}

Cell cellAt (juce::Point<float> point, int rows, int rackWidth, int moduleWidth)
{
    const int row = (int) std::floor (cells (point.y - rackMargin, rowPitch));
    const int hp = juce::roundToInt (cells (point.x - cheekWidth, hpPixels));
    return clampCell (row, hp, rows, rackWidth, moduleWidth);
}

Cell dragTarget (Cell start, juce::Point<float> travel, int rows, int rackWidth, int moduleWidth)
{
    return clampCell (start.row + juce::roundToInt (cells (travel.y, rowPitch)),
                      start.hp + juce::roundToInt (cells (travel.x, hpPixels)),
                      rows, rackWidth, moduleWidth);
}

} // namespace ovn

#include "EditorLayout.h"

#include "ui/rack/RackGeometry.h"

#include <cmath>

namespace ovn::editorLayout
{
namespace
{
    constexpr int rowLeft = 14;
    constexpr int rowTop = 13;
    constexpr int rowInset = 26;         // above and below the button row
    constexpr int barTop = 12;
    constexpr int barHeight = 32;
    constexpr int arrowSide = 32;
    constexpr int presetBarLeft = 280;
    constexpr int presetBarMinWidth = 160;

    // Projects saved with the old default width open at today's default.
    constexpr int oldDefaultWidth = 1200;

    // The part of a row that may be hidden above the visible area before the
    // add-module button passes it over: 30 % of its height.
    constexpr float rowPassOver = 0.3f * rowHeight;

    int clampedSide (double stored, int lowest, int highest)
    {
        if (! std::isfinite (stored))
            return lowest;
        return (int) juce::jlimit ((double) lowest, (double) highest, stored);
    }
}

Header header (int width, int height)
{
    const int rowSize = std::max (0, std::min (height, headerHeight) - rowInset);
    juce::Rectangle<int> row (rowLeft, rowTop, std::max (0, width - 2 * rowLeft), rowSize);
    const int buttonHeight = std::max (0, rowSize - 2);

    const auto button = [&row, buttonHeight] (int w, int gap)
    {
        const auto r = row.removeFromRight (w).withHeight (buttonHeight);
        row.removeFromRight (gap);
        return r;
    };

    // A square arrow button centred in a slot as wide as the row is high.
    const auto arrow = [&row, rowSize] (int gap)
    {
        const auto slot = row.removeFromRight (rowSize);
        row.removeFromRight (gap);
        const int side = std::min (arrowSide, slot.getWidth());
        return juce::Rectangle<int> (slot.getX() + (slot.getWidth() - side) / 2, barTop, side, side);
    };

    Header h;
    h.panic = button (78, 8);
    h.zoom = button (74, 8);
    h.cables = button (86, 8);
    h.rack = button (70, 8);
    h.addModule = button (136, 18);
    h.redo = arrow (6);
    h.undo = arrow (12);
    // 8 pixels before the preset bar: with the widths above this puts the
    // bar at x 280, 458 wide, in a 1400-pixel window and at x 178, 160 wide,
    // at the minimum width, clear of the title.
    h.save = button (64, 8);

    const int right = row.getRight();
    const int x = std::min (presetBarLeft, right - presetBarMinWidth);
    h.presetBar = { x, barTop, std::max (0, right - x), barHeight };
    return h;
}

int viewportTop (bool noticeVisible)
{
    return headerHeight + (noticeVisible ? noticeHeight : 0);
}

float rackScale (float zoom, int viewportWidth, int rackWidth)
{
    float s = zoom;
    if (! (zoom > 0.0f))
        s = rackWidth > 0 ? (float) (viewportWidth - scrollBarThickness) / (float) rackWidth : maxScale;

    if (! (s >= minScale))
        s = minScale;
    if (s > maxScale)
        s = maxScale;
    return s;
}

int addModuleRow (float visibleTop, int rows)
{
    const float row = std::floor ((visibleTop + rowPassOver - rackMargin) / rowPitch);
    if (! (row >= 0.0f))
        return 0;
    return (int) std::min (row, (float) std::max (0, rows - 1));
}

int percentOf (float value)
{
    const float percent = value * 100.0f;
    if (! std::isfinite (percent) || std::abs (percent) > 1.0e9f)
        return 0;
    return (int) std::nearbyint (percent);
}

juce::Point<int> openingSize (double storedWidth, double storedHeight)
{
    if (storedWidth == oldDefaultWidth)
        storedWidth = defaultWidth;
    return { clampedSide (storedWidth, minWidth, maxWidth), clampedSide (storedHeight, minHeight, maxHeight) };
}

} // namespace ovn::editorLayout

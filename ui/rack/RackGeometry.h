#pragma once

// The rack's pixel grid, shared by the rack view and the editor's layout:
// modules sit on cells of one HP in rows of one panel height, between the
// two wooden cheeks, inside a margin above the first row and below the last.

#include <juce_graphics/juce_graphics.h>

namespace ovn
{

constexpr float hpPixels = 15.24f;       // 5.08 mm at 3 px per mm
constexpr float cheekWidth = 33.0f;
constexpr float rackMargin = 15.0f;      // above row 0 and below the last row
constexpr float rowHeight = 385.5f;
constexpr float rowGap = 9.0f;
constexpr float rowPitch = rowHeight + rowGap;
constexpr float jackHitRadius = 13.8f;

// A place in the rack: a row and an HP position within it.
struct Cell
{
    int row = 0;
    int hp = 0;

    bool operator== (const Cell& other) const noexcept { return row == other.row && hp == other.hp; }
    bool operator!= (const Cell& other) const noexcept { return ! operator== (other); }
};

// Top-left of a cell in view pixels (not rounded).
juce::Point<float> cellOrigin (Cell cell);

// (0, 0, width, height) of the view that shows rows x widthHP, each side
// computed in single precision and taken to the nearest integer with halves
// to even: 1 x 20 HP is 371 x 416, 3 rows are 1204 high.
juce::Rectangle<int> rackPixelSize (int rows, int widthHP);

// The cell under a point for a module of moduleWidth HP: the row whose band
// (with the gap below it) holds the point, the nearest HP; both clamped so
// the module fits the rack.
Cell cellAt (juce::Point<float> point, int rows, int rackWidth, int moduleWidth);

// Where a dragged module would land: its own cell moved by the pointer's
// travel in whole cells, rounded, and clamped as cellAt does. No travel is
// no move, however the panel was grabbed.
Cell dragTarget (Cell start, juce::Point<float> travel, int rows, int rackWidth, int moduleWidth);

// A repaint region in a few larger pieces: each rectangle grown out to a
// grid of `grid` pixels and merged with its neighbours, then the pieces
// whose union adds the least area joined until at most maxPieces are left.
// A window paints its region with every drawing clipped to all the pieces
// at once, so a few larger pieces cost less than many small ones.
constexpr int repaintGrid = 32;

// Adds the rectangles of one region to another as they are, overlaps and
// all: cheaper than merging when the result goes through coarseRegion.
void addPieces (juce::RectangleList<int>& region, const juce::RectangleList<int>& pieces);
constexpr int maxRepaintPieces = 8;
juce::RectangleList<int> coarseRegion (const juce::RectangleList<int>& region, int grid, int maxPieces = maxRepaintPieces);

} // namespace ovn

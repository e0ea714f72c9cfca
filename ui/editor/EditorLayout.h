#pragma once

// The editor window's geometry, as plain functions of its size: where the
// header's pieces go, how far the rack is scaled, and which row the header's
// add-module button fills. The editor and its tests share them.

#include <juce_graphics/juce_graphics.h>

namespace ovn::editorLayout
{

constexpr int headerHeight = 58;
constexpr int noticeHeight = 34;
constexpr int scrollBarThickness = 12;

constexpr int minWidth = 1000, minHeight = 560;
constexpr int maxWidth = 4000, maxHeight = 3000;
constexpr int defaultWidth = 1400, defaultHeight = 860;

constexpr float minScale = 0.3f;
constexpr float maxScale = 2.0f;

// Where each piece of the header sits, in editor pixels.
struct Header
{
    juce::Rectangle<int> presetBar, save, undo, redo, addModule, rack, cables, zoom, panic;
};

// The header of a window W x H. Pieces are taken from the right end of the
// row, each at most as wide as what is left, so in a window narrower than the
// header needs SAVE and the arrows shrink first while the preset bar keeps
// 160 pixels and moves left over the title.
Header header (int width, int height);

// The top of the rack's viewport: below the header, and below the update
// notice while it shows.
int viewportTop (bool noticeVisible);

// The rack's scale: a positive zoom as it is, else the width of the viewport
// beside its vertical scroll bar over the rack's width; then 0.3 to 2.
float rackScale (float zoom, int viewportWidth, int rackWidth);

// The row the header's add-module button fills, given the rack-view y at the
// top of the visible area: a row showing no more than its bottom 106.65
// pixels is passed over for the next one.
int addModuleRow (float visibleTop, int rows);

// value x 100 in single precision, to the nearest integer with halves to
// even: what the zoom and cable menus tick against (0.65 ticks 65 %).
int percentOf (float value);

// The window size to open at from stored values, which a host project may
// have carried from anywhere: the old default width 1200 opens at the new
// one, and anything outside the window's limits is brought inside them.
juce::Point<int> openingSize (double storedWidth, double storedHeight);

} // namespace ovn::editorLayout

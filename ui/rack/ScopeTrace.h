#pragma once

// How the scope screen turns a scope module's rings into a picture: the
// window of recent frames it spans, where a locked trace starts, and the
// highest and lowest sample of each pixel column. Reads the rings while the
// audio thread writes them (see ScopeSource). No GUI here, so the
// thread-sanitizer build can read a rendering rack through it.

#include "modules/Scope.h"

#include <vector>

namespace ovn
{

constexpr int scopeMinWindow = 16;
constexpr int scopeMaxWindow = 131072;

// Frames on screen: the whole frames in `timeMs` at the rate, held to 16..131072
// (half the ring, so a locked trace can look back a whole window for its edge).
int scopeWindowLength (double sampleRate, float timeMs);

// The first frame of a window of `length` frames that ends where the audio
// thread writes next. Unlocked, the window simply ends there. Locked, it
// starts at the most recent rising zero crossing of trace 0 (a frame above 0
// after one at or below 0) found up to `length` frames further back, so a
// periodic signal stands still; without a crossing it stays unlocked.
int scopeWindowStart (const ScopeSource& source, int writePosition, int length, bool lock);

// One pixel column of a trace: the extremes of the frames it covers.
struct ScopeColumn
{
    float hi = 0.0f;
    float lo = 0.0f;
    int frames = 0;
};

// Spreads `length` frames from `start` over columns.size() columns (at least 2)
// and fills in each one's extremes. Column k covers the frames from
// start + floor (k q) up to but not including start + max (floor (k q) + 1,
// floor ((k + 1) q)), with q = length / columns.
void readScopeColumns (const ScopeSource& source, int trace, int start, int length, std::vector<ScopeColumn>& columns);

} // namespace ovn

#pragma once

// Band-limited steps and corners for waves drawn as plain shapes: a jump or a
// change of slope at a fraction of a frame is band-limited by adding a short
// tabulated residual to the frames from it on. The residuals come from one
// minimum-phase low-pass kernel (at 48 kHz: within 1 dB up to 16 kHz, 65 dB
// down at 26 kHz and more beyond, so what still folds back lands above
// 20 kHz), so they need no look-ahead and die out within kStepFrames frames.
// A minimum-phase step rings after its edge only, and so overshoots by about
// a fifth of its jump where a symmetric one would by a tenth.
//
// A minimum-phase kernel delays what it smooths by its centroid, `delay`
// frames. A plain shape is therefore read as it was `delay` frames earlier
// on its straight stretches (its slope times `delay` taken off), so that the
// stretches and the smoothed corners between them stay in line and a saw
// keeps no offset at high pitches.
//
// The table is built once, on the message thread, by the first module that
// asks for it; the adders are allocation-free and inline.

#include "simd/FloatVec.h"

namespace ovn
{

constexpr int kStepFrames = 16;                 // frames a residual spans
constexpr int kStepPhases = 64;                 // tabulated offsets per frame

struct BandLimitedSteps
{
    // Row i holds a residual at i / kStepPhases + j frames after its edge,
    // j = 0 .. kStepFrames - 1, and the change to row i + 1 beside it, so a
    // read between two rows is one multiply-add per frame.
    // step: a band-limited unit step minus the plain one (it starts at -1).
    // corner: the same for a unit change of slope per frame, plus `delay`
    // (it starts at `delay`, see above).
    alignas (16) float step[kStepPhases][kStepFrames] {};
    alignas (16) float stepChange[kStepPhases][kStepFrames] {};
    alignas (16) float corner[kStepPhases][kStepFrames] {};
    alignas (16) float cornerChange[kStepPhases][kStepFrames] {};
    float delay = 0.0f;
};

const BandLimitedSteps& bandLimitedSteps();

// Adds size times a residual to dest[0 .. kStepFrames), where dest[0] is the
// first frame at or after the edge and `after` (0..1) how long after the edge
// it lies, in frames.
inline void addResidual (const float (&rows)[kStepPhases][kStepFrames], const float (&changes)[kStepPhases][kStepFrames],
                         float* dest, float after, float size) noexcept
{
    const float x = after * (float) kStepPhases;
    int row = (int) x;
    row = row < 0 ? 0 : (row > kStepPhases - 1 ? kStepPhases - 1 : row);
    const float fraction = x - (float) row;
    static_assert (kStepFrames % floatVecLanes == 0);
    for (int j = 0; j < kStepFrames; j += floatVecLanes)
    {
        const FloatVec residual = loadVec (rows[row] + j) + loadVec (changes[row] + j) * fraction;
        storeUnaligned (dest + j, loadUnaligned (dest + j) + residual * size);
    }
}

inline void addStep (const BandLimitedSteps& steps, float* dest, float after, float size) noexcept
{
    addResidual (steps.step, steps.stepChange, dest, after, size);
}

inline void addCorner (const BandLimitedSteps& steps, float* dest, float after, float slopeChange) noexcept
{
    addResidual (steps.corner, steps.cornerChange, dest, after, slopeChange);
}

} // namespace ovn

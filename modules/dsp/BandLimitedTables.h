#pragma once

// Band-limited single-cycle tables: every frame is stored at 11 mip levels,
// level L keeping only the harmonics that stay below Nyquist when the frame
// plays at up to 2^L / 2048 cycles per sample. An oscillator picks the level
// from its phase increment, so nothing it reads aliases, at any pitch.
//
// A read is a cubic B-spline through four neighbouring samples. Its images,
// the part of a read that folds back as aliases, fall as (v / (1 - v))^4 for a
// harmonic at v cycles per stored sample, where a Catmull-Rom read falls only
// as v^3. Levels are therefore long enough that their harmonics stay at or
// below 1/16 of the length (but the two lowest, whose top harmonics are the
// quietest), and each level stores its harmonics divided by the spline's own
// gain at them, so a read gives every harmonic at its exact amplitude.
//
// Builders allocate and take milliseconds: message thread only. Tables are
// immutable once built; the readers below are allocation-free and inline so
// the oscillators' per-sample loops stay free of calls.

#include "simd/BandLimitedLevels.h"
#include "simd/BandLimitedReads.h"
#include "simd/FloatVec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ovn
{

constexpr int kMaxTableFrames = 256;
constexpr int kFrameSamples = 2048;

// Harmonic h (1..1024) at entry h - 1; the frame is the sum of Re(c_h e^(i 2 pi h p)).
using HarmonicSpectrum = std::vector<std::complex<float>>;

struct BandLimitedTable
{
    juce::String name;
    juce::String key;
    int frameCount = 1;
    std::vector<float> samples;                        // level by level, frame after frame, as the reads want them
    std::array<std::int64_t, kMipLevels> levelOffset {};
    std::vector<float> frames2048;                     // each frame's plain cycle: its 1023 harmonics at 2048 points

    // Frame 0 once more, level by level, as the cubic of each step from one
    // sample to the next: the four coefficients of the spline read, worked
    // out once, so that a read is one load and three multiply-adds per lane.
    // Each level has one step more than its length (the step from its last
    // sample round to the first, once more), so a phase of exactly 1 needs no
    // wrap. Only the shared ramp and triangle have it.
    std::vector<float> steps;                          // 4 floats per step, from stepLevelStart
};

// The spline read of one frame at one level; phase in [0, 1).
// The power-of-two length lets one mask wrap the neighbours inside the cycle.
inline float bandLimitedLookup (const BandLimitedTable& table, int frame, int level, float phase) noexcept
{
    const int len = mipLevelLength (level);
    const int mask = len - 1;
    const float* base = table.samples.data() + table.levelOffset[(size_t) level] + (std::int64_t) frame * len;
    const float x = (float) len * phase;
    const int i = (int) x;
    const float f = x - (float) i;
    return SplineStep<float>::through (base[(i - 1) & mask], base[i & mask], base[(i + 1) & mask], base[(i + 2) & mask]).at (f);
}

// The same reads of a table with steps (the shared ramp and triangle).
template <typename Levels>
inline FloatVec bandLimitedLookupLanes (const BandLimitedTable& table, Levels levels, FloatVec phase) noexcept
{
    return bandLimitedLookupLanes (table.steps.data(), levels, phase);
}

// The shared rising ramp (-1 to +1 over the cycle) and the cosine-phase triangle.
const BandLimitedTable& rampTables();
const BandLimitedTable& triangleTables();

// A pulse at +1 while phase < width, -1 for the rest: the difference of two
// ramp reads, so its edges are as band-limited as the ramp. Its mean is 2w - 1.
inline float bandLimitedPulse (const BandLimitedTable& ramp, float phase, float width, int level) noexcept
{
    float q = phase - width;
    q += q < 0.0f ? 1.0f : 0.0f;
    const float r1 = bandLimitedLookup (ramp, 0, level, phase);
    const float r2 = bandLimitedLookup (ramp, 0, level, q);
    return 2.0f * width - 1.0f - (r1 - r2);
}

// bandLimitedPulse lane by lane, from the ramp's steps; levels is one level
// for every lane (int) or one per lane (const int*).
template <typename Levels>
inline FloatVec bandLimitedPulseLanes (const BandLimitedTable& ramp, FloatVec phase, FloatVec width, Levels levels) noexcept
{
    FloatVec q = phase - width;
    q = q + (splat (1.0f) & FloatVec::lessThan (q, splat (0.0f)));
    const FloatVec r1 = bandLimitedLookupLanes (ramp, levels, phase);
    const FloatVec r2 = bandLimitedLookupLanes (ramp, levels, q);
    return ((width * 2.0f) - 1.0f) - (r1 - r2);
}

inline float bandLimitedPulse (float phase, float width, int level) noexcept
{
    return bandLimitedPulse (rampTables(), phase, width, level);
}

// A table from harmonic spectra (at least one; those past the 256th are ignored).
// With normalise, one factor for the whole table brings its loudest frame to +-1.
std::unique_ptr<BandLimitedTable> buildBandLimitedTable (const juce::String& name,
                                                         const std::vector<HarmonicSpectrum>& spectra,
                                                         bool normalise);

// A normalised table from sampled single cycles of 2048 samples each (shorter
// frames are padded with zeros, longer ones cut, at most 256 frames used).
std::unique_ptr<BandLimitedTable> buildTableFromFrames (const juce::String& name,
                                                        const std::vector<std::vector<float>>& frames);

} // namespace ovn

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

#include "BandLimitedLevels.h"
#include "FloatVec.h"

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

// The levels that keep the fule per sample: ceil (log2 (increment * 2048)),
// read off the float's exponent (the * 2048 is 11 added to it) so it costs no
// log, and with no float arithmetic after the clamp so that loops vectorise.
inline int mipLevelFor (float increment) noexcept
{
    const float v = increment > 1.0e-6f ? increment : 1.0e-6f;
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    int level = (int) ((bits >> 23) & 0xffu) - 127 + 11 + ((bits & 0x7fffffu) != 0 ? 1 : 0);
    level = level < 0 ? 0 : level;
    return level > kMipLevels - 1 ? kMipLevels - 1 : level;
}

// mipLevelFor lane by lane, into levels (four ints).
inline void mipLevelsFor (FloatVec increment, int* levels) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    const __m128i bits = _mm_castps_si128 (_mm_max_ps (increment.value, _mm_set1_ps (1.0e-6f)));
    const __m128i exponent = _mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff));
    const __m128i mantissaZero = _mm_cmpeq_epi32 (_mm_and_si128 (bits, _mm_set1_epi32 (0x7fffff)), _mm_setzero_si128());
    __m128i level = _mm_add_epi32 (_mm_sub_epi32 (exponent, _mm_set1_epi32 (127 - 11 - 1)), mantissaZero);
    // SSE2 clamps only 16-bit lanes; these small values keep both halves of a lane right.
    level = _mm_min_epi16 (_mm_max_epi16 (level, _mm_setzero_si128()), _mm_set1_epi32 (kMipLevels - 1));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (levels), level);
#else
    alignas (16) float x[floatVecLanes];
    storeVec (x, increment);
    for (int j = 0; j < floatVecLanes; ++j)
        levels[j] = mipLevelFor (x[j]);
#endif
}

// mipLevelsFor of increments already held to [0, 0.45]: no level passes 10
// there and none goes below 0 but by a negative exponent, so fewer steps.
inline void mipLevelsForHeld (FloatVec increment, int* levels) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    const __m128i bits = _mm_castps_si128 (increment.value);
    const __m128i mantissaZero = _mm_cmpeq_epi32 (_mm_and_si128 (bits, _mm_set1_epi32 (0x7fffff)), _mm_setzero_si128());
    const __m128i level = _mm_add_epi32 (_mm_add_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (11 + 1 - 127)), mantissaZero);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (levels), _mm_max_epi16 (level, _mm_setzero_si128()));
#else
    mipLevelsFor (increment, levels);
#endif
}

// The cubic B-spline through p0..p3 between p1 and p2 as a polynomial in the
// fraction f: a + f (b + f (c + f d)). One set of steps for a float and for a
// register of four, so every reader gives the very same values.
template <typename T>
struct SplineStep
{
    T a, b, c, d;

    static SplineStep through (T p0, T p1, T p2, T p3) noexcept
    {
        const T outer = p0 + p2;
        return { (outer + p1 * 4.0f) * (1.0f / 6.0f),
                 (p2 - p0) * 0.5f,
                 outer * 0.5f - p1,
                 (p3 - p0) * (1.0f / 6.0f) + (p1 - p2) * 0.5f };
    }

    T at (T f) const noexcept { return a + f * (b + f * (c + f * d)); }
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

// The spline cubic of floatVecLanes steps at once, lane j from the four
// coefficients at step[j], at fraction lane j of f.
inline FloatVec splineSteps (const float* const* step, FloatVec f) noexcept
{
    static_assert (floatVecLanes == 4);
    FloatVec a = loadUnaligned (step[0]), b = loadUnaligned (step[1]);
    FloatVec c = loadUnaligned (step[2]), d = loadUnaligned (step[3]);
    transpose (a, b, c, d);
    return SplineStep<FloatVec> { a, b, c, d }.at (f);
}

// mipLevelLength lane by lane, as floats: 4096 >> clamp (level - kLongLevels, 0, 4)
// put together from its exponent, so no lane goes through memory.
inline FloatVec mipLevelLengthLanes (const int* levels) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    const __m128i level = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (levels));
    // SSE2 has 16-bit minimum and maximum only; levels are small, so both halves of a lane stay right.
    const __m128i beyondLong = _mm_max_epi16 (_mm_sub_epi32 (level, _mm_set1_epi32 (kLongLevels)), _mm_setzero_si128());
    const __m128i shift = _mm_min_epi16 (beyondLong, _mm_set1_epi32 (4));
    return { _mm_castsi128_ps (_mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (127 + 12), shift), 23)) };
#else
    alignas (16) float len[floatVecLanes];
    for (int j = 0; j < floatVecLanes; ++j)
        len[j] = mipLevelLengths[levels[j]];
    return loadVec (len);
#endif
}

#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
// Lane j of x (a phase times its level's length): its fraction, and in
// step[j] where its step sits, first step of its level (lane j of levelStart)
// plus x's whole part. Offsets stay unsigned so each lane's address is one move.
inline FloatVec locateSteps (const float* steps, FloatVec x, __m128i levelStart, const float** step) noexcept
{
    const __m128i whole = _mm_cvttps_epi32 (x.value);
    alignas (16) std::uint32_t offset[floatVecLanes];
    _mm_store_si128 (reinterpret_cast<__m128i*> (offset), _mm_slli_epi32 (_mm_add_epi32 (whole, levelStart), 2));
    for (int j = 0; j < floatVecLanes; ++j)
        step[j] = steps + offset[j];
    return x - FloatVec { _mm_cvtepi32_ps (whole) };
}
#endif

// floatVecLanes reads of frame 0 at once, lane j at levels[j] and lane j of
// phase (each in [0, 1]), from a table's steps: the same arithmetic as
// bandLimitedLookup lane by lane, so the same values.
inline FloatVec bandLimitedLookupLanes (const float* steps, const int* levels, FloatVec phase) noexcept
{
    const FloatVec length = mipLevelLengthLanes (levels);
    const FloatVec x = phase * length;
    const float* step[floatVecLanes];
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    // stepLevelStartClosedForm, lane by lane.
    const __m128i level = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (levels));
    const __m128i len = _mm_cvttps_epi32 (length.value);
    const __m128i zero = _mm_setzero_si128();
    const __m128i shortOfLong = _mm_max_epi16 (_mm_sub_epi32 (_mm_set1_epi32 (kLongLevels), level), zero);
    const __m128i pastFloor = _mm_max_epi16 (_mm_sub_epi32 (level, _mm_set1_epi32 (kLongLevels + 4)), zero);
    const __m128i start = _mm_sub_epi32 (_mm_add_epi32 (_mm_set1_epi32 (4096 * kLongLevels + 8192), level), _mm_add_epi32 (len, len));
    const __m128i corrections = _mm_sub_epi32 (_mm_slli_epi32 (pastFloor, 8), _mm_slli_epi32 (shortOfLong, 12));
    const FloatVec f = locateSteps (steps, x, _mm_add_epi32 (start, corrections), step);
#else
    alignas (16) int i[floatVecLanes];
    const FloatVec f = x - truncateToInts (x, i);
    for (int j = 0; j < floatVecLanes; ++j)
        step[j] = steps + 4 * (stepLevelStarts[levels[j]] + i[j]);
#endif
    return splineSteps (step, f);
}

// The same with one level for every lane.
inline FloatVec bandLimitedLookupLanes (const float* steps, int level, FloatVec phase) noexcept
{
    const FloatVec x = phase * mipLevelLengths[level];
    const float* step[floatVecLanes];
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    const FloatVec f = locateSteps (steps, x, _mm_set1_epi32 (stepLevelStarts[level]), step);
#else
    alignas (16) int i[floatVecLanes];
    const FloatVec f = x - truncateToInts (x, i);
    const float* start = steps + 4 * stepLevelStarts[level];
    for (int j = 0; j < floatVecLanes; ++j)
        step[j] = start + 4 * i[j];
#endif
    return splineSteps (step, f);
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

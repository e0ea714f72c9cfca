#pragma once

// How a band-limited table's reader finds its level and reads the steps of
// a level: the level for a phase increment, and the cubic B-spline read, a
// float or a register of floatVecLanes at a time. Plain arithmetic on the
// level layout (BandLimitedLevels.h) and on arrays of steps, so that the
// modules and the four-lane kernels read the tables with the same code.
//
// The eight-lane kernel units must not include this: its inline functions
// would be emitted there for their instruction set (Lanes8.h has its own).

#include "BandLimitedLevels.h"
#include "FloatVec.h"

#include <cstdint>
#include <cstring>

namespace ovn
{

// The level for a phase increment in cycles per sample: ceil (log2
// (increment * 2048)), read off the float's exponent (the * 2048 is 11 added
// to it) so it costs no log, and with no float arithmetic after the clamp so
// that loops vectorise.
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

} // namespace ovn

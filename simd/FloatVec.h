#pragma once

// A few lanes of float at once, on the framework's SIMD register, plus the
// operations it lacks (division, square root) and the shapes the voice-parallel
// filter loops need. Compilers will not auto-vectorise a clamp that feeds a
// division under strict IEEE rules, so these loops say it explicitly.

#include "FastMath.h"
#include "RationalTanh.h"

#include <juce_dsp/juce_dsp.h>

namespace ovn
{

using FloatVec = juce::dsp::SIMDRegister<float>;

constexpr int floatVecLanes = (int) FloatVec::SIMDNumElements;

inline FloatVec splat (float x) noexcept                          { return FloatVec::expand (x); }
inline FloatVec loadVec (const float* aligned) noexcept           { return FloatVec::fromRawArray (aligned); }
inline void storeVec (float* aligned, FloatVec v) noexcept        { v.copyToRawArray (aligned); }

inline FloatVec divide (FloatVec a, FloatVec b) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    return { _mm_div_ps (a.value, b.value) };
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    return { vdivq_f32 (a.value, b.value) };
#else
    FloatVec r;
    for (size_t i = 0; i < FloatVec::size(); ++i)
        r.set (i, a.get (i) / b.get (i));
    return r;
#endif
}

inline FloatVec squareRoot (FloatVec a) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    return { _mm_sqrt_ps (a.value) };
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    return { vsqrtq_f32 (a.value) };
#else
    FloatVec r;
    for (size_t i = 0; i < FloatVec::size(); ++i)
        r.set (i, std::sqrt (a.get (i)));
    return r;
#endif
}

inline FloatVec clampVec (FloatVec x, float lo, float hi) noexcept
{
    return FloatVec::min (FloatVec::max (x, splat (lo)), splat (hi));
}

// The rational tanh x (x^2 + 27) / (9 x^2 + 27) with its input held to +-3.
inline float saturate (float x) noexcept
{
    return rationalTanh (x < -3.0f ? -3.0f : (x > 3.0f ? 3.0f : x));
}

inline FloatVec saturate (FloatVec x) noexcept
{
    x = clampVec (x, -3.0f, 3.0f);
    const FloatVec x2 = x * x;
    return divide (x * (x2 + 27.0f), x2 * 9.0f + 27.0f);
}

// sin (y) for |y| <= pi / 2, the series of sinQuarter lane by lane.
inline FloatVec sinQuarter (FloatVec y) noexcept
{
    const FloatVec y2 = y * y;
    FloatVec p = y2 * (-1.0f / 39916800.0f) + (1.0f / 362880.0f);
    p = y2 * p + (-1.0f / 5040.0f);
    p = y2 * p + (1.0f / 120.0f);
    p = y2 * p + (-1.0f / 6.0f);
    p = y2 * p + 1.0f;
    return y * p;
}

// Each lane cut to its whole part, towards zero, as (float) (int) x does.
inline FloatVec truncate (FloatVec x) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    return { _mm_cvtepi32_ps (_mm_cvttps_epi32 (x.value)) };
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    return { vcvtq_f32_s32 (vcvtq_s32_f32 (x.value)) };
#else
    FloatVec r;
    for (size_t i = 0; i < FloatVec::size(); ++i)
        r.set (i, (float) (int) x.get (i));
    return r;
#endif
}

// truncate, which also leaves each lane's whole part as an int in whole
// (floatVecLanes ints, 16-byte aligned) for the caller to index with.
inline FloatVec truncateToInts (FloatVec x, int* whole) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    const __m128i i = _mm_cvttps_epi32 (x.value);
    _mm_store_si128 (reinterpret_cast<__m128i*> (whole), i);
    return { _mm_cvtepi32_ps (i) };
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    const int32x4_t i = vcvtq_s32_f32 (x.value);
    vst1q_s32 (whole, i);
    return { vcvtq_f32_s32 (i) };
#else
    FloatVec r;
    for (size_t j = 0; j < FloatVec::size(); ++j)
    {
        whole[j] = (int) x.get (j);
        r.set (j, (float) whole[j]);
    }
    return r;
#endif
}

// a where the mask is set, b elsewhere.
inline FloatVec select (FloatVec::vMaskType mask, FloatVec a, FloatVec b) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    const __m128 m = _mm_castsi128_ps (mask.value);
    return { _mm_or_ps (_mm_and_ps (m, a.value), _mm_andnot_ps (m, b.value)) };
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    return { vbslq_f32 (mask.value, a.value, b.value) };
#else
    FloatVec r;
    for (size_t i = 0; i < FloatVec::size(); ++i)
        r.set (i, mask.get (i) != 0 ? a.get (i) : b.get (i));
    return r;
#endif
}

// One bit per lane of a comparison's mask, lane 0 in bit 0: how a loop finds
// the few frames that need a closer look without testing every one.
inline std::uint32_t maskBits (FloatVec::vMaskType mask) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    return (std::uint32_t) _mm_movemask_ps (_mm_castsi128_ps (mask.value));
#else
    std::uint32_t bits = 0;
    for (size_t i = 0; i < FloatVec::size(); ++i)
        bits |= (mask.get (i) != 0 ? 1u : 0u) << i;
    return bits;
#endif
}

inline FloatVec loadUnaligned (const float* p) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    return { _mm_loadu_ps (p) };
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    return { vld1q_f32 (p) };
#else
    FloatVec r;
    for (size_t i = 0; i < FloatVec::size(); ++i)
        r.set (i, p[i]);
    return r;
#endif
}

inline void storeUnaligned (float* p, FloatVec v) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    _mm_storeu_ps (p, v.value);
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    vst1q_f32 (p, v.value);
#else
    for (size_t i = 0; i < FloatVec::size(); ++i)
        p[i] = v.get (i);
#endif
}

// Four registers of four lanes as a 4 x 4 matrix, transposed in place: how
// voice-major buffers become voice-minor ones (and back) four samples at a time.
inline void transpose (FloatVec& a, FloatVec& b, FloatVec& c, FloatVec& d) noexcept
{
    static_assert (floatVecLanes == 4);
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    _MM_TRANSPOSE4_PS (a.value, b.value, c.value, d.value);
#else
    float m[4][4];
    FloatVec* rows[4] { &a, &b, &c, &d };
    for (size_t r = 0; r < 4; ++r)
        for (size_t k = 0; k < 4; ++k)
            m[r][k] = rows[r]->get (k);
    for (size_t r = 0; r < 4; ++r)
        for (size_t k = 0; k < 4; ++k)
            rows[r]->set (k, m[k][r]);
#endif
}

// sin (2 pi x) for x in [-0.5, 0.5], folded into the quarter wave as
// sinCycle folds it (past +-0.25, x becomes +-0.5 - x), by a min and a max.
inline FloatVec sinHalfCycle (FloatVec x) noexcept
{
    const FloatVec folded = FloatVec::max (FloatVec::min (x, splat (0.5f) - x), splat (-0.5f) - x);
    return sinQuarter (folded * 6.2831853f);
}

// sinCycle lane by lane, with the same steps, so the same values.
inline FloatVec sinCycle (FloatVec p) noexcept
{
    const FloatVec one = splat (1.0f);
    FloatVec x = p - truncate (p);
    x = x + (one & FloatVec::lessThan (x, splat (-0.5f)));
    x = x - (one & FloatVec::greaterThan (x, splat (0.5f)));
    return sinHalfCycle (x);
}

// sinCycle for phases already in [0, 1]: the same values for less work.
inline FloatVec sinUnitCycle (FloatVec p) noexcept
{
    return sinHalfCycle (p - (splat (1.0f) & FloatVec::greaterThan (p, splat (0.5f))));
}

// tan (x) for 0 <= x < pi / 2, as fastTan does it.
inline FloatVec tangent (FloatVec x) noexcept
{
    return divide (sinQuarter (x), sinQuarter (splat (1.5707963f) - x));
}

} // namespace ovn

#pragma once

// Eight lanes of float in one AVX register: the wide kernels' vector type.
//
// Only the wide kernel units include this, each inside its own namespace
// (OVN_LANES_NS). Besides the intrinsics, whose functions are never emitted
// out of line, it includes only constants and compile-time functions (the
// voice limits, the band-limited levels' layout), of which the kernels read
// only the constants. Nothing here can therefore end up shared with code
// built for the baseline instruction set; scripts/check-wide-lanes.sh checks
// every build for it.
//
// Every operation does per lane exactly what its four-lane twin in
// Lanes4.h does, so a kernel gives the same values at either width.

#ifndef OVN_LANES_NS
 #error "Lanes8.h belongs inside a wide kernel unit that names its namespace"
#endif

#include "simd/BandLimitedLevels.h"
#include "simd/VoiceLimits.h"

#include <immintrin.h>

#include <cstdint>

namespace ovn::OVN_LANES_NS
{

constexpr int lanes = 8;

struct Vec  { __m256 v; };
struct Mask { __m256 m; };

inline Vec splat (float x) noexcept                 { return { _mm256_set1_ps (x) }; }
inline Vec zero() noexcept                          { return { _mm256_setzero_ps() }; }
inline Vec load (const float* p) noexcept           { return { _mm256_loadu_ps (p) }; }
inline Vec loadUnaligned (const float* p) noexcept  { return { _mm256_loadu_ps (p) }; }
inline void store (float* p, Vec a) noexcept        { _mm256_storeu_ps (p, a.v); }
inline void storeUnaligned (float* p, Vec a) noexcept { _mm256_storeu_ps (p, a.v); }

inline Vec operator+ (Vec a, Vec b) noexcept        { return { _mm256_add_ps (a.v, b.v) }; }
inline Vec operator- (Vec a, Vec b) noexcept        { return { _mm256_sub_ps (a.v, b.v) }; }
inline Vec operator* (Vec a, Vec b) noexcept        { return { _mm256_mul_ps (a.v, b.v) }; }
inline Vec operator+ (Vec a, float b) noexcept      { return a + splat (b); }
inline Vec operator- (Vec a, float b) noexcept      { return a - splat (b); }
inline Vec operator* (Vec a, float b) noexcept      { return a * splat (b); }

inline Vec operator& (Vec a, Mask m) noexcept       { return { _mm256_and_ps (a.v, m.m) }; }
inline Mask operator| (Mask a, Mask b) noexcept     { return { _mm256_or_ps (a.m, b.m) }; }
inline Mask operator& (Mask a, Mask b) noexcept     { return { _mm256_and_ps (a.m, b.m) }; }

inline Vec min (Vec a, Vec b) noexcept              { return { _mm256_min_ps (a.v, b.v) }; }
inline Vec max (Vec a, Vec b) noexcept              { return { _mm256_max_ps (a.v, b.v) }; }
inline Vec divide (Vec a, Vec b) noexcept           { return { _mm256_div_ps (a.v, b.v) }; }
inline Vec squareRoot (Vec a) noexcept              { return { _mm256_sqrt_ps (a.v) }; }

inline Mask lessThan (Vec a, Vec b) noexcept        { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
inline Mask lessOrEqual (Vec a, Vec b) noexcept     { return { _mm256_cmp_ps (a.v, b.v, _CMP_LE_OQ) }; }
inline Mask greaterThan (Vec a, Vec b) noexcept     { return { _mm256_cmp_ps (a.v, b.v, _CMP_GT_OQ) }; }
inline Mask greaterOrEqual (Vec a, Vec b) noexcept  { return { _mm256_cmp_ps (a.v, b.v, _CMP_GE_OQ) }; }
inline Mask equal (Vec a, Vec b) noexcept           { return { _mm256_cmp_ps (a.v, b.v, _CMP_EQ_OQ) }; }
inline Mask everyLane (std::uint32_t bits) noexcept  { return { _mm256_castsi256_ps (_mm256_set1_epi32 ((int) bits)) }; }   // the same bits in every lane
inline Mask operator^ (Mask a, Mask b) noexcept     { return { _mm256_xor_ps (a.m, b.m) }; }

// One bit per lane of a mask, lane 0 in bit 0.
inline std::uint32_t laneBits (Mask m) noexcept     { return (std::uint32_t) _mm256_movemask_ps (m.m); }

// a where the mask is set, b elsewhere.
inline Vec select (Mask m, Vec a, Vec b) noexcept   { return { _mm256_blendv_ps (b.v, a.v, m.m) }; }

// Every lane of a equals its lane of b.
inline bool allEqual (Vec a, Vec b) noexcept        { return _mm256_movemask_ps (equal (a, b).m) == 0xff; }

// Each lane cut to its whole part, towards zero, as (float) (int) x does.
inline Vec truncate (Vec x) noexcept                { return { _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (x.v)) }; }

// truncate, also leaving each lane's whole part in whole (lanes ints).
inline Vec truncateToInts (Vec x, int* whole) noexcept
{
    const __m256i i = _mm256_cvttps_epi32 (x.v);
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (whole), i);
    return { _mm256_cvtepi32_ps (i) };
}

// Lane j is base[indices[j]].
inline Vec gather (const float* base, const int* indices) noexcept
{
    return { _mm256_i32gather_ps (base, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (indices)), 4) };
}

// Lane j of the result is lane `lane` of a (a compile-time lane).
template <int lane>
inline float laneOf (Vec a) noexcept
{
    const __m128 half = lane < 4 ? _mm256_castps256_ps128 (a.v) : _mm256_extractf128_ps (a.v, 1);
    return _mm_cvtss_f32 (_mm_shuffle_ps (half, half, lane & 3));
}

// The frames of now one frame earlier: lane 0 is previous's last lane,
// lane j now's lane j - 1.
inline Vec oneFrameEarlier (Vec previous, Vec now) noexcept
{
    const __m256i back = _mm256_setr_epi32 (7, 0, 1, 2, 3, 4, 5, 6);
    return { _mm256_blend_ps (_mm256_permutevar8x32_ps (now.v, back), _mm256_permutevar8x32_ps (previous.v, back), 1) };
}

// 2^n lane by lane for whole n in [-126, 127], made from its exponent bits.
inline Vec powerOfTwo (Vec n) noexcept
{
    return { _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n.v), _mm256_set1_epi32 (127)), 23)) };
}

// An 8 x 8 block of floats transposed: row r of in (its 8 lanes at
// in[r] .. in[r] + 7) becomes lane r of every out register.
inline void transpose8 (Vec (&m)[8]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (m[0].v, m[1].v), t1 = _mm256_unpackhi_ps (m[0].v, m[1].v);
    const __m256 t2 = _mm256_unpacklo_ps (m[2].v, m[3].v), t3 = _mm256_unpackhi_ps (m[2].v, m[3].v);
    const __m256 t4 = _mm256_unpacklo_ps (m[4].v, m[5].v), t5 = _mm256_unpackhi_ps (m[4].v, m[5].v);
    const __m256 t6 = _mm256_unpacklo_ps (m[6].v, m[7].v), t7 = _mm256_unpackhi_ps (m[6].v, m[7].v);
    const __m256 s0 = _mm256_shuffle_ps (t0, t2, 0x44), s1 = _mm256_shuffle_ps (t0, t2, 0xee);
    const __m256 s2 = _mm256_shuffle_ps (t1, t3, 0x44), s3 = _mm256_shuffle_ps (t1, t3, 0xee);
    const __m256 s4 = _mm256_shuffle_ps (t4, t6, 0x44), s5 = _mm256_shuffle_ps (t4, t6, 0xee);
    const __m256 s6 = _mm256_shuffle_ps (t5, t7, 0x44), s7 = _mm256_shuffle_ps (t5, t7, 0xee);
    m[0].v = _mm256_permute2f128_ps (s0, s4, 0x20);
    m[1].v = _mm256_permute2f128_ps (s1, s5, 0x20);
    m[2].v = _mm256_permute2f128_ps (s2, s6, 0x20);
    m[3].v = _mm256_permute2f128_ps (s3, s7, 0x20);
    m[4].v = _mm256_permute2f128_ps (s0, s4, 0x31);
    m[5].v = _mm256_permute2f128_ps (s1, s5, 0x31);
    m[6].v = _mm256_permute2f128_ps (s2, s6, 0x31);
    m[7].v = _mm256_permute2f128_ps (s3, s7, 0x31);
}

inline void transposeLanes (Vec (&m)[lanes]) noexcept { transpose8 (m); }

// Eight voice-major channels into lanes v .. v + 7 of voice-minor rows.
inline void toVoiceMinor (const float* const* channels, VoiceRow* rows, int v, int frames) noexcept
{
    int k = 0;
    for (; k + lanes <= frames; k += lanes)
    {
        Vec m[8];
        for (int r = 0; r < lanes; ++r)
            m[r] = loadUnaligned (channels[r] + k);
        transpose8 (m);
        for (int r = 0; r < lanes; ++r)
            store (rows[k + r] + v, m[r]);
    }
    for (; k < frames; ++k)
        for (int r = 0; r < lanes; ++r)
            rows[k][v + r] = channels[r][k];
}

// The way back: lanes v .. v + 7 into eight voice-major channels.
inline void fromVoiceMinor (const VoiceRow* rows, float* const* channels, int v, int frames) noexcept
{
    int k = 0;
    for (; k + lanes <= frames; k += lanes)
    {
        Vec m[8];
        for (int r = 0; r < lanes; ++r)
            m[r] = load (rows[k + r] + v);
        transpose8 (m);
        for (int r = 0; r < lanes; ++r)
            storeUnaligned (channels[r] + k, m[r]);
    }
    for (; k < frames; ++k)
        for (int r = 0; r < lanes; ++r)
            channels[r][k] = rows[k][v + r];
}

// mipLevelFor lane by lane, into levels (lanes ints).
inline void mipLevelsFor (Vec increment, int* levels) noexcept
{
    const __m256i bits = _mm256_castps_si256 (_mm256_max_ps (increment.v, _mm256_set1_ps (1.0e-6f)));
    const __m256i exponent = _mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xff));
    const __m256i mantissaZero = _mm256_cmpeq_epi32 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x7fffff)), _mm256_setzero_si256());
    __m256i level = _mm256_add_epi32 (_mm256_sub_epi32 (exponent, _mm256_set1_epi32 (127 - 11 - 1)), mantissaZero);
    level = _mm256_min_epi32 (_mm256_max_epi32 (level, _mm256_setzero_si256()), _mm256_set1_epi32 (kMipLevels - 1));
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (levels), level);
}

// mipLevelsFor of increments already held to [0, 0.45].
inline void mipLevelsForHeld (Vec increment, int* levels) noexcept
{
    const __m256i bits = _mm256_castps_si256 (increment.v);
    const __m256i mantissaZero = _mm256_cmpeq_epi32 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x7fffff)), _mm256_setzero_si256());
    const __m256i level = _mm256_add_epi32 (_mm256_add_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (11 + 1 - 127)), mantissaZero);
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (levels), _mm256_max_epi32 (level, _mm256_setzero_si256()));
}

// The spline cubic of eight steps at once, lane j from the four
// coefficients at step[j], at fraction lane j of f.
inline Vec splineSteps (const float* const* step, Vec f) noexcept
{
    const __m256 r0 = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (step[0])), _mm_loadu_ps (step[4]), 1);
    const __m256 r1 = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (step[1])), _mm_loadu_ps (step[5]), 1);
    const __m256 r2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (step[2])), _mm_loadu_ps (step[6]), 1);
    const __m256 r3 = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (step[3])), _mm_loadu_ps (step[7]), 1);
    const __m256 t0 = _mm256_unpacklo_ps (r0, r1), t1 = _mm256_unpackhi_ps (r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps (r2, r3), t3 = _mm256_unpackhi_ps (r2, r3);
    const Vec a { _mm256_shuffle_ps (t0, t2, 0x44) }, b { _mm256_shuffle_ps (t0, t2, 0xee) };
    const Vec c { _mm256_shuffle_ps (t1, t3, 0x44) }, d { _mm256_shuffle_ps (t1, t3, 0xee) };
    return a + f * (b + f * (c + f * d));
}

// Lane j of x (a phase times its level's length): its fraction, and in
// step[j] where its step sits: the first step of its level (lane j of
// levelStart) plus x's whole part.
inline Vec locateSteps (const float* steps, Vec x, __m256i levelStart, const float** step) noexcept
{
    const __m256i whole = _mm256_cvttps_epi32 (x.v);
    alignas (32) std::uint32_t offset[lanes];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (offset), _mm256_slli_epi32 (_mm256_add_epi32 (whole, levelStart), 2));
    for (int j = 0; j < lanes; ++j)
        step[j] = steps + offset[j];
    return x - Vec { _mm256_cvtepi32_ps (whole) };
}

// Reads of frame 0 of a table with steps, lane j at levels[j], each phase in
// [0, 1]: the same arithmetic as the scalar read, so the same values. Each
// lane's length and first step are looked up in registers.
inline Vec lookupLanes (const float* steps, const int* levels, Vec phase) noexcept
{
    static_assert (kMipLevels <= 16);
    const __m256i level = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (levels));
    const __m256 high = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (level, _mm256_set1_epi32 (7)));
    const auto pick = [&] (__m256 low8, __m256 high8)
    {
        return _mm256_blendv_ps (_mm256_permutevar8x32_ps (low8, level), _mm256_permutevar8x32_ps (high8, level), high);
    };
    static_assert (kMipLevels == 11);
    const Vec length { pick (_mm256_setr_ps (mipLevelLengths[0], mipLevelLengths[1], mipLevelLengths[2], mipLevelLengths[3],
                                             mipLevelLengths[4], mipLevelLengths[5], mipLevelLengths[6], mipLevelLengths[7]),
                             _mm256_setr_ps (mipLevelLengths[8], mipLevelLengths[9], mipLevelLengths[10], 0, 0, 0, 0, 0)) };
    const __m256i start = _mm256_castps_si256 (pick (
        _mm256_castsi256_ps (_mm256_setr_epi32 (stepLevelStarts[0], stepLevelStarts[1], stepLevelStarts[2], stepLevelStarts[3],
                                                stepLevelStarts[4], stepLevelStarts[5], stepLevelStarts[6], stepLevelStarts[7])),
        _mm256_castsi256_ps (_mm256_setr_epi32 (stepLevelStarts[8], stepLevelStarts[9], stepLevelStarts[10], 0, 0, 0, 0, 0))));
    const Vec x = phase * length;
    const float* step[lanes];
    const Vec f = locateSteps (steps, x, start, step);
    return splineSteps (step, f);
}

// True when every lane's level is the first one's.
inline bool sameLevels (const int* levels) noexcept
{
    const __m256i all = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (levels));
    return _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (all, _mm256_set1_epi32 (levels[0]))) == -1;
}

// The same with one level for every lane.
inline Vec lookupLanes (const float* steps, int level, Vec phase) noexcept
{
    const Vec x = phase * mipLevelLengths[level];
    const float* step[lanes];
    const Vec f = locateSteps (steps, x, _mm256_set1_epi32 (stepLevelStarts[level]), step);
    return splineSteps (step, f);
}

} // namespace ovn::OVN_LANES_NS

#pragma once

// Four lanes of float, the baseline kernels' vector type: the framework's SIMD
// register as FloatVec.h uses it (SSE2 on x86-64, NEON on ARM, plain floats
// elsewhere), under the names the kernels use at every width.
//
// Every operation does per lane exactly what its eight-lane twin in Lanes8.h
// does, so a kernel gives the same values at either width.

#ifndef OVN_LANES_NS
 #error "Lanes4.h belongs inside a kernel unit that names its namespace"
#endif

#include "simd/BandLimitedReads.h"
#include "simd/FloatVec.h"
#include "simd/VoiceLimits.h"

#include <cstdint>

namespace ovn::OVN_LANES_NS
{

constexpr int lanes = floatVecLanes;
static_assert (lanes == 4);

using Vec = FloatVec;
using Mask = FloatVec::vMaskType;

inline Vec splat (float x) noexcept                   { return FloatVec::expand (x); }
inline Vec zero() noexcept                            { return FloatVec::expand (0.0f); }
inline Vec load (const float* p) noexcept             { return loadVec (p); }
inline Vec loadUnaligned (const float* p) noexcept    { return ovn::loadUnaligned (p); }
inline void store (float* p, Vec a) noexcept          { storeVec (p, a); }
inline void storeUnaligned (float* p, Vec a) noexcept { ovn::storeUnaligned (p, a); }

inline Vec min (Vec a, Vec b) noexcept                { return FloatVec::min (a, b); }
inline Vec max (Vec a, Vec b) noexcept                { return FloatVec::max (a, b); }
inline Vec divide (Vec a, Vec b) noexcept             { return ovn::divide (a, b); }
inline Vec squareRoot (Vec a) noexcept                { return ovn::squareRoot (a); }

inline Mask lessThan (Vec a, Vec b) noexcept          { return FloatVec::lessThan (a, b); }
inline Mask lessOrEqual (Vec a, Vec b) noexcept       { return FloatVec::lessThanOrEqual (a, b); }
inline Mask greaterThan (Vec a, Vec b) noexcept       { return FloatVec::greaterThan (a, b); }
inline Mask greaterOrEqual (Vec a, Vec b) noexcept    { return FloatVec::greaterThanOrEqual (a, b); }
inline Mask equal (Vec a, Vec b) noexcept             { return FloatVec::equal (a, b); }
inline Mask everyLane (std::uint32_t bits) noexcept    { return Mask::expand (bits); }   // the same bits in every lane

// One bit per lane of a mask, lane 0 in bit 0.
inline std::uint32_t laneBits (Mask m) noexcept        { return ovn::maskBits (m); }

inline Vec select (Mask m, Vec a, Vec b) noexcept     { return ovn::select (m, a, b); }
inline bool allEqual (Vec a, Vec b) noexcept          { return a == b; }

inline Vec truncate (Vec x) noexcept                  { return ovn::truncate (x); }
inline Vec truncateToInts (Vec x, int* whole) noexcept { return ovn::truncateToInts (x, whole); }

// The frames of now one frame earlier: lane 0 is previous's last lane,
// lane j now's lane j - 1.
inline Vec oneFrameEarlier (Vec previous, Vec now) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    const __m128 rotated = _mm_shuffle_ps (now.value, now.value, _MM_SHUFFLE (2, 1, 0, 3));
    return { _mm_move_ss (rotated, _mm_shuffle_ps (previous.value, previous.value, _MM_SHUFFLE (3, 3, 3, 3))) };
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    return { vextq_f32 (previous.value, now.value, 3) };
#else
    Vec r;
    r.set (0, previous.get (lanes - 1));
    for (size_t j = 1; j < (size_t) lanes; ++j)
        r.set (j, now.get (j - 1));
    return r;
#endif
}

// 2^n lane by lane for whole n in [-126, 127], made from its exponent bits.
inline Vec powerOfTwo (Vec n) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    return { _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n.value), _mm_set1_epi32 (127)), 23)) };
#elif JUCE_USE_SIMD && (defined (__aarch64__) || defined (_M_ARM64))
    return { vreinterpretq_f32_s32 (vshlq_n_s32 (vaddq_s32 (vcvtq_s32_f32 (n.value), vdupq_n_s32 (127)), 23)) };
#else
    Vec r;
    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        const std::uint32_t bits = (std::uint32_t) ((int) n.get (j) + 127) << 23;
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        r.set (j, x);
    }
    return r;
#endif
}

// A register per row of a lanes x lanes block, transposed in place.
inline void transposeLanes (Vec (&m)[lanes]) noexcept { transpose (m[0], m[1], m[2], m[3]); }

// Lane j is base[indices[j]].
inline Vec gather (const float* base, const int* indices) noexcept
{
#if JUCE_USE_SIMD && (defined (__SSE2__) || defined (_M_X64))
    // Straight into the register: four stores then one wide load would wait on store forwarding.
    return { _mm_setr_ps (base[indices[0]], base[indices[1]], base[indices[2]], base[indices[3]]) };
#else
    alignas (16) const float values[lanes] { base[indices[0]], base[indices[1]], base[indices[2]], base[indices[3]] };
    return load (values);
#endif
}

// Four voice-major channels into lanes v .. v + 3 of voice-minor rows.
inline void toVoiceMinor (const float* const* channels, VoiceRow* rows, int v, int frames) noexcept
{
    int k = 0;
    for (; k + lanes <= frames; k += lanes)
    {
        Vec a = loadUnaligned (channels[0] + k), b = loadUnaligned (channels[1] + k);
        Vec c = loadUnaligned (channels[2] + k), d = loadUnaligned (channels[3] + k);
        transpose (a, b, c, d);
        store (rows[k] + v, a);
        store (rows[k + 1] + v, b);
        store (rows[k + 2] + v, c);
        store (rows[k + 3] + v, d);
    }
    for (; k < frames; ++k)
        for (int r = 0; r < lanes; ++r)
            rows[k][v + r] = channels[r][k];
}

// The way back: lanes v .. v + 3 into four voice-major channels.
inline void fromVoiceMinor (const VoiceRow* rows, float* const* channels, int v, int frames) noexcept
{
    int k = 0;
    for (; k + lanes <= frames; k += lanes)
    {
        Vec a = load (rows[k] + v), b = load (rows[k + 1] + v);
        Vec c = load (rows[k + 2] + v), d = load (rows[k + 3] + v);
        transpose (a, b, c, d);
        storeUnaligned (channels[0] + k, a);
        storeUnaligned (channels[1] + k, b);
        storeUnaligned (channels[2] + k, c);
        storeUnaligned (channels[3] + k, d);
    }
    for (; k < frames; ++k)
        for (int r = 0; r < lanes; ++r)
            channels[r][k] = rows[k][v + r];
}

// mipLevelFor lane by lane, into levels (lanes ints); Held: for increments
// already held to [0, 0.45].
inline void mipLevelsFor (Vec increment, int* levels) noexcept      { ovn::mipLevelsFor (increment, levels); }
inline void mipLevelsForHeld (Vec increment, int* levels) noexcept  { ovn::mipLevelsForHeld (increment, levels); }

// Reads of frame 0 of a table with steps, lane j at its own level (levels)
// or all at one, each phase in [0, 1].
inline Vec lookupLanes (const float* steps, const int* levels, Vec phase) noexcept { return bandLimitedLookupLanes (steps, levels, phase); }
inline Vec lookupLanes (const float* steps, int level, Vec phase) noexcept        { return bandLimitedLookupLanes (steps, level, phase); }

// True when every lane's level is the first one's.
inline bool sameLevels (const int* levels) noexcept
{
    return levels[1] == levels[0] && levels[2] == levels[0] && levels[3] == levels[0];
}

} // namespace ovn::OVN_LANES_NS

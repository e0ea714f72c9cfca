// The bodies of FastMath.h's functions, with no includes of their own: the
// file is included inside a namespace (ovn, or a lane kernel unit's), after
// <cstdint> and <cstring>.

// 2^x with a relative error below 2e-7, for |x| < 2^22; the result is held
// between 2^-126 and 2^127 (times at most 1.42). Rounds with the 1.5 * 2^23
// trick and clamps only integers: a float clamp or a float-to-int conversion
// ahead of the arithmetic would keep compilers from vectorising the loops.
inline float fastExp2 (float x) noexcept
{
    constexpr float roundingMagic = 12582912.0f;     // 1.5 * 2^23
    const float shifted = x + roundingMagic;
    const float f = (x - (shifted - roundingMagic)) * 0.69314718f;   // |f| <= ln2 / 2
    const float p = 1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f
                  + f * (1.0f / 120.0f + f * (1.0f / 720.0f))))));
    std::int32_t shiftedBits, magicBits;
    std::memcpy (&shiftedBits, &shifted, sizeof (shiftedBits));
    std::memcpy (&magicBits, &roundingMagic, sizeof (magicBits));
    std::int32_t whole = shiftedBits - magicBits;
    whole = whole < -126 ? -126 : (whole > 127 ? 127 : whole);
    const std::int32_t bits = (whole + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

// sin (y) for |y| <= pi / 2, by its Taylor series to y^11 (error below 6e-8).
inline float sinQuarter (float y) noexcept
{
    const float y2 = y * y;
    return y * (1.0f + y2 * (-1.0f / 6.0f + y2 * (1.0f / 120.0f + y2 * (-1.0f / 5040.0f
             + y2 * (1.0f / 362880.0f + y2 * (-1.0f / 39916800.0f))))));
}

// sin (2 pi p) for a phase in cycles, any value.
inline float sinCycle (float p) noexcept
{
    float x = p - (float) (int) p;                 // -1 < x < 1
    x += x < -0.5f ? 1.0f : 0.0f;
    x -= x > 0.5f ? 1.0f : 0.0f;                   // -0.5 .. 0.5
    const float folded = x > 0.25f ? 0.5f - x : (x < -0.25f ? -0.5f - x : x);
    return sinQuarter (folded * 6.2831853f);
}

// tan (x) for 0 <= x < pi / 2, as a ratio of the two quarter-wave sines: the
// cosine side keeps its relative accuracy near pi / 2, where tan grows steep.
inline float fastTan (float x) noexcept
{
    return sinQuarter (x) / sinQuarter (1.5707963f - x);
}

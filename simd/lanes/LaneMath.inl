// Shapes the voice-parallel loops share, on any lane width: the same steps as
// FloatVec.h and FastMath.h take for one lane, so the same values.
// Part of a lane kernel unit, in its namespace.

namespace ovn::OVN_LANES_NS
{
namespace
{

inline Vec clampLanes (Vec x, float lo, float hi) noexcept
{
    return min (max (x, splat (lo)), splat (hi));
}

// fastExp2 lane by lane, by the very same steps: below 2^22 the rounding
// trick leaves the whole part exact, so it may be held to the exponent's
// range as a float.
inline Vec exp2Lanes (Vec x) noexcept
{
    constexpr float roundingMagic = 12582912.0f;     // 1.5 * 2^23
    const Vec whole = (x + roundingMagic) - roundingMagic;
    const Vec f = (x - whole) * 0.69314718f;
    Vec p = f * (1.0f / 720.0f) + (1.0f / 120.0f);
    p = f * p + (1.0f / 24.0f);
    p = f * p + (1.0f / 6.0f);
    p = f * p + 0.5f;
    p = f * p + 1.0f;
    p = f * p + 1.0f;
    return p * powerOfTwo (clampLanes (whole, -126.0f, 127.0f));
}

// The rational tanh x (x^2 + 27) / (9 x^2 + 27) with its input held to +-3.
inline Vec saturate (Vec x) noexcept
{
    x = clampLanes (x, -3.0f, 3.0f);
    const Vec x2 = x * x;
    return divide (x * (x2 + 27.0f), x2 * 9.0f + 27.0f);
}

// sin (y) for |y| <= pi / 2, by its series to y^11.
inline Vec sinQuarter (Vec y) noexcept
{
    const Vec y2 = y * y;
    Vec p = y2 * (-1.0f / 39916800.0f) + (1.0f / 362880.0f);
    p = y2 * p + (-1.0f / 5040.0f);
    p = y2 * p + (1.0f / 120.0f);
    p = y2 * p + (-1.0f / 6.0f);
    p = y2 * p + 1.0f;
    return y * p;
}

// sin (2 pi x) for x in [-0.5, 0.5], folded into the quarter wave (past
// +-0.25, x becomes +-0.5 - x) by a min and a max.
inline Vec sinHalfCycle (Vec x) noexcept
{
    const Vec folded = max (min (x, splat (0.5f) - x), splat (-0.5f) - x);
    return sinQuarter (folded * 6.2831853f);
}

// sin (2 pi p) for a phase in cycles, any value.
inline Vec sinCycle (Vec p) noexcept
{
    const Vec one = splat (1.0f);
    Vec x = p - truncate (p);
    x = x + (one & lessThan (x, splat (-0.5f)));
    x = x - (one & greaterThan (x, splat (0.5f)));
    return sinHalfCycle (x);
}

// sinCycle for phases already in [0, 1]: the same values for less work.
inline Vec sinUnitCycle (Vec p) noexcept
{
    return sinHalfCycle (p - (splat (1.0f) & greaterThan (p, splat (0.5f))));
}

// tan (x) for 0 <= x < pi / 2, as the ratio of the two quarter-wave sines.
inline Vec tangent (Vec x) noexcept
{
    return divide (sinQuarter (x), sinQuarter (splat (1.5707963f) - x));
}

// The lanes of one register of voices that a bit set holds, from voice v on.
inline std::uint32_t registerBits (std::uint32_t bits, int v) noexcept
{
    return (bits >> v) & ((1u << lanes) - 1u);
}

// Lanes whose bit is set in `bits` (one register's worth) as a mask.
inline Mask laneMask (std::uint32_t bits) noexcept
{
    alignas (32) float on[lanes];
    for (int j = 0; j < lanes; ++j)
        on[j] = (bits & (1u << j)) != 0 ? 1.0f : 0.0f;
    return greaterThan (load (on), splat (0.5f));
}

} // namespace
} // namespace ovn::OVN_LANES_NS

#pragma once

namespace ovn
{

// A cheap tanh-shaped curve: exact at 0, slope 1 there, and reaches 1 at x = 3.
// Callers clamp to +-3, beyond which it would turn back down.
inline float rationalTanh (float x) noexcept
{
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

} // namespace ovn

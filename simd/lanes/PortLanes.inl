// The copy from an output to the input that a cable feeds. Part of a lane
// kernel unit.

namespace ovn::OVN_LANES_NS
{

// A NaN fails the self-comparison and becomes 0, the rest is clamped (max and
// min keep -0 and pass infinities to the limits, as the scalar form does).
void copySanitised (float* dest, const float* src, int count) noexcept
{
    const Vec low = splat (-1000.0f), high = splat (1000.0f);
    for (int j = 0; j < count; j += lanes)
    {
        const Vec x = load (src + j);
        store (dest + j, min (max (x, low), high) & equal (x, x));
    }
}

} // namespace ovn::OVN_LANES_NS

// Band-limited table reads in a lane kernel unit: the scalar read and level
// choice of BandLimitedTables.h, step for step, and the pulse built from two
// ramp reads at any lane width.

namespace ovn::OVN_LANES_NS
{
namespace
{

// The level for a phase advance per sample: ceil (log2 (increment * 2048)),
// read off the float's exponent, held to 0..kMipLevels - 1.
inline int mipLevelFor (float increment) noexcept
{
    const float v = increment > 1.0e-6f ? increment : 1.0e-6f;
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    int level = (int) ((bits >> 23) & 0xffu) - 127 + 11 + ((bits & 0x7fffffu) != 0 ? 1 : 0);
    level = level < 0 ? 0 : level;
    return level > kMipLevels - 1 ? kMipLevels - 1 : level;
}

// The spline read of frame 0 at one level; phase in [0, 1).
inline float lookup (const TableView& table, int level, float phase) noexcept
{
    const int len = (int) mipLevelLengths[level];
    const int mask = len - 1;
    const float* base = table.samples + table.levelOffset[level];
    const float x = (float) len * phase;
    const int i = (int) x;
    const float f = x - (float) i;
    const float p0 = base[(i - 1) & mask], p1 = base[i & mask], p2 = base[(i + 1) & mask], p3 = base[(i + 2) & mask];
    const float outer = p0 + p2;
    const float a = (outer + p1 * 4.0f) * (1.0f / 6.0f), b = (p2 - p0) * 0.5f, c = outer * 0.5f - p1;
    const float d = (p3 - p0) * (1.0f / 6.0f) + (p1 - p2) * 0.5f;
    return a + f * (b + f * (c + f * d));
}

// A pulse at +1 while phase < width, -1 for the rest: two ramp reads.
inline float pulse (const TableView& ramp, float phase, float width, int level) noexcept
{
    float q = phase - width;
    q += q < 0.0f ? 1.0f : 0.0f;
    const float r1 = lookup (ramp, level, phase);
    const float r2 = lookup (ramp, level, q);
    return 2.0f * width - 1.0f - (r1 - r2);
}

// pulse lane by lane, from the ramp's steps; levels is one level for every
// lane (int) or one per lane (const int*).
template <typename Levels>
inline Vec pulseLanes (const TableView& ramp, Vec phase, Vec width, Levels levels) noexcept
{
    Vec q = phase - width;
    q = q + (splat (1.0f) & lessThan (q, splat (0.0f)));
    const Vec r1 = lookupLanes (ramp.steps, levels, phase);
    const Vec r2 = lookupLanes (ramp.steps, levels, q);
    return ((width * 2.0f) - 1.0f) - (r1 - r2);
}

} // namespace
} // namespace ovn::OVN_LANES_NS

#pragma once

// The shape of a band-limited table's mip levels: how long each level is,
// how many harmonics it keeps, where its spline steps start. Constants and
// compile-time functions only, so that the lane kernels built for other
// instruction sets can use them too (at run time they read the tables).

namespace ovn
{

constexpr int kMipLevels = 11;

// The levels that keep the full 4096 samples; past them each level halves,
// down to a floor of 256 samples.
constexpr int kLongLevels = 2;

// Samples per cycle at a level: 4096 for the long levels, then halving with
// the harmonics kept, so that those stay at or below 1/16 of the length, down
// to 256.
constexpr int mipLevelLength (int level) noexcept
{
    const int shift = level - kLongLevels;
    return 4096 >> (shift < 0 ? 0 : (shift > 4 ? 4 : shift));
}

// mipLevelLength as floats, for the readers that scale a phase by it.
constexpr float mipLevelLengths[kMipLevels] {
    (float) mipLevelLength (0), (float) mipLevelLength (1), (float) mipLevelLength (2), (float) mipLevelLength (3),
    (float) mipLevelLength (4), (float) mipLevelLength (5), (float) mipLevelLength (6), (float) mipLevelLength (7),
    (float) mipLevelLength (8), (float) mipLevelLength (9), (float) mipLevelLength (10),
};
static_assert (kMipLevels == 11);

// Floats one frame takes in BandLimitedTable::samples, all levels together.
constexpr int frameSamplesAllLevels() noexcept
{
    int total = 0;
    for (int level = 0; level < kMipLevels; ++level)
        total += mipLevelLength (level);
    return total;
}

// The first level of a given length (the one that keeps the most harmonics
// of those of that length), or -1 when no level has it: how a reader that
// wants a fixed number of samples per cycle finds its level.
constexpr int mipLevelWithLength (int length) noexcept
{
    for (int level = 0; level < kMipLevels; ++level)
        if (mipLevelLength (level) == length)
            return level;
    return -1;
}

// The first step of a level in BandLimitedTable::steps: every level before it
// holds its length plus one.
constexpr int stepLevelStart (int level) noexcept
{
    int start = 0;
    for (int l = 0; l < level; ++l)
        start += mipLevelLength (l) + 1;
    return start;
}

constexpr int stepLevelStarts[kMipLevels] {
    stepLevelStart (0), stepLevelStart (1), stepLevelStart (2), stepLevelStart (3), stepLevelStart (4), stepLevelStart (5),
    stepLevelStart (6), stepLevelStart (7), stepLevelStart (8), stepLevelStart (9), stepLevelStart (10),
};

// stepLevelStart in closed form, as the lane readers work it out in registers:
// the long levels before this one, the halving run (4096 + 2048 + ... down to
// this length), then the floor's 256-sample levels, and one step more per level.
constexpr int stepLevelStartClosedForm (int level) noexcept
{
    const int shortOfLong = kLongLevels - level > 0 ? kLongLevels - level : 0;
    const int pastFloor = level - kLongLevels - 4 > 0 ? level - kLongLevels - 4 : 0;
    return level + 4096 * kLongLevels + 8192 - 2 * mipLevelLength (level) + 256 * pastFloor - 4096 * shortOfLong;
}

constexpr bool closedFormMatchesEveryLevel() noexcept
{
    for (int level = 0; level < kMipLevels; ++level)
        if (stepLevelStartClosedForm (level) != stepLevelStart (level))
            return false;
    return true;
}
static_assert (closedFormMatchesEveryLevel());

// Harmonics kept at a level.
constexpr int mipLevelHarmonics (int level) noexcept
{
    const int byPitch = 1024 >> level;
    const int byLength = mipLevelLength (level) / 2 - 1;
    const int h = byPitch < byLength ? byPitch : byLength;
    return h < 1023 ? h : 1023;
}

} // namespace ovn

#include "modules/dsp/BandLimitedTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The exact harmonic sum a level of the ramp must hold.
double rampSum (double p, int harmonics)
{
    double sum = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        sum -= 2.0 / (h * juce::MathConstants<double>::pi) * std::sin (twoPi * h * p);
    return sum;
}

TEST (BandLimitedTables, MipLevelFollowsTheIncrement)
{
    struct Case { float increment; int level; };
    const Case cases[] {
        { 0.0f, 0 }, { 1.0e-7f, 0 }, { -0.3f, 0 },
        { 1.0f / 2048.0f, 0 }, { std::nextafter (1.0f / 2048.0f, 1.0f), 1 },
        { 2.0f / 2048.0f, 1 }, { 3.0f / 2048.0f, 2 }, { 16.0f / 2048.0f, 4 },
        { 0.25f, 9 }, { 0.45f, 10 }, { 5.0f, 10 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.increment);
        EXPECT_EQ (mipLevelFor (c.increment), c.level);
    }

    // Four at once, the same levels.
    for (size_t start = 0; start + 4 <= std::size (cases); ++start)
    {
        alignas (16) float increments[4];
        int levels[4];
        for (size_t j = 0; j < 4; ++j)
            increments[j] = cases[start + j].increment;
        mipLevelsFor (loadVec (increments), levels);
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ (levels[j], cases[start + j].level) << cases[start + j].increment;
    }
}

// The short form for increments already held to [0, 0.45] gives the same levels
// there, at every power of two and either side of it.
TEST (BandLimitedTables, HeldIncrementsGiveTheSameLevels)
{
    std::vector<float> increments { 0.0f, 1.0e-30f, 1.0e-7f, 0.45f };
    for (int e = -20; e <= -2; ++e)
        for (float x : { std::ldexp (1.0f, e), std::nextafter (std::ldexp (1.0f, e), 0.0f), std::nextafter (std::ldexp (1.0f, e), 1.0f),
                         std::ldexp (1.3f, e) })
            increments.push_back (x);
    while (increments.size() % 4 != 0)
        increments.push_back (0.1f);
    for (size_t i = 0; i < increments.size(); i += 4)
    {
        alignas (16) float in[4];
        int levels[4];
        std::copy (increments.begin() + (long) i, increments.begin() + (long) i + 4, in);
        mipLevelsForHeld (loadVec (in), levels);
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ (levels[j], mipLevelFor (in[j])) << in[j];
    }
}

TEST (BandLimitedTables, LevelGeometryAndOffsets)
{
    const auto& ramp = rampTables();
    EXPECT_EQ (ramp.name, "ramp");
    EXPECT_EQ (ramp.frameCount, 1);
    EXPECT_EQ (ramp.samples.size(), 17152u);
    EXPECT_EQ (ramp.samples.size(), (size_t) frameSamplesAllLevels());
    EXPECT_EQ (ramp.frames2048.size(), 2048u);
    const int lengths[] { 4096, 4096, 4096, 2048, 1024, 512, 256, 256, 256, 256, 256 };
    const int harmonics[] { 1023, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1 };
    std::int64_t offset = 0;
    for (int level = 0; level < kMipLevels; ++level)
    {
        SCOPED_TRACE (level);
        EXPECT_EQ (mipLevelLength (level), lengths[level]);
        EXPECT_EQ (mipLevelHarmonics (level), harmonics[level]);
        EXPECT_EQ (ramp.levelOffset[(size_t) level], offset);
        offset += lengths[level];
        // Past the two lowest levels, every harmonic sits at 1/16 of the length or below.
        if (level >= 2)
        {
            EXPECT_LE (16 * mipLevelHarmonics (level), mipLevelLength (level));
        }
    }

    struct Case { int length; int level; };
    const Case byLength[] { { 4096, 0 }, { 2048, 3 }, { 1024, 4 }, { 256, 6 }, { 128, -1 }, { 300, -1 } };
    for (auto c : byLength)
        EXPECT_EQ (mipLevelWithLength (c.length), c.level) << c.length;
}

// What a read gives, at any phase and not only on the stored samples, is the
// level's exact harmonic sum: the stored harmonics are pre-divided by the
// spline's own gain, so nothing is dulled, and its images stay small.
TEST (BandLimitedTables, RampReadsGiveExactlyTheirHarmonicSum)
{
    const auto& ramp = rampTables();
    for (int level = 0; level < kMipLevels; ++level)
    {
        SCOPED_TRACE (level);
        double worst = 0.0;
        for (int n = 0; n < 3000; ++n)
        {
            const double p = std::fmod (n * 0.618034, 1.0);
            worst = std::max (worst, std::abs (bandLimitedLookup (ramp, 0, level, (float) p) - rampSum (p, mipLevelHarmonics (level))));
        }
        // The lowest level keeps harmonics up to a quarter of its length, whose
        // images are the largest; from level 1 on they are far below 1e-4.
        EXPECT_LT (worst, level == 0 ? 2.0e-3 : 1.0e-4);
    }
    // Mid-cycle the ramp is the straight line 2p - 1.
    for (float p : { 0.25f, 0.5f, 0.75f })
        EXPECT_NEAR (bandLimitedLookup (ramp, 0, 0, p), 2.0f * p - 1.0f, 2.0e-3f);
}

TEST (BandLimitedTables, TriangleIsCosinePhase)
{
    const auto& tri = triangleTables();
    EXPECT_EQ (tri.name, "triangle");
    EXPECT_NEAR (bandLimitedLookup (tri, 0, 0, 0.0f), 1.0f, 2.0e-3f);
    EXPECT_NEAR (bandLimitedLookup (tri, 0, 0, 0.5f), -1.0f, 2.0e-3f);
    EXPECT_NEAR (bandLimitedLookup (tri, 0, 0, 0.25f), 0.0f, 1.0e-4f);
    // The top level keeps the fundamental alone.
    EXPECT_NEAR (bandLimitedLookup (tri, 0, 10, 0.125f), 8.0 / 9.869605 * std::cos (twoPi * 0.125), 1.0e-4);
}

TEST (BandLimitedTables, PulseIsPlusOneUntilTheWidthAndAveragesTwoWMinusOne)
{
    for (float width : { 0.1f, 0.5f, 0.8f })
    {
        SCOPED_TRACE (width);
        double sum = 0.0;
        constexpr int steps = 4096;
        for (int n = 0; n < steps; ++n)
            sum += bandLimitedPulse ((float) n / steps, width, 0);
        EXPECT_NEAR (sum / steps, 2.0 * width - 1.0, 2.0e-3);
        EXPECT_NEAR (bandLimitedPulse (width * 0.5f, width, 0), 1.0f, 0.01f);
        EXPECT_NEAR (bandLimitedPulse (0.5f * (1.0f + width), width, 0), -1.0f, 0.01f);
    }
    // At half width the square is antisymmetric over half a cycle.
    for (float p : { 0.05f, 0.2f, 0.37f, 0.49f })
        EXPECT_NEAR (bandLimitedPulse (p, 0.5f, 3), -bandLimitedPulse (p + 0.5f, 0.5f, 3), 1.0e-4f);
}

TEST (BandLimitedTables, FramesBecomeNormalisedBandLimitedLevels)
{
    // Harmonic 3 at half amplitude plus DC: the DC goes, the peak becomes 1.
    std::vector<float> cosine (2048), quiet (2048);
    for (int j = 0; j < 2048; ++j)
    {
        cosine[(size_t) j] = 0.3f + 0.5f * (float) std::cos (twoPi * 3 * j / 2048);
        quiet[(size_t) j] = 0.25f * (float) std::sin (twoPi * j / 2048);
    }
    auto table = buildTableFromFrames ("test", { cosine, quiet });
    ASSERT_EQ (table->frameCount, 2);
    EXPECT_EQ (table->name, "test");
    EXPECT_TRUE (table->key.isEmpty());

    for (int level = 0; level < kMipLevels; ++level)
    {
        SCOPED_TRACE (level);
        const bool keeps = mipLevelHarmonics (level) >= 3;
        for (float p : { 0.0f, 0.1f, 0.37f })
        {
            const double expected = keeps ? std::cos (twoPi * 3 * p) : 0.0;
            EXPECT_NEAR (bandLimitedLookup (*table, 0, level, p), expected, 1.0e-4);
            // One factor for the whole table: the quieter frame keeps its level.
            EXPECT_NEAR (bandLimitedLookup (*table, 1, level, p), 0.5 * std::sin (twoPi * p), 1.0e-4);
        }
    }
    // The frames as saved are the plain cycles, normalised by the same factor.
    for (int n = 0; n < 2048; n += 97)
    {
        EXPECT_NEAR (table->frames2048[(size_t) n], std::cos (twoPi * 3 * n / 2048), 1.0e-6);
        EXPECT_NEAR (table->frames2048[(size_t) (2048 + n)], 0.5 * std::sin (twoPi * n / 2048), 1.0e-6);
    }
}

TEST (BandLimitedTables, NeighboursWrapInsideTheirOwnFrame)
{
    // Half a sample either side of the cycle's seam, a read that strayed into
    // the neighbouring (silent) frame would be off by about 1.5e-3.
    std::vector<float> sine (2048), silence (2048, 0.0f);
    for (int j = 0; j < 2048; ++j)
        sine[(size_t) j] = (float) std::sin (twoPi * j / 2048);
    const int level = mipLevelWithLength (256);
    const float halfSample = 0.5f / 256.0f;

    auto first = buildTableFromFrames ("first", { sine, silence });
    EXPECT_NEAR (bandLimitedLookup (*first, 0, level, 1.0f - halfSample), std::sin (-twoPi * halfSample), 1.0e-4);
    EXPECT_NEAR (bandLimitedLookup (*first, 0, level, 0.0f), 0.0f, 1.0e-5f);

    auto second = buildTableFromFrames ("second", { silence, sine });
    EXPECT_NEAR (bandLimitedLookup (*second, 1, level, halfSample), std::sin (twoPi * halfSample), 1.0e-4);
    // Two frames share each transform, so the silent one carries the other's rounding.
    EXPECT_NEAR (bandLimitedLookup (*second, 0, level, halfSample), 0.0f, 1.0e-6f);
}

TEST (BandLimitedTables, OddInputsAreRepairedNotRefused)
{
    // A short frame is zero-padded: half a cycle of sine followed by silence.
    std::vector<float> half (1024);
    for (int j = 0; j < 1024; ++j)
        half[(size_t) j] = (float) std::sin (juce::MathConstants<double>::pi * j / 1024);
    auto padded = buildTableFromFrames ("short", { half });
    EXPECT_LT (padded->frames2048[1536], 0.0f);        // below zero where the padding was (DC removed)
    EXPECT_GT (padded->frames2048[512], 0.5f);

    auto silent = buildTableFromFrames ("zeros", { std::vector<float> (2048, 0.0f) });
    for (float s : silent->samples)
        ASSERT_EQ (s, 0.0f);

    std::vector<HarmonicSpectrum> many (300, HarmonicSpectrum { { 1.0f, 0.0f } });
    auto big = buildBandLimitedTable ("many", many, false);
    EXPECT_EQ (big->frameCount, 256);
    EXPECT_EQ (big->samples.size(), (size_t) 256 * 17152);
    EXPECT_NEAR (bandLimitedLookup (*big, 255, 10, 0.0f), 1.0f, 1.0e-5f);
}

// The four-at-once readers must give exactly what the one-at-a-time ones give,
// at every level, including the cycle's edges and a phase of exactly 1.
TEST (BandLimitedTables, LaneReadsMatchSingleReads)
{
    const float phases[] { 0.0f, 1.0e-7f, 0.2499f, 0.5f, 0.73f, std::nextafter (1.0f, 0.0f), 1.0f, 0.999f };
    const float widths[] { 0.03f, 0.5f, 0.97f, 0.31f };
    for (const auto* table : { &rampTables(), &triangleTables() })
        for (int level = 0; level < kMipLevels; ++level)
            for (size_t start = 0; start < std::size (phases); start += 4)
            {
                SCOPED_TRACE (juce::String (table->name) + " level " + juce::String (level) + " from " + juce::String (start));
                const int levels[4] { level, (level + 3) % kMipLevels, level, (level + 7) % kMipLevels };
                alignas (16) float phase[4], width[4], read[4], pulse[4], readOne[4], pulseOne[4];
                for (int j = 0; j < 4; ++j)
                {
                    phase[j] = phases[start + (size_t) j];
                    width[j] = widths[j];
                }
                storeVec (read, bandLimitedLookupLanes (*table, levels, loadVec (phase)));
                storeVec (pulse, bandLimitedPulseLanes (*table, loadVec (phase), loadVec (width), levels));
                storeVec (readOne, bandLimitedLookupLanes (*table, level, loadVec (phase)));
                storeVec (pulseOne, bandLimitedPulseLanes (*table, loadVec (phase), loadVec (width), level));
                for (int j = 0; j < 4; ++j)
                {
                    EXPECT_EQ (read[j], bandLimitedLookup (*table, 0, levels[j], phase[j])) << j;
                    EXPECT_EQ (pulse[j], bandLimitedPulse (*table, phase[j], width[j], levels[j])) << j;
                    EXPECT_EQ (readOne[j], bandLimitedLookup (*table, 0, level, phase[j])) << j;
                    EXPECT_EQ (pulseOne[j], bandLimitedPulse (*table, phase[j], width[j], level)) << j;
                }
            }
}

} // namespace
} // namespace ovn

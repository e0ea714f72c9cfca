#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// The panel values the output module writes: both peaks and the clip lamp.
enum Panel { leftPeak, rightPeak, clipFlag };

TEST (OutputModule, LevelAtTheBottomIsExactSilence)
{
    for (float level : { -60.0f, -59.95f, -59.9f })
    {
        SCOPED_TRACE (level);
        ModuleHarness h ("output");
        h.setParam ("level", level);
        h.connect ("left", 1, sine (440.0, 5.0f));
        const auto out = h->hostOutput();
        h.render (64);
        for (int j = 0; j < kSubBlockFrames; ++j)
            EXPECT_EQ (out.left[j], 0.0f);
    }
}

TEST (OutputModule, LeftAloneFeedsBothSidesAndRightAloneOnlyRight)
{
    ModuleHarness h ("output");
    h.setParam ("level", 0.0f);
    h.connect ("left", 1, constant (1.0f));
    const auto out = h->hostOutput();
    h.render (32);
    EXPECT_NEAR (out.left[0], 0.2f, 1e-6f);      // 1 V at 0 dB is 0.2 of full scale
    EXPECT_EQ (out.left[5], out.right[5]);

    ModuleHarness r ("output");
    r.setParam ("level", 0.0f);
    r.connect ("right", 1, constant (1.0f));
    const auto rightOnly = r->hostOutput();
    r.render (32);
    EXPECT_EQ (rightOnly.left[3], 0.0f);
    EXPECT_GT (rightOnly.right[3], 0.1f);
}

TEST (OutputModule, ConstantInputDecaysThroughTheDcBlocker)
{
    ModuleHarness h ("output");
    h.setParam ("level", 0.0f);
    h.connect ("left", 1, constant (2.0f));
    const auto out = h->hostOutput();
    std::vector<float> left;
    for (int block = 0; block < 48; ++block)   // 1536 frames = 32 ms
    {
        h.render (32);
        left.insert (left.end(), out.left, out.left + 32);
    }
    EXPECT_NEAR (left.back() / left.front(), std::exp (-1.0f), 0.03f);
}

TEST (OutputModule, SilenceKeepsTheBlockersTailAndASoundStartsOnItsFrame)
{
    // Silent from the start, a step at frame 100 (inside a sub-block) sounds
    // at once; when it stops at 420 the blocker's tail goes on, not cut short.
    ModuleHarness h ("output");
    h.setParam ("level", 0.0f);
    h.connect ("left", 1, [] (int, long f) { return f >= 100 && f < 420 ? 2.0f : 0.0f; });
    const auto out = h->hostOutput();
    std::vector<float> left;
    for (int block = 0; block < 40; ++block)
    {
        h.render (32);
        left.insert (left.end(), out.left, out.left + 32);
    }
    EXPECT_EQ (left[99], 0.0f);
    EXPECT_NEAR (left[100], 0.4f, 1e-3f);
    EXPECT_LT (left[420], -0.05f);
    EXPECT_LT (left.back(), 0.0f);
    EXPECT_GT (left.back(), left[420]);
}

TEST (OutputModule, LoudSineClipsSoftlyBelowFullScaleAndLightsTheLamp)
{
    ModuleHarness h ("output");
    h.setParam ("level", 0.0f);
    h.connect ("left", 4, sine (100.0, 10.0f));   // four voices summed: far over
    const auto out = h->hostOutput();
    float biggest = 0.0f;
    for (int block = 0; block < 30; ++block)
    {
        h.render (32);
        for (int j = 0; j < kSubBlockFrames; ++j)
            biggest = std::max (biggest, std::abs (out.left[j]));
    }
    EXPECT_GT (biggest, 0.95f);
    EXPECT_LE (biggest, 1.0f);
    EXPECT_EQ (h->panelValues[clipFlag].load(), 1.0f);
    EXPECT_NEAR (h->panelValues[leftPeak].load(), biggest, 1e-6f);
}

TEST (OutputModule, LevelChangeRampsAcrossOneSubBlock)
{
    ModuleHarness h ("output");
    h.setParam ("level", -6.0f);
    h.connect ("left", 1, constant (5.0f));
    const auto out = h->hostOutput();
    h.render (32);
    const float before = out.left[31];
    h.setParam ("level", 0.0f);
    h.render (32);
    // The DC blocker barely moves within a sub-block; the gain steps evenly.
    const float firstStep = out.left[0] - before;
    EXPECT_GT (firstStep, 0.0f);
    EXPECT_LT (firstStep, 0.1f * (out.left[31] - before));
    for (int j = 1; j < 32; ++j)
        EXPECT_GT (out.left[j], out.left[j - 1]);
}

} // namespace
} // namespace ovn

/*
 * Runs the logic, slew and offset modules in ModuleHarness with constant, sine or per-voice inputs
 * and checks chosen output samples against hand-worked values. Each case builds a fresh harness,
 * sets parameters and cables before render, and reads outputs by index through the enums below.
 * The last test feeds every input of several module types 16 voices and expects no heap allocation
 * while processing.
 */
#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

//==============================================================================
enum { andOut, orOut, xorOut, notOut };

TEST (Logic, TruthTableAtTheOneVoltThreshold)
{
    // The rows show 1.0 V counting as high and 0.999 V as low, with outputs at 0 or 10 V. NOT
    // follows input a alone: a at 0.999 with b at 1.0 still gives NOT 10.
    struct Case { float a, b; float and_, or_, xor_, not_; };
    const Case cases[] {
        { 0.0f,   0.0f,   0,  0,  0,  10 },
        { 1.0f,   0.0f,   0,  10, 10, 0 },
        { 0.999f, 1.0f,   0,  10, 10, 10 },
        { 1.0f,   1.0f,   10, 10, 0,  0 },
        { 0.999f, 0.999f, 0,  0,  0,  10 },
        { 10.0f,  -5.0f,  0,  10, 10, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " / " + juce::String (c.b));
        ModuleHarness h ("logic");
        h.connect ("a", 1, constant (c.a));
        h.connect ("b", 1, constant (c.b));
        const auto r = h.render (32);
        EXPECT_EQ (r.out (andOut)[5], c.and_);
        EXPECT_EQ (r.out (orOut)[5], c.or_);
        EXPECT_EQ (r.out (xorOut)[5], c.xor_);
        EXPECT_EQ (r.out (notOut)[5], c.not_);
    }
}

TEST (Logic, NothingPatchedIsLowSoOnlyNotIsHigh)
{
    ModuleHarness h ("logic");
    const auto r = h.render (32);
    // Unpatched inputs read low, so only NOT is high, and it runs on a single voice.
    for (int port : { andOut, orOut, xorOut })
        EXPECT_EQ (peak (r.out (port)), 0.0f);
    EXPECT_EQ (r.out (notOut)[31], 10.0f);
    EXPECT_EQ (r.channels[notOut], 1);
}

TEST (Logic, VoicesFollowTheWiderInputAndAMonoInputReachesThemAll)
{
    ModuleHarness h ("logic");
    // Voice 1 of a is low and mono b reaches all three voices, so AND gives 10, 0 and 10.
    h.connect ("a", 3, [] (int voice, long) { return voice == 1 ? 0.0f : 5.0f; });
    h.connect ("b", 1, constant (5.0f));
    const auto r = h.render (32);
    for (int port : { andOut, orOut, xorOut, notOut })
        EXPECT_EQ (r.channels[(size_t) port], 3);
    EXPECT_EQ (r.out (andOut, 0)[0], 10.0f);
    EXPECT_EQ (r.out (andOut, 1)[0], 0.0f);
    EXPECT_EQ (r.out (andOut, 2)[0], 10.0f);
}

//==============================================================================
// A step from 0 V to `to` volts at frame 0.
std::vector<float> slewStep (float to, float riseMs, float fallMs, int shape, long frames, float from = 0.0f, long settle = 0)
{
    ModuleHarness h ("slew");
    h.setParam ("rise", riseMs);
    h.setParam ("fall", fallMs);
    h.setParam ("shape", (float) shape);
    // With settle, the input first holds at `from` for that many frames, and the later render
    // carries on from that state.
    if (settle > 0)
    {
        h.connect ("in", 1, constant (from));
        h.render (settle);
    }
    h.connect ("in", 1, constant (to));
    return h.render (frames).out (0);
}

TEST (Slew, LinearRiseCoversTenVoltsInTheSetTime)
{
    // Times are per 10 V: 100 ms is 4800 frames at 48 kHz, so each frame adds 10/4800 V, the first
    // sample included.
    const auto out = slewStep (10.0f, 100.0f, 100.0f, 0, 6000);
    EXPECT_NEAR (out[0], 10.0f / 4800.0f, 1e-6f);
    EXPECT_NEAR (out[2399], 5.0f, 1e-3f);     // frame 2400
    EXPECT_NEAR (out[4799], 10.0f, 1e-3f);    // frame 4800
    // A straight ramp is still at 4701·10/4800 ≈ 9.79 V here, and by frame 6000 it holds exactly
    // at 10 V.
    EXPECT_LT (out[4700], 9.9f);
    EXPECT_EQ (out[5999], 10.0f);
}

TEST (Slew, LinearFallUsesItsOwnTime)
{
    // Settle at 10 V with no limit on the rise, then fall over 50 ms (2400 frames per 10 V).
    const auto out = slewStep (0.0f, 0.0f, 50.0f, 0, 3000, 10.0f, 64);
    // After 1200 frames the output is 10 − 1200·10/2400 = 5 V.
    EXPECT_NEAR (out[1199], 5.0f, 1e-3f);
    EXPECT_NEAR (out[2399], 0.0f, 1e-3f);
}

TEST (Slew, ExponentialReachesNinetyNinePercentInTheSetTime)
{
    const auto out = slewStep (10.0f, 100.0f, 100.0f, 1, 4800);
    // One-pole coefficient that closes 99% of the gap in 4800 frames, since exp(−4.6) ≈ 0.01;
    // after n frames the output is 10·(1 − (1 − coef)^n).
    const double coef = 1.0 - std::exp (-4.6 / 4800.0);
    EXPECT_NEAR (out[0], 10.0 * coef, 1e-5);
    EXPECT_NEAR (out[4799], 9.90f, 0.005f);
    EXPECT_NEAR (out[4799], 10.0 * (1.0 - std::pow (1.0 - coef, 4800.0)), 2e-3);
}

TEST (Slew, ZeroTimesPassTheInputThroughUnchanged)
{
    for (int shape : { 0, 1 })
    {
        SCOPED_TRACE (shape);
        ModuleHarness h ("slew");
        h.setParam ("rise", 0.0f);
        h.setParam ("fall", 0.0f);
        h.setParam ("shape", (float) shape);
        // sine returns a function of voice and frame, which is reused below as the exact expected
        // value.
        const auto input = sine (1000.0, 5.0f);
        h.connect ("in", 2, input);
        const auto r = h.render (256);
        EXPECT_EQ (r.channels[0], 2);
        for (long j = 0; j < 256; ++j)
            ASSERT_EQ (r.out (0, 1)[(size_t) j], input (1, j)) << "frame " << j;
    }
}

TEST (Slew, VoicesSlewIndependently)
{
    ModuleHarness h ("slew");
    h.setParam ("rise", 10.0f);    // 480 frames per 10 V
    h.connect ("in", 2, [] (int voice, long) { return voice == 0 ? 10.0f : 1.0f; });
    const auto r = h.render (240);
    // Voice 1 reaches its 1 V after 48 frames and stays there, unaffected by voice 0 being half
    // way at 5 V.
    EXPECT_NEAR (r.out (0, 0)[239], 5.0f, 1e-3f);
    EXPECT_NEAR (r.out (0, 1)[239], 1.0f, 1e-6f);
}

//==============================================================================
enum { out1, out2 };

TEST (Offset, UnpatchedChannelsGiveTheirOffsetAndGlideWhenItMoves)
{
    ModuleHarness h ("offset");
    h.setParam ("offset1", 2.5f);
    h.setParam ("offset2", -5.0f);
    auto r = h.render (32, 32);
    EXPECT_EQ (r.out (out1)[0], 2.5f);      // the first sub-block jumps
    EXPECT_EQ (r.out (out2)[31], -5.0f);
    EXPECT_EQ (r.channels[out1], 1);

    h.setParam ("offset1", -1.5f);
    r = h.render (32, 32);
    // The glide is linear across 32 frames at 4/32 V per frame, landing on −1.5 V at frame 31.
    for (int j = 0; j < 32; ++j)
        EXPECT_NEAR (r.out (out1)[(size_t) j], 2.5f - 4.0f * (float) (j + 1) / 32.0f, 1e-5f) << "frame " << j;
}

TEST (Offset, ScalesAndShiftsEveryVoiceOfItsOwnInput)
{
    ModuleHarness h ("offset");
    h.setParam ("amount2", -0.5f);
    h.setParam ("offset2", 1.0f);
    // Voice v carries 2v V, so −0.5·2v + 1 gives 1, 0 and −1 V, while out1, left untouched, stays
    // mono at 0 V.
    h.connect ("in2", 3, [] (int voice, long) { return (float) voice * 2.0f; });
    const auto r = h.render (32);
    ASSERT_EQ (r.channels[out2], 3);
    EXPECT_EQ (r.channels[out1], 1);
    for (int v = 0; v < 3; ++v)
        EXPECT_NEAR (r.out (out2, v)[10], -0.5f * 2.0f * (float) v + 1.0f, 1e-6f) << "voice " << v;
    EXPECT_EQ (peak (r.out (out1)), 0.0f);
}

//==============================================================================
TEST (Utilities, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";

    for (const char* type : { "logic", "slew", "offset", "mixer", "noise", "random" })
    {
        SCOPED_TRACE (type);
        ModuleHarness h (type);
        for (const auto& jack : h->info.inputs)
            h.connect (jack.id, 16, sine (110.0, 5.0f));
        // Counting starts only after one 64-frame render.
        h.render (64);
        EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 1000), 0);
    }
}

} // namespace
} // namespace ovn

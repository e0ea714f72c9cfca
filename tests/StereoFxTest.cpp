/*
 * Checks the dry/wet rules shared by every effect type, each driven through a ModuleHarness, and
 * then checks the two ring buffers on their own. At mix 0 the output must equal the input, delayed
 * by the latency the module reports, with the left voices summed. A left-only patch must feed both
 * sides. With nothing patched the output must be silent and one channel wide. A mix change must
 * ramp linearly over the next 32 frames, and processing must not allocate. The DelayLine and
 * StereoRing tests trace their indexing, wrap and interpolation with small worked numbers.
 */
#include "modules/dsp/DelayLine.h"
#include "modules/StereoFx.h"
#include "modules/dsp/StereoRing.h"
#include "support/AllocationCounter.h"
#include "support/FxSignals.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// Every effect with a dry/wet "mix"; delay and reverb are not built on the base
// but follow the same rules for their inputs and their mix.
const char* const effectTypes[] { "drive", "crush", "chorus", "flanger", "phaser", "ringmod", "delay", "reverb", "stutter", "grain" };

// A module that is not a StereoFx reports no latency here, so its dry output is expected
// unshifted.
int latencyOf (const ModuleHarness& h)
{
    const auto* fx = dynamic_cast<const StereoFx*> (h.module.get());
    return fx != nullptr ? fx->reportedLatency() : 0;
}

TEST (StereoFx, MixZeroIsTheSummedInputExactlyDelayedByTheReportedLatency)
{
    const Signal left = noise (3.0f, 7);
    const Signal right = sine (330.0, 2.0f);

    for (const char* type : effectTypes)
    {
        SCOPED_TRACE (type);
        ModuleHarness h (type);
        h.setParam ("mix", 0.0f);
        prepareAgain (h);
        h.connect ("left", 3, left);
        h.connect ("right", 1, right);
        const auto out = h.render (2000, 100);
        const int lag = latencyOf (h);

        for (long i = 0; i < 2000; ++i)
        {
            // Output frame i should carry input frame i - lag; with a lag of 64, output frame 64
            // holds input frame 0, and earlier frames must be exactly zero.
            const long t = i - lag;
            float dryL = 0.0f;
            // The three left voices are summed into one channel, so the expected dry left value is
            // their sum.
            for (int v = 0; v < 3; ++v)
                dryL += t >= 0 ? left (v, t) : 0.0f;
            const float dryR = t >= 0 ? right (0, t) : 0.0f;
            // Exact equality, not a tolerance: at mix 0 no trace of the wet path may leak through.
            ASSERT_EQ (out.out (0)[(size_t) i], dryL) << "frame " << i;
            ASSERT_EQ (out.out (1)[(size_t) i], dryR) << "frame " << i;
        }
    }
}

TEST (StereoFx, OnlyLeftPatchedFeedsTheEffectOnBothSides)
{
    for (const char* type : effectTypes)
    {
        SCOPED_TRACE (type);
        ModuleHarness leftOnly (type), both (type);
        for (auto* h : { &leftOnly, &both })
        {
            h->setParam ("mix", 1.0f);
            h->connect ("left", 1, noise (2.0f, 3));
        }
        both.connect ("right", 1, noise (2.0f, 3));
        const auto a = leftOnly.render (40000);   // long enough for the delay's second, right-hand echo
        const auto b = both.render (40000);
        EXPECT_EQ (a.out (0), b.out (0));
        EXPECT_EQ (a.out (1), b.out (1));
        // Without this, two silent right outputs would also pass the equality checks above.
        EXPECT_GT (rms (a.out (1)), 0.05f);
    }
}

TEST (StereoFx, NothingPatchedIsSilentAtAnyMix)
{
    for (const char* type : effectTypes)
    {
        SCOPED_TRACE (type);
        ModuleHarness h (type);
        h.setParam ("mix", 0.6f);
        const auto out = h.render (4000);
        EXPECT_EQ (peak (out.out (0)), 0.0f);
        EXPECT_EQ (peak (out.out (1)), 0.0f);
        // With nothing patched, the first output is reported as one channel.
        EXPECT_EQ (out.channels[0], 1);
    }
}

TEST (StereoFx, MixChangeRampsLinearlyAcrossTheNextSubBlock)
{
    ModuleHarness ramped ("crush"), wet ("crush");
    ramped.setParam ("mix", 0.0f);
    for (auto* h : { &ramped, &wet })
        h->connect ("left", 1, sine (700.0, 4.0f));

    // Both harnesses render 32 frames first, so the mix change lands at the start of the next
    // block and input time continues from frame 32.
    ramped.render (32);
    wet.render (32);
    ramped.setParam ("mix", 1.0f);
    const auto r = ramped.render (64, 32);
    const auto w = wet.render (64, 32);
    const auto dry = sine (700.0, 4.0f);

    for (int j = 0; j < 32; ++j)
    {
        const float d = dry (0, 32 + j);
        // Frame j gets wet weight (j + 1) / 32, so frame 0 is 1/32 wet and frame 31 fully wet; j =
        // 15 gives exactly half.
        const float expected = d + (w.out (0)[(size_t) j] - d) * (float) (j + 1) / 32.0f;
        EXPECT_NEAR (r.out (0)[(size_t) j], expected, 1e-5f) << "frame " << j;
    }
    // Once the ramp ends, the output must match the always-wet harness exactly.
    for (int j = 32; j < 64; ++j)
        EXPECT_EQ (r.out (0)[(size_t) j], w.out (0)[(size_t) j]);
}

TEST (StereoFx, FirstSubBlockAppliesTheMixWithoutARamp)
{
    ModuleHarness half ("crush");
    half.setParam ("mix", 0.5f);
    half.setParam ("rate", 48000.0f);
    half.setParam ("bits", 1.0f);
    half.connect ("left", 1, constant (1.0f));   // 1 V crushes to 0 V at one bit
    const auto out = half.render (32);
    // At mix 0.5 the result is 0.5 × 1 V dry + 0.5 × 0 V wet = 0.5 V, already on the first frame,
    // so the mix starts without a ramp.
    EXPECT_FLOAT_EQ (out.out (0)[0], 0.5f);
    EXPECT_FLOAT_EQ (out.out (0)[31], 0.5f);
}

TEST (StereoFx, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";

    for (const char* type : effectTypes)
    {
        SCOPED_TRACE (type);
        ModuleHarness h (type);
        // Only modules that have a hold parameter get it set, so their looping path also runs
        // while allocations are counted.
        if (h->info.findParam ("hold") >= 0)
            h.setParam ("hold", 1.0f);
        h.connect ("left", 4, noise (3.0f));
        h.connect ("right", 1, noise (3.0f, 9));
        // This render comes before the counted call, so only the later processing is measured.
        h.render (64);
        EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 3000), 0);
    }
}

TEST (DelayLine, ReadsTheLastPushAtZeroAndInterpolatesAcrossTheWrap)
{
    DelayLine line;
    EXPECT_TRUE (line.empty());
    line.resize (0.0001, 10000.0);   // 1 + 4 samples
    for (float x : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f })
        line.push (x);
    // The ring now holds 6 2 3 4 5, newest at index 0.
    EXPECT_EQ (line.read (0.0f), 6.0f);
    EXPECT_EQ (line.read (1.0f), 5.0f);
    // Linear interpolation between the newest (6) and the next older (5): 6 - 0.25 × 1 = 5.75.
    EXPECT_FLOAT_EQ (line.read (0.25f), 5.75f);
    EXPECT_FLOAT_EQ (line.read (4.5f), 4.0f);   // halfway from the oldest (2) back round to the newest (6)
}

TEST (StereoRing, WritesReturnTheirIndexAndReadsWrapBothWays)
{
    StereoRing ring;
    EXPECT_FALSE (ring.ready());
    ring.resize (0.0004, 10000.0);   // 4 + 4 samples
    ASSERT_TRUE (ring.ready());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (ring.write ((float) i, (float) -i), i);
    // The ninth write wraps round and overwrites index 0.
    EXPECT_EQ (ring.write (8.0f, -8.0f), 0);
    EXPECT_FLOAT_EQ (ring.readAt (0, 2.5), 2.5f);
    // Channel 1 holds the negated values; position -1 wraps to index 7, which holds -7.
    EXPECT_FLOAT_EQ (ring.readAt (1, -1.0), -7.0f);
    EXPECT_FLOAT_EQ (ring.readAt (0, 7.5), 7.5f);   // between index 7 (7) and index 0 (now 8)
}

} // namespace
} // namespace ovn

/*
 * Tests the scope module through ModuleHarness: each output copies its input bit for bit with the
 * same channel count, while the module, read back through its ScopeSource side, records per trace
 * the sum of all voices into a ring. The write position counts processed frames and wraps with
 * ringMask, the ring keeps its address, prepare sets the reported rate, and recording allocates
 * nothing.
 */
#include "modules/Scope.h"
#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

enum { traceA, traceB };

const ScopeSource& sourceOf (const ModuleHarness& h)
{
    const auto* source = dynamic_cast<const ScopeSource*> (h.module.get());
    EXPECT_NE (source, nullptr);
    return *source;
}

// Irregular values in every voice, so a swapped or shifted channel shows.
Signal scrambled() { return [] (int voice, long frame) { return std::sin (0.37f * (float) frame + 1.3f * (float) voice) * 4.9f + 0.01f * (float) voice; }; }

TEST (Scope, OutputsAreBitExactCopiesWithTheInputsChannelCounts)
{
    // A takes one, three and sixteen channels while B stays at two, so a trace that took the
    // other's count or a shifted channel fails the sample match.
    for (int channels : { 1, 3, 16 })
    {
        SCOPED_TRACE (channels);
        ModuleHarness h ("scope");
        const auto signal = scrambled();
        h.connect ("a", channels, signal);
        h.connect ("b", 2, signal);
        const auto r = h.render (200, 96);
        EXPECT_EQ (r.channels[traceA], channels);
        EXPECT_EQ (r.channels[traceB], 2);
        for (int c = 0; c < channels; ++c)
            for (long j = 0; j < 200; ++j)
                ASSERT_EQ (r.out (traceA, c)[(size_t) j], signal (c, j)) << "channel " << c << " frame " << j;
    }
}

TEST (Scope, AnUnpatchedInputRecordsZerosAndPassesOneSilentChannel)
{
    ModuleHarness h ("scope");
    h.connect ("a", 1, constant (3.0f));
    const auto r = h.render (100);
    // Unpatched B still outputs one channel, all zeros, and its ring records zero at each frame
    // beside A's constant 3.
    EXPECT_EQ (r.channels[traceB], 1);
    EXPECT_EQ (peak (r.out (traceB)), 0.0f);

    const auto& source = sourceOf (h);
    EXPECT_EQ (source.getWritePosition(), 100);
    for (int j = 0; j < 100; ++j)
    {
        EXPECT_EQ (ringSample (source.getBuffer (traceA), j), 3.0f);
        EXPECT_EQ (ringSample (source.getBuffer (traceB), j), 0.0f);
    }
}

TEST (Scope, RingsHoldTheSumOfAllVoicesAtEveryFrame)
{
    ModuleHarness h ("scope");
    const auto signal = scrambled();
    h.connect ("b", 16, signal);
    h.render (1000);
    const auto* ring = sourceOf (h).getBuffer (traceB);
    for (long j = 0; j < 1000; ++j)
    {
        float sum = 0.0f;
        for (int c = 0; c < 16; ++c)
            sum += signal (c, j);
        // Exact equality holds only while the ring adds the voices as floats in voice order 0 to
        // 15, as this loop does.
        ASSERT_EQ (ringSample (ring, (int) j), sum) << "frame " << j;
    }
}

TEST (Scope, WritePositionWrapsAndTheRingsStayPut)
{
    ModuleHarness h ("scope");
    h.connect ("a", 1, [] (int, long frame) { return (float) (frame % 1000); });
    const auto& source = sourceOf (h);
    const auto* before = source.getBuffer (traceA);

    // ringSize + 100 frames wraps the ring once, leaving the write position at 100.
    const long frames = ScopeSource::ringSize + 100;
    h.render (frames, 512);
    EXPECT_EQ (source.getWritePosition(), 100);
    // The unchanged pointer shows the wrap writes in place instead of reallocating.
    EXPECT_EQ (source.getBuffer (traceA), before);
    // The newest frame sits just behind the write position, the oldest at it.
    EXPECT_EQ (ringSample (before, 99), (float) ((frames - 1) % 1000));
    EXPECT_EQ (ringSample (before, 100), (float) ((frames - ScopeSource::ringSize) % 1000));
    EXPECT_EQ (ringSample (before, 100 - ScopeSource::ringSize), ringSample (before, 100));   // indices wrap
}

TEST (Scope, ReportsTheRateOfTheLastPrepare)
{
    ModuleHarness h ("scope", 44100.0);
    EXPECT_EQ (sourceOf (h).getSampleRate(), 44100.0);
    h->prepare (96000.0);
    EXPECT_EQ (sourceOf (h).getSampleRate(), 96000.0);
}

TEST (Scope, RecordingAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";

    {
        const AllocationCounter counter;
        const std::vector<float> probe (100);
        // A 100-float vector must register, so the zero below means no allocation, not a counter
        // that sees nothing.
        ASSERT_GE (counter.count(), 1);   // the counter does see allocations
    }

    ModuleHarness h ("scope");
    h.connect ("a", 16, scrambled());
    h.connect ("b", 1, constant (1.0f));
    h.render (64);
    EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 10000), 0);
    // 64 frames plus 10000 sub-blocks of kSubBlockFrames, masked by ringMask, shows every counted
    // sub-block was recorded.
    EXPECT_EQ (sourceOf (h).getWritePosition(), (64 + 10000 * kSubBlockFrames) & ScopeSource::ringMask);
}

} // namespace
} // namespace ovn

/*
 * Checks the clock module's output pulses by driving a test harness with a host position, tempo
 * and transport state, rendering blocks of frames and reading each output back. The expected
 * numbers imply 24000 frames per beat at 120 bpm: a sixteenth is 6000 frames and a 4/4 bar is
 * 96000. Pulse trains are compared edge by edge within one frame of slack. The cases cover rates,
 * widths, swing, bar and reset pulses, pre-roll, free running, the panel lamp and allocation in
 * the audio path.
 */
#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"
#include "support/Pulses.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// Output indices passed to out(): the main clock, its double, half and quarter, the bar pulse and
// the reset pulse.
enum { clockOut, doubleOut, halfOut, quarterOut, barOut, resetOut };
// Values of the rate parameter used below: 2 spaces pulses a beat (24000 frames) apart and 6
// spaces them two thirds of a beat (16000 frames) apart.
enum { rate1_4 = 2, rate1_16 = 4, rate1_4T = 6 };

// Rounding of the accumulated host position may move an edge by one frame.
constexpr double edgeSlack = 1.0;

// Makes the harness play at 120 bpm from a valid host position at the given beat.
void playFrom (ModuleHarness& h, double ppq)
{
    h.context.bpm = 120.0;
    h.context.positionValid = true;
    h.context.playing = true;
    h.context.ppqPosition = ppq;
}

// The ASSERT returns from this helper only, so a train of fewer than three pulses skips the loop
// but the test goes on. The spacing is measured start to start.
void expectPulses (const std::vector<float>& x, size_t firstStart, size_t spacing, size_t length)
{
    const auto p = pulses (x);
    ASSERT_GE (p.size(), 3u);
    EXPECT_NEAR ((double) p[0].start, (double) firstStart, edgeSlack);
    for (size_t i = 0; i + 1 < p.size(); ++i)   // the last may be cut by the end of the render
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR ((double) p[i].length, (double) length, edgeSlack);
        EXPECT_NEAR ((double) (p[i + 1].start - p[i].start), (double) spacing, edgeSlack);
    }
}

TEST (Clock, SixteenthsAtHalfWidthAreThreeThousandFramesHighAndLow)
{
    ModuleHarness h ("clock");
    playFrom (h, 0.0);
    const auto r = h.render (96000);
    // The defaults give sixteenths at half width: 6000 frames apart and 3000 long, with the
    // double, half and quarter outputs scaling both numbers.
    expectPulses (r.out (clockOut), 0, 6000, 3000);
    expectPulses (r.out (doubleOut), 0, 3000, 1500);
    expectPulses (r.out (halfOut), 0, 12000, 6000);
    expectPulses (r.out (quarterOut), 0, 24000, 12000);
    // Each of the six outputs reports one channel.
    for (int o = 0; o < 6; ++o)
        EXPECT_EQ (r.channels[(size_t) o], 1);
}

TEST (Clock, RatesAndWidthsSetTheDivision)
{
    struct Case { int rate; float width; size_t spacing, length; };
    // Length is width times spacing: 0.25 × 24000 = 6000, 0.5 × 16000 = 8000, 0.05 × 4000 = 200
    // and 0.95 × 96000 = 91200.
    const Case cases[] {
        { rate1_4, 0.25f, 24000, 6000 },
        { rate1_4T, 0.5f, 16000, 8000 },     // 2/3 beat
        { 8, 0.05f, 4000, 200 },             // 1/16T
        { 0, 0.95f, 96000, 91200 },          // a whole bar
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ModuleHarness h ("clock");
        h.setParam ("rate", (float) c.rate);
        h.setParam ("width", c.width);
        playFrom (h, 0.0);
        // Three spacings plus ten frames lets a fourth pulse start, so at least three pulses are
        // measured whole.
        expectPulses (h.render ((long) c.spacing * 3 + 10).out (clockOut), 0, c.spacing, c.length);
    }
}

TEST (Clock, FullSwingMakesPairsOfNineAndThreeThousandFrames)
{
    ModuleHarness h ("clock");
    h.setParam ("swing", 1.0f);
    playFrom (h, 0.0);
    const auto r = h.render (48000);
    const auto p = pulses (r.out (clockOut));
    ASSERT_GE (p.size(), 6u);
    for (size_t i = 0; i + 1 < p.size(); ++i)
    {
        SCOPED_TRACE (i);
        const bool first = i % 2 == 0;
        // Full swing splits each 12000-frame pair of sixteenths into 9000 and 3000 frames. Each
        // pulse stays half its own interval: 4500 and 1500.
        EXPECT_NEAR ((double) (p[i + 1].start - p[i].start), first ? 9000.0 : 3000.0, edgeSlack);
        EXPECT_NEAR ((double) p[i].length, first ? 4500.0 : 1500.0, edgeSlack);
    }
    expectPulses (r.out (doubleOut), 0, 3000, 1500);   // the multiples ignore swing
}

TEST (Clock, BarPulsesAreThreePercentOfEveryBar)
{
    ModuleHarness h ("clock");
    playFrom (h, 0.0);
    // 3 % of a 96000-frame bar is 2880 frames.
    expectPulses (h.render (96000 * 3 + 100).out (barOut), 0, 96000, 2880);
}

TEST (Clock, StartingTheHostGivesOneResetPulseOnTheFirstPlayedFrame)
{
    ModuleHarness h ("clock");
    h.context.positionValid = true;
    // A valid position with the transport stopped.
    const auto stopped = h.render (1000);
    for (int o = 0; o < 6; ++o)
        EXPECT_EQ (peak (stopped.out (o)), 0.0f) << o;   // PLAY mode holds everything

    playFrom (h, 0.0);
    // The reset lasts 96 frames from the first played frame, and the clock is already high there
    // at 10.0.
    const auto played = h.render (20000, 100);
    const auto reset = pulses (played.out (resetOut));
    ASSERT_EQ (reset.size(), 1u);
    EXPECT_EQ (reset[0].start, 0u);
    EXPECT_EQ (reset[0].length, 96u);
    EXPECT_EQ (played.out (clockOut)[0], 10.0f);

    h.context.playing = false;   // stop and start again: a second reset
    h.render (500);
    h.context.playing = true;
    EXPECT_EQ (pulses (h.render (500).out (resetOut)).size(), 1u);
}

TEST (Clock, RunsOnItsOwnCountWithoutAPositionOrInAlwaysMode)
{
    struct Case { bool positionValid; float run; bool runs; };
    // Run at 0 follows the host, so a valid but stopped position holds the clock. Without a
    // position, or with run at 1, the module counts for itself and sends no reset.
    const Case cases[] { { false, 0.0f, true }, { true, 0.0f, false }, { true, 1.0f, true }, { false, 1.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.positionValid) + " " + juce::String (c.run));
        ModuleHarness h ("clock");
        h.setParam ("run", c.run);
        h.context.positionValid = c.positionValid;
        const auto r = h.render (24000);
        if (c.runs)
            expectPulses (r.out (clockOut), 0, 6000, 3000);
        else
            EXPECT_EQ (peak (r.out (clockOut)), 0.0f);
        EXPECT_EQ (peak (r.out (resetOut)), 0.0f);
    }
}

TEST (Clock, NegativeHostPositionKeepsTheGridDuringPreRoll)
{
    // A count-in from beat -2: the pulses fall on the same grid as after zero.
    ModuleHarness h ("clock");
    // Beat -2 is 48000 frames before zero, so the bar pulse starts at frame 48000. Because -2 is a
    // whole number of sixteenths and quarters, those pulses still start at frame 0.
    playFrom (h, -2.0);
    const auto r = h.render (96000);
    expectPulses (r.out (clockOut), 0, 6000, 3000);
    expectPulses (r.out (quarterOut), 0, 24000, 12000);
    const auto bar = pulses (r.out (barOut));
    ASSERT_EQ (bar.size(), 1u);
    EXPECT_NEAR ((double) bar[0].start, 48000.0, edgeSlack);
    EXPECT_NEAR ((double) bar[0].length, 2880.0, edgeSlack);
}

TEST (Clock, LampShowsTheMainClock)
{
    ModuleHarness h ("clock");
    playFrom (h, 0.0);
    h.render (32);
    // After 32 frames the main clock is high, so the lamp reads 1. After 3232 frames it is past
    // its 3000-frame high half, so the lamp reads 0.
    EXPECT_EQ (h->panelValues[0].load(), 1.0f);
    h.render (3200);
    EXPECT_EQ (h->panelValues[0].load(), 0.0f);
}

TEST (Clock, ProcessAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    ModuleHarness h ("clock");
    h.setParam ("swing", 0.5f);
    playFrom (h, -1.0);
    h.render (64);   // fills the input sources once
    // Swing and a negative start are set so that those code paths run while allocations are
    // counted over 3000 frames.
    EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 3000), 0);
}

} // namespace
} // namespace ovn

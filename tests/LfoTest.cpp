/*
 * Tests the "lfo" module through ModuleHarness by rendering frames and reading its five outputs.
 * They check when the saw wraps, the voltage ranges, how the rate input bends the period, cycles
 * locked to host beats, the sample-and-hold and reset, the panel lamp, and that processing
 * allocates nothing. All expected frame counts follow from 1 Hz wrapping every 48000 frames and
 * from one beat lasting 24000 frames.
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

// These are output indices, and expectWithin loops from sinOut to shOut, so the five must stay
// contiguous and in this order.
enum { sinOut, triOut, sawOut, sqrOut, shOut };
// Values set on the "sync" parameter, passed as float by the tests below.
enum { oneBar = 3, quarter = 5 };

// Frames at which the rising saw falls back: the starts of new cycles.
std::vector<size_t> wraps (const std::vector<float>& saw)
{
    std::vector<size_t> found;
    // A wrap must drop by more than 1 V, so the saw's ordinary rise is never counted; a bipolar
    // saw falling from +5 V to -5 V drops 10 V.
    for (size_t i = 1; i < saw.size(); ++i)
        if (saw[i] < saw[i - 1] - 1.0f)
            found.push_back (i);
    return found;
}

// ASSERT_TRUE returns from this function at the first sample out of range, so one faulty output
// gives one message rather than one per frame.
void expectWithin (const Rendered& r, float low, float high)
{
    for (int o = sinOut; o <= shOut; ++o)
    {
        SCOPED_TRACE (o);
        for (float v : r.out (o))
            ASSERT_TRUE (v >= low && v <= high) << v;
    }
}

TEST (Lfo, OneHertzRunsOneCycleEvery48000Frames)
{
    ModuleHarness h ("lfo");
    // Three cycles plus 10 frames, so the third wrap at frame 144000 falls inside the render.
    const auto r = h.render (48000 * 3 + 10);
    EXPECT_NEAR (r.out (sinOut)[0], 0.0f, 0.01f);         // sine starts at 0 V and rises
    EXPECT_GT (r.out (sinOut)[100], r.out (sinOut)[0]);
    EXPECT_NEAR (r.out (triOut)[0], 5.0f, 0.01f);         // triangle starts at the top
    // Half a cycle is 24000 frames: the triangle reaches its bottom there, and a quarter cycle
    // (12000 frames) later the sine peaks.
    EXPECT_NEAR (r.out (triOut)[24000], -5.0f, 0.01f);
    EXPECT_NEAR (r.out (sinOut)[12000], 5.0f, 0.01f);
    // The square flips at the half cycle; probing 10 frames either side keeps the test off the
    // edge frame itself.
    EXPECT_EQ (r.out (sqrOut)[23990], 5.0f);
    EXPECT_EQ (r.out (sqrOut)[24010], -5.0f);

    const auto w = wraps (r.out (sawOut));
    ASSERT_EQ (w.size(), 3u);
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_NEAR ((double) w[i], 48000.0 * (double) (i + 1), 1.0);
    EXPECT_NEAR (zeroCrossingFrequency (r.out (sinOut), 48000.0), 1.0, 1e-4);
    expectWithin (r, -5.0f, 5.0f);
}

TEST (Lfo, RateInputIsExponentialAndTheAdvanceIsCapped)
{
    // The period is in frames, with one octave per volt: 1 Hz + 1 V gives 2 Hz, or 24000 frames;
    // -1 V gives 96000; 10 Hz + 2 V gives 40 Hz, or 1200 frames; 40 Hz + 10 V would run faster
    // than the cap allows, so the period holds at 2 frames.
    struct Case { float rate, volts; double period; };
    const Case cases[] {
        { 1.0f, 1.0f, 24000.0 },
        { 1.0f, -1.0f, 96000.0 },
        { 10.0f, 2.0f, 1200.0 },
        { 40.0f, 10.0f, 2.0 },     // capped at half a cycle per frame
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz + " + juce::String (c.volts) + " V");
        ModuleHarness h ("lfo");
        h.setParam ("rate", c.rate);
        h.connect ("rate", 1, constant (c.volts));
        // Rendering 3.5 periods guarantees three wraps, and the period is measured between the
        // second and third, away from the start.
        const auto w = wraps (h.render ((long) (c.period * 3.5)).out (sawOut));
        ASSERT_GE (w.size(), 3u);
        EXPECT_NEAR ((double) (w[2] - w[1]), c.period, 1.0);
    }
}

TEST (Lfo, UnipolarRangeRunsFromZeroToTenVolts)
{
    ModuleHarness h ("lfo");
    h.setParam ("range", 1.0f);
    h.setParam ("rate", 10.0f);
    // 9600 frames is two cycles at 10 Hz; the square is high early in the 4800-frame cycle and low
    // after frame 2400.
    const auto r = h.render (9600);
    expectWithin (r, 0.0f, 10.0f);
    EXPECT_EQ (r.out (sqrOut)[100], 10.0f);
    EXPECT_EQ (r.out (sqrOut)[3000], 0.0f);
    EXPECT_GT (peak (r.out (sawOut)), 9.9f);
}

TEST (Lfo, SampleAndHoldChangesOnlyAtTheWrapAndResetRestartsWithoutANewValue)
{
    ModuleHarness h ("lfo");
    h.setParam ("rate", 10.0f);   // 4800 frames per cycle
    // The reset gate is high for frames 7000 to 7009 only.
    h.connect ("reset", 1, [] (int, long frame) { return frame >= 7000 && frame < 7010 ? 5.0f : 0.0f; });
    const auto r = h.render (20000);
    const auto& sh = r.out (shOut);
    std::vector<size_t> changes;
    for (size_t i = 1; i < sh.size(); ++i)
        if (sh[i] != sh[i - 1])
            changes.push_back (i);
    // Cycles wrap at 4800, then the reset at 7000 restarts: next wraps at 11800 and 16600.
    const std::vector<size_t> expected { 4800, 11800, 16600 };
    ASSERT_EQ (changes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR ((double) changes[i], (double) expected[i], 1.0);
    // Just after the reset the saw sits at its bottom, so the phase restarted at zero, and the
    // change list above shows no new held value at frame 7000.
    EXPECT_LT (r.out (sawOut)[7000], -4.99f);
    expectWithin (r, -5.0f, 5.0f);
}

TEST (Lfo, OneBarLocksToTheHostsBarLines)
{
    ModuleHarness h ("lfo");
    h.setParam ("sync", (float) oneBar);
    h.setParam ("rate", 7.0f);                          // no effect when synced
    h.connect ("rate", 1, constant (3.0f));
    h.context.positionValid = h.context.playing = true;
    // One beat into a bar of four, the saw starts a quarter of the way up: 5 × (2 × 0.25 − 1) =
    // −2.5 V; beat 4 then comes 3 × 24000 = 72000 frames later.
    h.context.ppqPosition = 1.0;                        // started in the middle of a bar
    const auto r = h.render (200000);
    const auto w = wraps (r.out (sawOut));
    ASSERT_EQ (w.size(), 2u);
    EXPECT_NEAR ((double) w[0], 72000.0, 1.0);         // beat 4
    EXPECT_NEAR ((double) w[1], 168000.0, 1.0);        // beat 8: one cycle per 2 s
    EXPECT_NEAR (r.out (sawOut)[0], 5.0f * (2.0f * 0.25f - 1.0f), 0.01f);
}

TEST (Lfo, NegativeHostPositionKeepsEveryShapeInRange)
{
    for (float range : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (range);
        ModuleHarness h ("lfo");
        h.setParam ("sync", (float) quarter);
        h.setParam ("range", range);
        h.context.positionValid = h.context.playing = true;
        // Starting at beat -3.3, beat -3 comes 0.3 beat later, at 0.3 × 24000 = 7200 frames.
        h.context.ppqPosition = -3.3;                   // a count-in
        const auto r = h.render (96000);
        // Unipolar range runs from 0 to 10 V, bipolar from -5 to 5 V.
        expectWithin (r, range > 0.5f ? 0.0f : -5.0f, range > 0.5f ? 10.0f : 5.0f);
        const auto w = wraps (r.out (sawOut));
        ASSERT_GE (w.size(), 3u);
        EXPECT_NEAR ((double) w[0], 7200.0, 1.0);      // beat -3
        EXPECT_NEAR ((double) (w[1] - w[0]), 24000.0, 1.0);
    }
}

TEST (Lfo, SyncedWithoutAHostCountsItsOwnBeats)
{
    ModuleHarness h ("lfo");
    h.setParam ("sync", (float) quarter);
    // With no host transport, quarter sync wraps every 24000 frames: at 24000, 48000 and 72000
    // within 80000 frames.
    const auto w = wraps (h.render (80000).out (sawOut));
    ASSERT_EQ (w.size(), 3u);
    EXPECT_NEAR ((double) w[0], 24000.0, 1.0);
    EXPECT_NEAR ((double) w[2], 72000.0, 1.0);
}

TEST (Lfo, LampFollowsTheSine)
{
    ModuleHarness h ("lfo");
    h.render (12000);   // a quarter cycle at 1 Hz
    // A quarter cycle in, the sine is at its +5 V peak, and the lamp must read 1 there.
    EXPECT_NEAR (h->panelValues[0].load(), 1.0f, 1e-3f);
}

TEST (Lfo, ProcessAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    ModuleHarness h ("lfo");
    // Both inputs are modulated, so the rate and reset paths run during the counted processing.
    h.connect ("rate", 1, sine (1.0, 2.0f));
    h.connect ("reset", 1, sine (5.0, 5.0f));
    h.render (64);   // fills the input sources once
    EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 3000), 0);
}

} // namespace
} // namespace ovn

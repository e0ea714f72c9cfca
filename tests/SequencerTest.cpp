/*
 * Tests the 16-step sequencer module through ModuleHarness by reading its TRIG, GATE and V/OCT
 * outputs. Most tests number the steps so V/OCT names the step that played, then use pulses and
 * notesAtTriggers to recover step timing and order; with default parameters a step lasts 6000
 * frames, the figure most expected positions are built from. The dice tests replay the same
 * juce::Random seed in the test and draw what the module should have drawn, and the last test
 * checks that processing allocates nothing.
 */
#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"
#include "support/Pulses.h"
#include "modules/dsp/Scales.h"

#include <set>

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

enum { trigOut, gateOut, voctOut };
enum { forward, reverse, pingPong, randomOrder };
enum { stepPanel, runningPanel };

// Builds ids such as step01 or gate16: steps count from one and pad to two digits.
juce::String stepId (const char* prefix, int step) { return prefix + juce::String (step + 1).paddedLeft ('0', 2); }

// Each step's note is its own index, so V/OCT names the step that played.
void numberTheSteps (ModuleHarness& h)
{
    for (int s = 0; s < 16; ++s)
        h.setParam (stepId ("step", s), (float) s);
}

// The note (semitones) that each TRIG pulse started, in order.
std::vector<int> notesAtTriggers (const Rendered& r)
{
    std::vector<int> notes;
    for (const auto& p : pulses (r.out (trigOut)))
        notes.push_back ((int) std::lround (12.0f * r.out (voctOut)[p.start]));
    return notes;
}

// A playing host at 120 BPM with a valid position; one quarter note spans 24000 frames in these
// renders.
void playFrom (ModuleHarness& h, double ppq)
{
    h.context.bpm = 120.0;
    h.context.positionValid = true;
    h.context.playing = true;
    h.context.ppqPosition = ppq;
}

TEST (Sequencer, SixteenthsTriggerEvery6000FramesFor96)
{
    // Running free and following a playing host at 120 BPM must give the same 6000-frame
    // sixteenths.
    for (bool host : { false, true })
    {
        SCOPED_TRACE (host ? "host playing" : "no host");
        ModuleHarness h ("seq16");
        if (host)
            playFrom (h, 0.0);
        const auto r = h.render (48000);
        const auto trig = pulses (r.out (trigOut));
        ASSERT_EQ (trig.size(), 8u);
        EXPECT_EQ (trig[0].start, 0u);
        for (size_t i = 0; i < trig.size(); ++i)
        {
            EXPECT_NEAR ((double) trig[i].start, 6000.0 * (double) i, 1.0);
            EXPECT_EQ (trig[i].length, 96u);
        }
        const auto gate = pulses (r.out (gateOut));
        ASSERT_EQ (gate.size(), 8u);
        EXPECT_NEAR ((double) gate[1].length, 3000.0, 1.0);   // gate length 50 %
        for (int o = 0; o < 3; ++o)
            EXPECT_EQ (r.channels[(size_t) o], 1);
    }
}

TEST (Sequencer, RatesSetTheStepLength)
{
    struct Case { int rate; double frames; };
    const Case cases[] { { 0, 24000.0 }, { 1, 12000.0 }, { 2, 8000.0 }, { 4, 4000.0 }, { 5, 3000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ModuleHarness h ("seq16");
        h.setParam ("rate", (float) c.rate);
        // Each render lasts four and a half steps, so it holds five pulses and four spacings: rate
        // 0 renders 108000 frames with pulses every 24000.
        const auto spacing = pulseSpacings (pulses (h.render ((long) (c.frames * 4.5)).out (trigOut)));
        ASSERT_EQ (spacing.size(), 4u);
        for (auto s : spacing)
            EXPECT_NEAR ((double) s, c.frames, 1.0);
    }
}

TEST (Sequencer, FullSwingAlternatesLongAndShortSteps)
{
    ModuleHarness h ("seq16");
    h.setParam ("swing", 1.0f);
    const auto spacing = pulseSpacings (pulses (h.render (48000).out (trigOut)));
    // Full swing splits each 12000-frame pair of sixteenths into 9000 then 3000, so 48000 frames
    // hold pulses at 0, 9000, 12000, 21000 and so on to 45000.
    ASSERT_EQ (spacing.size(), 7u);
    for (size_t i = 0; i < spacing.size(); ++i)
        EXPECT_NEAR ((double) spacing[i], i % 2 == 0 ? 9000.0 : 3000.0, 1.0) << i;
}

TEST (Sequencer, DirectionsAndLengthChooseTheSteps)
{
    struct Case { int direction, length; std::vector<int> steps; };
    // Ping-pong turns at both ends without repeating the end step, 0 1 2 3 4 3, and with one step
    // it stays on step 1.
    const Case cases[] {
        { forward, 3, { 0, 1, 2, 0, 1, 2, 0, 1, 2, 0 } },
        { reverse, 16, { 15, 14, 13, 12, 11, 10, 9, 8, 7, 6 } },
        { reverse, 4, { 3, 2, 1, 0, 3, 2, 1, 0, 3, 2 } },
        { pingPong, 5, { 0, 1, 2, 3, 4, 3, 2, 1, 0, 1 } },
        { pingPong, 2, { 0, 1, 0, 1, 0, 1, 0, 1, 0, 1 } },
        { pingPong, 1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.direction) + " length " + juce::String (c.length));
        ModuleHarness h ("seq16");
        numberTheSteps (h);
        h.setParam ("direction", (float) c.direction);
        h.setParam ("length", (float) c.length);
        // 59900 frames hold ticks at 0 to 54000, ten in all; the 100-frame margin keeps a tick
        // arriving a frame early from adding an eleventh.
        EXPECT_EQ (notesAtTriggers (h.render (6000 * 10 - 100)), c.steps);
    }
}

TEST (Sequencer, RandomOrderIsTheSameForTheSameTicks)
{
    std::vector<int> first;
    for (int run = 0; run < 2; ++run)
    {
        ModuleHarness h ("seq16");
        numberTheSteps (h);
        h.setParam ("direction", (float) randomOrder);
        // Length 8 keeps random steps within 0 to 7; two fresh harnesses must agree, so the order
        // comes from the ticks and not from anything that differs between runs.
        h.setParam ("length", 8.0f);
        const auto steps = notesAtTriggers (h.render (6000 * 32 - 100));
        ASSERT_EQ (steps.size(), 32u);
        if (run == 0)
            first = steps;
        else
            EXPECT_EQ (steps, first);
    }
    std::set<int> distinct (first.begin(), first.end());
    EXPECT_GE (distinct.size(), 6u);
    EXPECT_LE (*distinct.rbegin(), 7);
    EXPECT_GE (*distinct.begin(), 0);
}

TEST (Sequencer, StoppedHostHoldsAndStartingFromZeroPlaysStepOneAtOnce)
{
    ModuleHarness h ("seq16");
    numberTheSteps (h);
    h.setParam ("step01", 7.0f);
    // A valid position with playing left false is a stopped host: no triggers or gates, and both
    // panel values stay 0.
    h.context.positionValid = true;   // host stopped
    const auto stopped = h.render (5000);
    EXPECT_EQ (peak (stopped.out (trigOut)), 0.0f);
    EXPECT_EQ (peak (stopped.out (gateOut)), 0.0f);
    EXPECT_EQ (h->panelValues[stepPanel].load(), 0.0f);
    EXPECT_EQ (h->panelValues[runningPanel].load(), 0.0f);

    playFrom (h, 0.0);
    const auto played = h.render (12100);
    // Starting at ppq 0 plays step 1 at frame 0 at once, its note 7 already on V/OCT, then steps 2
    // and 3 at 6000 and 12000.
    EXPECT_EQ (played.out (trigOut)[0], 10.0f);
    EXPECT_EQ (played.out (gateOut)[0], 10.0f);
    EXPECT_NEAR (played.out (voctOut)[0], 7.0f / 12.0f, 1e-6f);
    EXPECT_EQ (notesAtTriggers (played), (std::vector<int> { 7, 1, 2 }));
    EXPECT_EQ (h->panelValues[runningPanel].load(), 1.0f);
}

TEST (Sequencer, CountInFromANegativePositionLandsOnStepOneAtZero)
{
    ModuleHarness h ("seq16");
    numberTheSteps (h);
    // Starting one quarter note, 24000 frames, before zero, the four sixteenths of the count-in
    // play steps 13 to 16 and step 1 lands at frame 24000.
    playFrom (h, -1.0);
    const auto r = h.render (30000);
    EXPECT_EQ (notesAtTriggers (r), (std::vector<int> { 12, 13, 14, 15, 0 }));
    EXPECT_NEAR ((double) pulses (r.out (trigOut))[4].start, 24000.0, 1.0);
}

TEST (Sequencer, OffStepsTriggerButHoldGateAndPitch)
{
    ModuleHarness h ("seq16");
    numberTheSteps (h);
    // With step 2's gate off, ticks at 0, 6000 and 12000 all trigger, but only steps 1 and 3 open
    // a gate.
    h.setParam ("gate02", 0.0f);
    const auto r = h.render (18000);
    EXPECT_EQ (pulses (r.out (trigOut)).size(), 3u);
    const auto gate = pulses (r.out (gateOut));
    ASSERT_EQ (gate.size(), 2u);
    EXPECT_NEAR ((double) gate[1].start, 12000.0, 1.0);
    EXPECT_EQ (r.out (voctOut)[7000], 0.0f);   // step 2 keeps step 1's pitch
}

TEST (Sequencer, FullGateLengthTiesNeighbouringSteps)
{
    ModuleHarness h ("seq16");
    // At full gate length an on step's gate runs into the next on step without a gap; step 3 is
    // off, so step 4 opens a second gate at 18000.
    h.setParam ("gate", 1.0f);
    h.setParam ("gate03", 0.0f);
    const auto gate = pulses (h.render (24000).out (gateOut));
    ASSERT_EQ (gate.size(), 2u);
    EXPECT_NEAR ((double) gate[0].length, 12000.0, 1.0);   // steps 1 and 2 as one
    EXPECT_NEAR ((double) gate[1].start, 18000.0, 1.0);
}

TEST (Sequencer, NotesAreQuantisedToScaleAndRootThenTransposed)
{
    struct Case { float note; int scale, root; float transposeVolts; float volts; };
    // In these cases an off-scale note falls to the scale note below: 6 in C major gives 5 and -2
    // gives -3, while scale 0 keeps 4.
    const Case cases[] {
        { 1.0f, 1, 0, 0.0f, 0.0f },               // C# in C major: down to C
        { 1.0f, 1, 2, 0.0f, 1.0f / 12.0f },       // ... but in D major
        { 6.0f, 1, 0, 0.0f, 5.0f / 12.0f },
        { -2.0f, 1, 0, 0.0f, -3.0f / 12.0f },
        { 4.0f, 0, 0, 0.05f, 4.0f / 12.0f + 0.05f },   // transpose is added unquantised
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        ModuleHarness h ("seq16");
        h.setParam ("step01", c.note);
        h.setParam ("scale", (float) c.scale);
        h.setParam ("root", (float) c.root);
        if (c.transposeVolts != 0.0f)
            h.connect ("transpose", 1, constant (c.transposeVolts));
        EXPECT_NEAR (h.render (100).out (voctOut)[50], c.volts, 1e-6f);
    }
}

TEST (Sequencer, ClockInputStepsOnEachEdgeAndGatesFollowItsPeriod)
{
    ModuleHarness h ("seq16");
    numberTheSteps (h);
    const std::vector<long> edges { 1000, 3000, 7000, 10000 };
    // Each edge is a 50-frame 10 V pulse; with a clock patched, steps follow its edges instead of
    // the internal rate.
    h.connect ("clock", 1, [edges] (int, long frame)
    {
        for (long e : edges)
            if (frame >= e && frame < e + 50)
                return 10.0f;
        return 0.0f;
    });
    const auto r = h.render (12000);
    const auto trig = pulses (r.out (trigOut));
    ASSERT_EQ (trig.size(), edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
        EXPECT_EQ ((long) trig[i].start, edges[i]);
    EXPECT_EQ (notesAtTriggers (r), (std::vector<int> { 0, 1, 2, 3 }));

    // Half of the period measured at each edge: 2000, 4000 then 3000 frames.
    const auto gate = pulses (r.out (gateOut));
    ASSERT_EQ (gate.size(), 4u);
    EXPECT_EQ (gate[1].start, 3000u);
    EXPECT_EQ (gate[1].length, 1000u);
    EXPECT_EQ (gate[2].length, 2000u);
    EXPECT_EQ (gate[3].length, 1500u);
}

TEST (Sequencer, ResetTakesEffectAtTheNextTick)
{
    ModuleHarness h ("seq16");
    numberTheSteps (h);
    // Reset rises at 20000, after step 4 played at 18000; the tick at 24000 then plays step 1 and
    // 30000 plays step 2.
    h.connect ("reset", 1, [] (int, long frame) { return frame >= 20000 && frame < 20100 ? 5.0f : 0.0f; });
    const auto r = h.render (36000 - 100);
    EXPECT_EQ (notesAtTriggers (r), (std::vector<int> { 0, 1, 2, 3, 0, 1 }));
}

TEST (Sequencer, RunLowKeepsTriggeringWithoutGatesAndItsRiseRestartsTheCount)
{
    ModuleHarness h ("seq16");
    numberTheSteps (h);
    h.connect ("run", 1, [] (int, long frame) { return frame >= 15000 ? 5.0f : 0.0f; });
    const auto r = h.render (27100);
    const auto trig = pulses (r.out (trigOut));
    const auto gate = pulses (r.out (gateOut));
    // Steps at 0, 6000, 12000 while RUN is low; the rise at 15000 restarts at step 1.
    ASSERT_EQ (trig.size(), 6u);
    EXPECT_EQ (trig[3].start, 15000u);
    EXPECT_EQ (notesAtTriggers (r), (std::vector<int> { 0, 1, 2, 0, 1, 2 }));
    ASSERT_EQ (gate.size(), 3u);
    EXPECT_EQ (gate[0].start, 15000u);
}

TEST (Sequencer, PanicRestartsTheInternalBeatCount)
{
    ModuleHarness h ("seq16");
    numberTheSteps (h);
    // After steps at 0 and 6000, reset makes the next render start again with step 1 at frame 0
    // instead of continuing the count.
    h.render (10000);   // steps 1 and 2 played
    h->reset();
    EXPECT_EQ (notesAtTriggers (h.render (6100)), (std::vector<int> { 0, 1 }));
}

TEST (Sequencer, DescriptorPairsEachStepsNoteAndGate)
{
    ModuleHarness h ("seq16");
    const auto& info = h->info;
    // Seven module-wide parameters, then a note and a gate per step, so step n's note sits at 5 +
    // 2n and its gate at 6 + 2n: step05 at 15, gate05 at 16.
    ASSERT_EQ (info.params.size(), 39u);
    EXPECT_EQ (info.findParam ("step05"), 15);
    EXPECT_EQ (info.findParam ("gate05"), 16);
    EXPECT_EQ (info.params[15].label, "5");
    EXPECT_EQ (info.params[16].group, 4);
    EXPECT_EQ (info.params[37].id, "step16");
    EXPECT_EQ (info.params[38].kind, (int) kindStepButton);
    EXPECT_EQ (info.params[2].choices.size(), 9);
    // Dice 0 draws notes and dice 1 gates, matching randomise's first argument below.
    ASSERT_EQ (info.dice.size(), 2u);
    EXPECT_EQ (info.dice[1].menuLabels[4], "All steps on");
}

// Step notes and gates as the dice left them.
struct Pattern
{
    std::vector<int> notes;
    std::vector<bool> gates;
};

Pattern patternOf (const ModuleHarness& h)
{
    Pattern p;
    for (int s = 0; s < 16; ++s)
    {
        // Step s's note choice is at 7 + 2s and its gate at 8 + 2s; a gate counts as on above 0.5.
        p.notes.push_back (h->getChoice (7 + 2 * s));
        p.gates.push_back (h->getParam (8 + 2 * s) > 0.5f);
    }
    return p;
}

TEST (Sequencer, StepDiceDrawInStepOrder)
{
    struct Case { int mode; float density; };
    const Case cases[] { { 0, 0.6f }, { 1, 0.35f }, { 2, 0.85f }, { 4, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        ModuleHarness h ("seq16");
        // Step 1's gate is turned off first so the check below shows the dice turn it back on.
        h.setParam ("gate01", 0.0f);
        juce::Random dice (1234), replay (1234);
        h->randomise (1, c.mode, dice);
        const auto gates = patternOf (h).gates;
        EXPECT_TRUE (gates[0]);   // step 1 always plays, and draws nothing
        // Steps 2 to 16 each take one nextFloat in order against the density, raised by 1.3 on
        // steps 5, 9 and 13 and capped at 1: density 0.35 gives 0.455 there, and 1.0 turns every
        // step on.
        for (int s = 1; s < 16; ++s)
            EXPECT_EQ (gates[(size_t) s], replay.nextFloat() < std::min (c.density * (s % 4 == 0 ? 1.3f : 1.0f), 1.0f)) << s;
    }
}

TEST (Sequencer, ChangingAFewStepsTogglesTwoPicksAndNeverStepOne)
{
    for (int seed = 0; seed < 20; ++seed)
    {
        ModuleHarness h ("seq16");
        juce::Random dice (seed), replay (seed);
        h->randomise (1, 3, dice);
        // Mode 3 starts from every gate on and flips two picks among steps 2 to 16; a step picked
        // twice flips back, which the replay reproduces.
        std::vector<bool> expected (16, true);
        for (int i = 0; i < 2; ++i)
        {
            const int k = 1 + replay.nextInt (15);
            expected[(size_t) k] = ! expected[(size_t) k];
        }
        EXPECT_EQ (patternOf (h).gates, expected) << seed;
    }
}

TEST (Sequencer, BassDiceDrawRootFifthsAndOctaves)
{
    struct Case { int root; std::vector<int> pool; };
    // Root 7 gives base -5; its pool lists the base three times, the fifth 2, the octave 7 and the
    // fifth below -10 but not the octave below at -17, so six entries against root 0's seven.
    const Case cases[] {
        { 7, { -5, -5, -5, 2, 7, -10 } },          // G: base - 12 falls below the range
        { 0, { 0, 0, 0, 7, 12, -12, -5 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        ModuleHarness h ("seq16");
        h.setParam ("root", (float) c.root);
        juce::Random dice (99), replay (99);
        h->randomise (0, 2, dice);
        std::vector<int> expected;
        for (int s = 0; s < 16; ++s)
            expected.push_back (c.pool[(size_t) replay.nextInt ((int) c.pool.size())]);
        EXPECT_EQ (patternOf (h).notes, expected);
    }
}

TEST (Sequencer, NoteDiceMixRootsIntoTheScalePool)
{
    ModuleHarness h ("seq16");
    h.setParam ("scale", 2.0f);   // MINOR
    h.setParam ("root", 9.0f);    // A: base -3, one octave up to 9
    juce::Random dice (7), replay (7);
    h->randomise (0, 0, dice);
    const std::vector<int> pool { -3, -1, 0, 2, 4, 5, 7, 9 };
    // A first draw below 0.3 takes a root, a second draw choosing -3 or 9; otherwise the step
    // draws from the minor scale notes from -3 to 9.
    const std::vector<int> roots { -3, 9 };
    std::vector<int> expected;
    for (int s = 0; s < 16; ++s)
        expected.push_back (replay.nextFloat() < 0.3f ? roots[(size_t) replay.nextInt (2)]
                                                      : pool[(size_t) replay.nextInt ((int) pool.size())]);
    EXPECT_EQ (patternOf (h).notes, expected);
}

TEST (Sequencer, ChangingAFewNotesMovesToTheNextScaleNote)
{
    ModuleHarness h ("seq16");
    h.setParam ("scale", 1.0f);   // MAJOR on C: every step starts at C
    juce::Random dice (5), replay (5);
    h->randomise (0, 3, dice);
    std::vector<int> expected (16, 0);
    // Three picks of a step and a direction; the note moves by semitones until quantiseToScale
    // leaves it unchanged, so C goes up to D or down to B at -1, and a repeated pick moves on from
    // there.
    for (int i = 0; i < 3; ++i)
    {
        const int k = replay.nextInt (16);
        const int direction = replay.nextBool() ? 1 : -1;
        int n = expected[(size_t) k];
        do
            n += direction;
        while (quantiseToScale (n, 1, 0) != n);
        expected[(size_t) k] = n;
    }
    EXPECT_EQ (patternOf (h).notes, expected);
}

TEST (Sequencer, ProcessAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    ModuleHarness h ("seq16");
    h.setParam ("direction", (float) randomOrder);
    for (const char* id : { "clock", "reset", "run", "transpose" })
        h.connect (id, 1, sine (50.0, 5.0f));
    h.render (64);   // fills the input sources once
    // Every input carries a sine and direction is random, so the counted processing runs beyond
    // the free-running defaults.
    EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 3000), 0);
}

} // namespace
} // namespace ovn

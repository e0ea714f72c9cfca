/*
 * Drives the "random" module through ModuleHarness and checks its four outputs: sample-and-hold,
 * looped step, glide and gate. Steps come from the internal rate or from rising edges on "trig".
 * stepFrames recovers step times from changes in the S&H output, and pulses builds trigger trains.
 * The last test replays the module's draws with a juce::Random seeded like the module, so it pins
 * down the order in which the module draws its values.
 */
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// Output indices in the order r.out reads them.
enum { shOut, stepOut, smoothOut, gateOut };

// Frames at which the S&H output takes a new value: one per step.
std::vector<size_t> stepFrames (const std::vector<float>& sh)
{
    // Starting at 1, each frame is compared with its predecessor, so the value held from frame 0
    // never counts as a step.
    std::vector<size_t> frames;
    for (size_t j = 1; j < sh.size(); ++j)
        if (sh[j] != sh[j - 1])
            frames.push_back (j);
    return frames;
}

// A pulse train of 10 V, high for `width` frames every `every` frames, from frame `first`.
Signal pulses (long every, long width, long first = 0)
{
    // Example: pulses (1000, 10, 500) is high on frames 500–509, 1500–1509, and so on, and low
    // before frame 500.
    return [=] (int, long frame) { return frame >= first && (frame - first) % every < width ? 10.0f : 0.0f; };
}

TEST (Random, FourHertzStepsEveryTwelveThousandFramesWithAHalfStepGate)
{
    ModuleHarness h ("random");
    h.setParam ("prob", 1.0f);
    const auto r = h.render (12000 * 6);
    const auto steps = stepFrames (r.out (shOut));
    ASSERT_GE (steps.size(), 5u);
    // The first change comes one full period in, not at frame 0.
    EXPECT_NEAR ((double) steps[0], 12000.0, 1.0);
    for (size_t k = 1; k < steps.size(); ++k)
        EXPECT_NEAR ((double) (steps[k] - steps[k - 1]), 12000.0, 1.0) << "step " << k;

    // PROB 1 opens the gate on every step, for the first half of it.
    const auto& gate = r.out (gateOut);
    for (size_t k = 0; k + 1 < steps.size(); ++k)
    {
        long high = 0;
        for (size_t j = steps[k]; j < steps[k + 1]; ++j)
            high += gate[j] == 10.0f;
        // 6000 is half of the 12000-frame step, with one frame of tolerance.
        EXPECT_NEAR ((double) high, 6000.0, 1.0);
        EXPECT_EQ (gate[steps[k]], 10.0f);
        EXPECT_EQ (gate[steps[k + 1] - 1], 0.0f);
    }
}

TEST (Random, ProbabilityZeroNeverOpensTheGate)
{
    ModuleHarness h ("random");
    h.setParam ("rate", 40.0f);
    h.setParam ("prob", 0.0f);
    EXPECT_EQ (peak (h.render (48000).out (gateOut)), 0.0f);
}

// The STEP output's value during each of `count` steps at 40 Hz.
std::vector<float> stepValues (float lock, float length, int count)
{
    ModuleHarness h ("random");
    h.setParam ("rate", 40.0f);
    h.setParam ("lock", lock);
    h.setParam ("length", length);
    // At 40 Hz a step lasts 1200 frames, so frame 1200k+600 lies mid-step, away from both edges;
    // count + 1 steps plus half a step covers the last sample.
    const auto r = h.render (1200L * (count + 1) + 600);
    std::vector<float> values;
    for (int k = 1; k <= count; ++k)
        values.push_back (r.out (stepOut)[(size_t) (1200 * k + 600)]);
    return values;
}

TEST (Random, LockOneRepeatsTheLoopOfLengthSteps)
{
    const auto values = stepValues (1.0f, 5.0f, 30);
    // Lock 1 with length 5 gives a period of five steps.
    for (size_t k = 0; k + 5 < values.size(); ++k)
        EXPECT_EQ (values[k], values[k + 5]) << "step " << k;
    // This rules out a loop that merely holds one constant value.
    for (size_t k = 1; k < 5; ++k)
        EXPECT_NE (values[k], values[0]);
}

TEST (Random, LockZeroDrawsANewValueEveryStep)
{
    const auto values = stepValues (0.0f, 5.0f, 30);
    int repeats = 0;
    for (size_t k = 0; k + 5 < values.size(); ++k)
        repeats += values[k] == values[k + 5];
    // Of the 25 comparisons five steps apart, none may match when lock is 0.
    EXPECT_EQ (repeats, 0);
}

TEST (Random, TriggerStepsOnRisingEdgesAndMeasuresThePeriod)
{
    ModuleHarness h ("random");
    h.setParam ("prob", 1.0f);
    h.connect ("trig", 1, pulses (1000, 10, 500));
    const auto r = h.render (5500);
    const auto steps = stepFrames (r.out (shOut));
    // Rising edges fall at 500, 1500, …, 4500 within 5500 frames.
    ASSERT_EQ (steps.size(), 5u);
    for (size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ (steps[k], 500 + 1000 * k);

    // From the second edge on, the gate spans half the measured period and the
    // glide reaches its middle halfway through.
    const auto& gate = r.out (gateOut);
    // A measured period of 1000 frames makes the gate high for 500 frames, 1500–1999.
    EXPECT_EQ (gate[1500 + 499], 10.0f);
    EXPECT_EQ (gate[1500 + 500], 0.0f);
    const auto& smooth = r.out (smoothOut);
    const float from = smooth[1500], to = smooth[2499];
    EXPECT_NEAR (smooth[2000], 0.5f * (from + to), 0.02f);
}

TEST (Random, TriggerThatStaysHighStepsOnce)
{
    ModuleHarness h ("random");
    h.connect ("trig", 1, [] (int, long frame) { return frame >= 100 ? 5.0f : 0.0f; });
    const auto r = h.render (20000);
    // No step appears at 12000, so a patched trigger also replaces the internal clock.
    EXPECT_EQ (stepFrames (r.out (shOut)), std::vector<size_t> { 100 });
}

TEST (Random, PatchedInputMakesSampleAndHoldOfIt)
{
    ModuleHarness h ("random");
    const auto input = sine (3.0, 5.0f);
    h.connect ("trig", 1, pulses (700, 1));
    h.connect ("in", 1, input);
    const auto r = h.render (7000);
    for (long edge = 0; edge < 7000; edge += 700)
    {
        // The held value equals the input at the edge frame and stays until the frame before the
        // next edge.
        EXPECT_NEAR (r.out (shOut)[(size_t) edge], input (0, edge), 1e-5f);
        EXPECT_EQ (r.out (shOut)[(size_t) (edge + 699)], r.out (shOut)[(size_t) edge]);
    }
}

TEST (Random, DrawsInTheOrderValueLoopGlideGate)
{
    // Modules take seeds 7919 apart: the next module's is known.
    juce::Random expected (nextModuleSeed() + 7919);
    ModuleHarness h ("random");
    h.setParam ("prob", 0.5f);
    h.setParam ("lock", 0.5f);
    h.setParam ("length", 3.0f);
    h.connect ("trig", 1, pulses (100, 1, 50));
    const auto r = h.render (2000);

    auto bipolar = [&expected] { return expected.nextFloat() * 2.0f - 1.0f; };
    float loop[16];
    // All 16 loop slots are filled before the first step is drawn.
    for (auto& value : loop)
        value = bipolar();

    int pos = 0;
    float glideTo = 0.0f;
    for (long edge = 50; edge < 2000; edge += 100)
    {
        SCOPED_TRACE (edge);
        const float held = bipolar();
        // The position advances modulo the length (3) before the slot is read.
        pos = (pos + 1) % 3;
        // This draw is taken on every step, whether or not the slot is replaced; at lock 0.5 a
        // draw of at least 0.5 redraws the slot.
        if (expected.nextFloat() >= 0.5f)
            loop[pos] = bipolar();
        const float glideFrom = glideTo;
        glideTo = bipolar();
        const bool gateOn = 0.5f > expected.nextFloat();

        // Outputs scale the bipolar draws to ±5.
        EXPECT_EQ (r.out (shOut)[(size_t) edge], 5.0f * held);
        EXPECT_EQ (r.out (stepOut)[(size_t) edge], 5.0f * loop[pos]);
        // At the edge, the glide still sits at its previous target, which starts at 0.
        EXPECT_EQ (r.out (smoothOut)[(size_t) edge], 5.0f * glideFrom);
        EXPECT_EQ (r.out (gateOut)[(size_t) edge], gateOn ? 10.0f : 0.0f);
    }
    // The panel value is the current loop value, unscaled.
    EXPECT_EQ (h->panelValues[0].load(), loop[pos]);
}

} // namespace
} // namespace ovn

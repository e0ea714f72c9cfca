/*
 * Tests for the chorus, flanger and phaser at 48 kHz through ModuleHarness. With depth zero each
 * effect is a fixed delay or all-pass chain, and its response is checked at chosen frequencies
 * with gainDbAt. With depth up, a slow input ramp turns the swept delay into a per-frame number.
 * That number is used to time the sweep and the left-to-right offset, and the rate CV clamp and
 * feedback bounds are checked as well.
 */
#include "support/FxSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ovn
{
namespace
{

using namespace test;

// Output level (dB) relative to the input for a sine of `hz` through the effect.
double gainDbAt (const char* type, double hz, std::initializer_list<std::pair<const char*, float>> params)
{
    ModuleHarness h (type);
    for (auto [id, value] : params)
        h.setParam (id, value);
    prepareAgain (h);
    h.connect ("left", 1, sine (hz, 1.0f));
    const auto out = h.render (24000);
    return magnitudeDbAt (out.out (0), hz, 48000.0, 4000, 20000);
}

TEST (Chorus, DepthZeroIsA12MillisecondDelayOnBothSides)
{
    ModuleHarness h ("chorus");
    h.setParam ("depth", 0.0f);
    h.setParam ("mix", 1.0f);
    prepareAgain (h);
    const auto in = noise (3.0f);
    h.connect ("left", 1, in);
    const auto out = h.render (3000);
    for (long i = 0; i < 3000; ++i)
    {
        // 12 ms at 48 kHz is 576 frames. The wet output is the input shifted by exactly that much,
        // with silence before it, on both sides.
        const float expected = i >= 576 ? in (0, i - 576) : 0.0f;
        ASSERT_NEAR (out.out (0)[(size_t) i], expected, 1e-5f) << "frame " << i;
        ASSERT_NEAR (out.out (1)[(size_t) i], expected, 1e-5f) << "frame " << i;
    }
}

TEST (Flanger, FixedQuarterMillisecondCombNotchesOddMultiplesOf2kHz)
{
    // A 0.25 ms delay mixed half and half with the dry signal cancels wherever it is half a
    // period: 2 kHz and its odd multiples. At 4 and 8 kHz it is a whole period, so the halves add
    // back to 0 dB.
    const std::initializer_list<std::pair<const char*, float>> still { { "depth", 0.0f }, { "feedback", 0.0f }, { "mix", 0.5f } };
    for (double notch : { 2000.0, 6000.0, 10000.0 })
    {
        SCOPED_TRACE (notch);
        EXPECT_LT (gainDbAt ("flanger", notch, still), -60.0);
    }
    for (double crest : { 4000.0, 8000.0 })
        EXPECT_NEAR (gainDbAt ("flanger", crest, still), 0.0, 0.1);
}

TEST (Phaser, CentredAllPassChainNotchesWhereItsPhaseTurnsByHalfACycle)
{
    const std::initializer_list<std::pair<const char*, float>> still { { "depth", 0.0f }, { "feedback", 0.0f }, { "mix", 0.5f } };
    for (double notch : { 240.0, 894.0, 3290.0 })
    {
        SCOPED_TRACE (notch);
        // At these frequencies the still chain's phase has turned by half a cycle, so wet and dry
        // cancel at mix 0.5.
        EXPECT_LT (gainDbAt ("phaser", notch, still), -35.0);
    }
    // Between the notches the chain is back in phase with the dry signal.
    for (double crest : { 517.0, 1547.0 })
        EXPECT_GT (gainDbAt ("phaser", crest, still), -0.5);
}

TEST (Phaser, DepthZeroWithoutFeedbackIsFlatWhenFullyWet)
{
    const std::initializer_list<std::pair<const char*, float>> wet { { "depth", 0.0f }, { "feedback", 0.0f }, { "mix", 1.0f } };
    for (double hz : { 100.0, 894.0, 5000.0, 15000.0 })
    {
        SCOPED_TRACE (hz);
        // An all-pass chain changes phase only, so fully wet without feedback the level stays
        // within 0.05 dB.
        EXPECT_NEAR (gainDbAt ("phaser", hz, wet), 0.0, 0.05);
    }
}

// Delay (frames) applied to a slow ramp at each frame: the ramp turns the
// modulated read position straight into a number.
std::vector<double> delayTrack (const std::vector<float>& out, double slope)
{
    std::vector<double> delay (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        delay[i] = (double) i - out[i] / slope;
    return delay;
}

// Frame of the largest value in [from, to).
long argmax (const std::vector<double>& track, long from, long to)
{
    return (long) (std::max_element (track.begin() + from, track.begin() + to) - track.begin());
}

// At 2 Hz the period is 24000 frames, so 90000 frames hold 3.75 cycles.
constexpr long sweepFrames = 90000;   // over three and a half cycles at 2 Hz

std::vector<float> sweptRamp (const char* type, float rateCv, double slope)
{
    ModuleHarness h (type);
    h.setParam ("rate", 2.0f);
    h.setParam ("depth", 1.0f);
    // The chorus has no feedback parameter, so it is zeroed only where one exists.
    if (h->info.findParam ("feedback") >= 0)
        h.setParam ("feedback", 0.0f);
    h.setParam ("mix", 1.0f);
    prepareAgain (h);
    h.connect ("left", 1, [=] (int, long frame) { return (float) (slope * (double) frame); });
    h.connect ("cv", 1, constant (rateCv));
    const auto out = h.render (sweepFrames);
    // Left then right are joined into one vector, so a single comparison covers both sides.
    auto both = out.out (0);
    both.insert (both.end(), out.out (1).begin(), out.out (1).end());
    return both;
}

TEST (Sweeps, RightRunsAQuarterCycleAheadAndRateCvDoublesTheSpeed)
{
    struct Case { const char* type; float cv; long period; };
    // 2 Hz gives a 24000-frame period; 1 V of rate CV halves it to 12000.
    const Case cases[] { { "chorus", 0.0f, 24000 }, { "chorus", 1.0f, 12000 }, { "flanger", 0.0f, 24000 }, { "flanger", 1.0f, 12000 } };
    const double slope = 1e-4;
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " " + juce::String (c.cv));
        const auto both = sweptRamp (c.type, c.cv, slope);
        const std::vector<float> l (both.begin(), both.begin() + sweepFrames), r (both.begin() + sweepFrames, both.end());
        const auto left = delayTrack (l, slope);
        const auto right = delayTrack (r, slope);

        // The search starts 2000 frames in. Successive left peaks must lie one period apart, and
        // the nearest right peak must come a quarter period earlier, each within 0.5 %.
        const long leftPeak = argmax (left, 2000 + c.period / 2, 2000 + c.period * 3 / 2);
        const long nextPeak = argmax (left, leftPeak + c.period / 2, leftPeak + c.period * 3 / 2);
        const long rightPeak = argmax (right, leftPeak - c.period / 2, leftPeak + c.period / 2);
        EXPECT_NEAR (nextPeak - leftPeak, c.period, c.period / 200);
        EXPECT_NEAR (leftPeak - rightPeak, c.period / 4, c.period / 200);
    }
}

TEST (Sweeps, RateCvStopsAtTenVolts)
{
    for (const char* type : { "chorus", "flanger", "phaser" })
    {
        SCOPED_TRACE (type);
        // 14 V must give bit-identical output to 10 V, while 9 V must differ, so the clamp sits at
        // 10 V and not below.
        EXPECT_EQ (sweptRamp (type, 14.0f, 1e-4), sweptRamp (type, 10.0f, 1e-4));
        EXPECT_NE (sweptRamp (type, 9.0f, 1e-4), sweptRamp (type, 10.0f, 1e-4));
    }
}

TEST (Flanger, FullFeedbackRingsButStaysBounded)
{
    // Both feedback signs, run for two seconds of noise.
    for (float feedback : { 0.95f, -0.95f })
    {
        SCOPED_TRACE (feedback);
        ModuleHarness h ("flanger");
        h.setParam ("feedback", feedback);
        h.setParam ("mix", 1.0f);
        h.connect ("left", 1, noise (5.0f));
        const auto out = h.render (96000);
        EXPECT_TRUE (allFinite (out.out (0)));
        EXPECT_LE (peak (out.out (0)), 10.0f);   // 5 V of input plus at most 5 V fed back
    }
}

} // namespace
} // namespace ovn

#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

enum Out { env, inv };

// A gate of `volts` between frames [from, to), 0 V elsewhere.
Signal pulse (long from, long to, float volts = 10.0f)
{
    return [=] (int, long frame) { return frame >= from && frame < to ? volts : 0.0f; };
}

ModuleHarness adsr (float attackMs, float decayMs, float sustain, float releaseMs, bool analog)
{
    ModuleHarness h ("adsr");
    h.setParam ("attack", attackMs);
    h.setParam ("decay", decayMs);
    h.setParam ("sustain", sustain);
    h.setParam ("release", releaseMs);
    h.setParam ("shape", analog ? 1.0f : 0.0f);
    return h;
}

// First frame at which the envelope is at full level.
long firstFull (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] >= 10.0f)
            return (long) i;
    return -1;
}

TEST (Envelope, RegisteredWithLogTimeKnobs)
{
    const auto* info = findModuleInfo ("adsr");
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->category, "Modulation");
    EXPECT_EQ (info->params.size(), 5u);
    EXPECT_NEAR (info->params[0].range.convertFrom0to1 (0.5f), 100.0f, 1e-2f);   // geometric middle of 1..10000 ms
    EXPECT_EQ (info->params[4].choices, juce::StringArray ({ "LIN", "ANALOG" }));
}

TEST (Envelope, AttackOfTenMillisecondsReachesFullLevelOnTime)
{
    // Counted from the gate's first frame (index 0): LIN is full on its 480th
    // frame; ANALOG is 0.99987 there and crosses 1 on the 481st.
    struct Case { bool analog; long full; };
    const Case cases[] { { false, 479 }, { true, 480 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.analog);
        auto h = adsr (10.0f, 300.0f, 0.5f, 100.0f, c.analog);
        h.connect ("gate", 1, constant (10.0f));
        const auto r = h.render (1000);
        EXPECT_EQ (firstFull (r.out (env)), c.full);
        EXPECT_GT (r.out (env)[(size_t) c.full - 1], 9.97f);
        EXPECT_EQ (r.out (inv)[300], -r.out (env)[300]);
    }

    auto lin = adsr (10.0f, 300.0f, 0.5f, 100.0f, false);
    lin.connect ("gate", 1, constant (10.0f));
    const auto r = lin.render (480);
    EXPECT_NEAR (r.out (env)[239], 5.0f, 1e-3f);   // a straight line
}

TEST (Envelope, GateHysteresisOpensAtOneVoltAndClosesAtHalfAVolt)
{
    // The gate sits at `first` for 100 frames, then at `then`.
    struct Case { float first; float then; bool triggers; bool holds; };
    const Case cases[] { { 0.9f, 0.9f, false, false }, { 1.0f, 1.0f, true, true },
                         { 1.0f, 0.6f, true, true },   { 1.0f, 0.5f, true, false } };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.first << " then " << c.then);
        auto h = adsr (1.0f, 1.0f, 0.7f, 1.0f, true);
        h.connect ("gate", 1, [c] (int, long f) { return f < 100 ? c.first : c.then; });
        const auto r = h.render (2000);
        EXPECT_EQ (r.out (env)[99] > 0.0f, c.triggers);
        EXPECT_EQ (r.out (env)[1999], c.holds ? 7.0f : 0.0f);
    }
}

TEST (Envelope, DecayAndReleaseTimesFollowTheirCurves)
{
    // ANALOG: about 1 % of the way is left after the set time.
    auto analog = adsr (1.0f, 100.0f, 0.2f, 100.0f, true);
    analog.connect ("gate", 1, pulse (0, 9600));
    auto r = analog.render (20000);
    const long peak = firstFull (r.out (env));
    const float decayed = r.out (env)[(size_t) peak + 4800];
    EXPECT_NEAR ((decayed - 2.0f) / 8.0f, 0.01f, 0.002f);
    EXPECT_NEAR (r.out (env)[9599 + 4800] / 2.0f, 0.01f, 0.002f);
    EXPECT_EQ (r.out (env).back(), 0.0f);

    // LIN: decay from 1 to S and release to 0 take exactly their times.
    auto lin = adsr (1.0f, 100.0f, 0.2f, 100.0f, false);
    lin.connect ("gate", 1, pulse (0, 9600));
    r = lin.render (20000);
    const long top = firstFull (r.out (env));
    EXPECT_NEAR (r.out (env)[(size_t) top + 2400], 6.0f, 5e-3f);
    EXPECT_NEAR (r.out (env)[(size_t) top + 4800], 2.0f, 5e-3f);
    EXPECT_NEAR (r.out (env)[9599 + 2400], 1.0f, 1e-3f);
    EXPECT_EQ (r.out (env)[9599 + 4801], 0.0f);
    EXPECT_EQ (lin->activeVoices(), 0);
    EXPECT_TRUE (allFinite (r.out (env)));
}

TEST (Envelope, RetriggerRestartsAttackFromTheCurrentLevelOnlyWhileGated)
{
    auto h = adsr (10.0f, 10.0f, 0.5f, 10.0f, true);
    h.connect ("gate", 1, pulse (0, 4000));
    h.connect ("retrig", 1, [] (int, long f) { return (f >= 2000 && f < 2010) || (f >= 5000 && f < 5010) ? 5.0f : 0.0f; });
    const auto r = h.render (6000);
    const auto& e = r.out (env);
    EXPECT_NEAR (e[1999], 5.0f, 1e-4f);
    EXPECT_GT (e[2000], 5.0f);              // from sustain upwards, no drop to zero
    EXPECT_LT (firstFull (std::vector<float> (e.begin() + 2000, e.end())), 480);
    EXPECT_EQ (peak (e, 4900), 0.0f);       // retrigger without gate: nothing
}

TEST (Envelope, EdgesInsideASubBlockActOnTheirFrameAfterRestingAndHolding)
{
    // Gate up at 1234 (mid sub-block, after resting), retriggers at 3017 and
    // 4000 (the first frame of a sub-block; held high until 4900, which must not
    // retrigger again) and gate down at 5003 (mid sub-block, after holding).
    auto h = adsr (5.0f, 5.0f, 0.5f, 5.0f, true);
    h.connect ("gate", 1, pulse (1234, 5003));
    h.connect ("retrig", 1, [] (int, long f) { return (f >= 3017 && f < 3020) || (f >= 4000 && f < 4900) ? 2.0f : 0.0f; });
    const auto r = h.render (8000, 100);
    const auto& e = r.out (env);
    const auto& i = r.out (inv);
    EXPECT_EQ (e[1233], 0.0f);
    EXPECT_GT (e[1234], 0.0f);
    EXPECT_EQ (e[3016], 5.0f);
    EXPECT_EQ (i[3016], -5.0f);
    EXPECT_GT (e[3017], 5.0f);
    EXPECT_EQ (e[3999], 5.0f);
    EXPECT_GT (e[4000], 5.0f);
    EXPECT_EQ (e[4800], 5.0f);
    EXPECT_EQ (e[5002], 5.0f);
    EXPECT_LT (e[5003], 5.0f);
    EXPECT_EQ (e.back(), 0.0f);
    EXPECT_EQ (h->activeVoices(), 0);
    for (size_t j = 0; j < e.size(); ++j)
        ASSERT_EQ (i[j], -e[j]) << j;
}

TEST (Envelope, GateFallingDuringAttackReleasesFromTheLevelReached)
{
    auto h = adsr (100.0f, 10.0f, 0.8f, 10.0f, false);
    h.connect ("gate", 1, pulse (0, 2400));
    const auto r = h.render (3000);
    const float reached = r.out (env)[2399];
    EXPECT_NEAR (reached, 5.0f, 1e-3f);
    EXPECT_LT (r.out (env)[2400], reached);
    EXPECT_NEAR (r.out (env)[2400 + 239], reached / 2.0f, 0.02f);   // linear release halfway
    EXPECT_EQ (h->panelValues[1].load(), 0.0f);
}

TEST (Envelope, ShapeChangesAtTheNextTriggerAndSustainFollowsAtOnce)
{
    auto h = adsr (10.0f, 10.0f, 0.5f, 10.0f, false);
    h.connect ("gate", 1, [] (int, long f) { return f < 3000 || f >= 4000 ? 10.0f : 0.0f; });
    auto r = h.render (100);
    EXPECT_NEAR (r.out (env)[99], 100.0f / 48.0f, 1e-3f);   // linear
    h.setParam ("shape", 1.0f);
    r = h.render (100);
    EXPECT_NEAR (r.out (env)[99], 200.0f / 48.0f, 1e-3f);   // still linear until the next trigger
    h.render (1800);
    h.setParam ("sustain", 0.9f);
    r = h.render (32);
    EXPECT_EQ (r.out (env)[0], 9.0f);                       // no smoothing on sustain
    r = h.render (2100);                                    // frames 2032..4131, new trigger at 4000
    const float analogAt100 = r.out (env)[4099 - 2032];
    EXPECT_NEAR (analogAt100, 13.0f * (1.0f - std::exp (-1.466f * 100.0f / 480.0f)), 1e-3f);
}

TEST (Envelope, FullSustainHoldsTenVoltsAfterOneDecayFrame)
{
    auto h = adsr (1.0f, 1000.0f, 1.0f, 10.0f, true);
    h.connect ("gate", 1, constant (10.0f));
    const auto r = h.render (200);
    const long full = firstFull (r.out (env));
    for (size_t i = (size_t) full; i < 200; ++i)
        ASSERT_EQ (r.out (env)[i], 10.0f);
    EXPECT_EQ (h->panelValues[1].load(), 3.0f);   // sustain stage
}

TEST (Envelope, VoicesRunApartAndReportWhichAreActive)
{
    auto h = adsr (5.0f, 10.0f, 0.5f, 1.0f, true);
    h.connect ("gate", 4, [] (int v, long f) { return v == 1 || (v == 3 && f >= 100 && f < 200) ? 10.0f : 0.0f; });
    auto r = h.render (150);
    EXPECT_EQ (r.channels[env], 4);
    EXPECT_EQ (peak (r.out (env, 0)), 0.0f);
    EXPECT_GT (r.out (env, 1)[149], 4.9f);
    EXPECT_GT (r.out (env, 3)[149], 0.0f);
    EXPECT_EQ (h->activeVoices(), 0b1010);
    EXPECT_EQ (h->panelValues[1].load(), 1.0f);   // the last triggered, voice 3, in attack

    r = h.render (1000);
    EXPECT_EQ (h->activeVoices(), 0b0010);        // voice 3 released and idle again

    ModuleHarness unpatched ("adsr");
    r = unpatched.render (64);
    EXPECT_EQ (r.channels[env], 1);
    EXPECT_EQ (peak (r.out (env)), 0.0f);
    EXPECT_EQ (unpatched->activeVoices(), 0);
}

// Voices that step side by side must not see each other: each of sixteen
// voices, with its own gate and some started before and some after a change
// of shape, comes out exactly as it does when it plays alone.
TEST (Envelope, SixteenVoicesTogetherMatchEachVoiceAlone)
{
    const Signal gate = [] (int v, long f)
    {
        const long start = 37L * v, length = 400L + 211L * v;
        return (f >= start && f < start + length) || (f >= 2400 + 53L * v && f < 3300 + 97L * v) ? 10.0f : 0.0f;
    };
    auto render = [] (int channels, Signal signal)
    {
        auto h = adsr (3.0f, 12.0f, 0.4f, 9.0f, false);
        h.connect ("gate", channels, std::move (signal));
        Rendered parts[2];
        parts[0] = h.render (1500, 70);
        h.setParam ("shape", 1.0f);                  // voices triggered from here on run analog
        parts[1] = h.render (3500, 70);
        return std::pair { parts[0], parts[1] };
    };

    const auto together = render (16, gate);
    for (int v = 0; v < 16; ++v)
    {
        SCOPED_TRACE (v);
        const auto alone = render (1, [&] (int, long f) { return gate (v, f); });
        for (int out : { env, inv })
        {
            EXPECT_EQ (together.first.out (out, v), alone.first.out (out));
            EXPECT_EQ (together.second.out (out, v), alone.second.out (out));
        }
    }
}

TEST (Envelope, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable in this build";
    auto h = adsr (2.0f, 5.0f, 0.5f, 3.0f, true);
    h.connect ("gate", 16, [] (int v, long f) { return (f / (100 + v)) % 2 == 0 ? 10.0f : 0.0f; });
    h.render (64);
    auto context = h.context;
    context.midi = nullptr;
    EXPECT_EQ (allocationsWhileProcessing (*h, context, 64), 0);
}

} // namespace
} // namespace ovn

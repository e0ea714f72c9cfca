#include "support/Aliasing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

using namespace test;

enum Out { sinOut, triOut, sawOut, sqrOut };

constexpr double middleC = 261.6256;
constexpr double rate = 48000.0;

struct Setting { const char* id; float value; };

Rendered renderVco (std::initializer_list<Setting> settings, long frames, float voct = 0.0f)
{
    ModuleHarness h ("vco");
    for (auto s : settings)
        h.setParam (s.id, s.value);
    if (voct != 0.0f)
        h.connect ("voct", 1, constant (voct));
    return h.render (frames);
}

TEST (Vco, PitchFollowsKnobsAndVoltage)
{
    struct Case { std::initializer_list<Setting> settings; float voct; double hz; };
    const Case cases[] {
        { {}, 0.0f, middleC },
        { { { "octave", 1.0f } }, 0.0f, 2.0 * middleC },
        { { { "octave", -2.0f } }, 0.0f, 0.25 * middleC },
        { { { "tune", 12.0f } }, 0.0f, 2.0 * middleC },
        { { { "fine", 50.0f } }, 0.0f, middleC * std::pow (2.0, 1.0 / 24.0) },
        { { { "fine", -50.0f }, { "tune", -7.0f } }, 0.0f, middleC * std::pow (2.0, -7.5 / 12.0) },
        { { { "octave", -1.0f } }, 1.0f, middleC },
        { {}, -1.5f, middleC * std::pow (2.0, -1.5) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        const auto out = renderVco (c.settings, 48000, c.voct);
        EXPECT_NEAR (zeroCrossingFrequency (out.out (sinOut), rate, 100), c.hz, c.hz * 2.0e-5);
        EXPECT_NEAR (peak (out.out (sinOut)), 5.0f, 0.01f);
    }
}

TEST (Vco, FirstSampleIsZeroAndOutputsRunOneFrameLate)
{
    const auto out = renderVco ({}, 64);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ (out.out (w)[0], 0.0f);
    // Phase 0 advanced by one increment, written on the next frame.
    const double inc = middleC / rate;
    EXPECT_NEAR (out.out (sinOut)[1], 5.0 * std::sin (juce::MathConstants<double>::twoPi * inc), 1.0e-4);
    EXPECT_NEAR (out.out (sinOut)[2], 5.0 * std::sin (juce::MathConstants<double>::twoPi * 2 * inc), 1.0e-4);
}

TEST (Vco, SawAndSquareStayFreeOfAliasesAcrossTheKeyboard)
{
    for (double hz : { 130.0, 277.0, 554.0, 1108.0, 2217.0, 3135.0, 4200.0 })
    {
        SCOPED_TRACE (hz);
        const auto out = renderVco ({}, 4096 + 32768, (float) std::log2 (hz / middleC));
        EXPECT_LE (worstInharmonicDbc (out.out (sawOut), hz), -50.0);
        EXPECT_LE (worstInharmonicDbc (out.out (sqrOut), hz), -50.0);
        EXPECT_LE (worstInharmonicDbc (out.out (triOut), hz), -50.0);
    }
}

TEST (Vco, UnisonAddsSixPartnersAtTheirDetunesWithTheSharedGain)
{
    // Four octaves up the partners lie far enough apart to see each one.
    const double base = 16.0 * middleC;
    const double level = 20.0 * std::log10 (5.0 / std::sqrt (7.0));
    const auto out = renderVco ({ { "octave", 4.0f }, { "unison", 1.0f } }, 1024 + 65536);
    const auto& x = out.out (sinOut);
    for (double cents : { -25.0, -50.0 / 3.0, -25.0 / 3.0, 0.0, 25.0 / 3.0, 50.0 / 3.0, 25.0 })
    {
        SCOPED_TRACE (cents);
        EXPECT_NEAR (magnitudeDbAt (x, base * std::pow (2.0, cents / 1200.0), rate, 1024, 65536), level, 0.5);
    }
    // Between the partners, nothing.
    EXPECT_LT (magnitudeDbAt (x, base * std::pow (2.0, 4.2 / 1200.0), rate, 1024, 65536), level - 30.0);
    EXPECT_LT (magnitudeDbAt (x, base * std::pow (2.0, 35.0 / 1200.0), rate, 1024, 65536), level - 30.0);

    // At or below 0.001 the partners are gone and the oscillator plays at full level.
    const auto single = renderVco ({ { "unison", 0.001f } }, 4800);
    EXPECT_NEAR (peak (single.out (sinOut)), 5.0f, 0.01f);
}

TEST (Vco, PulseWidthModulationIsHeldInsideTheClamp)
{
    struct Case { float pw; float pwmVolts; float width; };
    const Case cases[] { { 0.5f, 0.0f, 0.5f }, { 0.95f, 10.0f, 0.97f }, { 0.05f, -10.0f, 0.03f }, { 0.2f, 3.0f, 0.5f } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.width);
        ModuleHarness h ("vco");
        h.setParam ("pw", c.pw);
        h.setParam ("pwm", 1.0f);
        h.connect ("pwm", 1, constant (c.pwmVolts));
        const auto out = h.render (48000);
        // Whole cycles only: 261.6256 Hz repeats every 183.47 frames.
        const auto& x = out.out (sqrOut);
        double sum = 0.0;
        const size_t cycles = 200, length = (size_t) std::lround (cycles * rate / middleC);
        for (size_t i = 1000; i < 1000 + length; ++i)
            sum += x[i];
        EXPECT_NEAR (sum / (double) length, 5.0 * (2.0 * c.width - 1.0), 0.03);
    }
}

TEST (Vco, HardSyncRestartsTheCycleAtEveryRisingEdge)
{
    // A 200 Hz square into SYNC forces a 240-frame period on a faster oscillator.
    ModuleHarness h ("vco");
    h.setParam ("tune", 5.0f);
    h.connect ("sync", 1, [] (int, long frame) { return (frame / 120) % 2 == 0 ? 5.0f : -5.0f; });
    const auto out = h.render (4800);
    for (int w : { sinOut, sawOut, sqrOut })
    {
        SCOPED_TRACE (w);
        const auto& x = out.out (w);
        ASSERT_TRUE (allFinite (x));
        for (size_t i = 960; i < 4000; i += 37)
            EXPECT_NEAR (x[i], x[i + 240], 1.0e-3f);
        // Band-limited overshoot only: a minimum-phase step overshoots by
        // about a fifth of its jump, here up to the full 10 V.
        EXPECT_LE (peak (x), 7.25f);
    }
}

// The crossing is read from SYNC smoothed over a few frames and placed by a
// curve through frames on both sides of it, so a reset comes five frames
// after SYNC rises through zero (and its output a frame after that); until
// then the wave is the one that a SYNC which never rises gives.
TEST (Vco, AResetComesFiveFramesAfterSyncRisesThroughZero)
{
    const auto render = [] (bool rises)
    {
        ModuleHarness h ("vco");
        h.connect ("sync", 1, [rises] (int, long frame) { return rises && frame >= 1000 ? 1.0f : -1.0f; });
        return h.render (1100);
    };
    const auto risen = render (true), held = render (false);
    // The square, high on both sides of this reset, shows it only later.
    for (int w : { sinOut, triOut, sawOut })
    {
        SCOPED_TRACE (w);
        const auto& a = risen.out (w);
        const auto& b = held.out (w);
        size_t first = 0;
        while (first < a.size() && a[first] == b[first])
            ++first;
        EXPECT_EQ (first, 1006u);   // the crossing halfway between frames 999 and 1000
    }
}

// With SYNC patched the saw, square and triangle are drawn as plain shapes
// with band-limited steps and corners. A cable that never rises must leave
// them as the tables play them: the same level, no offset, still clean in
// the audio band, up to the top of the keyboard where a lagging step would
// show as an offset.
TEST (Vco, SyncCableWithoutResetsKeepsLevelOffsetAndPurity)
{
    for (double hz : { 110.0, 880.0, 4186.0 })
        for (int w : { triOut, sawOut, sqrOut })
        {
            SCOPED_TRACE (juce::String (hz) + " Hz, output " + juce::String (w));
            const float voct = (float) std::log2 (hz / middleC);
            ModuleHarness plain ("vco"), synced ("vco");
            plain.connect ("voct", 1, constant (voct));
            synced.connect ("voct", 1, constant (voct));
            synced.connect ("sync", 1, constant (-1.0f));
            const auto a = plain.render (4096 + 32768).out (w);
            const auto b = synced.render (4096 + 32768).out (w);
            EXPECT_NEAR (20.0 * std::log10 (rms (b, 4096) / rms (a, 4096)), 0.0, 0.05);
            double mean = 0.0;
            const size_t cycles = (size_t) std::floor (32768.0 * hz / rate);
            const size_t length = (size_t) std::lround ((double) cycles * rate / hz);
            for (size_t i = 4096; i < 4096 + length; ++i)
                mean += b[i];
            EXPECT_NEAR (mean / (double) length, 0.0, 0.01);
            EXPECT_LE (worstInharmonicDbc (b, hz, 20000.0), -70.0);
        }
}

// The help text suggests driving SYNC from a master's square. The jump at
// each reset is band-limited; what is left is how well the crossing is read
// from the square's band-limited edge (the aliasing tests measure it with a
// finer window and over every ratio).
TEST (Vco, SquareDrivenSyncStaysBelowMinus58DbcAtMiddleC)
{
    for (int w : { sawOut, sqrOut })
    {
        SCOPED_TRACE (w);
        ModuleHarness master ("vco"), slave ("vco");
        slave.setParam ("tune", 7.0f);
        const auto masterOut = master.render (4096 + 32768);
        const auto& drive = masterOut.out (sqrOut);
        slave.connect ("sync", 1, [&drive] (int, long frame) { return drive[(size_t) frame]; });
        const auto out = slave.render (4096 + 32768);
        EXPECT_LE (worstInharmonicDbc (out.out (w), middleC), -58.0);
    }
}

TEST (Vco, HighestPitchIsHeldBelowNyquist)
{
    const auto out = renderVco ({ { "octave", 4.0f } }, 8192, 6.0f);
    EXPECT_GT (magnitudeDbAt (out.out (sinOut), 0.45 * rate, rate, 100, 8000), 13.0);
    EXPECT_TRUE (allFinite (out.out (sawOut)));
    EXPECT_LE (peak (out.out (sqrOut)), 6.5f);
}

// Each wave is drawn from what it alone needs: the pulse comes out the same
// whether or not the saw, whose ramp it shares, is patched too.
TEST (Vco, SquareIsTheSameWithOrWithoutTheOtherWaves)
{
    struct Case { const char* name; float unison; bool sync; };
    const Case cases[] { { "alone", 0.0f, false }, { "unison", 0.6f, false }, { "synced", 0.0f, true } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto render = [&c] (bool othersPatched)
        {
            setNextModuleSeedForTesting (77);
            ModuleHarness h ("vco");
            h.setParam ("unison", c.unison);
            h.setParam ("pwm", 0.5f);
            // Sweeps across several table levels, some sub-blocks within one level.
            h.connect ("voct", 3, [] (int v, long frame) { return (float) v - 1.0f + 2.0f * (float) std::sin (frame * 2.0e-4); });
            h.connect ("pwm", 3, sine (3.0, 4.0f));
            if (c.sync)
                h.connect ("sync", 3, sine (97.0, 5.0f));
            for (int w : { sinOut, triOut, sawOut })
                h->outputs[(size_t) w].connected = othersPatched;
            return h.render (24000);
        };
        const auto all = render (true), alone = render (false);
        for (int v = 0; v < 3; ++v)
        {
            EXPECT_GT (peak (alone.out (sqrOut, v)), 4.0f);
            EXPECT_EQ (all.out (sqrOut, v), alone.out (sqrOut, v));
        }
    }
}

TEST (Vco, IdleVoicesAreSilentAndHeldOnesPlay)
{
    ModuleHarness h ("vco");
    h.connect ("voct", 4, constant (0.0f));
    h.context.gateDrivesEnvelope = true;
    h.context.voiceMask = 0b0100;
    const auto out = h.render (960);
    EXPECT_EQ (out.channels[sawOut], 4);
    for (int v : { 0, 1, 3 })
        EXPECT_EQ (peak (out.out (sawOut, v)), 0.0f);
    EXPECT_GT (peak (out.out (sawOut, 2)), 4.0f);
}

} // namespace
} // namespace ovn

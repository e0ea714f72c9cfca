#include "support/Aliasing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

using namespace test;

enum Out { leftOut, rightOut, monoOut };

constexpr double middleC = 261.6256;
constexpr double rate = 48000.0;

struct Setting { const char* id; float value; };

ModuleHarness makeOsc3 (std::initializer_list<Setting> settings)
{
    ModuleHarness h ("osc3");
    for (auto s : settings)
        h.setParam (s.id, s.value);
    return h;
}

double levelDb (float volts) { return 20.0 * std::log10 (volts); }

TEST (TripleOsc, DefaultsPlayABandLimitedSawAtMiddleC)
{
    auto h = makeOsc3 ({});
    const auto out = h.render (4096 + 32768);
    const auto& mono = out.out (monoOut);
    EXPECT_NEAR (zeroCrossingFrequency (mono, rate, 100), middleC, middleC * 2.0e-5);
    // A saw of 5 V peak: its fundamental is 10 / pi V, its second harmonic half that.
    EXPECT_NEAR (magnitudeDbAt (mono, middleC, rate, 4096, 32768), levelDb (10.0f / juce::MathConstants<float>::pi), 0.2);
    EXPECT_NEAR (magnitudeDbAt (mono, 2 * middleC, rate, 4096, 32768), levelDb (5.0f / juce::MathConstants<float>::pi), 0.2);
    EXPECT_NEAR (rms (mono, 4096), 5.0f / std::sqrt (3.0f), 0.05f);
    EXPECT_LE (worstInharmonicDbc (mono, middleC), -50.0);
    // Without unison every partner pans to the centre.
    EXPECT_EQ (out.out (leftOut), mono);
    EXPECT_EQ (out.out (rightOut), mono);
}

TEST (TripleOsc, LevelsShareTheOutputButAreNeverBoosted)
{
    struct Case { float level; double volts; };
    const Case cases[] { { 1.0f, 5.0 / 3.0 }, { 0.2f, 1.0 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.level);
        // Three sines an octave apart, so each one is seen on its own.
        auto h = makeOsc3 ({ { "wave1", 0.0f }, { "wave2", 0.0f }, { "wave3", 0.0f },
                             { "oct2", 1.0f }, { "oct3", 2.0f },
                             { "level1", c.level }, { "level2", c.level }, { "level3", c.level } });
        const auto mono = h.render (4096 + 16384).out (monoOut);
        for (double hz : { middleC, 2 * middleC, 4 * middleC })
            EXPECT_NEAR (magnitudeDbAt (mono, hz, rate, 4096, 16384), levelDb ((float) c.volts), 0.1) << hz;
    }
}

TEST (TripleOsc, UnisonPlacesSevenPartnersAcrossTheDetune)
{
    auto h = makeOsc3 ({ { "wave1", 0.0f }, { "oct1", 3.0f }, { "unison", 1.0f }, { "detune", 20.0f } });
    const auto out = h.render (1024 + 65536);
    const double base = 8.0 * middleC;
    const double partnerDb = levelDb (5.0f / std::sqrt (7.0f));
    auto at = [&] (int port, double cents)
    {
        return magnitudeDbAt (out.out (port), base * std::pow (2.0, cents / 1200.0), rate, 1024, 65536);
    };
    for (double cents : { -20.0, -40.0 / 3.0, -20.0 / 3.0, 0.0, 20.0 / 3.0, 40.0 / 3.0, 20.0 })
        EXPECT_NEAR (at (monoOut, cents), partnerDb, 0.5) << cents;
    EXPECT_LT (at (monoOut, 3.3), partnerDb - 30.0);
    EXPECT_LT (at (monoOut, 27.0), partnerDb - 30.0);

    // SPREAD 1: the partner at -20 cents is gone from the right, +20 from the left.
    EXPECT_LT (at (rightOut, -20.0), partnerDb - 40.0);
    EXPECT_NEAR (at (leftOut, -20.0), partnerDb, 0.5);
    EXPECT_LT (at (leftOut, 20.0), partnerDb - 40.0);
    EXPECT_NEAR (at (rightOut, 20.0), partnerDb, 0.5);
}

TEST (TripleOsc, SpreadZeroKeepsBothSidesEqual)
{
    auto h = makeOsc3 ({ { "unison", 0.7f }, { "spread", 0.0f } });
    const auto out = h.render (2048);
    EXPECT_EQ (out.out (leftOut), out.out (rightOut));
    EXPECT_EQ (out.out (leftOut), out.out (monoOut));
}

TEST (TripleOsc, PhaseModulationStaysBandLimitedHighUp)
{
    // A saw carrier phase-modulated by a sine at its own pitch: every
    // component is a harmonic unless something aliases.
    struct Case { float fm; double hz; double worstDbc; };
    const Case cases[] { { 0.3f, 1046.5, -60.0 }, { 0.3f, 2093.0, -60.0 }, { 0.5f, 1046.5, -60.0 } };
    for (auto c : cases)
    {
        const double hz = c.hz;
        const float fm = c.fm;
        SCOPED_TRACE (testing::Message() << "fm " << fm << " at " << hz);
        auto h = makeOsc3 ({ { "wave1", 2.0f }, { "wave2", 0.0f }, { "level2", 0.0f }, { "fm21", fm } });
        h.connect ("voct", 1, constant ((float) std::log2 (hz / middleC)));
        const auto mono = h.render (4096 + 32768).out (monoOut);
        EXPECT_LE (worstInharmonicDbc (mono, hz), c.worstDbc);
    }
}

TEST (TripleOsc, OnlyConnectedOutputsAreWritten)
{
    auto h = makeOsc3 ({});
    h->outputs[leftOut].connected = false;
    h->outputs[rightOut].connected = false;
    const auto out = h.render (480);
    EXPECT_EQ (peak (out.out (leftOut)), 0.0f);
    EXPECT_EQ (peak (out.out (rightOut)), 0.0f);
    EXPECT_GT (peak (out.out (monoOut)), 4.0f);
}

TEST (TripleOsc, EveryVoiceFollowsItsOwnPitchAndIdleOnesAreSilent)
{
    auto h = makeOsc3 ({ { "wave1", 0.0f } });
    h.connect ("voct", 4, [] (int voice, long) { return (float) voice / 12.0f; });
    const auto out = h.render (24000);
    EXPECT_EQ (out.channels[monoOut], 4);
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR (zeroCrossingFrequency (out.out (monoOut, v), rate, 100), middleC * std::pow (2.0, v / 12.0), 0.02) << v;

    h.context.gateDrivesEnvelope = true;
    h.context.voiceMask = 0b0010;
    const auto gated = h.render (960);
    for (int v : { 0, 2, 3 })
        EXPECT_EQ (peak (gated.out (monoOut, v)), 0.0f) << v;
    EXPECT_GT (peak (gated.out (monoOut, 1)), 4.0f);
}

} // namespace
} // namespace ovn

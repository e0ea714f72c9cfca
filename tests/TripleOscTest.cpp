#include "support/Aliasing.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Level in dB (re 1 V) of harmonic or partial `hz` of a long mono render.
double partialDb (const std::vector<float>& x, double hz)
{
    return magnitudeDbAt (x, hz, rate, 4096, 32768);
}

// Oscillator 3 alone, a sine fed back into its own phase: each output is
// sin (2 pi (phase + 0.75 x feedback^2 x previous output)), so its harmonics
// are the formula's, worked out here sample by sample. (Past a feedback of
// about 0.46 the loop gain passes 1 and the tone can settle in more than one
// way, depending on the random start phase, so those settings are left out.)
TEST (TripleOsc, FeedbackBendsOscillatorThreeAsItsFormulaSays)
{
    for (float feedback : { 0.25f, 0.35f, 0.45f })
    {
        SCOPED_TRACE (feedback);
        auto h = makeOsc3 ({ { "wave3", 0.0f }, { "level1", 0.0f }, { "level3", 1.0f }, { "feedback", feedback } });
        const auto mono = h.render (4096 + 32768).out (monoOut);

        const double index = feedback * feedback * 0.75;
        const double increment = middleC / rate;
        std::vector<float> expected;
        double phase = 0.0, previous = 0.0;
        for (int i = 0; i < 4096 + 32768; ++i)
        {
            previous = std::sin (2.0 * juce::MathConstants<double>::pi * (phase + index * previous));
            expected.push_back ((float) (5.0 * previous));
            phase = std::fmod (phase + increment, 1.0);
        }
        for (int n = 1; n <= 4; ++n)
        {
            const double want = partialDb (expected, n * middleC);
            if (want > -50.0)
            {
                EXPECT_NEAR (partialDb (mono, n * middleC), want, 0.2) << "harmonic " << n;
            }
        }
        if (feedback > 0.4f)
        {
            EXPECT_GT (partialDb (mono, 2 * middleC), -20.0);   // no longer a plain sine
        }
    }
}

// FM 3>2 on two sines, the carrier four times the modulator: the partials at
// carrier + n x modulator have the Bessel levels 5 |J_n (beta)| V, with beta
// = 2 pi x 1.5 x (knob + FM CV x 0.1)^2.
TEST (TripleOsc, FmThreeToTwoAndTheFmInputMakeBesselSidebands)
{
    struct Case { float knob; float cvVolts; };   // cvVolts 0: the input is left unpatched
    const Case cases[] { { 0.4f, 0.0f }, { 0.6f, 0.0f }, { 0.0f, 4.0f }, { 0.2f, 2.0f }, { 0.9f, -3.0f } };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "knob " << c.knob << " cv " << c.cvVolts);
        auto h = makeOsc3 ({ { "wave2", 0.0f }, { "wave3", 0.0f }, { "oct2", 2.0f }, { "level1", 0.0f },
                             { "level2", 1.0f }, { "fm32", c.knob } });
        if (c.cvVolts != 0.0f)
            h.connect ("fm", 1, constant (c.cvVolts));
        const auto mono = h.render (4096 + 32768).out (monoOut);

        const double amount = c.knob + c.cvVolts * 0.1;
        const double beta = juce::MathConstants<double>::twoPi * 1.5 * amount * amount;
        // n = -2 would share its line with n = -6 folded over from below 0 Hz.
        int checked = 0;
        for (int n = -1; n <= 2; ++n)
        {
            const double level = 5.0 * std::abs (std::cyl_bessel_j ((double) std::abs (n), beta));
            if (level < 0.75)
                continue;   // too quiet to measure against the folded lines nearby
            ++checked;
            EXPECT_NEAR (partialDb (mono, (4 + n) * middleC), 20.0 * std::log10 (level), 0.3) << "n " << n;
        }
        EXPECT_GE (checked, 3);
    }
}

// UNI CV adds a tenth of its volts to the knob: the centre partner plays at
// 5 / sqrt (6 t^2 + 1) V and the six others at t times that.
TEST (TripleOsc, UnisonInputSetsThePartnersLevels)
{
    struct Case { float knob; float cvVolts; double t; };
    const Case cases[] { { 0.0f, 10.0f, 1.0 }, { 0.0f, 5.0f, 0.5 }, { 1.0f, -10.0f, 0.0 }, { 0.3f, 2.0f, 0.5 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "knob " << c.knob << " cv " << c.cvVolts);
        auto h = makeOsc3 ({ { "wave1", 0.0f }, { "oct1", 3.0f }, { "unison", c.knob }, { "detune", 20.0f } });
        h.connect ("unison", 1, constant (c.cvVolts));
        const auto mono = h.render (1024 + 65536).out (monoOut);
        const auto at = [&] (double cents)
        {
            return magnitudeDbAt (mono, 8.0 * middleC * std::pow (2.0, cents / 1200.0), rate, 1024, 65536);
        };
        const double centre = 5.0 / std::sqrt (6.0 * c.t * c.t + 1.0);
        EXPECT_NEAR (at (0.0), 20.0 * std::log10 (centre), 0.3);
        for (double cents : { -20.0, 20.0 })
        {
            if (c.t > 0.0)
            {
                EXPECT_NEAR (at (cents), 20.0 * std::log10 (c.t * centre), 0.5) << cents;
            }
            else
            {
                EXPECT_LT (at (cents), 20.0 * std::log10 (centre) - 60.0) << cents;
            }
        }
    }
}

// DRIFT walks each voice's pitch slowly and on its own, never past 12 cents;
// at 0 the pitch stays exact.
TEST (TripleOsc, DriftWandersEachVoiceWithinTwelveCents)
{
    // Cents off middle C of every 100 ms of each voice.
    const auto centsOff = [] (float drift, int seconds)
    {
        auto h = makeOsc3 ({ { "wave1", 0.0f }, { "drift", drift } });
        h.connect ("voct", 2, constant (0.0f));
        const auto out = h.render (seconds * 48000);
        std::vector<std::vector<double>> cents (2);
        for (int v = 0; v < 2; ++v)
            for (size_t w = 0; w + 4800 <= out.out (monoOut, v).size(); w += 4800)
            {
                const std::vector<float> window (out.out (monoOut, v).begin() + (long) w, out.out (monoOut, v).begin() + (long) (w + 4800));
                cents[(size_t) v].push_back (1200.0 * std::log2 (zeroCrossingFrequency (window, rate) / middleC));
            }
        return cents;
    };

    const auto still = centsOff (0.0f, 2);
    for (const auto& voice : still)
        for (double c : voice)
            EXPECT_NEAR (c, 0.0, 0.05);

    const auto drifting = centsOff (1.0f, 10);
    double furthestApart = 0.0;
    for (const auto& voice : drifting)
    {
        const auto [low, high] = std::minmax_element (voice.begin(), voice.end());
        EXPECT_GE (*low, -12.5);
        EXPECT_LE (*high, 12.5);
        EXPECT_GT (*high - *low, 2.0);   // it does wander
    }
    for (size_t w = 0; w < drifting[0].size(); ++w)
        furthestApart = std::max (furthestApart, std::abs (drifting[0][w] - drifting[1][w]));
    EXPECT_GT (furthestApart, 1.0);      // and each voice on its own way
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

/*
 * Checks the vcf module's ladder, acid and svf types at both slopes by measuring quiet sines at
 * its low-, band- and high-pass outputs. The results are compared against fixed dB values or
 * against ReferenceFilter, a per-sample model of the filter equations run at 96 kHz. Further tests
 * cover cv and key tracking, cutoff clamping, self-oscillation, click-free fades on switches,
 * per-voice independence, unconnected outputs and resting quads of voices. makeVcf sets parameters
 * before cables, and responseDb and referenceDb report gain relative to the 0.5 V input.
 */
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace ovn
{
namespace
{

using namespace test;

enum Out { lpOut, bpOut, hpOut };
enum Type { ladder, acid, svf };

constexpr double rate = 48000.0;

struct Setting { const char* id; float value; };

ModuleHarness makeVcf (std::initializer_list<Setting> settings)
{
    ModuleHarness h ("vcf");
    for (auto s : settings)
        h.setParam (s.id, s.value);
    return h;
}

// Gain in dB of a quiet (linear-range) sine at hz through one output.
double responseDb (ModuleHarness& h, int output, double hz)
{
    // Reconnecting replaces the input and rendering continues the harness's state. Subtracting
    // 20·log10(0.5) ≈ −6.02 dB turns the measured level into gain.
    h.connect ("in", 1, sine (hz, 0.5f));
    const auto out = h.render (16384);
    return magnitudeDbAt (out.out (output), hz, rate, 8192, 8192) - 20.0 * std::log10 (0.5);
}

TEST (Vcf, ResponseAtOneKilohertz)
{
    struct Case { int type; int slope; int output; double hz; double db; double tolerance; };
    // Cutoff is 1 kHz with no resonance, and slope 1 is 24 dB. The ladder low-pass sits at −10.7
    // dB at the cutoff and 20·log10(1.16) ≈ 1.29 dB in the pass band. The svf sits at −3 dB at the
    // cutoff and, two octaves up, about 48 or 24 dB down for 24 or 12 dB per octave.
    const Case cases[] {
        { ladder, 1, lpOut, 1000.0, -10.7, 0.3 },
        { ladder, 1, lpOut, 4000.0, -48.0, 1.0 },
        { ladder, 1, lpOut, 100.0, 1.29, 0.2 },        // the 1.16 make-up gain in the pass band
        { svf, 1, lpOut, 1000.0, -3.0, 0.2 },
        { svf, 0, lpOut, 1000.0, -3.0, 0.2 },
        { svf, 0, hpOut, 1000.0, -3.0, 0.2 },
        { svf, 1, hpOut, 1000.0, -3.0, 0.2 },
        { svf, 1, lpOut, 4000.0, -48.2, 1.0 },         // 4 poles: 80 dB per decade
        { svf, 0, lpOut, 4000.0, -24.1, 1.0 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " slope " << c.slope << " out " << c.output << " at " << c.hz);
        auto h = makeVcf ({ { "type", (float) c.type }, { "slope", (float) c.slope }, { "cutoff", 1000.0f }, { "res", 0.0f } });
        EXPECT_NEAR (responseDb (h, c.output, c.hz), c.db, c.tolerance);
    }
}

// The filter's own step, sample by sample at the oversampled rate, written
// straight from its formulas: what the module must agree with.
class ReferenceFilter
{
public:
    ReferenceFilter (int filterType, bool is24dB, double cutoff, double res, double oversampledRate)
        : type (filterType), slope24 (is24dB)
    {
        const double R = oversampledRate;
        // Pre-warped integrator gain; the cutoff is held under 0.49 of the rate so tan stays
        // finite.
        const double g = std::tan (juce::MathConstants<double>::pi * std::min (cutoff, 0.49 * R) / R);
        const double m = type == acid ? 2.0 : 1.0;
        // Acid doubles the first pole's gain. G, the product of the four pole coefficients, is how
        // much of the ladder input reaches the fourth pole within one step.
        g1 = m * g / (1.0 + m * g);
        a = g / (1.0 + g);
        G = g1 * a * a * a;
        // Feedback grows with √res. comp = 1 + 0.6k restores the ladder's pass band, while acid
        // keeps 1.
        k = (type == acid ? 4.8 : 4.15) * std::sqrt (res);
        comp = type == acid ? 1.0 : 1.0 + 0.6 * k;
        // One-pole coefficient of acid's feedback high-pass, set by the rate alone and not by the
        // cutoff.
        const double t = std::tan (188.49555921538757 / R);
        h = t / (1.0 + t);
        svfG = g;
        // res 0 gives Q 0.707, and res 1 gives about 0.707·14.14 ≈ 10.
        Q = 0.707 * std::pow (14.144271, res);
    }

    // LP, BP and HP in volts for an input in volts.
    std::array<double, 3> step (double volts)
    {
        // Works on volts times 0.2 (5 V becomes 1) and scales the outputs back by 5.
        const double x = volts * 0.2;
        const auto out = type == svf ? (slope24 ? svf24 (x) : svf12 (x)) : ladderStep (x);
        return { out[0] * 5.0, out[1] * 5.0, out[2] * 5.0 };
    }

private:
    static double saturate (double x)
    {
        // Slope is 1 at zero, and at the ±3 clamp the output reaches exactly ±1, as 3·36/108 = 1.
        const double y = std::clamp (x, -3.0, 3.0);
        return y * (y * y + 27.0) / (9.0 * y * y + 27.0);
    }

    // Softer limit for the svf band-pass: it goes flat at 1/0.35 ≈ 2.86 once the input passes
    // 3/0.35 ≈ 8.6.
    static double integrate (double v) { return saturate (0.35 * v) / 0.35; }

    std::array<double, 3> ladderStep (double x)
    {
        // Each pole gives y = c·in + (1 − c)·state, so the fourth pole's output is G·y0 + S. S,
        // the stored states' share, lets the feedback be solved within the same sample.
        double S = (((1.0 - g1) * s1 * a + (1.0 - a) * s2) * a + (1.0 - a) * s3) * a + (1.0 - a) * s4;
        double Gk = G;
        // Acid's feedback is high-passed: the hp state is taken out of S, and both terms scale by
        // 1 − h.
        if (type == acid)
        {
            Gk = G * (1.0 - h);
            S = (S - hp) * (1.0 - h);
        }
        // Solves y0 = (x − kS)/(1 + kG), then soft-clips it with the knee moved out by 0.7.
        const double y0 = saturate (0.7 * (x - k * S) / (Gk * k + 1.0)) / 0.7;
        const auto pole = [] (double in, double& state, double coefficient)
        {
            const double d = (in - state) * coefficient;
            const double y = state + d;
            // Trapezoidal update: the new state is 2y minus the old one.
            state = y + d;
            return y;
        };
        const double y1 = pole (y0, s1, g1), y2 = pole (y1, s2, a), y3 = pole (y2, s3, a), y4 = pole (y3, s4, a);
        if (type == acid)
            hp += 2.0 * (y4 - hp) * h;

        // Output gains by type, slope and output, as the filter's table gives them.
        const double gains[2][2][3] { { { 1.12, 0.65, 1.38 }, { 1.16, 0.457, 1.57 } },
                                      { { 1.16, 0.589, 1.4 }, { 1.2, 0.394, 0.87 } } };
        // Indexed by ladder or acid, then 12 or 24 dB, then LP, BP, HP.
        const auto& gain = gains[type == acid ? 1 : 0][slope24 ? 1 : 0];
        // The outputs mix stages with binomial weights. At 24 dB the band-pass is 4(y2 − 2y3 + y4)
        // and the high-pass uses 1, −4, 6, −4, 1 over y0..y4; at 12 dB they are 2(y1 − y2) and 1,
        // −2, 1. The high-pass never takes comp.
        if (slope24)
            return { y4 * comp * gain[0], 4.0 * (y2 - 2.0 * y3 + y4) * comp * gain[1],
                     (y0 - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4) * gain[2] };
        return { y2 * comp * gain[0], 2.0 * (y1 - y2) * comp * gain[1], (y0 - 2.0 * y1 + y2) * gain[2] };
    }

    struct SvfOut { double lp, bp, hp; };
    SvfOut section (double u, double& p, double& q, double c) const
    {
        const double g = svfG;
        // Zero-delay section with damping 2c: the high-pass is solved from the input and both
        // states before the integrators run.
        const double hpOut = (u - (2.0 * c + g) * p - q) / (2.0 * c * g + 1.0 + g * g);
        const double bp = integrate (hpOut * g + p);
        p = 2.0 * bp - p;
        const double lp = bp * g + q;
        q = lp + bp * g;
        return { lp, bp, hpOut };
    }

    std::array<double, 3> svf12 (double x)
    {
        // Q 0.707 gives c ≈ 0.707, and the band-pass is scaled by 2c and 0.81.
        const double c = 1.0 / (2.0 * Q);
        const auto o = section (x, sv[0], sv[1], c);
        return { o.lp, o.bp * 2.0 * c * 0.81, o.hp };
    }

    std::array<double, 3> svf24 (double x)
    {
        const double c1 = 1.8477458 / 2.0;     // the first section's fixed damping
        const auto first = section (x, sv[0], sv[1], c1);
        // Each output of the first section feeds its own second section, with damping from Q and
        // its own state pair; at res 0, c2 = 1/(2·1.3066) ≈ 0.383.
        const double c2 = 1.0 / (2.0 * Q * 1.3066 / 0.7071);
        const auto low = section (first.lp, sv[2], sv[3], c2);
        const auto band = section (2.0 * first.bp / 1.0824, sv[4], sv[5], c2);
        const auto high = section (first.hp, sv[6], sv[7], c2);
        return { low.lp, 2.0 * c2 * band.bp * 0.81, high.hp };
    }

    int type;
    bool slope24;
    // Coefficients set once by the constructor.
    double g1 = 0, a = 0, G = 0, k = 0, comp = 1, h = 0, svfG = 0, Q = 0.707;
    // Ladder pole states and acid's high-pass state, all starting at rest.
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0, hp = 0;
    // One (p, q) pair per svf section; svf12 uses only sv[0] and sv[1].
    double sv[8] {};
};

// Magnitude in dB of a quiet sine through one output of the reference,
// run at twice the host rate as the module runs it.
double referenceDb (int type, bool slope24, double cutoff, double res, int output, double hz)
{
    // Runs at 96 kHz for 65536 samples with no downsampling, and only the magnitude at hz is
    // compared.
    constexpr double oversampledRate = 2.0 * rate;
    ReferenceFilter filter (type, slope24, cutoff, res, oversampledRate);
    std::vector<float> out;
    for (int i = 0; i < 65536; ++i)
        out.push_back ((float) filter.step (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / oversampledRate))[(size_t) output]);
    return magnitudeDbAt (out, hz, oversampledRate, 32768, 32768) - 20.0 * std::log10 (0.5);
}

// ACID's brighter first pole and high-passed feedback, and the band-pass of
// all three types, against the formulas.
TEST (Vcf, AcidModeAndBandPassesFollowTheirFormulas)
{
    struct Case { int type; int slope; int output; double res; };
    // Each case is tried at four frequencies, and the 48 kHz module must match the reference
    // within 0.25 dB.
    const Case cases[] {
        { acid, 1, lpOut, 0.5 }, { acid, 1, bpOut, 0.5 }, { acid, 1, hpOut, 0.5 },
        { acid, 0, lpOut, 0.5 }, { acid, 0, bpOut, 0.5 }, { acid, 0, hpOut, 0.5 },
        { acid, 1, lpOut, 0.9 },
        { ladder, 1, bpOut, 0.5 }, { ladder, 0, bpOut, 0.5 },
        { svf, 1, bpOut, 0.5 }, { svf, 0, bpOut, 0.5 }, { svf, 1, bpOut, 0.0 },
    };
    for (auto c : cases)
    {
        for (double hz : { 80.0, 300.0, 1000.0, 3000.0 })   // 80 Hz: near ACID's feedback high-pass
        {
            SCOPED_TRACE (testing::Message() << "type " << c.type << " slope " << c.slope << " out " << c.output
                                             << " res " << c.res << " at " << hz << " Hz");
            auto h = makeVcf ({ { "type", (float) c.type }, { "slope", (float) c.slope }, { "cutoff", 1000.0f }, { "res", (float) c.res } });
            h.connect ("in", 1, sine (hz, 0.5f));
            const auto out = h.render (32768);
            const double measured = magnitudeDbAt (out.out (c.output), hz, rate, 16384, 16384) - 20.0 * std::log10 (0.5);
            EXPECT_NEAR (measured, referenceDb (c.type, c.slope == 1, 1000.0, c.res, c.output, hz), 0.25);
        }
    }
}

TEST (Vcf, CvAndKeyTrackMoveTheCutoffInOctaves)
{
    // 2 kHz lowered one octave by 1 V at amount -1 is the 1 kHz response again.
    auto h = makeVcf ({ { "cutoff", 2000.0f }, { "res", 0.0f }, { "cv", -1.0f } });
    h.connect ("cv", 1, constant (1.0f));
    EXPECT_NEAR (responseDb (h, lpOut, 1000.0), -10.7, 0.3);

    // Key tracking at 0.5 makes 2 V one octave, taking 500 Hz to the same 1 kHz response.
    auto k = makeVcf ({ { "cutoff", 500.0f }, { "res", 0.0f }, { "keytrack", 0.5f } });
    k.connect ("key", 1, constant (2.0f));
    EXPECT_NEAR (responseDb (k, lpOut, 1000.0), -10.7, 0.3);
}

TEST (Vcf, CutoffIsClampedAtBothEnds)
{
    auto top = makeVcf ({ { "cutoff", 20000.0f }, { "res", 1.0f } });
    // Five volts of key push the cutoff far past the top. At full resonance a 5 V input must still
    // give finite outputs and a low-pass under 30 V.
    top.connect ("key", 1, constant (5.0f));
    top.connect ("in", 1, sine (3000.0, 5.0f));
    const auto high = top.render (9600);
    for (int o : { lpOut, bpOut, hpOut })
        EXPECT_TRUE (allFinite (high.out (o)));
    EXPECT_LT (peak (high.out (lpOut)), 30.0f);

    // Held at 10 Hz: a 1 kHz tone is 24 dB per octave times 6.6 octaves down.
    auto bottom = makeVcf ({ { "cutoff", 20.0f }, { "res", 0.0f }, { "cv", -1.0f } });
    // Ten octaves down from 20 Hz ends below the 10 Hz floor. 1 kHz sits log2(100) ≈ 6.6 octaves
    // above it, about 160 dB down and far past −100.
    bottom.connect ("cv", 1, constant (10.0f));
    EXPECT_LT (responseDb (bottom, lpOut, 1000.0), -100.0);
}

TEST (Vcf, FullResonanceLadderSingsAtTheCutoff)
{
    auto h = makeVcf ({ { "cutoff", 1000.0f }, { "res", 1.0f } });
    // A 1 V pulse of 48 frames, then silence: only self-oscillation keeps the RMS above 0.5 after
    // 40000 frames.
    h.connect ("in", 1, [] (int, long frame) { return frame < 48 ? 1.0f : 0.0f; });
    const auto out = h.render (48000);
    const auto& x = out.out (lpOut);
    EXPECT_GT (rms (x, 40000), 0.5f);
    EXPECT_NEAR (zeroCrossingFrequency (x, rate, 40000), 1000.0, 150.0);
}

// Output level of a constant input: the fade shows up as a raised cosine.
TEST (Vcf, TypeSlopeAndDriveChangesFadeOutSwitchAndFadeIn)
{
    struct Case { const char* id; float from; float to; };
    const Case cases[] { { "type", 0.0f, 2.0f }, { "slope", 1.0f, 0.0f }, { "drive", 0.0f, 0.5f } };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " " << c.from << " to " << c.to);
        auto h = makeVcf ({ { "cutoff", 20000.0f }, { "res", 0.0f }, { c.id, c.from } });
        h.connect ("in", 1, constant (1.0f));
        auto before = h.render (960);
        const float level = before.out (lpOut).back();
        // The level before the change must be large enough to judge the fade by.
        ASSERT_GT (std::abs (level), 0.1f);

        h.setParam (c.id, c.to);
        const auto after = h.render (960);
        const auto& x = after.out (lpOut);
        // Half way down after 120 frames, silent from frame 240 until the
        // switch at the end of that sub-block (frame 256), back after 256 + 240.
        EXPECT_NEAR (x[119] / level, 0.5f, 0.05f);
        for (size_t j = 244; j < 258; ++j)
            EXPECT_LT (std::abs (x[j]), 0.02f * std::abs (level)) << j;
        EXPECT_GT (std::abs (x[256 + 120 + 4]), 0.3f * std::abs (level));
        // Frames 900 and 959 agree, so the fade-in is done before the block ends.
        EXPECT_NEAR (std::abs (x[900]), std::abs (x[959]), 0.01f);

        // No clicks: the level never steps by more than a fade's share.
        float biggestStep = 0.0f;
        for (size_t j = 1; j < x.size(); ++j)
            biggestStep = std::max (biggestStep, std::abs (x[j] - x[j - 1]));
        // A 240-frame raised cosine moves at most about π/480 ≈ 0.0065 of the level per frame,
        // well under 0.03.
        EXPECT_LT (biggestStep, 0.03f * std::max (std::abs (level), std::abs (x[959])));
    }
}

TEST (Vcf, TurningDriveOffFadesBackToTwiceOversampledCleanSound)
{
    auto clean = makeVcf ({ { "cutoff", 20000.0f }, { "res", 0.0f } });
    clean.connect ("in", 1, constant (1.0f));
    const float cleanLevel = clean.render (960).out (lpOut).back();

    // The drive eases down to 0 in the first sub-block of the fade-out.
    auto h = makeVcf ({ { "cutoff", 20000.0f }, { "res", 0.0f }, { "drive", 0.5f } });
    h.connect ("in", 1, constant (1.0f));
    h.render (960);
    h.setParam ("drive", 0.0f);
    const auto x = h.render (960).out (lpOut);
    // The output is near silent around the switch at frame 256, then within 1e-3 of the
    // never-driven level by the end of the block.
    for (size_t j = 244; j < 258; ++j)
        EXPECT_LT (std::abs (x[j]), 0.02f * cleanLevel) << j;
    EXPECT_NEAR (x[959], cleanLevel, 1.0e-3f);
}

TEST (Vcf, VoicesAboveTheHighestSoundingOneAreSilent)
{
    auto h = makeVcf ({});
    h.connect ("in", 8, sine (200.0, 5.0f));
    h.context.gateDrivesEnvelope = true;
    // Only voice 2 is active; every other voice must be exactly 0, yet all 8 channels remain.
    h.context.voiceMask = 0b0100;
    const auto out = h.render (960);
    EXPECT_EQ (out.channels[lpOut], 8);
    for (int v = 0; v < 8; ++v)
    {
        SCOPED_TRACE (v);
        if (v == 2)
            EXPECT_GT (peak (out.out (lpOut, v)), 1.0f);
        else
            EXPECT_EQ (peak (out.out (lpOut, v)), 0.0f);
    }
}

// Voices share registers on the way through: each must still come out as
// its own signal filtered alone, also in a quad that is only partly used.
TEST (Vcf, EachVoiceIsFilteredOnItsOwn)
{
    const auto voiceTone = [] (int voice, long frame)
    {
        // Each voice gets a distinct pitch, 110 + 37v Hz, so swapped lanes would show.
        return 4.0f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 37.0 * voice) * (double) frame / rate);
    };
    struct Case { int voices; float drive; };   // drive runs four times oversampled
    // Seven voices leave one lane of the second quad unused, while sixteen fill four quads.
    const Case cases[] { { 7, 0.0f }, { 16, 0.0f }, { 16, 0.5f } };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.voices << " voices, drive " << c.drive);
        auto all = makeVcf ({ { "res", 0.6f }, { "drive", c.drive } });
        all.connect ("in", c.voices, voiceTone);
        const auto together = all.render (960);
        for (int v = 0; v < c.voices; ++v)
        {
            auto one = makeVcf ({ { "res", 0.6f }, { "drive", c.drive } });
            one.connect ("in", 1, [&] (int, long frame) { return voiceTone (v, frame); });
            const auto alone = one.render (960);
            // Voice v of the shared render must equal the lone render sample for sample.
            for (int o : { lpOut, bpOut, hpOut })
                EXPECT_EQ (together.out (o, v), alone.out (o)) << "voice " << v << " output " << o;
        }
    }
}

TEST (Vcf, UnconnectedOutputsAreNotWritten)
{
    auto h = makeVcf ({});
    h.connect ("in", 1, sine (200.0, 5.0f));
    // lp and bp are marked unconnected, so their buffers stay 0 while hp is still written.
    h->outputs[lpOut].connected = false;
    h->outputs[bpOut].connected = false;
    const auto out = h.render (480);
    EXPECT_EQ (peak (out.out (lpOut)), 0.0f);
    EXPECT_EQ (peak (out.out (bpOut)), 0.0f);
    EXPECT_GT (peak (out.out (hpOut)), 0.1f);
}

// Voices are filtered four to a register: a quad whose voices all rest stops,
// and starts again cleanly, without touching the voices of other quads.
TEST (Vcf, ARestingQuadStopsAndWakesWithoutDisturbingTheOthers)
{
    auto resting = makeVcf ({ { "res", 0.5f } });
    auto steady = makeVcf ({ { "res", 0.5f } });
    for (auto* h : { &resting, &steady })
    {
        h->connect ("in", 8, sine (200.0, 5.0f));
        h->context.gateDrivesEnvelope = true;
        // Voices 0 and 5 sound, one in each quad of four.
        h->context.voiceMask = 0b100001;
    }
    std::vector<float> voice0, voice5, steady0;
    for (int phase = 0; phase < 3; ++phase)
    {
        // Phase 1 rests voice 5, and so its whole quad, for 960 frames, while steady's mask never
        // changes.
        resting.context.voiceMask = phase == 1 ? 0b000001 : 0b100001;
        const auto a = resting.render (960);
        const auto b = steady.render (960);
        voice0.insert (voice0.end(), a.out (lpOut, 0).begin(), a.out (lpOut, 0).end());
        voice5.insert (voice5.end(), a.out (lpOut, 5).begin(), a.out (lpOut, 5).end());
        steady0.insert (steady0.end(), b.out (lpOut, 0).begin(), b.out (lpOut, 0).end());
    }
    // Voice 0 must match the unchanged harness exactly.
    EXPECT_EQ (voice0, steady0);
    // Voice 5's level, taken from the second half of phase 0.
    const float level = peak (std::vector<float> (voice5.begin() + 480, voice5.begin() + 960));
    EXPECT_GT (level, 1.0f);
    EXPECT_EQ (peak (std::vector<float> (voice5.begin() + 960, voice5.begin() + 1920)), 0.0f);
    // On waking, voice 5 may overshoot by at most 10% in its first 80 frames. From frame 2400, 480
    // frames in, it is back within 5%.
    EXPECT_LT (peak (std::vector<float> (voice5.begin() + 1920, voice5.begin() + 2000)), 1.1f * level);
    EXPECT_NEAR (peak (std::vector<float> (voice5.begin() + 2400, voice5.end())), level, 0.05f * level);
}

} // namespace
} // namespace ovn

#include "support/FxSignals.h"

#include <gtest/gtest.h>

#include <complex>

namespace ovn
{
namespace
{

using namespace test;

// Largest spectrum level (dB) below `topHz`, outside +-`guard` bins around the given harmonics.
double loudestOtherBin (const std::vector<double>& db, double binHz, double topHz,
                        std::initializer_list<double> harmonics, int guard)
{
    double loudest = -400.0;
    for (size_t k = 2; k < db.size() && (double) k * binHz < topHz; ++k)
    {
        bool nearHarmonic = false;
        for (double h : harmonics)
            nearHarmonic = nearHarmonic || std::abs ((double) k - h / binHz) <= guard;
        if (! nearHarmonic)
            loudest = std::max (loudest, db[k]);
    }
    return loudest;
}

TEST (Drive, SoftCurveOnA5kHzSineKeepsAliasesAt80DbBelowTheFundamental)
{
    // 5 kHz moved onto an analysis bin, so every harmonic and alias falls on one too.
    const int order = 14;
    const double binHz = 48000.0 / (1 << order);
    const double hz = 1707.0 * binHz;

    ModuleHarness h ("drive");
    h.setParam ("type", 0.0f);
    h.setParam ("amount", 0.4f);   // 14.4 dB
    h.setParam ("tone", 1.0f);
    h.connect ("left", 1, sine (hz, 5.0f));
    const auto out = h.render (4096 + (1 << order));

    const auto db = spectrumDb (out.out (0), 4096, order);
    const double fundamental = db[1707];
    // Odd harmonics inside the band are the curve's sound; anything else in the
    // audible band is folded back.
    const double alias = loudestOtherBin (db, binHz, 20000.0, { hz, 3.0 * hz }, 2);
    EXPECT_GT (db[3 * 1707], fundamental - 20.0);   // it does distort
    EXPECT_LE (alias, fundamental - 80.0);
}

TEST (Drive, CurvesShapeAndTubeSilenceStaysSilent)
{
    // At full drive the norm is 0.35: hard and fold curves (never past 1) stay
    // near 1.75 V, tanh-based ones within 5 V.
    struct Case { float type; float maxOut; };
    const Case cases[] { { 0, 5.1f }, { 1, 2.2f }, { 2, 2.2f }, { 3, 5.1f } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.type);
        ModuleHarness h ("drive");
        h.setParam ("type", c.type);
        h.setParam ("amount", 1.0f);
        h.setParam ("tone", 1.0f);
        h.connect ("left", 1, sine (100.0, 5.0f));
        const auto out = h.render (9600);
        EXPECT_TRUE (allFinite (out.out (0)));
        EXPECT_LE (peak (out.out (0), 2000), c.maxOut);
        EXPECT_GT (peak (out.out (0), 2000), 0.5f);
    }

    ModuleHarness tube ("drive");
    tube.setParam ("type", 3.0f);
    tube.setParam ("amount", 1.0f);
    tube.connect ("left", 1, constant (0.0f));
    const auto out = tube.render (48000);
    EXPECT_LT (peak (out.out (0), 24000), 1e-4f);
}

TEST (Drive, AmountZeroPassesASmallSineAtAboutUnity)
{
    ModuleHarness h ("drive");
    h.setParam ("amount", 0.0f);
    h.setParam ("tone", 1.0f);
    h.connect ("left", 1, sine (440.0, 0.5f));
    const auto out = h.render (9600);
    EXPECT_NEAR (20.0 * std::log10 (peak (out.out (0), 4800) / 0.5f), 0.0, 0.5);
}

TEST (Drive, AMovedAmountGlidesThenPlaysLikeOneThatStartedThere)
{
    // The drive ramps over a sub-block after the knob moves (no jump in the
    // output), then settles on the new amount for good.
    ModuleHarness settled ("drive");
    settled.setParam ("amount", 0.7f);
    settled.connect ("left", 1, sine (220.0, 4.0f));
    const auto reference = settled.render (9600).out (0);

    ModuleHarness moved ("drive");
    moved.setParam ("amount", 0.1f);
    moved.connect ("left", 1, sine (220.0, 4.0f));
    auto out = moved.render (1000, 100).out (0);
    moved.setParam ("amount", 0.7f);
    const auto after = moved.render (8600, 100).out (0);
    out.insert (out.end(), after.begin(), after.end());

    float largestStep = 0.0f;
    for (size_t j = 990; j < 1100; ++j)
        largestStep = std::max (largestStep, std::abs (out[j + 1] - out[j]));
    EXPECT_LT (largestStep, 1.0f);
    for (size_t j = 4800; j < 9600; ++j)
        ASSERT_NEAR (out[j], reference[j], 1e-4f) << j;
}

// Left output of a drive with these settings, an AMT CV signal (none when
// null) and a loud sine in.
std::vector<float> drivenSine (float amount, Signal cv, float type = 0.0f)
{
    ModuleHarness h ("drive");
    h.setParam ("type", type);
    h.setParam ("amount", amount);
    h.setParam ("tone", 1.0f);
    h.connect ("left", 1, sine (220.0, 4.0f));
    if (cv)
        h.connect ("cv", 1, std::move (cv));
    return h.render (4800).out (0);
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

// AMT CV adds 3.6 dB per volt to the amount's 36 dB range, and the sum stays
// within 0 to 48 dB. It is read once per sub-block, on its first frame.
TEST (Drive, AmtCvAddsDecibelsWithinTheRange)
{
    constexpr float noCv = 1000.0f;
    struct Setting { float amount, cvVolts; };
    struct Case { const char* what; Setting a, b; float type; };
    const Case cases[] {
        { "5 V is 18 dB", { 0.0f, 5.0f }, { 0.5f, noCv }, 0.0f },
        { "-2.5 V takes 9 dB off", { 0.75f, -2.5f }, { 0.5f, noCv }, 0.0f },
        { "never below 0 dB", { 0.2f, -5.0f }, { 0.0f, noCv }, 0.0f },
        // The hard curve would show any drive beyond 48 dB in its edges.
        { "never above 48 dB", { 1.0f, 5.0f }, { 1.0f, 10.0f }, 1.0f },
    };
    const auto render = [] (Setting setting, float type)
    {
        return drivenSine (setting.amount, setting.cvVolts == noCv ? nullptr : constant (setting.cvVolts), type);
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_LT (largestDifference (render (c.a, c.type), render (c.b, c.type)), 1e-4f);
    }

    // The CV matters: 18 dB is not 0 dB.
    EXPECT_GT (largestDifference (drivenSine (0.0f, constant (5.0f)), drivenSine (0.0f, nullptr)), 0.5f);

    // Only the first frame of each sub-block counts.
    const auto firstFramesOnly = drivenSine (0.0f, [] (int, long frame) { return frame % kSubBlockFrames == 0 ? 5.0f : -3.0f; });
    EXPECT_LT (largestDifference (firstFramesOnly, drivenSine (0.5f, nullptr)), 1e-4f);
}

// TONE is a one-pole low-pass from 1 kHz (tone 0) to 20 kHz (tone 1), off
// above 0.995: each setting against the same drive with the tone open.
TEST (Drive, ToneIsAOnePoleLowPassFromOneToTwentyKilohertz)
{
    const auto levelDb = [] (float tone, double hz)
    {
        ModuleHarness h ("drive");
        h.setParam ("amount", 0.0f);
        h.setParam ("tone", tone);
        h.connect ("left", 1, sine (hz, 0.1f));   // small enough for the curve to be straight
        const auto out = h.render (4096 + 16384);
        return magnitudeDbAt (out.out (0), hz, 48000.0, 4096, 16384);
    };
    const auto onePoleDb = [] (float tone, double hz)
    {
        const double k = 1.0 - std::exp (-juce::MathConstants<double>::twoPi * 1000.0 * std::pow (20.0, (double) tone) / 48000.0);
        const std::complex<double> z = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / 48000.0);
        return 20.0 * std::log10 (std::abs (k / (1.0 - (1.0 - k) * z)));
    };

    struct Case { float tone; double hz; };
    const Case cases[] { { 0.0f, 300.0 }, { 0.0f, 1000.0 }, { 0.0f, 4000.0 }, { 0.5f, 4472.0 },
                         { 0.5f, 12000.0 }, { 0.995f, 15000.0 }, { 0.996f, 15000.0 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tone " << c.tone << " at " << c.hz << " Hz");
        const double expected = c.tone > 0.995f ? 0.0 : onePoleDb (c.tone, c.hz);
        EXPECT_NEAR (levelDb (c.tone, c.hz) - levelDb (1.0f, c.hz), expected, 0.05);
    }
    // The knob's two ends: about -3 dB at 1 kHz when closed, flat when open.
    EXPECT_NEAR (onePoleDb (0.0f, 1000.0), -3.0, 0.5);
}

TEST (Crush, HoldsEachSampleForTheRatePeriod)
{
    struct Case { float rate; float cvVolts; bool patchCv; long period; };
    const Case cases[] {
        { 100.0f, 0.0f, false, 480 },
        { 100.0f, 1.0f, true, 240 },     // +1 V doubles the rate
        { 100.0f, -3.0f, true, 2400 },   // 12.5 Hz is held at the 20 Hz floor
        { 4800.0f, 0.0f, false, 10 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.period);
        ModuleHarness h ("crush");
        h.setParam ("bits", 16.0f);
        h.setParam ("rate", c.rate);
        h.connect ("left", 1, [] (int, long frame) { return -4.0f + 0.0001f * (float) frame; });
        if (c.patchCv)
            h.connect ("cv", 1, constant (c.cvVolts));
        const auto out = h.render (20 * c.period + 100);
        const auto changes = changeFrames (out.out (0));
        ASSERT_GE (changes.size(), 10u);
        for (size_t k = 1; k < changes.size(); ++k)
            ASSERT_EQ (changes[k] - changes[k - 1], c.period) << "step " << k;
    }
}

TEST (Crush, QuantisesToTheBitDepth)
{
    struct Case { float bits; float in; float out; };
    const Case cases[] {
        { 16.0f, 1.0f, std::round (1.0f * 0.2f * 32768.0f) / 32768.0f * 5.0f },
        { 1.0f, 2.4f, 0.0f },     // one bit: -1, 0 or +1 on the normalised scale
        { 1.0f, 2.6f, 5.0f },
        { 2.0f, 1.4f, 2.5f },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.bits);
        ModuleHarness h ("crush");
        h.setParam ("bits", c.bits);
        h.setParam ("rate", 48000.0f);
        h.connect ("left", 1, constant (c.in));
        const auto out = h.render (64);
        EXPECT_FLOAT_EQ (out.out (0)[10], c.out);
    }
}

TEST (RingMod, InternalCarrierMakesSumAndDifferenceAndCancelsTheInput)
{
    ModuleHarness h ("ringmod");
    h.setParam ("freq", 440.0f);
    h.connect ("left", 1, sine (1000.0, 4.0f));
    const auto out = h.render (48000);
    const double sum = magnitudeDbAt (out.out (0), 1440.0, 48000.0, 0, 48000);
    const double difference = magnitudeDbAt (out.out (0), 560.0, 48000.0, 0, 48000);
    const double input = magnitudeDbAt (out.out (0), 1000.0, 48000.0, 0, 48000);
    const double halfOf4Volts = 20.0 * std::log10 (2.0);
    EXPECT_NEAR (sum, halfOf4Volts, 0.2);
    EXPECT_NEAR (difference, halfOf4Volts, 0.2);
    EXPECT_LT (input, halfOf4Volts - 80.0);
}

TEST (RingMod, CarrierFollowsCvAndAPatchedCarrierReplacesIt)
{
    ModuleHarness octave ("ringmod");
    octave.connect ("left", 1, constant (5.0f));
    octave.connect ("cv", 1, constant (1.0f));
    const auto up = octave.render (48000);
    EXPECT_NEAR (zeroCrossingFrequency (up.out (0), 48000.0), 880.0, 0.5);

    ModuleHarness patched ("ringmod");
    patched.connect ("left", 1, sine (300.0, 2.0f));
    patched.connect ("carrier", 1, constant (10.0f));
    patched.connect ("cv", 1, constant (3.0f));
    const auto doubled = patched.render (256);
    const auto in = sine (300.0, 2.0f);
    for (long i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (doubled.out (0)[(size_t) i], 2.0f * in (0, i));
}

} // namespace
} // namespace ovn

#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

constexpr double rate = 48000.0;
constexpr size_t settle = 4096;
constexpr size_t window = 16384;

std::vector<float> fold (Signal input, float foldAmount, float symmetry = 0.0f, int voices = 1)
{
    ModuleHarness h ("wavefolder");
    h.setParam ("fold", foldAmount);
    h.setParam ("symmetry", symmetry);
    h.connect ("in", voices, std::move (input));
    return h.render ((long) (settle + window)).out (0);
}

double levelDb (const std::vector<float>& x, double hz)
{
    return magnitudeDbAt (x, hz, rate, settle, window);
}

TEST (Wavefolder, FoldZeroTurnsAFullSineIntoOddHarmonicsOnly)
{
    const auto out = fold (sine (1000.0, 5.0f), 0.0f);
    EXPECT_TRUE (allFinite (out));
    EXPECT_NEAR (peak (out, settle), 5.0f, 0.1f);

    const double fundamental = levelDb (out, 1000.0);
    EXPECT_GT (levelDb (out, 3000.0), fundamental - 30.0);
    EXPECT_GT (levelDb (out, 5000.0), fundamental - 60.0);
    for (double even : { 2000.0, 4000.0, 6000.0 })
        EXPECT_LT (levelDb (out, even), fundamental - 90.0) << even << " Hz";
}

TEST (Wavefolder, OversamplingKeepsAliasesFarBelowAPlainFold)
{
    const auto input = sine (5000.0, 5.0f);
    const auto out = fold (input, 1.0f);

    // The same fold at the base rate: fold 1 drives the 0.2-scaled input ten times.
    std::vector<float> plain (out.size());
    for (size_t j = 0; j < plain.size(); ++j)
        plain[j] = 5.0f * std::sin (10.0f * 0.2f * input (0, (long) j) * juce::MathConstants<float>::halfPi);

    // Odd harmonics of 5 kHz above Nyquist fold back onto odd kHz that no
    // harmonic occupies.
    auto aliasPower = [] (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (double hz : { 1000.0, 3000.0, 7000.0, 9000.0, 11000.0, 13000.0, 17000.0, 19000.0 })
            sum += std::pow (10.0, levelDb (x, hz) / 10.0);
        return 10.0 * std::log10 (sum);
    };

    // The harmonics below Nyquist are the same in both; the aliases are not.
    EXPECT_NEAR (levelDb (out, 5000.0), levelDb (plain, 5000.0), 0.1);
    EXPECT_NEAR (levelDb (out, 15000.0), levelDb (plain, 15000.0), 0.1);
    const double plainAliases = aliasPower (plain);
    EXPECT_GT (plainAliases, levelDb (plain, 5000.0));   // louder than the fundamental
    EXPECT_LT (aliasPower (out), plainAliases - 45.0);
}

TEST (Wavefolder, ConstantInputSettlesToSilenceThroughTheDcBlocker)
{
    ModuleHarness h ("wavefolder");
    h.setParam ("symmetry", 0.7f);
    const auto out = h.render (20000).out (0);
    EXPECT_GT (peak (out, 0, 100), 1.0f);     // the bias alone makes a step...
    EXPECT_LT (peak (out, 19000), 1e-3f);     // ...that the blocker takes away
}

// Fold 1 on a 220 Hz sine, with or without +10 V at the CV input (CV knob full up).
std::vector<float> fullFold (bool cvPatched)
{
    ModuleHarness h ("wavefolder");
    h.setParam ("fold", 1.0f);
    h.setParam ("cv", 1.0f);
    h.connect ("in", 1, sine (220.0, 4.0f));
    if (cvPatched)
        h.connect ("cv", 1, constant (10.0f));
    return h.render (4096).out (0);
}

TEST (Wavefolder, FoldCvClampsAtFullFold)
{
    EXPECT_EQ (fullFold (true), fullFold (false));
}

TEST (Wavefolder, OnlyVoicesUpToTheHighestSoundingOneAreComputed)
{
    ModuleHarness h ("wavefolder");
    h.connect ("in", 8, sine (300.0, 5.0f));
    h.context.gateDrivesEnvelope = true;
    h.context.voiceMask = 1 << 2;
    const auto r = h.render (2048);
    ASSERT_EQ (r.channels[0], 8);
    for (int v = 0; v < 8; ++v)
    {
        SCOPED_TRACE (v);
        if (v == 2)
            EXPECT_GT (peak (r.out (0, v), 1024), 3.0f);
        else
            EXPECT_EQ (peak (r.out (0, v)), 0.0f);
    }

    // With nothing sounding every voice is silent.
    h.context.voiceMask = 0;
    const auto quiet = h.render (64);
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ (peak (quiet.out (0, v)), 0.0f);
}

TEST (Wavefolder, AVoiceAboveTheSoundingOnesRestsAndResumesWhereItStopped)
{
    // Voice 1 runs, rests for 1024 frames while only voice 0 sounds, then
    // runs again: it sounds exactly like one voice fed the same input with the
    // resting stretch cut out, whatever the other voices do.
    const auto input = [] (int voice, long frame)
    {
        return voice == 0 ? 4.0f * (float) std::sin (0.013 * (double) frame)
                          : 5.0f * (float) std::sin (0.021 * (double) frame) + 0.5f;
    };
    ModuleHarness h ("wavefolder");
    h.setParam ("fold", 0.7f);
    h.setParam ("symmetry", 0.2f);
    h.connect ("in", 2, input);
    h.context.gateDrivesEnvelope = true;
    h.context.voiceMask = 0b11;
    const auto first = h.render (1024, 100);
    h.context.voiceMask = 0b01;
    const auto resting = h.render (1024, 100);
    h.context.voiceMask = 0b11;
    const auto second = h.render (1024, 100);
    EXPECT_EQ (peak (resting.out (0, 1)), 0.0f);

    ModuleHarness alone ("wavefolder");
    alone.setParam ("fold", 0.7f);
    alone.setParam ("symmetry", 0.2f);
    alone.connect ("in", 1, [input] (int, long frame) { return input (1, frame < 1024 ? frame : frame + 1024); });
    const auto reference = alone.render (2048, 100);

    auto joined = first.out (0, 1);
    joined.insert (joined.end(), second.out (0, 1).begin(), second.out (0, 1).end());
    EXPECT_EQ (joined, reference.out (0));
}

TEST (Wavefolder, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";

    ModuleHarness h ("wavefolder");
    h.connect ("in", 16, sine (300.0, 5.0f));
    h.connect ("cv", 16, sine (3.0, 5.0f));
    h.render (64);
    EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 2000), 0);
}

} // namespace
} // namespace ovn

#include "support/FxSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace ovn
{
namespace
{

using namespace test;

enum Mode { fwd, rev, both, freeze };

ModuleHarness cloud (Mode mode, Signal input)
{
    ModuleHarness h ("grain");
    h.setParam ("mode", (float) mode);
    h.setParam ("mix", 1.0f);
    h.connect ("left", 1, std::move (input));
    return h;
}

// Largest jump between neighbouring frames from `from` on.
float largestStep (const std::vector<float>& x, size_t from)
{
    float worst = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
        worst = std::max (worst, std::abs (x[i] - x[i - 1]));
    return worst;
}

struct CloudSettings { Mode mode; float size, density, pitch, spray; };

ModuleHarness cloudWith (CloudSettings k, Signal input)
{
    auto h = cloud (k.mode, std::move (input));
    h.setParam ("size", k.size);
    h.setParam ("density", k.density);
    h.setParam ("pitch", k.pitch);
    h.setParam ("spray", k.spray);
    return h;
}

// The cloud worked out from its formulas alone: a grain starts whenever the
// countdown runs out, on the seeded draws in their order (spacing, then
// direction in BOTH, start scatter, pan), and every frame sums the grains'
// Hann-windowed reads of the recording, interpolated between frames.
std::array<std::vector<double>, 2> modelCloud (CloudSettings k, const Signal& input, long frames)
{
    constexpr double rate = 48000.0;
    juce::Random random (24301);
    const double len = juce::jlimit (64.0, 0.6 * rate, k.size * 0.001 * rate);
    const double interval = rate / std::max (k.density, 0.5f);
    const double norm = 1.0 / std::sqrt (std::max (len / interval, 1.0));
    const double ratio = std::exp2 (juce::jlimit (-36.0, 36.0, (double) k.pitch) / 12.0);

    struct ModelGrain { double pos, step, age, gainL, gainR; };
    std::vector<ModelGrain> grains;
    std::vector<double> recorded;
    std::array<std::vector<double>, 2> out;
    const auto sampleAt = [&] (double pos)
    {
        const auto at = [&] (long i) { return i >= 0 && i < (long) recorded.size() ? recorded[(size_t) i] : 0.0; };
        const double whole = std::floor (pos);
        return at ((long) whole) + (pos - whole) * (at ((long) whole + 1) - at ((long) whole));
    };

    double countdown = 0.0;
    for (long i = 0; i < frames; ++i)
    {
        recorded.push_back (input (0, i));
        countdown -= 1.0;
        if (countdown <= 0.0)
        {
            countdown += (random.nextDouble() * 0.5 + 0.75) * interval;
            if (grains.size() < 48)
            {
                const bool reverse = k.mode == rev || (k.mode == both && random.nextBool());
                const double span = reverse ? len * ratio : std::max ((ratio - 1.0) * len, 0.0);
                const double back = random.nextDouble() * k.spray * 1.5 * rate + span + 64.0;
                const double pan = (random.nextFloat() * 2.0f - 1.0f) * 0.6f;
                grains.push_back ({ (double) i - (reverse ? back - span : back), reverse ? -ratio : ratio, 0.0,
                                    std::sqrt ((1.0 - pan) / 2.0) * std::sqrt (2.0), std::sqrt ((1.0 + pan) / 2.0) * std::sqrt (2.0) });
            }
        }

        double left = 0.0, right = 0.0;
        for (auto& g : grains)
        {
            const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * g.age / len);
            const double x = sampleAt (g.pos);
            left += x * w * g.gainL;
            right += x * w * g.gainR;
            g.pos += g.step;
            g.age += 1.0;
        }
        grains.erase (std::remove_if (grains.begin(), grains.end(), [&] (const ModelGrain& g) { return g.age >= len; }), grains.end());
        out[0].push_back (left * norm);
        out[1].push_back (right * norm);
    }
    return out;
}

// Two tones, so that a grain read at the wrong place, speed or direction shows.
Signal twoTones()
{
    return [] (int, long frame)
    {
        const double t = (double) frame / 48000.0;
        return (float) (2.0 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                        + std::sin (juce::MathConstants<double>::twoPi * 1370.0 * t));
    };
}

// Timing, size, pitch, direction, scatter and pan of every grain, frame by
// frame, against the formulas.
TEST (Grain, EveryGrainStartsReadsAndPansAsItsFormulasSay)
{
    const CloudSettings cases[] {
        { fwd, 10.0f, 4.0f, 0.0f, 0.0f },       // grains far apart
        { rev, 10.0f, 4.0f, 0.0f, 0.0f },
        { both, 90.0f, 20.0f, 0.0f, 0.3f },     // the defaults: overlapping, scattered
        { fwd, 50.0f, 10.0f, 12.0f, 0.0f },     // an octave up
        { both, 40.0f, 30.0f, -7.0f, 0.5f },    // between samples
        { rev, 200.0f, 80.0f, 5.0f, 1.0f },     // sixteen at once
    };
    constexpr long frames = 72000;
    for (auto k : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << k.mode << " size " << k.size << " density " << k.density
                                         << " pitch " << k.pitch << " spray " << k.spray);
        auto h = cloudWith (k, twoTones());
        const auto out = h.render (frames);
        const auto expected = modelCloud (k, twoTones(), frames);
        for (int side = 0; side < 2; ++side)
        {
            double worst = 0.0;
            long worstFrame = 0;
            for (long i = 0; i < frames; ++i)
            {
                const double error = std::abs (out.out (side)[(size_t) i] - expected[(size_t) side][(size_t) i]);
                if (error > worst)
                {
                    worst = error;
                    worstFrame = i;
                }
            }
            EXPECT_LT (worst, 2e-4) << "side " << side << ", worst at frame " << worstFrame;
        }
        EXPECT_GT (rms (out.out (0)), 0.1f);
    }
}

// A steady 2 V in makes every grain its own window: each starts 0.75 to 1.25
// intervals after the last, lasts the grain size, and peaks at 2 V split by
// an equal-power pan within +-0.6 (left^2 + right^2 = 2 x (2 V)^2).
TEST (Grain, GrainsComeAtTheDensityLastTheSizeAndPanAtEqualPower)
{
    auto h = cloudWith ({ fwd, 10.0f, 4.0f, 0.0f, 0.0f }, constant (2.0f));
    const auto out = h.render (10 * 48000);
    const auto& left = out.out (0);
    const auto& right = out.out (1);

    std::vector<long> starts;
    std::vector<double> ratios;
    for (size_t i = 1; i < left.size(); ++i)
    {
        if (left[i] == 0.0f || left[i - 1] != 0.0f)
            continue;
        size_t end = i;
        while (end < left.size() && left[end] != 0.0f)
            ++end;
        if (i < 480 || end == left.size())
            continue;   // the first grain reads audio from before the start; the last is cut off
        starts.push_back ((long) i - 1);               // its window is 0 at age 0
        EXPECT_EQ (end - i, 479u) << "grain at " << i;
        const size_t centre = i - 1 + 240;
        EXPECT_NEAR (left[centre] * left[centre] + right[centre] * right[centre], 8.0f, 1e-3f) << "grain at " << i;
        ratios.push_back (left[centre] / right[centre]);
    }
    ASSERT_GE (starts.size(), 30u);
    for (size_t g = 1; g < starts.size(); ++g)
    {
        EXPECT_GE (starts[g] - starts[g - 1], 9000) << g;
        EXPECT_LE (starts[g] - starts[g - 1], 15000) << g;
    }
    const auto [narrowest, widest] = std::minmax_element (ratios.begin(), ratios.end());
    EXPECT_GE (*narrowest, 0.5 - 1e-4);   // pan +0.6: sqrt (0.4 / 1.6)
    EXPECT_LE (*widest, 2.0 + 1e-4);
    EXPECT_GT (*widest - *narrowest, 0.5);   // and the grains do spread
}

// PITCH shifts what the grains play, and its input adds an octave per volt.
TEST (Grain, PitchShiftsTheGrainsAndItsInputAddsOctaves)
{
    const auto levels = [] (ModuleHarness& h)
    {
        const auto out = h.render (48000 + 32768);
        return std::pair { magnitudeDbAt (out.out (0), 300.0, 48000.0, 48000, 32768),
                           magnitudeDbAt (out.out (0), 600.0, 48000.0, 48000, 32768) };
    };
    auto up = cloudWith ({ fwd, 90.0f, 20.0f, 12.0f, 0.0f }, sine (300.0, 3.0f));
    const auto [upAt300, upAt600] = levels (up);
    EXPECT_GT (upAt600, upAt300 + 30.0);

    auto plain = cloudWith ({ fwd, 90.0f, 20.0f, 0.0f, 0.0f }, sine (300.0, 3.0f));
    const auto [plainAt300, plainAt600] = levels (plain);
    EXPECT_GT (plainAt300, plainAt600 + 30.0);

    auto byInput = cloudWith ({ fwd, 90.0f, 20.0f, 0.0f, 0.0f }, sine (300.0, 3.0f));
    byInput.connect ("pitch", 1, constant (1.0f));
    auto byKnob = cloudWith ({ fwd, 90.0f, 20.0f, 12.0f, 0.0f }, sine (300.0, 3.0f));
    const auto a = byInput.render (48000).out (0);
    const auto b = byKnob.render (48000).out (0);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1e-5f) << i;
}

TEST (Grain, EveryPreparedCloudPlaysTheSameGrains)
{
    for (Mode mode : { fwd, both })
    {
        SCOPED_TRACE (mode);
        auto first = cloud (mode, noise (3.0f));
        auto second = cloud (mode, noise (3.0f));   // constructed later, with another seed
        const auto a = first.render (48000);
        const auto b = second.render (48000);
        EXPECT_EQ (a.out (0), b.out (0));
        EXPECT_EQ (a.out (1), b.out (1));
        EXPECT_GT (rms (a.out (0)), 0.3f);
        EXPECT_NE (a.out (0), a.out (1));   // grains are panned apart
    }
}

TEST (Grain, FreezeIgnoresNewInput)
{
    auto first = cloud (fwd, [] (int v, long f) { return f < 48000 ? noise (3.0f, 1) (v, f) : noise (3.0f, 2) (v, f); });
    auto second = cloud (fwd, [] (int v, long f) { return f < 48000 ? noise (3.0f, 1) (v, f) : sine (50.0, 5.0f) (v, f); });
    first.render (48000);
    second.render (48000);
    first.setParam ("mode", (float) freeze);
    second.setParam ("mode", (float) freeze);
    const auto a = first.render (96000);
    const auto b = second.render (96000);
    // Equal up to the rounding of the base's wet/dry blend, which still sees the different dry inputs.
    for (size_t i = 0; i < 96000; ++i)
        ASSERT_NEAR (a.out (0)[i], b.out (0)[i], 1e-5f) << "frame " << i;
    EXPECT_GT (rms (a.out (0), 48000), 0.3f);   // still playing the frozen second
}

TEST (Grain, PitchCvFarAboveTheKnobNeverReadsAcrossTheWriteHead)
{
    // A slow ramp makes any read across the write head (newest audio next to
    // the oldest) a jump of about 2 V; reads inside the recording are smooth.
    const double slope = 1e-5;
    for (Mode mode : { fwd, rev, freeze })
    {
        SCOPED_TRACE (mode);
        auto h = cloud (mode == freeze ? fwd : mode, [=] (int, long f) { return (float) (slope * (double) f); });
        h.setParam ("size", 500.0f);
        h.setParam ("spray", 1.0f);
        h.setParam ("pitch", 24.0f);
        h.connect ("pitch", 1, constant (2.0f));   // +24 st more, held at +36
        const auto start = h.render (5 * 48000);
        if (mode == freeze)
            h.setParam ("mode", (float) freeze);
        const auto out = h.render (10 * 48000);
        EXPECT_TRUE (allFinite (out.out (0)));
        EXPECT_GT (rms (out.out (0)), 0.2f);
        EXPECT_LT (largestStep (out.out (0), 0), 0.02f);
        EXPECT_LT (largestStep (out.out (1), 0), 0.02f);
        EXPECT_LT (largestStep (start.out (0), 0), 0.02f);
    }
}

TEST (Grain, SizeAndPitchAtTheKnobLimitsStayInsideTheRecording)
{
    const double slope = 1e-5;
    for (Mode mode : { fwd, rev, both })
    {
        SCOPED_TRACE (mode);
        auto h = cloud (mode, [=] (int, long f) { return (float) (slope * (double) f); });
        h.setParam ("size", 500.0f);
        h.setParam ("density", 80.0f);
        h.setParam ("spray", 1.0f);
        h.setParam ("pitch", 24.0f);
        const auto out = h.render (6 * 48000);
        EXPECT_LT (largestStep (out.out (0), 0), 0.02f);
    }
}

} // namespace
} // namespace ovn

/*
 * Tests the stutter effect through a helper harness that slices at 120 BPM in 1/16 steps of 6000
 * frames, fully wet, on noise. Capturing a slice by hold or by gate must repeat it every 6000
 * frames, or every 3000 when the pitch is raised an octave. The first pass must be the live input
 * after a 144-frame fade-in, full decay must halve each repeat, and releasing hold must return to
 * dry within 144 frames. A hold longer than the ring must keep looping the same slice, and with
 * neither gate nor hold the output must stay dry. periodicError measures how far a signal is from
 * repeating at a given period.
 */
#include "support/FxSignals.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// A stutter at 120 BPM on 1/16 slices (6000 frames), fully wet, fed noise.
ModuleHarness stutter (float pitch = 0.0f, float decay = 0.0f, Signal input = noise (4.0f))
{
    ModuleHarness h ("stutter");
    h.setParam ("slice", 1.0f);
    h.setParam ("pitch", pitch);
    h.setParam ("decay", decay);
    h.setParam ("mix", 1.0f);
    h.connect ("left", 1, std::move (input));
    return h;
}

// Largest difference between x[t] and x[t + period] for t in [from, to).
float periodicError (const std::vector<float>& x, long period, long from, long to)
{
    float worst = 0.0f;
    for (long t = from; t < to; ++t)
        worst = std::max (worst, std::abs (x[(size_t) (t + period)] - x[(size_t) t]));
    return worst;
}

TEST (Stutter, RepeatsTheCapturedSliceAtTheSlicePeriod)
{
    struct Case { const char* name; bool gateInput; float pitch; long capture; long period; };
    const Case cases[] {
        { "hold", false, 0.0f, 0, 6000 },
        { "gate", true, 0.0f, 1000, 6000 },
        { "octave up", false, 12.0f, 0, 3000 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);
        auto h = stutter (c.pitch);
        if (c.gateInput)
            h.connect ("gate", 1, [=] (int, long frame) { return frame >= c.capture ? 10.0f : 0.0f; });
        else
            h.setParam ("hold", 1.0f);
        const auto out = h.render (40000);
        const long firstRepeat = c.capture + 6000;   // the first pass is never pitched

        EXPECT_LT (periodicError (out.out (0), c.period, firstRepeat, firstRepeat + 3 * c.period), 1e-5f);
        // One frame short of the period the mismatch must be large, so the repetition is at
        // exactly this period and not some near miss.
        EXPECT_GT (periodicError (out.out (0), c.period - 1, firstRepeat, firstRepeat + c.period), 0.5f);
        // Only left is patched, yet both sides carry the same loop.
        EXPECT_EQ (out.out (0), out.out (1));

        // Repeat frame k plays slice frame k x ratio.
        const long step = 6000 / c.period;
        // step is 6000 / period: 1 when holding at unchanged pitch, 2 an octave up, where repeat
        // frame 200 plays slice frame 400; k stays 200 frames inside each end of the period.
        for (long k = 200; k < c.period - 200; k += 97)
            ASSERT_NEAR (out.out (0)[(size_t) (firstRepeat + k)], out.out (0)[(size_t) (c.capture + k * step)], 1e-5f);
    }
}

TEST (Stutter, FirstPassIsTheLiveInputAfterTheFadeIn)
{
    const auto in = noise (4.0f);
    auto h = stutter (12.0f, 1.0f, in);
    h.setParam ("hold", 1.0f);
    const auto out = h.render (6000);
    // Frames 144 to 5799 must match the input, although pitch 12 and decay 1 are set, because they
    // act only on the repeats.
    for (long t = 144; t < 5800; ++t)
        ASSERT_NEAR (out.out (0)[(size_t) t], in (0, t), 1e-5f) << "frame " << t;
}

TEST (Stutter, FullDecayHalvesEveryRepeat)
{
    auto h = stutter (0.0f, 1.0f);
    h.setParam ("hold", 1.0f);
    const auto out = h.render (4 * 6000);
    for (int repeat = 1; repeat <= 3; ++repeat)
    {
        SCOPED_TRACE (repeat);
        // Repeat n is scaled by 0.5^n; the third repeat plays at 0.125.
        const float scale = std::pow (0.5f, (float) repeat);
        for (long k = 200; k < 5800; k += 53)
            ASSERT_NEAR (out.out (0)[(size_t) (repeat * 6000 + k)], out.out (0)[(size_t) k] * scale, 1e-5f);
    }
}

TEST (Stutter, ReleaseFadesToTheDrySignalWithin144Frames)
{
    // The input stops after 6000 frames, so once hold is released the dry signal is silence and
    // any nonzero output is left over from the loop.
    auto h = stutter (0.0f, 0.0f, until (6000, noise (4.0f)));
    h.setParam ("hold", 1.0f);
    h.render (20000);
    h.setParam ("hold", 0.0f);
    const auto out = h.render (1000);

    // The loop is still audible in the first frames after the release.
    EXPECT_GT (std::abs (out.out (0)[0]) + std::abs (out.out (0)[1]) + std::abs (out.out (0)[2]), 0.01f);
    for (long t = 144; t < 1000; ++t)
        ASSERT_EQ (out.out (0)[(size_t) t], 0.0f) << "frame " << t;
}

TEST (Stutter, AHoldLongerThanTheRingKeepsLoopingTheSameSlice)
{
    auto h = stutter();
    h.setParam ("hold", 1.0f);
    const auto out = h.render (6 * 48000);   // 6 s against a 4.5 s ring, with new audio arriving all along
    // Every frame from the first repeat to one slice before the end must equal the frame 6000
    // later.
    EXPECT_LT (periodicError (out.out (0), 6000, 6000, 6 * 48000 - 6000), 1e-5f);
}

TEST (Stutter, WithoutGateThePathIsDry)
{
    const auto in = noise (4.0f);
    auto h = stutter (12.0f, 0.5f, in);
    // With no hold or gate set, the output must follow the input within 1e-6, pitch and decay
    // settings notwithstanding.
    h.setParam ("mix", 1.0f);
    const auto out = h.render (5000);
    for (long t = 0; t < 5000; ++t)
        ASSERT_NEAR (out.out (0)[(size_t) t], in (0, t), 1e-6f);
}

} // namespace
} // namespace ovn

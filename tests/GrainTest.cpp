#include "support/FxSignals.h"

#include <gtest/gtest.h>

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

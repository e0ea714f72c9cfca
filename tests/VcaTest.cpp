/*
 * Checks the vca module's gain from control voltage in linear and exponential response, the level
 * knob with no control cable, the crossfade when the response switch flips, and mono control over
 * polyphonic audio. It also covers idle-voice silencing, registration and allocation-free
 * processing. The vca helper sets level and response before any cable is connected.
 */
#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

using namespace test;

// Equals (1000^x − 1)/999 at x = 0.5; the same form gives the 0 and 1 expected below at 0 V and 10
// V.
const float exp60dbAtHalf = (std::sqrt (1000.0f) - 1.0f) / 999.0f;   // 0.0307

ModuleHarness vca (float level, bool exponential)
{
    ModuleHarness h ("vca");
    h.setParam ("level", level);
    h.setParam ("response", exponential ? 1.0f : 0.0f);
    return h;
}

TEST (Vca, ResponseToControlVoltage)
{
    struct Case { float cv; bool exponential; float gain; };
    // Linear gain is cv/10. Control is clamped to 0..10 V, so 12 V gives 1 and −3 V gives 0.
    const Case cases[] {
        { 5.0f, false, 0.5f },  { 5.0f, true, exp60dbAtHalf },
        { 10.0f, false, 1.0f }, { 10.0f, true, 1.0f },
        { 0.0f, false, 0.0f },  { 0.0f, true, 0.0f },
        { 12.0f, true, 1.0f },  { -3.0f, false, 0.0f },   // clamped to 0..10 V
        { 2.5f, false, 0.25f },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.cv << " V, exp " << c.exponential);
        auto h = vca (1.0f, c.exponential);
        h.connect ("in", 1, constant (1.0f));
        h.connect ("cv", 1, constant (c.cv));
        const auto r = h.render (64);
        EXPECT_NEAR (r.out (0)[63], c.gain, 1e-5f);
        EXPECT_NEAR (r.out (0)[0], c.gain, 1e-5f);   // the response never fades in from nothing
    }
}

TEST (Vca, WithoutControlCableItIsAnAttenuator)
{
    auto h = vca (0.5f, true);
    h.connect ("in", 1, sine (440.0, 4.0f));
    const auto r = h.render (4800);
    // With no cable the level scales directly even in exponential mode, halving a 4 V sine to 2 V.
    EXPECT_NEAR (peak (r.out (0)), 2.0f, 0.01f);
    EXPECT_NEAR (zeroCrossingFrequency (r.out (0), 48000.0), 440.0, 0.5);
}

TEST (Vca, SwitchingResponseCrossfadesOverTenMilliseconds)
{
    auto h = vca (1.0f, false);
    h.connect ("in", 1, constant (1.0f));
    h.connect ("cv", 1, constant (5.0f));
    h.render (96);
    h.setParam ("response", 1.0f);
    const auto r = h.render (960);
    const auto& out = r.out (0);
    const float span = 0.5f - exp60dbAtHalf;
    // The crossfade is linear over 480 frames (10 ms at 48 kHz): one 480th of the way at frame 0,
    // half at frame 239 and the exponential gain at frame 479. No step exceeds one share plus 1%.
    EXPECT_NEAR (out[0], 0.5f - span / 480.0f, 1e-5f);
    EXPECT_NEAR (out[239], 0.5f - span * 0.5f, 1e-4f);
    EXPECT_NEAR (out[479], exp60dbAtHalf, 1e-5f);
    EXPECT_NEAR (out[959], exp60dbAtHalf, 1e-6f);
    for (size_t k = 1; k < out.size(); ++k)
        ASSERT_LE (std::abs (out[k] - out[k - 1]), span / 480.0f * 1.01f);
}

TEST (Vca, MonoControlReachesEveryVoiceAndUnpatchedAudioIsSilent)
{
    auto h = vca (1.0f, false);
    // Voice v is v + 1 V, so mono 5 V control gives 0.5·(v + 1) on every voice.
    h.connect ("in", 4, [] (int v, long) { return (float) (v + 1); });
    h.connect ("cv", 1, constant (5.0f));
    auto r = h.render (32);
    EXPECT_EQ (r.channels[0], 4);
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR (r.out (0, v)[31], 0.5f * (float) (v + 1), 1e-6f);

    auto unpatched = vca (1.0f, false);
    // With no audio the output still takes the control cable's four voices, all silent.
    unpatched.connect ("cv", 4, constant (10.0f));
    r = unpatched.render (32);
    EXPECT_EQ (r.channels[0], 4);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ (peak (r.out (0, v)), 0.0f);
}

TEST (Vca, IdleVoicesAreSilentOnlyWhenEnvelopesReportThem)
{
    for (bool envelopesDrive : { true, false })
    {
        SCOPED_TRACE (envelopesDrive);
        auto h = vca (1.0f, false);
        h.connect ("in", 4, constant (1.0f));
        h.context.gateDrivesEnvelope = envelopesDrive;
        // Voices 0 and 2 are active; voices 1 and 3 go silent only when the gate drives envelopes.
        h.context.voiceMask = 0b0101;
        const auto r = h.render (32);
        EXPECT_EQ (r.out (0, 0)[5], 1.0f);
        EXPECT_EQ (r.out (0, 1)[5], envelopesDrive ? 0.0f : 1.0f);
        EXPECT_EQ (r.out (0, 3)[5], envelopesDrive ? 0.0f : 1.0f);
    }
}

TEST (Vca, LevelKnobRampsAcrossOneSubBlock)
{
    auto h = vca (0.0f, false);
    h.connect ("in", 1, constant (1.0f));
    h.render (32);
    h.setParam ("level", 1.0f);
    const auto r = h.render (32);
    // Moving the level from 0 to 1 rises 1/32 per frame and is exact at frame 31.
    EXPECT_NEAR (r.out (0)[0], 1.0f / 32.0f, 1e-6f);
    EXPECT_EQ (r.out (0)[31], 1.0f);
}

TEST (Vca, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable in this build";
    auto h = vca (0.8f, true);
    h.connect ("in", 4, sine (100.0, 5.0f));
    h.connect ("cv", 4, constant (3.0f));
    h.render (64);
    auto context = h.context;
    // Counting runs with a copy of the context whose midi is null, after a 64-frame render.
    context.midi = nullptr;
    EXPECT_EQ (allocationsWhileProcessing (*h, context, 64), 0);
}

TEST (Vca, RegisteredAmongAmpsAndMixers)
{
    const auto* info = findModuleInfo ("vca");
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->category, "Amps & mixers");
    EXPECT_EQ (info->inputs.size(), 2u);
    EXPECT_TRUE (info->displays.empty());
}

} // namespace
} // namespace ovn

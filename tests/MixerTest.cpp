/*
 * Tests for the mixer module through ModuleHarness. Inputs are connected with a voice count, and
 * the output takes the widest input's count. Mono inputs are added to every voice, and level
 * changes ramp across one 32-frame sub-block.
 */
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// Voice v of a polyphonic source sits at v + 1 volts.
Signal voiceIndexVolts() { return [] (int voice, long) { return (float) (voice + 1); }; }

TEST (Mixer, NothingPatchedGivesOneSilentVoice)
{
    ModuleHarness h ("mixer");
    // With nothing patched the output still carries one channel.
    const auto r = h.render (64, 32);
    EXPECT_EQ (r.channels[0], 1);
    EXPECT_EQ (peak (r.out (0)), 0.0f);
}

TEST (Mixer, MonoInputReachesEveryVoiceOfAPolyphonicOne)
{
    ModuleHarness h ("mixer");
    // in1 carries three voices at 1, 2 and 3 V; the mono 2 V on in2 joins each of them. Voice 0
    // therefore gives 0.4 × 1 + 0.4 × 2 = 1.2 V.
    h.connect ("in1", 3, voiceIndexVolts());
    h.connect ("in2", 1, constant (2.0f));
    h.setParam ("master", 0.5f);
    const auto r = h.render (32, 32);
    ASSERT_EQ (r.channels[0], 3);
    for (int v = 0; v < 3; ++v)
    {
        SCOPED_TRACE (v);
        // Default levels 0.8, master 0.5: the first sub-block takes them without a ramp.
        const float expected = 0.4f * (float) (v + 1) + 0.4f * 2.0f;
        EXPECT_NEAR (r.out (0, v)[0], expected, 1e-5f);
        EXPECT_NEAR (r.out (0, v)[31], expected, 1e-5f);
    }
}

TEST (Mixer, PolyInputsOfDifferentWidthsLeaveMissingVoicesOut)
{
    ModuleHarness h ("mixer");
    h.connect ("in3", 4, voiceIndexVolts());
    h.connect ("in4", 2, voiceIndexVolts());
    h.setParam ("level3", 1.0f);
    h.setParam ("level4", 1.0f);
    const auto r = h.render (32, 32);
    ASSERT_EQ (r.channels[0], 4);
    // Voices 0 and 1 sum both inputs (1+1, 2+2); voices 2 and 3 exist only on in3, so they read
    // its 3 and 4 V alone.
    const float expected[] { 2.0f, 4.0f, 3.0f, 4.0f };
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR (r.out (0, v)[7], expected[v], 1e-6f) << "voice " << v;
}

TEST (Mixer, LevelChangeFadesLinearlyOverOneSubBlock)
{
    ModuleHarness h ("mixer");
    h.connect ("in1", 1, constant (5.0f));
    h.render (32, 32);
    h.setParam ("level1", 0.0f);
    const auto r = h.render (32, 32);
    // The level falls from the default 0.8 to 0 over the 32 frames and reaches 0 on the last.
    // Frame 0 reads 5 × 0.8 × 31/32 = 3.875 V.
    for (int j = 0; j < 32; ++j)
        EXPECT_NEAR (r.out (0)[(size_t) j], 5.0f * 0.8f * (1.0f - (float) (j + 1) / 32.0f), 1e-5f) << "frame " << j;
}

TEST (Mixer, IdleVoicesStaySilentWhenEnvelopesGateTheVoices)
{
    ModuleHarness h ("mixer");
    h.connect ("in1", 4, constant (1.0f));
    h.context.gateDrivesEnvelope = true;
    // Only voice 2 is in the mask, so only it passes its 1 V, at the default level 0.8.
    h.context.voiceMask = 0b0100;
    const auto r = h.render (32, 32);
    ASSERT_EQ (r.channels[0], 4);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ (r.out (0, v)[10], v == 2 ? 0.8f : 0.0f) << "voice " << v;
}

} // namespace
} // namespace ovn

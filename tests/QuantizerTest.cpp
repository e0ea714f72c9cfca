#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"
#include "support/Pulses.h"

#include "modules/dsp/Scales.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

enum { chrom = 0, major = 1, minor = 2 };
enum { noteOut = 0, trigOut = 1 };

// The quantizer's output, in semitones, for a constant input voltage.
float quantisedSemitones (float volts, int scale, int root = 0, int transpose = 0)
{
    ModuleHarness h ("quantizer");
    h.setParam ("scale", (float) scale);
    h.setParam ("root", (float) root);
    h.setParam ("transpose", (float) transpose);
    h.connect ("in", 1, constant (volts));
    return 12.0f * h.render (32).out (noteOut)[31];
}

TEST (Quantizer, SnapsToTheNearestNoteOfTheScale)
{
    struct Case { float volts; int scale, root, transpose; float semitones; };
    const Case cases[] {
        { 0.04f, chrom, 0, 0, 0.0f },            // 0.48 st
        { 0.045f, chrom, 0, 0, 1.0f },           // 0.54 st
        { 1.0f / 24.0f, chrom, 0, 0, 0.0f },     // exactly half-way: the lower
        { 0.5f, major, 0, 0, 5.0f },             // F# ties between F and G
        { 1.0f / 12.0f, major, 0, 0, 0.0f },     // C# ties between C and D
        { 4.0f / 12.0f, minor, 0, 0, 3.0f },     // E ties between D# and F
        { -0.1f, major, 0, 0, -1.0f },           // -1.2 st: B below
        { -0.5f, major, 0, 0, -7.0f },           // -6 st ties between F and G below
        { -2.04f, chrom, 0, 0, -24.0f },         // two octaves down
        { 3.0f / 12.0f, major, 2, 0, 2.0f },     // D# in D major ties between D and E
        { 0.0f, major, 0, 7, 7.0f },             // transpose after snapping
        { 0.5f, major, 0, 1, 6.0f },             // ... even out of the scale
        { 0.0f, minor, 0, -12, -12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.volts) + " V, scale " + juce::String (c.scale));
        EXPECT_NEAR (quantisedSemitones (c.volts, c.scale, c.root, c.transpose), c.semitones, 1e-4f);
    }
}

// The nearest scale note by brute force, ties to the lower one.
int referenceNote (float pitch, int scale, int root)
{
    const int base = (int) std::floor (pitch);
    int best = base;
    double bestDistance = 1.0e30;
    for (int c = base - 12; c <= base + 12; ++c)
    {
        const double distance = std::abs ((double) c - (double) pitch);
        if (inScale (c, scaleMasks[(size_t) scale], root) && distance < bestDistance)
        {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

TEST (Quantizer, SweepsMatchTheNearestNoteFrameByFrame)
{
    // Slow and fast sweeps through every scale, with voices crossing the
    // midpoints between notes at different speeds and exactly on ties.
    for (int scale = 0; scale < kScaleCount; ++scale)
        for (int root : { 0, 5, 11 })
        {
            SCOPED_TRACE (juce::String (scale) + " / " + juce::String (root));
            ModuleHarness h ("quantizer");
            h.setParam ("scale", (float) scale);
            h.setParam ("root", (float) root);
            const auto input = [] (int voice, long frame)
            {
                if (voice == 3)
                    return (float) ((frame / 7) % 48 - 24) / 24.0f;   // held on exact half-semitones
                const double speed = voice == 0 ? 1.0e-5 : voice == 1 ? 3.0e-4 : 0.02;
                return (float) (3.0 * std::sin (speed * (double) frame));
            };
            h.connect ("in", 4, input);
            const auto r = h.render (6000);
            for (int v = 0; v < 4; ++v)
            {
                int last = 1 << 20, trigLeft = 0;
                for (long j = 0; j < 6000; ++j)
                {
                    const int expected = referenceNote (12.0f * input (v, j), scale, root);
                    trigLeft = expected != last ? 48 : trigLeft;
                    last = expected;
                    const auto frame = (size_t) j;
                    ASSERT_EQ (std::lround (12.0f * r.out (noteOut, v)[frame]), expected) << "voice " << v << " frame " << j;
                    ASSERT_EQ (r.out (trigOut, v)[frame], trigLeft > 0 ? 10.0f : 0.0f) << "voice " << v << " frame " << j;
                    --trigLeft;
                }
            }
        }
}

TEST (Quantizer, ConstantInputTriggersOnceFor48Frames)
{
    ModuleHarness h ("quantizer");
    h.connect ("in", 1, constant (0.25f));
    const auto r = h.render (4800, 40);   // host blocks cut the pulse across sub-blocks
    const auto p = pulses (r.out (trigOut));
    ASSERT_EQ (p.size(), 1u);
    EXPECT_EQ (p[0].start, 0u);
    EXPECT_EQ (p[0].length, 48u);
    EXPECT_EQ (r.out (trigOut)[0], 10.0f);
}

TEST (Quantizer, EachNoteChangeTriggersAgain)
{
    ModuleHarness h ("quantizer");
    h.setParam ("scale", (float) major);
    // Rises through C, D, E within a semitone band each: two changes after the first note.
    h.connect ("in", 1, [] (int, long frame) { return frame < 1000 ? 0.01f : frame < 2000 ? 0.17f : 0.33f; });
    const auto r = h.render (3000);
    const auto p = pulses (r.out (trigOut));
    ASSERT_EQ (p.size(), 3u);
    EXPECT_EQ (p[1].start, 1000u);
    EXPECT_EQ (p[2].start, 2000u);
    EXPECT_NEAR (12.0f * r.out (noteOut)[1500], 2.0f, 1e-5f);
    EXPECT_NEAR (12.0f * r.out (noteOut)[2500], 4.0f, 1e-5f);
}

TEST (Quantizer, VoicesAreQuantisedAndTriggeredApart)
{
    ModuleHarness h ("quantizer");
    h.setParam ("scale", (float) chrom);
    // Voice 1 changes note at frame 500, voice 0 never does.
    h.connect ("in", 2, [] (int voice, long frame) { return voice == 0 ? 0.0f : (frame < 500 ? 0.5f : 0.75f); });
    const auto r = h.render (1000);
    EXPECT_EQ (r.channels[noteOut], 2);
    EXPECT_EQ (r.channels[trigOut], 2);
    EXPECT_EQ (pulses (r.out (trigOut, 0)).size(), 1u);
    const auto p1 = pulses (r.out (trigOut, 1));
    ASSERT_EQ (p1.size(), 2u);
    EXPECT_EQ (p1[1].start, 500u);
    EXPECT_NEAR (12.0f * r.out (noteOut, 1)[999], 9.0f, 1e-5f);
}

TEST (Quantizer, UnpatchedInputHoldsRootAndTriggersOnce)
{
    ModuleHarness h ("quantizer");
    const auto r = h.render (500);
    EXPECT_EQ (r.channels[noteOut], 1);
    EXPECT_EQ (r.out (noteOut)[400], 0.0f);
    EXPECT_EQ (pulses (r.out (trigOut)).size(), 1u);
}

TEST (Quantizer, ProcessAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    ModuleHarness h ("quantizer");
    h.connect ("in", 16, sine (3.0, 2.0f));
    h.render (64);   // fills the input sources once
    EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 3000), 0);
}

} // namespace
} // namespace ovn

/*
 * Tests of the wavetable oscillator module, its built-in banks and how its table is saved and
 * restored. Each test builds a ModuleHarness around a "wavetable" module, sets parameters,
 * connects inputs and checks the rendered outputs, or loads a float WAV through loadSamples and
 * inspects the table that source() exposes. User tables go into the registry returned by
 * wavetableBanks(), which stays shared across tests and finds a table by its content key. For that
 * reason, tests that check a table is new give it content no other test loads. The state tests
 * save with saveExtraState and load into fresh modules, racks or a processor, checking that the
 * table comes back as the same pointer or is rebuilt from its data.
 */
#include "engine/PluginProcessor.h"
#include "engine/Rack.h"
#include "modules/WavetableData.h"
#include "modules/WavetableRegistry.h"
#include "modules/WavetableSource.h"
#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"
#include "support/WavetableFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace ovn
{
namespace
{

using namespace test;

// Render rate of every harness here; the reference model below writes the same rate as the literal
// 48000.
constexpr double rate = 48000.0;
// Pitch expected with octave, tune, fine and V/oct all at zero; the model's increment uses the
// same figure.
constexpr double middleC = 261.6256;

std::vector<float> sineCycles (int samples, int cycleLength)
{
    // A sine of period cycleLength samples at 0.8 peak, computed in double; with cycleLength 2048,
    // sample 512 is the 0.8 crest.
    return makeSamples (samples, [cycleLength] (int i) { return 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / cycleLength); });
}

// Two frames that differ: a sine, then a square-ish tanh wave.
std::vector<float> twoShapes()
{
    // Import splits the data at 2048 samples, so these 4096 samples become two frames.
    auto x = sineCycles (4096, 2048);
    for (int i = 2048; i < 4096; ++i)
        x[(size_t) i] = (float) std::tanh (4.0 * std::sin (2.0 * juce::MathConstants<double>::pi * i / 2048.0));
    return x;
}

bool loadSamples (Module& module, const std::vector<float>& samples, const juce::String& name = "table.wav")
{
    TempFolder folder;
    juce::String error;
    // The file lives only as long as folder, so the module must read it during this call; the
    // error text is dropped and only success is returned.
    return module.loadUserFile (folder.write (name, floatWav (samples)), error);
}

const WavetableSource& source (const ModuleHarness& h)
{
    // Assumes the harness built a WavetableSource; the reference is taken from a dynamic_cast with
    // no null check.
    return *dynamic_cast<const WavetableSource*> (h.module.get());
}

juce::ValueTree savedState (const Module& module, bool light)
{
    juce::ValueTree tree ("MODULE");
    // light selects the light save, which by the tests below carries the key and name but no table
    // data.
    module.saveExtraState (tree, light);
    return tree;
}

TEST (WavetableBanks, EightNormalisedBanksInBankOrder)
{
    const auto& registry = wavetableBanks();
    const juce::StringArray names { "BASIC", "PWM", "HARMONICS", "VOCAL", "SYNC", "FM", "RESO", "SPECTRAL" };
    const int frames[] { 64, 64, 32, 64, 64, 64, 64, 32 };
    // Registry order is fixed: bank index b is the b-th name.
    ASSERT_EQ (registry.names, names);
    ASSERT_EQ (registry.banks.size(), 8u);
    for (int b = 0; b < 8; ++b)
    {
        SCOPED_TRACE (names[b]);
        const auto& table = *registry.banks[(size_t) b];
        EXPECT_EQ (table.name, names[b]);
        // Built-in banks have an empty key; only user tables are keyed by content.
        EXPECT_TRUE (table.key.isEmpty());
        EXPECT_EQ (table.frameCount, frames[b]);
        // One normalising factor for the table: its loudest frame, read at
        // the 4096 points of the lowest level, reaches 1 (within the read's
        // small images at the sharpest edges).
        float peak = 0.0f;
        for (int k = 0; k < table.frameCount; ++k)
            for (int n = 0; n < 4096; ++n)
                peak = std::max (peak, std::abs (bandLimitedLookup (table, k, 0, (float) n / 4096.0f)));
        EXPECT_NEAR (peak, 1.0f, 3e-3f);
    }
    // bank() clamps its index, so -3 gives the first bank and 99 gives the last.
    EXPECT_EQ (&registry.bank (-3), registry.banks[0].get());
    EXPECT_EQ (&registry.bank (99), registry.banks[7].get());
}

TEST (WavetableBanks, BasicMorphsFromSineToSquare)
{
    const auto& basic = *wavetableBanks().banks[0];
    const float* sine = basic.frames2048.data();
    // Frames are stored one after another, 2048 samples each, so the last of 64 frames starts at
    // 63·2048.
    const float* square = basic.frames2048.data() + 63 * 2048;
    EXPECT_NEAR (sine[0], 0.0f, 1e-5f);
    EXPECT_NEAR (sine[512], -sine[1536], 1e-5f);                  // a sine-phase sine
    // Sample 256 is an eighth of the cycle and 512 a quarter, so their ratio is sin(π/4) for a
    // sine starting at phase 0.
    EXPECT_NEAR (sine[256] / sine[512], std::sin (juce::MathConstants<float>::pi / 4.0f), 1e-4f);
    EXPECT_NEAR (square[512], -square[1536], 1e-4f);               // +1 then -1 halves
    EXPECT_NEAR (square[512] / square[256], 1.0f, 0.02f);          // flat top away from the edges
    // And what the oscillator reads between the stored samples is the same wave.
    EXPECT_NEAR (bandLimitedLookup (basic, 63, 3, 0.2513f), square[(int) (0.2513f * 2048)], 0.02f);
}

TEST (WavetableOscillator, FailedLoadsCarryTheMessageAndKeepTheBank)
{
    ModuleHarness h ("wavetable");
    TempFolder folder;
    juce::String error;
    EXPECT_FALSE (h->loadUserFile (folder.write ("x.wav", juce::MemoryBlock ("nonsense", 8)), error));
    EXPECT_EQ (error, "That file isn't a WAV or AIFF Orvane can read.");
    // Eight samples is under the sixteen that import needs, hence the short-file message.
    EXPECT_FALSE (h->loadUserFile (folder.write ("y.wav", floatWav (makeSamples (8, [] (int) { return 0.0f; }))), error));
    EXPECT_EQ (error, "That file is too short to be a wavetable.");
    // Neither failure replaces the default first bank.
    EXPECT_EQ (source (h).getTable(), wavetableBanks().banks[0].get());
    EXPECT_EQ (h->getUserFileWildcard(), "*.wav;*.aif;*.aiff");
}

TEST (WavetableOscillator, BasicAtPositionZeroPlaysMiddleC)
{
    struct Case { float octave, tune, fine, voct; double hz; };
    // Tune is in semitones and fine in cents: the last case is −1 octave, +7.5 semitones and +0.5
    // V, multiplied into one power of two.
    const Case cases[] {
        { 0, 0, 0, 0, middleC },
        { 1, 0, 0, 0, 2 * middleC },
        { 0, 12, 0, 0, 2 * middleC },
        { 0, 0, 0, -1, middleC / 2 },
        { -1, 7, 50, 0.5f, middleC * std::pow (2.0, -1.0 + 7.5 / 12.0 + 0.5) },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.hz);
        ModuleHarness h ("wavetable");
        h.setParam ("octave", c.octave);
        h.setParam ("tune", c.tune);
        h.setParam ("fine", c.fine);
        h.connect ("voct", 1, constant (c.voct));
        const auto out = h.render (48000).out (0);
        EXPECT_TRUE (allFinite (out));
        // Tolerance is relative: one part in ten thousand of the expected pitch.
        EXPECT_NEAR (zeroCrossingFrequency (out, rate), c.hz, c.hz * 1e-4);
        EXPECT_GT (peak (out), 1.0f);
        EXPECT_LE (peak (out), 5.0f);
    }
}

TEST (WavetableOscillator, SineImportPlaysAtFiveVoltsAtAnyPosition)
{
    for (float position : { 0.0f, 0.37f, 1.0f })
    {
        SCOPED_TRACE (position);
        ModuleHarness h ("wavetable");
        // One 2048-sample cycle gives a single frame, so position has nothing to morph between.
        ASSERT_TRUE (loadSamples (*h, sineCycles (2048, 2048)));
        h.setParam ("position", position);
        const auto out = h.render (9600).out (0);
        // The file's 0.8 peak comes out at 5 V, with the RMS of a sine at that peak.
        EXPECT_NEAR (peak (out), 5.0f, 0.01f);
        EXPECT_NEAR (rms (out), 5.0f / std::sqrt (2.0f), 0.02f);
        EXPECT_NEAR (zeroCrossingFrequency (out, rate), middleC, 0.03);
        EXPECT_NEAR (source (h).getPosition(), position, 1e-6f);
    }
}

TEST (WavetableOscillator, PositionMorphsBetweenNeighbouringFrames)
{
    // Frame 0 a sine, frame 1 a near-square: halfway is their average.
    std::vector<std::vector<float>> renders;
    for (float position : { 0.0f, 0.5f, 1.0f })
    {
        ModuleHarness h ("wavetable");
        // Two frames, so position p reads frame 0 and frame 1 mixed with weight p; 0.5 is their
        // mean.
        ASSERT_TRUE (loadSamples (*h, twoShapes()));
        h.setParam ("position", position);
        renders.push_back (h.render (4800).out (0));
    }
    // Every render starts at phase 0 at the same pitch, so samples line up index by index.
    for (size_t i = 100; i < 4800; i += 37)
        EXPECT_NEAR (renders[1][i], 0.5f * (renders[0][i] + renders[2][i]), 1e-4f);
    EXPECT_GT (rms (renders[2]), rms (renders[0]) * 1.2f);
}

TEST (WavetableOscillator, PositionCvMovesThePositionAndThePanelShowsIt)
{
    ModuleHarness h ("wavetable");
    h.setParam ("position", 0.2f);
    h.setParam ("poscv", 0.5f);
    // poscv 0.5 scales the input to 0.05 per volt: 0.2 + 4·0.05 = 0.4.
    h.connect ("pos", 1, constant (4.0f));          // +0.05 per volt: +0.2
    h.render (64);
    EXPECT_NEAR (source (h).getPosition(), 0.4f, 1e-6f);
    // 0.2 + 40·0.05 = 2.2, clamped to 1.
    h.connect ("pos", 1, constant (40.0f));         // far beyond: clamped
    h.render (64);
    EXPECT_EQ (source (h).getPosition(), 1.0f);
}

TEST (WavetableOscillator, SubIsAFiveVoltSineAnOctaveDown)
{
    ModuleHarness h ("wavetable");
    // Output 1 is the sub: half of middle C, at 5 V peak.
    const auto sub = h.render (48000).out (1);
    EXPECT_NEAR (zeroCrossingFrequency (sub, rate), middleC / 2, 0.01);
    EXPECT_NEAR (peak (sub), 5.0f, 1e-3f);
}

TEST (WavetableOscillator, SyncRestartsTheCycleOnRisingCrossingsOnly)
{
    // A 100 Hz square rising at every 480th frame: the output repeats exactly with it.
    ModuleHarness h ("wavetable");
    h.setParam ("position", 0.6f);
    // Rising edge every 480 frames (100 Hz at 48 kHz), so each period restarts all phases.
    h.connect ("sync", 1, [] (int, long frame) { return (frame % 480) < 240 ? 1.0f : -1.0f; });
    const auto out = h.render (4800).out (0);
    // Starts one period in and compares each sample with the one 480 later, expecting exact
    // equality.
    for (size_t i = 480; i < 4320; i += 7)
        ASSERT_EQ (out[i], out[i + 480]) << i;

    // Held high, the first crossing resets once and the pitch runs free.
    ModuleHarness held ("wavetable");
    // A constant high input gives a single rising edge against the initial low state, then no more
    // resets.
    held.connect ("sync", 1, constant (3.0f));
    EXPECT_NEAR (zeroCrossingFrequency (held.render (48000).out (0), rate), middleC, 0.03);
}

TEST (WavetableOscillator, UnisonAddsSixDetunedPartnersAtEqualLoudness)
{
    ModuleHarness solo ("wavetable");
    ASSERT_TRUE (loadSamples (*solo, sineCycles (2048, 2048)));
    const auto dry = solo.render (96000).out (0);

    ModuleHarness wide ("wavetable");
    ASSERT_TRUE (loadSamples (*wide, sineCycles (2048, 2048)));
    // Unison 1 adds six partners at full level; the mix is scaled by 1/√(1+6u²), so at u = 1 the
    // peak cannot exceed 7·5/√7 V.
    wide.setParam ("unison", 1.0f);
    const auto thick = wide.render (96000).out (0);

    EXPECT_TRUE (allFinite (thick));
    EXPECT_LE (peak (thick), 5.0f * 7.0f / std::sqrt (7.0f) + 1e-3f);
    EXPECT_NEAR (rms (thick) / rms (dry), 1.0f, 0.3f);
    // The outermost partners sit 25 cents away.
    const double partner = middleC * std::pow (2.0, 25.0 / 1200.0);
    // Energy at the partner's frequency rises by over 20 dB compared with the solo voice.
    EXPECT_GT (magnitudeDbAt (thick, partner, rate, 0, 65536), magnitudeDbAt (dry, partner, rate, 0, 65536) + 20.0);
}

// The oscillator frame by frame, straight from its definition, for voice
// states that start at phase 0: what the module's passes must add up to.
struct ReferenceVoice
{
    // Per-voice state of the model: main, sub and six partner phases plus the last sync value, to
    // detect rising edges.
    float phase = 0.0f, subPhase = 0.0f, lastSync = 0.0f;
    float unison[6] {};
};

TEST (WavetableOscillator, PassesMatchAFrameByFrameModelWithUnisonSyncFmAndPositionCv)
{
    // Partner ratios of ±1/48, ±1/72 and ±1/144 octave: ±25, ±16.7 and ±8.3 cents.
    const float ratios[6] { std::exp2 (-1.0f / 48.0f), std::exp2 (-1.0f / 72.0f), std::exp2 (-1.0f / 144.0f),
                            std::exp2 (1.0f / 144.0f), std::exp2 (1.0f / 72.0f), std::exp2 (1.0f / 48.0f) };
    const auto voct = [] (int v, long f) { return -0.7f + 0.9f * (float) v + 0.3f * (float) std::sin (0.0007 * (double) f); };
    const auto fm = [] (int v, long f) { return (float) std::sin (0.003 * (double) f * (1.0 + v)); };
    const auto pos = [] (int, long f) { return 4.0f * (float) std::sin (0.0011 * (double) f); };
    // Restarts at frame 0 line up the partners' random start phases, then every 1000 frames.
    const auto sync = [] (int v, long f) { return (f + 300 * v) % 1000 < 10 ? 2.0f : -1.0f; };

    ModuleHarness h ("wavetable");
    h.setParam ("table", 3.0f);
    h.setParam ("position", 0.4f);
    h.setParam ("poscv", 0.8f);
    h.setParam ("fm", 0.3f);
    h.setParam ("unison", 0.6f);
    h.setParam ("tune", 2.5f);
    h.connect ("voct", 2, voct);
    h.connect ("fm", 2, fm);
    h.connect ("pos", 2, pos);
    // Voice 0 gets the periodic sync; voice 1 only the high pulse over frames 0–9, a single reset
    // at the start.
    h.connect ("sync", 2, [sync] (int v, long f) { return v == 0 ? sync (0, f) : (f < 10 ? 2.0f : -1.0f); });
    constexpr long frames = 6000;
    const auto r = h.render (frames, 100);

    const auto& table = wavetableBanks().bank (3);
    // With unison 0.6: 1/√(1 + 6·0.36) = 1/√3.16 ≈ 0.563.
    const float gain = 1.0f / std::sqrt (1.0f + 6.0f * 0.6f * 0.6f);
    const auto read = [&] (float position, int level, float phase)
    {
        const float f = (float) (table.frameCount - 1) * position;
        // lower is capped at frameCount−2 so that upper exists; for 64 frames at position 1, f =
        // 63 and lower = 62, upper = 63 with weight 1.
        const int lower = std::min ((int) f, std::max (table.frameCount - 2, 0));
        const int upper = std::min (lower + 1, table.frameCount - 1);
        const float a = bandLimitedLookup (table, lower, level, phase);
        const float b = bandLimitedLookup (table, upper, level, phase);
        return a + (b - a) * (f - (float) lower);
    };
    // Subtracting once is enough because every increment is clamped to 0.45 cycles.
    const auto wrap = [] (float p) { return p >= 1.0f ? p - 1.0f : p; };

    for (int v = 0; v < 2; ++v)
    {
        SCOPED_TRACE (v);
        ReferenceVoice voice;
        for (long j = 0; j < frames; ++j)
        {
            const float s = v == 0 ? sync (0, j) : (j < 10 ? 2.0f : -1.0f);
            // Only a low-to-high crossing resets, and it zeroes the main, sub and partner phases
            // together.
            if (voice.lastSync <= 0.0f && s > 0.0f)
            {
                voice.phase = voice.subPhase = 0.0f;
                std::fill (std::begin (voice.unison), std::end (voice.unison), 0.0f);
            }
            voice.lastSync = s;

            // Pitch in octaves: tune 2.5 semitones, V/oct input and FM input at depth 0.3.
            const float pitch = (2.5f / 12.0f) + voct (v, j) + 0.3f * fm (v, j);
            // Cycles per sample, clamped to [0, 0.45] below Nyquist.
            const float inc = juce::jlimit (0.0f, 0.45f, std::exp2 (pitch) * 261.6256f / 48000.0f);
            // poscv 0.8 gives 0.08 per volt; the ±4 V input moves the position by up to ±0.32 from
            // 0.4.
            const float position = juce::jlimit (0.0f, 1.0f, 0.4f + 0.08f * pos (v, j));
            float y = read (position, mipLevelFor (inc), voice.phase);
            for (int k = 0; k < 6; ++k)
            {
                // Each partner clamps its own increment and picks its own mip level.
                const float partnerInc = std::min (inc * ratios[k], 0.45f);
                y += 0.6f * read (position, mipLevelFor (partnerInc), voice.unison[k]);
                voice.unison[k] = wrap (voice.unison[k] + partnerInc);
            }
            const auto frame = (size_t) j;
            // Main output is the mix at 5 V scaled by the unison gain; ASSERT stops each voice at
            // the first mismatch.
            ASSERT_NEAR (r.out (0, v)[frame], y * 5.0f * gain, 2e-4f) << j;
            ASSERT_NEAR (r.out (1, v)[frame], 5.0f * std::sin (2.0f * juce::MathConstants<float>::pi * voice.subPhase), 2e-5f) << j;
            // Phases advance after the read, so frame 0 reads phase 0.
            voice.phase = wrap (voice.phase + inc);
            voice.subPhase = wrap (voice.subPhase + inc * 0.5f);
        }
    }
}

TEST (WavetableOscillator, VeryHighPitchesClampAndStayClean)
{
    ModuleHarness h ("wavetable");
    h.setParam ("position", 1.0f);                  // the square: rich in harmonics
    h.setParam ("octave", 4.0f);
    h.setParam ("unison", 1.0f);
    // Octave 4 plus 6 V puts the pitch ten octaves above middle C, well past the 0.45 clamp; FM
    // pushes it further.
    h.connect ("voct", 1, constant (6.0f));
    h.connect ("fm", 1, sine (3.0, 5.0f));
    h.setParam ("fm", 1.0f);
    const auto out = h.render (4800).out (0);
    EXPECT_TRUE (allFinite (out));
    EXPECT_LE (peak (out), 5.0f * 7.0f / std::sqrt (7.0f));
}

TEST (WavetableOscillator, IdleVoicesAreSilentAndOthersPlay)
{
    ModuleHarness h ("wavetable");
    h.context.gateDrivesEnvelope = true;
    // Only voice 0 is in the mask while the gate drives the envelope, so voice 1 stays silent on
    // both outputs.
    h.context.voiceMask = 0b01;
    h.connect ("voct", 2, constant (0.0f));
    const auto r = h.render (256);
    // Two voices are rendered because two voices were connected to voct.
    EXPECT_EQ (r.channels[0], 2);
    EXPECT_GT (peak (r.out (0, 0)), 1.0f);
    EXPECT_EQ (peak (r.out (0, 1)), 0.0f);
    EXPECT_EQ (peak (r.out (1, 1)), 0.0f);
}

TEST (WavetableOscillator, ProcessingAllocatesNothingFromTheFirstSubBlock)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";

    ModuleHarness h ("wavetable");
    ASSERT_TRUE (loadSamples (*h, twoShapes()));
    h.setParam ("unison", 0.8f);
    h.setParam ("drift", 1.0f);
    // Every input is connected on 16 voices, so all per-voice processing runs in the count.
    for (const char* input : { "voct", "pos", "fm", "sync" })
        h.connect (input, 16, constant (0.5f));
    EXPECT_EQ (allocationsWhileProcessing (*h, h.context, 16), 0);
}

TEST (WavetableState, FullSaveLoadsIntoANewModuleAndPlaysTheSame)
{
    ModuleHarness a ("wavetable");
    auto samples = twoShapes();
    // Changing one sample gives a new content key, so the registry cannot return a table whose
    // name came from another file.
    samples[777] = 0.0f;      // content no other test loads, so the name is this file's
    ASSERT_TRUE (loadSamples (*a, samples, "Glassy Morph Table.wav"));
    a.setParam ("position", 0.3f);
    const auto tree = savedState (*a, false);
    const auto* table = source (a).getTable();
    EXPECT_EQ (tree["tableKey"].toString(), table->key);
    EXPECT_EQ (tree["tableName"].toString(), "Glassy Morph Table");
    // Slot 0 shows an upper-case display name; slot 1 is empty.
    EXPECT_EQ (a->getUserFileName (0), "GLASSY MORPH");
    EXPECT_EQ (a->getUserFileName (1), "");
    const auto expected = a.render (4800).out (0);

    // Same run: the key finds the registered table.
    ModuleHarness b ("wavetable");
    b.setParam ("position", 0.3f);
    b->loadExtraState (tree);
    // In the same run the saved key finds the registered table, so the pointer is identical and so
    // is the audio, exactly.
    EXPECT_EQ (source (b).getTable(), table);
    EXPECT_EQ (b.render (4800).out (0), expected);

    // A key this run has never seen: the table is rebuilt from its data.
    auto foreign = tree.createCopy();
    // An unknown key forces a rebuild from tableData, keeping the stored name.
    foreign.setProperty ("tableKey", "123abc-16384", nullptr);
    ModuleHarness c ("wavetable");
    c.setParam ("position", 0.3f);
    c->loadExtraState (foreign);
    const auto* rebuilt = source (c).getTable();
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_NE (rebuilt, wavetableBanks().banks[0].get());
    EXPECT_EQ (rebuilt->name, "Glassy Morph Table");
    EXPECT_EQ (rebuilt->frameCount, 2);
    const auto replayed = c.render (4800).out (0);
    // The rebuilt table comes from 16-bit stored data, hence a tolerance of 2e-3 rather than
    // equality.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (replayed[i], expected[i], 2e-3f) << i;
}

TEST (WavetableState, LightSaveCarriesTheKeyButNoData)
{
    ModuleHarness h ("wavetable");
    // With a bank selected the full save adds no properties at all.
    EXPECT_EQ (savedState (*h, false).getNumProperties(), 0);    // a bank writes nothing

    ASSERT_TRUE (loadSamples (*h, twoShapes()));
    const auto light = savedState (*h, true);
    EXPECT_EQ (light["tableKey"].toString(), source (h).getTable()->key);
    EXPECT_TRUE (light.hasProperty ("tableName"));
    EXPECT_FALSE (light.hasProperty ("tableData"));
    EXPECT_TRUE (savedState (*h, false).hasProperty ("tableData"));
}

TEST (WavetableState, ChoosingABankDropsTheTableAndUndoRestoresItByKey)
{
    ModuleHarness h ("wavetable");
    ASSERT_TRUE (loadSamples (*h, twoShapes()));
    const auto* user = source (h).getTable();
    const auto snapshot = savedState (*h, true);

    h.setParam ("table", 2.0f);
    // Editing parameter 0 after setting the table switches to bank 2 and clears the file name.
    h->paramEdited (0);
    EXPECT_EQ (source (h).getTable(), wavetableBanks().banks[2].get());
    EXPECT_EQ (h->getUserFileName (0), "");

    // The light snapshot's key finds the still-registered user table.
    h->loadExtraState (snapshot);
    EXPECT_EQ (source (h).getTable(), user);

    h->paramEdited (3);     // other parameters leave it alone
    EXPECT_EQ (source (h).getTable(), user);

    // A tree without a key returns the module to the bank its table parameter names.
    h->loadExtraState (juce::ValueTree ("MODULE"));
    EXPECT_EQ (source (h).getTable(), wavetableBanks().banks[2].get());
}

// A saved patch whose wavetable module carries a 256-frame user table, as a
// file or a host's stored state holds it. `seed` makes the frames differ.
juce::ValueTree patchWithStoredTable (int seed, juce::String& dataKey)
{
    std::vector<float> frames ((size_t) 256 * 2048);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.8f * (float) std::sin (0.002 * (double) (i % 2048) * (double) (1 + (i / 2048 + (size_t) seed) % 7));
    const auto bytes = int16FromFrames (frames);
    // Keyed on the 16-bit bytes, the same data findUserTable is later queried with.
    dataKey = contentKey (bytes);

    juce::ValueTree module ("MODULE");
    module.setProperty ("id", 1, nullptr);
    module.setProperty ("type", "wavetable", nullptr);
    module.setProperty ("row", 0, nullptr);
    module.setProperty ("hp", 0, nullptr);
    module.setProperty ("tableKey", dataKey, nullptr);
    module.setProperty ("tableName", "stored", nullptr);
    // Stored in the "count.base64" form that encodeTableData writes.
    module.setProperty ("tableData", encodeTableData (bytes), nullptr);
    juce::ValueTree patch ("PATCH");
    patch.appendChild (module, nullptr);
    return patch;
}

const BandLimitedTable* tableOf (const Rack& rack)
{
    const auto& modules = rack.getModules();
    // Null unless the rack holds exactly one module.
    return modules.size() == 1 ? dynamic_cast<const WavetableSource&> (*modules[0].module).getTable() : nullptr;
}

// Runs load while another thread holds the rack lock, and says whether the
// table of dataKey appeared while the lock was still held. The holder gives
// up after a while, so a load that waits for the lock first still ends.
bool builtWhileRackLocked (const Rack& rack, const juce::String& dataKey, const std::function<void()>& load)
{
    juce::WaitableEvent lockHeld;
    std::atomic<bool> builtWhileLocked { false };
    std::thread holder ([&]
    {
        // The lock is taken before signalling, so load() starts only while it is held.
        const juce::ScopedLock sl (rack.getLock());
        lockHeld.signal();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        // Polls every millisecond until the table appears or 20 s pass, then releases the lock so
        // a load blocked on it can finish.
        while (! builtWhileLocked && std::chrono::steady_clock::now() < giveUp)
        {
            builtWhileLocked = wavetableBanks().findUserTable (dataKey) != nullptr;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    lockHeld.wait();
    load();
    // Only the holder writes the flag; it is read after join.
    holder.join();
    return builtWhileLocked;
}

// Building a stored table of 256 frames takes a good part of a second; a
// host's state call and prepare wait for the rack lock, so the table must be
// built before the load takes the lock. Another thread holds the lock here:
// the table has to appear while it still does.
TEST (WavetableState, StoredTablesAreBuiltBeforeThePatchLoadTakesTheRackLock)
{
    juce::String dataKey;
    const auto patch = patchWithStoredTable (1, dataKey);
    // The key must be new to the registry, or the check below would pass without a build; each
    // test uses its own seed.
    ASSERT_EQ (wavetableBanks().findUserTable (dataKey), nullptr);

    Rack rack;
    rack.prepare (rate);
    EXPECT_TRUE (builtWhileRackLocked (rack, dataKey, [&] { rack.loadPatch (patch); }));
    const auto* table = tableOf (rack);
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table, wavetableBanks().findUserTable (dataKey));
    EXPECT_EQ (table->frameCount, 256);
}

// A host's restore holds the rack lock across the patch, its history and its
// clean stamp; the stored tables are built before it takes the lock too.
TEST (WavetableState, ARestoredStateBuildsItsStoredTablesBeforeTakingTheRackLock)
{
    juce::String dataKey;
    const auto patch = patchWithStoredTable (3, dataKey);
    ASSERT_EQ (wavetableBanks().findUserTable (dataKey), nullptr);

    juce::XmlElement state ("ORVANE");
    state.addChildElement (patch.createXml().release());
    juce::MemoryBlock block;
    // Wrapped in an ORVANE element and packed with copyXmlToBinary, the form setStateInformation
    // is given here.
    juce::AudioProcessor::copyXmlToBinary (state, block);

    OrvaneAudioProcessor processor;
    EXPECT_TRUE (builtWhileRackLocked (processor.rack, dataKey,
                                       [&] { processor.setStateInformation (block.getData(), (int) block.getSize()); }));
    const auto* table = tableOf (processor.rack);
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table, wavetableBanks().findUserTable (dataKey));
}

// The rebuilt table's own key may differ from the stored data's; a second
// load of the same data (an undo of a load, a state restored again) finds it
// by the data's key and builds nothing.
TEST (WavetableState, TheSameStoredTableIsBuiltOnce)
{
    juce::String dataKey;
    const auto patch = patchWithStoredTable (2, dataKey);
    Rack rack;
    rack.prepare (rate);
    rack.loadPatch (patch);
    const auto* first = tableOf (rack);
    ASSERT_NE (first, nullptr);
    // Rebuilding the table alters some 16-bit samples, so its own key differs from the data's key.
    EXPECT_NE (first->key, dataKey);    // resynthesis moved some samples by one step of 16 bits

    const AllocationCounter counter;
    rack.loadPatch (patch);
    EXPECT_EQ (tableOf (rack), first);
    if (AllocationCounter::available())
    {
        // Rebuilding would allocate some 17 MB, so staying under 8 MB shows the second load built
        // nothing.
        EXPECT_LT (counter.bytes(), 8ll << 20) << "a 256-frame table is some 17 MB";
    }
}

TEST (WavetableState, UnreadableTableDataLeavesTheModuleOnItsBank)
{
    const auto body = encodeTableData (juce::MemoryBlock (8192, true)).fromFirstOccurrenceOf (".", false, false);
    // Prefixes that disagree with the 8192-byte body, 4095 bytes (under the 4096 of one
    // 2048-sample frame), garbage and empty text.
    const juce::String cases[] {
        "-8192." + body,
        "2147483647." + body,
        "999999999999999999." + body,
        "8193." + body,
        "8000." + body,
        "4095." + encodeTableData (juce::MemoryBlock (4095, true)).fromFirstOccurrenceOf (".", false, false),   // no whole frame
        "garbage",
        "",
    };
    for (const auto& data : cases)
    {
        SCOPED_TRACE (data.substring (0, 24));
        ModuleHarness h ("wavetable");
        // Bank 5 must survive every unreadable case.
        h.setParam ("table", 5.0f);
        juce::ValueTree tree ("MODULE");
        tree.setProperty ("tableKey", "feedface-8192", nullptr);
        tree.setProperty ("tableName", "lost", nullptr);
        tree.setProperty ("tableData", data, nullptr);
        h->loadExtraState (tree);
        EXPECT_EQ (source (h).getTable(), wavetableBanks().banks[5].get());
        EXPECT_TRUE (allFinite (h.render (64).out (0)));
    }
}

} // namespace
} // namespace ovn

/*
 * Checks what the rack does while it renders a block. It covers splitting the block into
 * sub-blocks of at most 32 frames, cleaning the host's tempo and position, and summing output
 * modules into a stereo or mono host buffer. It also covers driving linked parameters from macros,
 * panic resets, the held-note table, limits on channel counts and input voltages, voice masks, and
 * rendering without allocating. Most tests build a RackRig, render through block or render, and
 * read back what the probe and source modules recorded. macroValues holds the macro levels, macros
 * holds the pointers handed to processBlock, and stereoPatch builds a shared patch of two
 * constants into output modules.
 */
#include "support/AllocationCounter.h"
#include "support/RackRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ovn
{
namespace
{

using test::RackRig;

constexpr const char* source = "test_source";
constexpr const char* probe = "test_probe";

TEST (RackRender, AHundredFrameBlockRunsSubBlocksOf32_32_32And4)
{
    RackRig rig;
    const int p = rig.rack.addModule (probe, 0, 0);
    // The first block installs the plan; forgetting afterwards leaves only the calls from the
    // 100-frame block.
    rig.block (64);
    rig.probe (p).forget();

    rig.block (100);
    const auto& calls = rig.probe (p).calls;
    ASSERT_EQ (rig.probe (p).callCount, 4);
    // Sub-blocks are at most 32 frames, so 100 = 32 + 32 + 32 + 4, and each reports its offset
    // into the block.
    const int expected[][2] { { 0, 32 }, { 32, 32 }, { 64, 32 }, { 96, 4 } };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (calls[(size_t) k].offset, expected[k][0]);
        EXPECT_EQ (calls[(size_t) k].frames, expected[k][1]);
        EXPECT_EQ (calls[(size_t) k].sampleRate, 48000.0);
    }
}

TEST (RackRender, AnEmptyBlockRunsNothingButStillFollowsTheNotes)
{
    RackRig rig;
    const int p = rig.rack.addModule (probe, 0, 0);
    rig.block (64);
    rig.probe (p).forget();

    rig.midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 0);
    // A zero-frame block calls no module, yet the note-on at frame 0 on MIDI channel 2 still
    // reaches the held-note table, which getHeldVelocity indexes from channel 0.
    rig.block (0);
    EXPECT_EQ (rig.probe (p).callCount, 0);
    EXPECT_EQ (rig.rack.getHeldVelocity (1, 64), 90);
}

TEST (RackRender, HostTimingIsCleanedUpBeforeModulesSeeIt)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { Transport host; double bpm; double ppq; bool playing; bool valid; };
    // Tempos of 1 or less, NaN and infinity fall back to 120, 1.5 passes and 5000 is capped at
    // 2000. A position out of range or not a number zeroes ppq and clears playing and valid, while
    // a position the host already marks invalid is passed on unchanged.
    const Case cases[] {
        { { 128.0, 16.5, true, true }, 128.0, 16.5, true, true },
        { { 0.0, 4.0, true, true }, 120.0, 4.0, true, true },
        { { -5.0, 4.0, true, true }, 120.0, 4.0, true, true },
        { { nan, 4.0, true, true }, 120.0, 4.0, true, true },
        { { inf, 4.0, true, true }, 120.0, 4.0, true, true },
        { { 1.0, 4.0, true, true }, 120.0, 4.0, true, true },
        { { 1.5, 4.0, true, true }, 1.5, 4.0, true, true },
        { { 5000.0, 4.0, true, true }, 2000.0, 4.0, true, true },
        { { 120.0, 2e9, true, true }, 120.0, 0.0, false, false },
        { { 120.0, -1e9, true, true }, 120.0, 0.0, false, false },
        { { 120.0, nan, true, true }, 120.0, 0.0, false, false },
        { { 120.0, -inf, true, true }, 120.0, 0.0, false, false },
        { { 120.0, 999999999.0, true, false }, 120.0, 999999999.0, true, false },
        { { 120.0, 8.0, false, true }, 120.0, 8.0, false, true },
    };

    RackRig rig;
    const int p = rig.rack.addModule (probe, 0, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bpm " << c.host.bpm << ", ppq " << c.host.ppqPosition);
        // One rig serves every case; forgetting first makes calls[0] the first sub-block rendered
        // with this case's transport.
        rig.probe (p).forget();
        rig.transport = c.host;
        rig.block (32);
        const auto& seen = rig.probe (p).calls[0];
        EXPECT_EQ (seen.bpm, c.bpm);
        EXPECT_EQ (seen.ppqPosition, c.ppq);
        EXPECT_EQ (seen.playing, c.playing);
        EXPECT_EQ (seen.positionValid, c.valid);
    }
}

// A constant into each side of one output module: 1 V left, 3 V right.
RackRig& stereoPatch (RackRig& rig, int outputModules = 1)
{
    const int l = rig.rack.addModule (source, 0, 0);
    const int r = rig.rack.addModule (source, 0, 8);
    rig.setParam (l, "value", 1.0f);
    rig.setParam (r, "value", 3.0f);
    // Each output module gets its own pair of cables from the same two sources; with a count of 0
    // there is no output module at all.
    for (int k = 0; k < outputModules; ++k)
    {
        const int out = rig.rack.addModule ("output", 1, 8 * k);
        rig.connect (l, "out", out, "left");
        rig.connect (r, "out", out, "right");
    }
    return rig;
}

TEST (RackRender, AMonoHostGetsTheLeftSignalsOnly)
{
    RackRig stereo, mono;
    stereoPatch (stereo).render (256, 64);
    stereoPatch (mono);
    for (int b = 0; b < 4; ++b)
        mono.block (64, 1);

    ASSERT_GT (stereo.left[200], 0.01f);
    // Whatever gain the output applies, right stays three times left, as 3 V is to 1 V.
    EXPECT_NEAR (stereo.right[200], 3.0f * stereo.left[200], 1e-5f);
    EXPECT_EQ (mono.left, stereo.left);
}

TEST (RackRender, OutputModulesAddUpAndWithoutOneTheBlockIsSilent)
{
    RackRig one, two, none;
    stereoPatch (one).render (256, 64);
    stereoPatch (two, 2).render (256, 64);
    stereoPatch (none, 0).render (256, 64);

    for (size_t j = 0; j < one.left.size(); ++j)
    {
        // Two output modules fed the same signals double each sample, and with none both channels
        // stay at exactly zero.
        ASSERT_NEAR (two.left[j], 2.0f * one.left[j], 1e-6f) << j;
        ASSERT_NEAR (two.right[j], 2.0f * one.right[j], 1e-6f) << j;
        ASSERT_EQ (none.left[j], 0.0f);
        ASSERT_EQ (none.right[j], 0.0f);
    }
}

TEST (RackRender, MacrosApplyOnlyRealChangesAndEveryLinkAfterAnInstall)
{
    RackRig rig;
    const int s = rig.rack.addModule (source, 0, 0);
    // Parameter 0 of the source is linked to macro 5; the link maps 0..1 onto -10000..10000, so a
    // macro of m gives -10000 + 20000 * m.
    rig.rack.setParamMacro (s, 0, 5);
    const auto value = [&] { return rig.rack.getModule (s)->getParam (0); };

    rig.macroValues[5] = 0.5f;
    rig.block (32);
    EXPECT_EQ (value(), 0.0f);                           // the middle of -10000..10000

    struct Step { float macro; bool applies; };
    // The threshold is 1e-6 of the range. A move of 5e-7 is ignored and the panel's 123 stays,
    // 2e-6 applies and gives about 0.04, the same value again is no change, and 0.25 gives -5000.
    const Step steps[] { { 0.5000005f, false }, { 0.500002f, true }, { 0.500002f, false }, { 0.25f, true } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.macro);
        rig.setParam (s, "value", 123.0f);
        rig.macroValues[5] = step.macro;
        rig.block (32);
        if (step.applies)
            EXPECT_NEAR (value(), -10000.0f + 20000.0f * step.macro, 0.01f);
        else
            EXPECT_EQ (value(), 123.0f);
    }

    rig.setParam (s, "value", 123.0f);
    rig.rack.addModule (probe, 1, 0);                    // any new plan re-applies every link
    rig.block (32);
    // The panel set 123 and the macro has not moved since 0.25, so only the re-applied link can
    // bring back -5000.
    EXPECT_EQ (value(), -5000.0f);
}

// A host writes a macro once per buffer; its links follow over the buffer's
// sub-blocks, each sub-block taking its share of the frames, so that the
// parameter ramps inside them glide from buffer to buffer. A buffer of one
// sub-block or none sets the value at once, and a link that a panel has
// already moved to the new value stays there.
TEST (RackRender, AMacroMoveIsSpreadOverTheBlocksSubBlocks)
{
    struct Case { const char* what; int frames; bool panelFirst; std::vector<float> subBlockValues; };
    // The target is -10000 + 20000 * 0.54 = 800, moving from 0. In 128 frames each 32-frame
    // sub-block adds 32/128 of the 800, giving 200, 400, 600 and 800. In 100 frames each full
    // sub-block adds 32/100, giving 256, 512 and 768, and the 4-frame rest lands on 800.
    const Case cases[] {
        { "128 frames", 128, false, { 200.0f, 400.0f, 600.0f, 800.0f } },
        { "100 frames", 100, false, { 256.0f, 512.0f, 768.0f, 800.0f } },
        { "32 frames", 32, false, { 800.0f } },
        { "no frames", 0, false, {} },
        { "128 frames after a panel", 128, true, { 800.0f, 800.0f, 800.0f, 800.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RackRig rig;
        const int s = rig.rack.addModule (source, 0, 0);
        const int p = rig.rack.addModule (probe, 1, 0);
        rig.connect (s, "out", p, "in");
        rig.rack.setParamMacro (s, 0, 5);
        rig.macroValues[5] = 0.5f;
        rig.block (64);                                  // past the new cable's crossfade
        rig.probe (p).forget();

        if (c.panelFirst)
            rig.setParam (s, "value", 800.0f);
        rig.macroValues[5] = 0.54f;
        rig.block (c.frames);
        // With no frames no sub-block runs, yet the parameter still ends at 800.
        ASSERT_EQ (rig.probe (p).callCount, (int) c.subBlockValues.size());
        for (size_t k = 0; k < c.subBlockValues.size(); ++k)
            EXPECT_NEAR (rig.probe (p).inTrace[k * 32], c.subBlockValues[k], 0.5f) << "sub-block " << k;
        EXPECT_NEAR (rig.rack.getModule (s)->getParam (0), 800.0f, 0.01f);
    }
}

// A host ramp slower than the threshold in every buffer: the link holds
// until the steps since its last move add up past the threshold, then goes to
// the macro's value, so it never trails the host by more than that. In a
// longer buffer the move is spread as any other.
TEST (RackRender, SmallMacroStepsAddUpUntilTheLinkMoves)
{
    // Three steps add 1.2e-6, past the threshold, so the link jumps to -10000 + 20000 * 0.5000012
    // = 0.024. The next two steps are only 0.8e-6 since that move and hold, and the third reaches
    // 1.2e-6 again and gives 0.048.
    struct Step { float macro; float volts; };
    // 1e-6 of the range is 0.02 V; each step is 0.4e-6.
    const Step steps[] {
        { 0.5000004f, 0.0f }, { 0.5000008f, 0.0f }, { 0.5000012f, 0.024f },
        { 0.5000016f, 0.024f }, { 0.5000020f, 0.024f }, { 0.5000024f, 0.048f },
    };
    // In 128 frames the move is spread over four sub-blocks but ends on the macro's value, so the
    // expected values after each block are the same for both sizes.
    for (int frames : { 32, 128 })
    {
        RackRig rig;
        const int s = rig.rack.addModule (source, 0, 0);
        rig.rack.setParamMacro (s, 0, 5);
        rig.macroValues[5] = 0.5f;
        rig.block (frames);
        for (const auto& step : steps)
        {
            SCOPED_TRACE (std::to_string (frames) + " frames, macro " + std::to_string (step.macro));
            rig.macroValues[5] = step.macro;
            rig.block (frames);
            EXPECT_NEAR (rig.rack.getModule (s)->getParam (0), step.volts, 0.002f);
        }
    }
}

TEST (RackRender, AMissingMacroReadsAsZero)
{
    RackRig rig;
    const int s = rig.rack.addModule (source, 0, 0);
    rig.rack.setParamMacro (s, 0, 63);
    // With no macro pointer at index 63, the link reads 0, the bottom of the range, -10000.
    rig.macros[63] = nullptr;
    rig.block (32);
    EXPECT_EQ (rig.rack.getModule (s)->getParam (0), -10000.0f);

    // A panel value of 55 stands, since the missing macro still reads 0 and so never changes.
    rig.setParam (s, "value", 55.0f);
    rig.block (32);
    EXPECT_EQ (rig.rack.getModule (s)->getParam (0), 55.0f);

    // A new plan re-applies every link, which puts -10000 back.
    rig.rack.addModule (probe, 1, 0);
    rig.block (32);
    EXPECT_EQ (rig.rack.getModule (s)->getParam (0), -10000.0f);
}

TEST (RackRender, PanicResetsEveryModuleAndForgetsHeldNotes)
{
    RackRig rig;
    const int p = rig.rack.addModule (probe, 0, 0);
    // The note-on goes out on MIDI channel 1 at frame 3, and the table indexes that channel as 0.
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    rig.block (64);
    ASSERT_EQ (rig.rack.getHeldVelocity (0, 60), 100);

    rig.rack.requestReset();
    // The reset is carried out once, on the next block; another block does not reset again.
    rig.block (64);
    EXPECT_EQ (rig.probe (p).resets, 1);
    EXPECT_EQ (rig.rack.getHeldVelocity (0, 60), 0);
    rig.block (64);
    EXPECT_EQ (rig.probe (p).resets, 1);

    rig.probe (p).forget();
    // With the table emptied by the panic, the hard swap finds no held note to replay.
    rig.rack.requestHardSwap();
    rig.rack.rebuildGraph();
    rig.render (1024, 64);
    EXPECT_EQ (rig.probe (p).midiCount, 0);               // nothing left to strike again
}

TEST (RackRender, TheNoteTableFollowsNoteOnsOffsAndAllNotesOff)
{
    RackRig rig;
    using M = juce::MidiMessage;
    struct Step { M message; int channel, note, velocity; };
    // MIDI channels count from 1 and the table from 0. Controller 7 leaves held notes alone, while
    // controller 120 on channel 4 clears note 62 there.
    const Step steps[] {
        { M::noteOn (1, 60, (juce::uint8) 100), 0, 60, 100 },
        { M::noteOn (3, 61, (juce::uint8) 80), 2, 61, 80 },
        { M::noteOn (4, 62, (juce::uint8) 70), 3, 62, 70 },
        { M::noteOn (1, 60, (juce::uint8) 0), 0, 60, 0 },      // velocity 0 is a note-off
        { M::noteOn (1, 60, (juce::uint8) 1), 0, 60, 1 },
        { M::noteOff (1, 60), 0, 60, 0 },
        { M::controllerEvent (3, 123, 0), 2, 61, 0 },        // channel 3 only
        { M::controllerEvent (3, 7, 0), 3, 62, 70 },
        { M::controllerEvent (4, 120, 0), 3, 62, 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.message.getDescription());
        rig.midi.addEvent (step.message, 0);
        // Each message gets its own 16-frame block, so the table is checked after every one.
        rig.block (16);
        EXPECT_EQ (rig.rack.getHeldVelocity (step.channel, step.note), step.velocity);
    }
}

TEST (RackRender, ChannelCountsAreClampedWhereverTheyAreRead)
{
    RackRig rig;
    const int s = rig.rack.addModule (source, 0, 0);
    const int p = rig.rack.addModule (probe, 0, 8);
    rig.setParam (s, "value", 5000.0f);
    rig.connect (s, "out", p, "in");
    rig.render (128, 64);
    EXPECT_EQ (rig.probe (p).inputs[0].samples[0][5], 1000.0f);   // inputs are limited to 1000 V

    struct Case { int written, read; };
    // Written channel counts above 16 read as 16, and 0 or below as 1, both at the source's output
    // and at the probe's input.
    const Case cases[] { { 3, 3 }, { 16, 16 }, { 17, 16 }, { 40, 16 }, { 0, 1 }, { -5, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        rig.setParam (s, "channels", (float) c.written);
        rig.block (64);
        EXPECT_EQ (rig.rack.getModule (s)->outputChannels[0].load(), c.read);
        EXPECT_EQ (rig.probe (p).inputs[0].channels, c.read);
    }
}

TEST (RackRender, PulledInputsReadNanAsZeroAndStayWithinAThousandVolts)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case { float written, read; };
    // NaN reads as 0, infinities and magnitudes past 1000 are limited to plus or minus 1000, and
    // every value within range, including -0.0 and the subnormal 1e-40, passes unchanged.
    const Case cases[] { { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { inf, 1000.0f }, { -inf, -1000.0f },
                         { 1.0e6f, 1000.0f }, { -1000.5f, -1000.0f }, { 999.9f, 999.9f }, { -0.0f, -0.0f },
                         { 1.0e-40f, 1.0e-40f }, { -3.25f, -3.25f } };
    constexpr int caseCount = (int) std::size (cases);

    OutputPort out;
    out.channels = 3;
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < kSubBlockFrames; ++j)
            out.samples[c][j] = cases[(c + j) % caseCount].written;

    // Pulling fewer than 32 frames must handle just the first frames of each channel.
    for (int frames : { 32, 31, 5, 1 })
    {
        SCOPED_TRACE (frames);
        InputPort in;
        // The input points straight at a hand-filled output with no rack around it, so pull alone
        // does the reading.
        in.source = &out;
        in.pull (frames);
        ASSERT_EQ (in.channels, 3);
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < frames; ++j)
            {
                const float expected = cases[(c + j) % caseCount].read;
                EXPECT_EQ (in.samples[c][j], expected) << c << " " << j;
                // EXPECT_EQ counts -0.0 as equal to 0.0, so the sign bit is compared on its own.
                EXPECT_EQ (std::signbit (in.samples[c][j]), std::signbit (expected)) << c << " " << j;
            }
    }
}

TEST (RackRender, VoiceMasksJoinMidiInputsNowAndEnvelopesOfTheLastTwoSubBlocks)
{
    RackRig rig;
    const int midi = rig.rack.addModule ("midi_in", 0, 0);
    const int envelope = rig.rack.addModule ("adsr", 0, 8);
    const int p = rig.rack.addModule (probe, 0, 18);
    // Voice masks are bit sets: the MIDI input claims voices 0 and 2, and the envelope claims
    // voice 3.
    rig.setParam (midi, "voices", 0b101);
    rig.setParam (envelope, "voices", 0b1000);

    rig.block (64);
    rig.setParam (envelope, "voices", 0);
    rig.block (96);

    // Sub-block k shows the MIDI mask joined with the envelope masks of sub-blocks k - 1 and k -
    // 2. Sub-block 0 has no earlier envelope, and sub-blocks 1 to 3 include 0b1000 from sub-block
    // 0 or 1. By sub-block 4, both earlier envelope masks are 0 after the change made before the
    // 96-frame block.
    const int expected[] { 0b101, 0b1101, 0b1101, 0b1101, 0b101 };
    ASSERT_EQ (rig.probe (p).callCount, 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (rig.probe (p).calls[(size_t) k].voiceMask, expected[k]) << "sub-block " << k;
}

TEST (RackRender, NothingIsAllocatedWhileRenderingAcrossEditsSwapsAndPanics)
{
    // AllocationCounter reports itself unavailable when a sanitizer supplies the allocator, and a
    // count would then mean nothing.
    if (! test::AllocationCounter::available())
        GTEST_SKIP() << "the allocator belongs to the sanitizer";

    RackRig rig;
    auto& rack = rig.rack;
    const int midi = rack.addModule ("midi_in", 0, 0);
    const int envelope = rack.addModule ("adsr", 0, 8);
    const int s = rack.addModule (source, 0, 18);
    const int p = rack.addModule (probe, 0, 26);
    const int out = rack.addModule ("output", 0, 36);
    rig.connect (midi, "gate", envelope, "gate");
    rig.connect (s, "out", p, "in");
    rig.connect (p, "out", out, "left");
    rack.setParamMacro (s, 0, 2);

    // The buffer and the MIDI buffer are sized before any counting starts, so only the rack's own
    // allocations are counted.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer notes;
    notes.ensureSize (4096);
    // Forty note-ons are spread over all 16 channels, notes 30 to 69, one every 7 frames up to
    // frame 273 of the 512-frame block.
    for (int n = 0; n < 40; ++n)
        notes.addEvent (juce::MidiMessage::noteOn (1 + n % 16, 30 + n, (juce::uint8) 90), n * 7);

    long allocations = 0;
    const auto render = [&] (int blocks, const juce::MidiBuffer& midiIn)
    {
        // Each render counts only while its counter lives; edits, rebuilds and freeing retired
        // plans happen between renders and are not counted.
        const test::AllocationCounter counter;
        for (int b = 0; b < blocks; ++b)
        {
            // The macro changes every block, so the link keeps moving.
            rig.macroValues[2] = (float) b / (float) blocks;
            rack.processBlock (buffer, midiIn, rig.macros.data(), rig.transport);
        }
        allocations += counter.count();
    };

    const juce::MidiBuffer silence;
    render (4, notes);
    for (int round = 0; round < 3; ++round)
    {
        const int extra = rack.addModule (source, 2, 0);       // ordinary edits
        rig.connect (extra, "out", p, "aux");
        render (3, silence);
        rack.removeModule (extra);
        render (3, notes);

        rack.requestHardSwap();                                 // a faded swap with notes held
        rack.rebuildGraph();
        // Twelve 512-frame blocks carry the swap through its fade-out and fade-in while the notes
        // are held.
        render (12, notes);

        rack.requestReset();                                    // panic
        render (2, silence);
        rack.freeRetiredGraphs();
    }
    EXPECT_EQ (allocations, 0);
}

} // namespace
} // namespace ovn

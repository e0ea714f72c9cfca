/*
 * Checks how the rack turns its modules and cables into a plan and runs it. It covers which module
 * runs before which, how a published plan is taken between blocks, how repatched and unplugged
 * inputs crossfade, and how a hard swap fades the old plan out, replays held notes and fades the
 * new one in. Each test builds a RackRig, adds modules by type name at a rack position, connects
 * ports by name and renders with block or render. The probe and source test modules record call
 * stamps, input traces and flags that the assertions read afterwards.
 */
#include "support/RackRig.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using test::RackRig;

// Type names of the two test modules that the rig reads back as sources and probes; each records a
// stamp per call, so a smaller stamp means an earlier run.
constexpr const char* source = "test_source";
constexpr const char* probe = "test_probe";

//==============================================================================
// Order

TEST (RackPlan, EmptyRackRendersSilenceBeforeAndAfterItsFirstPlan)
{
    RackRig rig;
    // Round 0 renders before any plan has been built, and round 1 after rebuildGraph has built one
    // for the empty rack; both must leave silence.
    for (int round = 0; round < 2; ++round)
    {
        rig.buffer.setSize (2, 64);
        // Filling with 0.7 means a zero sample can only come from the rack clearing the buffer.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (rig.buffer.getWritePointer (c), 0.7f, 64);
        rig.rack.processBlock (rig.buffer, rig.midi, rig.macros.data(), rig.transport);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 64; ++j)
                ASSERT_EQ (rig.buffer.getSample (c, j), 0.0f);
        rig.rack.rebuildGraph();
    }
}

TEST (RackPlan, SourcesRunBeforeTheirUsersWhereverTheySit)
{
    RackRig rig;
    // Each user sits ahead of its source in rack position and is added before it, so only the
    // cables can put the source first.
    const int last = rig.rack.addModule (probe, 0, 0);
    const int middle = rig.rack.addModule (probe, 0, 10);
    const int first = rig.rack.addModule (source, 0, 40);
    rig.connect (first, "out", middle, "in");
    rig.connect (middle, "out", last, "in");
    rig.block (32);

    EXPECT_LT (rig.source (first).stamp, rig.probe (middle).stamp);
    EXPECT_LT (rig.probe (middle).stamp, rig.probe (last).stamp);
}

TEST (RackPlan, MidiInputsRunFirstInRackOrder)
{
    RackRig rig;
    const int p = rig.rack.addModule (probe, 0, 0);
    // The probe is added first and sits at (0, 0), yet both MIDI inputs must stamp before it;
    // between them, the one at (2, 0) runs before the one at (3, 70).
    const int lowMidi = rig.rack.addModule ("midi_in", 3, 70);
    const int midMidi = rig.rack.addModule ("midi_in", 2, 0);
    rig.block (32);

    const auto stampOf = [&] (int id) { return rig.module<test::ReporterModule> (id).stamp; };
    EXPECT_LT (stampOf (midMidi), stampOf (lowMidi));
    EXPECT_LT (stampOf (lowMidi), rig.probe (p).stamp);
}

TEST (RackPlan, ALoopRunsInRackOrderAndHearsItsFeedbackOneSubBlockLate)
{
    RackRig rig;
    const int right = rig.rack.addModule (probe, 0, 20);
    const int left = rig.rack.addModule (probe, 0, 0);
    const int feed = rig.rack.addModule (source, 1, 0);
    // Cables from right to left and from left to right close a loop, and feed enters it through
    // right's aux input.
    rig.connect (right, "out", left, "in");
    rig.connect (left, "out", right, "in");
    rig.connect (feed, "out", right, "aux");
    rig.render (256, 64);

    // The source qualifies first; then the loop starts with its top-left module.
    EXPECT_LT (rig.source (feed).stamp, rig.probe (left).stamp);
    EXPECT_LT (rig.probe (left).stamp, rig.probe (right).stamp);

    // Each probe adds 1, so once the fades are over the left probe hears 2 more
    // in every sub-block than in the one before.
    const auto& trace = rig.probe (left).inTrace;
    // Sub-blocks are 32 frames, so trace[s * 32] is what left heard at the start of sub-block s.
    // Left runs first, so it hears right's output from the sub-block before, which carries left's
    // earlier input plus 1 from each probe: if left heard 10 in sub-block 3, it hears 12 in
    // sub-block 4.
    for (int s = 3; s < 8; ++s)
        EXPECT_NEAR (trace[(size_t) (s * 32)] - trace[(size_t) ((s - 1) * 32)], 2.0f, 1e-5f) << "sub-block " << s;
}

TEST (RackPlan, ACableIntoItselfDoesNotHoldAModuleBack)
{
    RackRig rig;
    const int looped = rig.rack.addModule (probe, 0, 0);
    const int feed = rig.rack.addModule (source, 0, 40);
    rig.connect (looped, "out", looped, "in");
    rig.connect (feed, "out", looped, "aux");
    rig.block (32);

    // Feed sits later in the rack at (0, 40), so its earlier stamp shows that the aux cable placed
    // looped after it, whatever the cable into itself.
    EXPECT_LT (rig.source (feed).stamp, rig.probe (looped).stamp);
}

TEST (RackPlan, GateDrivesEnvelopeOnlyFromMidiGateToEnvelopeGate)
{
    struct Case { const char* output; const char* input; bool drives; };
    // Only the first case joins MIDI gate to envelope gate; the other two change just the output
    // or just the input, and the probe's first recorded call must report the flag to match.
    const Case cases[] { { "gate", "gate", true }, { "voct", "gate", false }, { "gate", "retrig", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.output << " -> " << c.input);
        RackRig rig;
        const int midi = rig.rack.addModule ("midi_in", 0, 0);
        const int envelope = rig.rack.addModule ("adsr", 0, 10);
        const int p = rig.rack.addModule (probe, 0, 20);
        rig.connect (midi, c.output, envelope, c.input);
        rig.block (32);
        EXPECT_EQ (rig.probe (p).calls[0].gateDrivesEnvelope, c.drives);
    }
}

//==============================================================================
// Publication and installation

TEST (RackPlan, TwoPublicationsBetweenBlocksInstallOnlyTheSecond)
{
    RackRig rig;
    const int p = rig.rack.addModule (probe, 0, 0);
    // This first block installs the starting plan, so every later edit publishes a plan that waits
    // for the next block.
    rig.block (64);

    const int passing = rig.rack.addModule (source, 1, 0);
    const std::weak_ptr<Module> passingModule = rig.rack.getModule (passing);
    // addModule and removeModule each publish a plan with no block in between, so the plan holding
    // the passing module is replaced before the audio side takes it.
    rig.rack.removeModule (passing);
    // The plan that held it was never taken: the second publication freed it here.
    EXPECT_TRUE (passingModule.expired());

    // Several more edits follow before the render, and the last frame reading feed's 3 shows that
    // the plan installed carries all of them.
    const int feed = rig.rack.addModule (source, 1, 0);
    rig.setParam (feed, "value", 3.0f);
    rig.connect (feed, "out", p, "in");
    rig.probe (p).forget();
    // 128 frames in 64-frame blocks give the new cable's 64-frame crossfade time to finish before
    // the last frame.
    rig.render (128, 64);
    EXPECT_EQ (rig.probe (p).inTrace[127], 3.0f);
}

TEST (RackPlan, RepatchingOneInputCrossfadesItAloneOver64Frames)
{
    RackRig rig;
    const int from = rig.rack.addModule (source, 0, 0);
    const int to = rig.rack.addModule (source, 0, 8);
    const int other = rig.rack.addModule (source, 0, 16);
    const int p = rig.rack.addModule (probe, 0, 24);
    rig.setParam (from, "value", 2.0f);
    rig.setParam (to, "value", 6.0f);
    rig.setParam (other, "value", 3.0f);
    rig.connect (from, "out", p, "in");
    rig.connect (other, "out", p, "aux");
    // Two 64-frame blocks let both new cables finish fading in before the repatch.
    rig.render (128, 64);

    // Connecting to's output into the input that from already feeds replaces that cable, so the
    // input fades from one source to the other.
    rig.connect (to, "out", p, "in");
    rig.probe (p).forget();
    rig.block (32);
    const auto& inputs = rig.probe (p).inputs;
    // After one 32-frame sub-block, the repatched input has 64 - 32 = 32 frames of its crossfade
    // left, while aux, untouched, is not fading and still reads other's 3.
    EXPECT_EQ (inputs[0].fadeLeft, 32);
    EXPECT_EQ (inputs[1].fadeLeft, 0);
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ (inputs[1].samples[0][j], 3.0f);

    // The trace was cleared before the 32-frame block, so its first 32 entries come from that
    // block and the next 64 from this one.
    rig.block (64);
    const auto& trace = rig.probe (p).inTrace;
    for (int j = 0; j < 32; ++j)
    {
        // The crossfade runs linearly from from's 2 to to's 6 over 64 frames: at frame 16 the
        // probe hears 2 + 4 * 16 / 64 = 3, and from frame 64 on it hears 6.
        EXPECT_NEAR (trace[(size_t) j], 2.0f + 4.0f * (float) j / 64.0f, 1e-6f) << j;
        EXPECT_NEAR (trace[(size_t) (32 + j)], 2.0f + 4.0f * (float) (32 + j) / 64.0f, 1e-6f) << j;
        EXPECT_EQ (trace[(size_t) (64 + j)], 6.0f) << j;
    }
}

TEST (RackPlan, AnUnpluggedInputFadesOutOverTheFull64FramesWhileItsSourceKeepsRunning)
{
    RackRig rig;
    const int feed = rig.rack.addModule (source, 0, 0);
    const int p = rig.rack.addModule (probe, 0, 8);
    rig.setParam (feed, "value", 4.0f);
    rig.connect (feed, "out", p, "in");
    rig.render (128, 64);
    ASSERT_TRUE (rig.rack.getModule (feed)->outputs[0].connected);

    // Index 0 is the only cable the rack holds.
    rig.rack.removeCable (0);
    rig.probe (p).forget();
    // The source's records are not forgotten, so its call count here marks where the calls after
    // the unplug begin in connectedSeen.
    const int sourceCalls = rig.source (feed).callCount;
    // 64 frames cover the whole fade as two 32-frame sub-blocks; the 32-frame block after them is
    // the first to run unplugged.
    rig.block (64);
    rig.block (32);

    const auto& probeModule = rig.probe (p);
    for (int j = 0; j < 64; ++j)
        EXPECT_NEAR (probeModule.inTrace[(size_t) j], 4.0f * (1.0f - (float) j / 64.0f), 1e-6f) << j;
    EXPECT_EQ (probeModule.calls[0].inChannels, 1);
    EXPECT_EQ (probeModule.calls[1].inChannels, 1);     // still fading: not yet unplugged
    EXPECT_EQ (probeModule.calls[2].inChannels, 0);

    const auto& seen = rig.source (feed).connectedSeen;
    // The source keeps seeing its output as connected while the fade still reads it, and sees it
    // unplugged only on its third call.
    EXPECT_TRUE (seen[(size_t) sourceCalls]);
    EXPECT_TRUE (seen[(size_t) sourceCalls + 1]);
    EXPECT_FALSE (seen[(size_t) sourceCalls + 2]);
}

//==============================================================================
// Hard swaps

// Two identical racks (a constant into an output module); the one under test
// is told to swap its plan hard while a note is held.
struct HardSwap : ::testing::Test
{
    // 96 frames make three 32-frame sub-blocks, and 288 fade frames span exactly three blocks; the
    // swap, requested after the two blocks SetUp renders, starts at frame 192.
    static constexpr int blockSize = 96;
    static constexpr int fadeFrames = 288;                 // 6 ms at 48 kHz
    static constexpr int swapStart = 2 * blockSize;

    RackRig tested, reference;
    // These ids come from the last rig patched; both rigs add the same modules in the same order,
    // and the tests address tested with them.
    int p = 0, feed = 0;

    void SetUp() override
    {
        tested.rack.clear();                              // the first plan starts at once all the same
        for (auto* rig : { &tested, &reference })
        {
            feed = rig->rack.addModule (source, 0, 0);
            const int out = rig->rack.addModule ("output", 0, 8);
            p = rig->rack.addModule (probe, 0, 16);
            rig->setParam (feed, "value", 5.0f);
            rig->connect (feed, "out", out, "left");
        }
        // Only tested gets the note-on at frame 10, so only it holds a note to replay; the probe
        // is left unconnected and serves to record MIDI.
        tested.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        both (2);
        // Forgetting after the two shared blocks makes the probe's MIDI record start at the swap.
        tested.probe (p).forget();
    }

    void both (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            tested.block (blockSize);
            reference.block (blockSize);
        }
    }

    void expectFadeOutThenIn()
    {
        ASSERT_EQ (tested.left.size(), reference.left.size());
        // There must be enough frames for the untouched part, both fades and one settled block:
        // 192 + 576 + 96 = 864.
        ASSERT_GE (tested.left.size(), (size_t) (swapStart + 2 * fadeFrames + blockSize));
        for (int j = 0; j < swapStart; ++j)
            ASSERT_EQ (tested.left[(size_t) j], reference.left[(size_t) j]) << j;
        for (int k = 0; k < fadeFrames; ++k)
        {
            const auto j = (size_t) (swapStart + k);
            // The fade-out gain reaches 0 on the last frame: frame k = 143 is scaled by 1 - 144 /
            // 288 = 0.5, and frame 287 by 0.
            const float gain = 1.0f - (float) (k + 1) / (float) fadeFrames;
            ASSERT_NEAR (tested.left[j], reference.left[j] * gain, 2e-5f) << "fade-out frame " << k;
            ASSERT_NEAR (tested.right[j], reference.right[j] * gain, 2e-5f) << "fade-out frame " << k;
        }
        for (int k = 0; k < fadeFrames; ++k)
        {
            const auto j = (size_t) (swapStart + fadeFrames + k);
            // The fade-in gain mirrors it and reaches 1 on the last frame, after which the two
            // racks match again.
            const float gain = (float) (k + 1) / (float) fadeFrames;
            ASSERT_NEAR (tested.left[j], reference.left[j] * gain, 2e-5f) << "fade-in frame " << k;
        }
        for (auto j = (size_t) (swapStart + 2 * fadeFrames); j < tested.left.size(); ++j)
            ASSERT_NEAR (tested.left[j], reference.left[j], 1e-6f) << j;
    }

    void expectHeldNoteStruckAgainAtTheSwap()
    {
        const auto& seen = tested.probe (p);
        ASSERT_GE (seen.midiCount, 1);
        // The replayed note is the note-on SetUp sent at frame 10, 0x90 with note 60 and velocity
        // 100, now at position 0 of the new plan's first sub-block.
        EXPECT_EQ (seen.midi[0].position, 0);
        EXPECT_EQ (seen.midi[0].status, 0x90);
        EXPECT_EQ (seen.midi[0].data1, 60);
        EXPECT_EQ (seen.midi[0].data2, 100);
    }
};

TEST_F (HardSwap, FadesOut288FramesThenReplaysHeldNotesAndFadesIn)
{
    tested.rack.requestHardSwap();
    tested.rack.rebuildGraph();

    both (3);
    // Three blocks are exactly the 288 fade-out frames, so the new plan, and the note it replays,
    // has not run yet.
    EXPECT_EQ (tested.probe (p).midiCount, 0);          // still the old plan, fading out
    // The fourth block installs the new plan.
    both (1);
    expectHeldNoteStruckAgainAtTheSwap();
    both (4);
    expectFadeOutThenIn();
}

TEST_F (HardSwap, SurvivesAnOrdinaryEditPublishedBeforeTheNextBlock)
{
    tested.rack.requestHardSwap();
    tested.rack.rebuildGraph();
    tested.connect (feed, "out", p, "in");               // replaces the untaken hard-swap plan

    // Two blocks from SetUp and eight here give 960 frames, enough for expectFadeOutThenIn; the
    // last probe frame reading feed's 5 shows that the cable from the later plan was installed.
    both (8);
    expectFadeOutThenIn();
    EXPECT_EQ (tested.probe (p).inTrace[(size_t) tested.probe (p).traceLength - 1], 5.0f);
}

TEST_F (HardSwap, APlanArrivingDuringTheFadeOutIsInstalledInsteadAndTheSupersededOneFreedHere)
{
    tested.rack.requestHardSwap();
    tested.rack.rebuildGraph();
    both (1);                                            // the swap is waiting for its fade-out

    // addModule publishes a plan while the swap is still fading out.
    const int passing = tested.rack.addModule (source, 1, 0);
    const std::weak_ptr<Module> passingModule = tested.rack.getModule (passing);
    both (1);                                            // taken too, the older one retired
    tested.rack.removeModule (passing);
    // Removing the passing module and connecting feed publish again; the next block takes that
    // plan and retires the one holding the passing module.
    tested.connect (feed, "out", p, "in");
    both (1);
    EXPECT_FALSE (passingModule.expired());              // the superseded plan waits in a slot
    // freeRetiredGraphs runs outside the block and releases the retired plans, and with them every
    // remaining owner of the passing module.
    tested.rack.freeRetiredGraphs();
    EXPECT_TRUE (passingModule.expired());

    // 2 + 3 + 5 blocks again give 960 frames.
    both (5);
    expectFadeOutThenIn();
    EXPECT_EQ (tested.probe (p).inTrace[(size_t) tested.probe (p).traceLength - 1], 5.0f);
}

} // namespace
} // namespace ovn

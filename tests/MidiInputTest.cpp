/*
 * Tests for the midi_in module, driven through ModuleHarness. Each test queues MIDI messages at
 * absolute frame positions with midiAt, renders some frames (optionally in host blocks of a given
 * size), and reads each output per voice through the Out indices. State carries across renders, so
 * a later render continues the frame count while its output vectors start at zero. In the poly
 * test, the event at frame 70 shows up at index 6 of the third 32-frame render. Pitch reads as
 * volts per octave with note 60 at 0 V, and a high gate is 10 V.
 */
#include "support/AllocationCounter.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// Output indices in the module's order; r.out (index, voice) picks one voice's channel, voice 0
// when it is left out.
enum Out { voct, gate, vel, mod, press, slide };

// Message builders on MIDI channel 1 by default; a note-on defaults to velocity 100.
juce::MidiMessage on (int note, int channel = 1, int velocity = 100)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }
juce::MidiMessage cc (int number, int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, number, value); }

// "voices" selector index for a voice count (16 = LEGATO).
ModuleHarness midiIn (int voiceChoice = 7)
{
    ModuleHarness h ("midi_in");
    // Voice-count index n gives n + 1 voices, as the tests read it: the default 7 gives the 8
    // pitch and gate channels, 3 gives 4 voices and 1 gives 2.
    h.setParam ("voices", (float) voiceChoice);
    return h;
}

// The frames at which the gate of one channel drops from high to low.
std::vector<long> gateDrops (const Rendered& r, int channel)
{
    std::vector<long> drops;
    const auto& g = r.out (gate, channel);
    // The scan starts at 1 because each frame is compared with the one before, so a gate already
    // low at frame 0 is never reported. 5 V is half of a 10 V gate. The frames returned are
    // relative to the start of the render.
    for (size_t i = 1; i < g.size(); ++i)
        if (g[i - 1] > 5.0f && g[i] < 5.0f)
            drops.push_back ((long) i);
    return drops;
}

TEST (MidiInput, RegisteredWithItsVoiceChoices)
{
    const auto* info = findModuleInfo ("midi_in");
    ASSERT_NE (info, nullptr);
    // midi_in must be first in the catalogue, with six outputs and the voice selector as parameter
    // 0, whose 17 choices run 1 to 16 voices and then LEGATO.
    EXPECT_EQ (moduleCatalogue().front(), info);
    EXPECT_EQ (info->outputs.size(), 6u);
    const auto& voices = info->params[0];
    EXPECT_EQ (voices.choices.size(), 17);
    EXPECT_EQ (voices.choices[16], "LEG");
    EXPECT_EQ (voices.menuLabels[0], "1  (mono)");
    EXPECT_EQ (voices.menuLabels[16], "LEGATO  (mono, glides without retriggering)");
    EXPECT_EQ (createModule ("midi_in")->getChoice (0), 7);
}

TEST (MidiInput, Note72IsExactlyOneVoltWithVelocityAndGate)
{
    auto h = midiIn();
    h.midiAt (0, on (72, 1, 127));
    const auto r = h.render (64);
    // Note 72 is twelve semitones above 60, so it must read exactly 1 V; velocity 127 gives the
    // full 10 V. Pitch and gate carry one channel per voice, while mod is a single channel.
    EXPECT_EQ (r.out (voct)[10], 1.0f);
    EXPECT_EQ (r.out (gate)[0], 10.0f);
    EXPECT_EQ (r.out (vel)[0], 10.0f);
    EXPECT_EQ (r.channels[voct], 8);
    EXPECT_EQ (r.channels[gate], 8);
    EXPECT_EQ (r.channels[mod], 1);
    EXPECT_TRUE (allFinite (r.out (voct)));
}

TEST (MidiInput, EventsActAtTheirExactFrameInsideTheHostBlock)
{
    struct Case { long onFrame; long offFrame; int hostBlock; };
    // The cases cover an event at frame 0, events either side of a 32-frame boundary, a note-on in
    // the block's last frame, and host blocks of 100 and 13 frames that don't divide 512, so
    // events land mid-block.
    const Case cases[] { { 100, 200, 256 }, { 0, 31, 256 }, { 32, 33, 256 }, { 255, 300, 256 },
                         { 100, 150, 100 }, { 7, 45, 13 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.onFrame << " " << c.offFrame << " block " << c.hostBlock);
        auto h = midiIn();
        h.midiAt (c.onFrame, on (64));
        h.midiAt (c.offFrame, off (64));
        const auto r = h.render (512, c.hostBlock);
        const auto& g = r.out (gate);
        // At frame 0 there is no earlier frame, so this check reads the onset frame itself and
        // expects it high.
        EXPECT_EQ (g[(size_t) c.onFrame - (c.onFrame > 0 ? 1 : 0)], c.onFrame > 0 ? 0.0f : 10.0f);
        EXPECT_EQ (g[(size_t) c.onFrame], 10.0f);
        EXPECT_EQ (g[(size_t) c.offFrame - 1], 10.0f);
        EXPECT_EQ (g[(size_t) c.offFrame], 0.0f);
        // Note 64 is four semitones up: 4/12 V.
        EXPECT_EQ (r.out (voct)[(size_t) c.onFrame], 4.0f / 12.0f);
    }
}

TEST (MidiInput, PolyAllocationReusesSameKeyThenLongestReleasedThenStealsOldest)
{
    auto h = midiIn (3);   // 4 voices
    const int notes[] { 60, 62, 64, 65 };
    for (int k = 0; k < 4; ++k)
        h.midiAt (k, on (notes[k]));
    h.midiAt (10, on (67));               // fifth note: steals voice 0 (oldest note-on)
    auto r = h.render (32);
    // Voices 1 to 3 keep their notes; voice 0 now plays note 67 at 7/12 V.
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ (r.out (voct, k).back(), (float) (notes[k] - 60) / 12.0f);
    EXPECT_EQ (r.out (voct, 0).back(), 7.0f / 12.0f);
    EXPECT_EQ (gateDrops (r, 0), std::vector<long> { 10 });   // the stolen voice restarts its gate

    // Release voices 2 then 1: the next note takes voice 2 (released longest ago), then 1.
    h.midiAt (40, off (64));
    h.midiAt (41, off (62));
    h.midiAt (50, on (72));
    h.midiAt (51, on (74));
    r = h.render (32);
    // Note 72 (1 V) went to voice 2 and note 74 (14/12 V) to voice 1.
    EXPECT_EQ (r.out (voct, 2).back(), 1.0f);
    EXPECT_EQ (r.out (voct, 1).back(), 14.0f / 12.0f);
    EXPECT_EQ (r.out (voct, 3).back(), 5.0f / 12.0f);   // the held note was never touched

    // The same key again while held keeps its voice and drops its gate for one frame.
    h.midiAt (70, on (65));
    r = h.render (32);
    // Frame 70 is index 6 of this third render, which covers frames 64 to 95. The gate is high
    // again at index 7.
    EXPECT_EQ (gateDrops (r, 3), std::vector<long> { 6 });
    EXPECT_EQ (r.out (gate, 3)[7], 10.0f);
    // One bit per voice, all four set while four keys are held.
    EXPECT_EQ (h->activeVoices(), 0b1111);
}

TEST (MidiInput, MonoRetriggersForOneFrameAndFallsBackWithoutDrop)
{
    auto h = midiIn (0);
    h.midiAt (10, on (60));
    h.midiAt (100, on (64));
    h.midiAt (200, off (64));
    h.midiAt (300, off (60));
    const auto r = h.render (400);
    const auto& g = r.out (gate);
    EXPECT_EQ (g[99], 10.0f);
    // The retrigger lasts exactly one frame, so 100 is the only low frame between the two notes.
    EXPECT_EQ (g[100], 0.0f);        // one frame low on the new note
    EXPECT_EQ (g[101], 10.0f);
    EXPECT_EQ (r.out (voct)[150], 4.0f / 12.0f);
    EXPECT_EQ (r.out (voct)[250], 0.0f);   // back to C4...
    EXPECT_EQ (gateDrops (r, 0), (std::vector<long> { 100, 300 }));   // ...without a drop
    // Mono mode has one gate channel.
    EXPECT_EQ (r.channels[gate], 1);
}

TEST (MidiInput, LegatoGlidesWithoutRetriggerAndStartsFreshNotesAtOnce)
{
    auto h = midiIn (16);
    h.setParam ("glide", 100.0f);
    h.midiAt (0, on (60));
    h.midiAt (100, on (72));
    h.midiAt (6000, off (72));
    h.midiAt (6000, off (60));
    h.midiAt (7000, on (67));
    const auto r = h.render (7200);
    const auto& pitch = r.out (voct);
    EXPECT_EQ (pitch[50], 0.0f);                          // first note at its pitch at once
    // The legato note at frame 100 adds no drop; the only drop comes when both keys go up at 6000.
    EXPECT_EQ (gateDrops (r, 0), std::vector<long> { 6000 });
    // 480 frames is 10 ms at 48 kHz.
    const float partWay = pitch[100 + 480];               // 10 ms into a 100 ms glide
    EXPECT_GT (partWay, 0.2f);
    EXPECT_LT (partWay, 0.6f);
    // Through the glide, pitch rises on every frame; it never holds or overshoots.
    for (size_t i = 101; i < 4900; ++i)
        ASSERT_GT (pitch[i], pitch[i - 1]);
    // 4800 frames is 100 ms. The glide coefficient uses a time constant of the glide time over
    // 4.6, so e^-4.6, about 1 %, of the distance remains at the glide time.
    EXPECT_NEAR (pitch[100 + 4800], 1.0f, 0.02f);         // about 1 % left after the glide time
    EXPECT_EQ (pitch[7000], 7.0f / 12.0f);                // no glide after all keys were up
}

TEST (MidiInput, PolyVoicesGlideFromTheirLastPitchOnlyWithGlideSet)
{
    for (float glide : { 0.0f, 100.0f })
    {
        SCOPED_TRACE (glide);
        auto h = midiIn (1);   // 2 voices
        h.setParam ("glide", glide);
        h.midiAt (0, on (60));
        h.midiAt (10, off (60));
        h.midiAt (20, on (72));     // voice 1: never used, so older than voice 0's release
        h.midiAt (30, on (84));     // voice 0 again, which last sat at 0 V
        const auto r = h.render (64);
        // Voice 0 plays note 60 at 0 V, then keeps that pitch after its release.
        EXPECT_EQ (r.out (voct, 0)[5], 0.0f);
        // Note 84 is 2 V. Without glide it jumps there; with glide its first frame starts from
        // voice 0's last 0 V and stays below 0.5 V.
        if (glide > 0.0f)
            EXPECT_LT (r.out (voct, 0)[30], 0.5f);
        else
            EXPECT_EQ (r.out (voct, 0)[30], 2.0f);
    }
}

TEST (MidiInput, SustainPedalHoldsGatesUntilReleased)
{
    auto h = midiIn();
    h.midiAt (0, on (60));
    h.midiAt (1, on (64));
    // CC 64 at 127 presses the sustain pedal. The note-offs at frame 20 must not close the gates;
    // releasing the pedal at 100 closes both in that frame.
    h.midiAt (10, cc (64, 127));
    h.midiAt (20, off (60));
    h.midiAt (20, off (64));
    h.midiAt (100, cc (64, 0));
    const auto r = h.render (200);
    for (int v : { 0, 1 })
    {
        EXPECT_EQ (r.out (gate, v)[99], 10.0f);
        EXPECT_EQ (r.out (gate, v)[100], 0.0f);
    }
}

TEST (MidiInput, MpeBendMovesOnlyItsChannelAndChannelOneBendsAll)
{
    auto h = midiIn();
    h.setParam ("mpe", 1.0f);
    // With MPE, each member channel's note takes the next voice: channel 2 gets voice 0, channel 3
    // voice 1 and channel 16 voice 2.
    h.midiAt (0, on (60, 2));
    h.midiAt (0, on (60, 3));
    h.midiAt (0, on (60, 16));
    // Full up (16383) on channel 3 and full down (0) on channel 16. The member bend range is 48
    // semitones, so the extremes read 4 V × 8191/8192 and -4 V.
    h.midiAt (10, juce::MidiMessage::pitchWheel (3, 16383));
    h.midiAt (10, juce::MidiMessage::pitchWheel (16, 0));
    auto r = h.render (2400);
    EXPECT_EQ (r.out (voct, 0).back(), 0.0f);
    EXPECT_NEAR (r.out (voct, 1).back(), 4.0f * 8191.0f / 8192.0f, 1e-4f);   // 48 semitones
    EXPECT_NEAR (r.out (voct, 2).back(), -4.0f, 1e-4f);

    h.midiAt (2400, juce::MidiMessage::pitchWheel (1, 0));   // the instrument wheel, 2 semitones
    r = h.render (32);
    EXPECT_NEAR (r.out (voct, 0).back(), -2.0f / 12.0f, 1e-6f);
    EXPECT_NEAR (r.out (voct, 1).back(), 4.0f * 8191.0f / 8192.0f - 2.0f / 12.0f, 1e-4f);
}

TEST (MidiInput, RpnBendRangeAppliesOnlyWithMpe)
{
    for (bool mpe : { true, false })
    {
        SCOPED_TRACE (mpe);
        auto h = midiIn();
        h.setParam ("mpe", mpe ? 1.0f : 0.0f);
        // CC 101 and 100 at 0 select registered parameter 0, pitch-bend sensitivity, and CC 6 sets
        // its value through data entry, all on member channel 2.
        h.midiAt (0, cc (101, 0, 2));
        h.midiAt (0, cc (100, 0, 2));
        h.midiAt (0, cc (6, 0, 2));        // 0 counts as the smallest range, 1 semitone
        h.midiAt (1, on (60, 2));
        h.midiAt (2, juce::MidiMessage::pitchWheel (2, 0));
        const auto r = h.render (2400);
        // Without MPE the wheel is the instrument's, at the 2-semitone "bend" range.
        EXPECT_NEAR (r.out (voct).back(), mpe ? -1.0f / 12.0f : -2.0f / 12.0f, 1e-5f);
    }
}

TEST (MidiInput, NoteStackRemembersThirtyTwoNotesButTheThirtyThirdStillPlays)
{
    auto h = midiIn (0);
    // Mono mode with 33 keys held, notes 40 to 72, one per frame.
    for (int k = 0; k < 33; ++k)
        h.midiAt (k, on (40 + k));
    h.midiAt (40, off (72));   // the 33rd: voice falls back to the top of the stack, the 32nd
    h.midiAt (50, off (71));
    const auto r = h.render (64);
    // Note 72, the 33rd, still sounds at 1 V even though the stack holds only 32.
    EXPECT_EQ (r.out (voct)[39], 12.0f / 12.0f);
    EXPECT_EQ (r.out (voct)[45], 11.0f / 12.0f);
    EXPECT_EQ (r.out (voct)[55], 10.0f / 12.0f);
    // Keys are still held, so the gate stays high after the two releases.
    EXPECT_EQ (r.out (gate)[63], 10.0f);
}

TEST (MidiInput, PressureSlideAndModWheelFollowTheirChannels)
{
    auto h = midiIn();
    h.setParam ("mpe", 1.0f);
    h.midiAt (0, on (60, 2));
    h.midiAt (0, on (62, 5));
    // Channel pressure on channel 2 drives voice 0; polyphonic aftertouch for note 62 on channel 5
    // drives voice 1, at 64/127 of 10 V.
    h.midiAt (1, juce::MidiMessage::channelPressureChange (2, 127));
    h.midiAt (1, juce::MidiMessage::aftertouchChange (5, 62, 64));
    // CC 74 is the slide control: it reaches voice 1 only, so voice 0's slide stays at 0 V.
    h.midiAt (1, cc (74, 127, 5));
    h.midiAt (1, cc (1, 127));
    const auto r = h.render (4800);
    EXPECT_NEAR (r.out (press, 0).back(), 10.0f, 1e-3f);
    EXPECT_NEAR (r.out (press, 1).back(), 10.0f * 64.0f / 127.0f, 1e-3f);
    EXPECT_EQ (r.out (slide, 0).back(), 0.0f);
    EXPECT_NEAR (r.out (slide, 1).back(), 10.0f, 1e-3f);
    // The wheel settles by 0.002 per frame: about 1 - e^-9.6 after 4800 frames.
    EXPECT_NEAR (r.out (mod).back(), 10.0f, 0.01f);
    // After about 99 steps of 0.002 the wheel has moved 1 - 0.998^99, about 18 %, so it reads near
    // 1.8 V, below 2 V.
    EXPECT_LT (r.out (mod)[100], 2.0f);
    EXPECT_TRUE (allFinite (r.out (press, 1)));
}

// The one-pole step the smoothers take per frame, for a reference.
std::vector<float> onePole (float start, const std::vector<float>& targets, float coef, float scale)
{
    std::vector<float> out;
    float x = start;
    for (float t : targets)
    {
        // Each frame covers coef of the remaining gap. The value is stored after the step, so the
        // first output has already moved. The scale maps the 0-to-1 state to volts.
        x += (t - x) * coef;
        out.push_back (x * scale);
    }
    return out;
}

TEST (MidiInput, SmoothersMatchTheirOnePoleFrameByFrameWhileMovingAndSettled)
{
    constexpr long frames = 6000;
    // A 3 ms time constant at 48 kHz is 144 frames, so the coefficient is 1 - e^(-1/144), about
    // 0.0069.
    const float pressureCoef = (float) (1.0 - std::exp (-1.0 / (48000.0 * 0.003)));
    {
        auto h = midiIn();
        h.midiAt (0, on (60));
        h.midiAt (1, juce::MidiMessage::channelPressureChange (1, 127));
        h.midiAt (3000, juce::MidiMessage::channelPressureChange (1, 0));
        h.midiAt (10, cc (1, 127));
        h.midiAt (4000, cc (1, 64));
        // Rendered in 100-frame host blocks. The EXPECT_EQ checks below demand bit-identical
        // vectors, so block boundaries must not change the smoothing.
        const auto r = h.render (frames, 100);
        std::vector<float> pressure, wheel;
        for (long j = 0; j < frames; ++j)
        {
            // Pressure 127 maps to a target of 1; the wheel's 64 maps to 64/127.
            pressure.push_back (j < 1 || j >= 3000 ? 0.0f : 1.0f);
            wheel.push_back (j < 10 ? 0.0f : j < 4000 ? 1.0f : 64.0f / 127.0f);
        }
        EXPECT_EQ (r.out (press, 0), onePole (0.0f, pressure, pressureCoef, 10.0f));
        EXPECT_EQ (r.out (mod), onePole (0.0f, wheel, 0.002f, 10.0f));
    }
    {
        auto h = midiIn (16);   // legato: the second note glides from the first
        h.setParam ("glide", 50.0f);
        // The glide time is read back from the module, so the reference uses exactly the value the
        // module holds.
        const double glideMs = h->getParam (h->info.findParam ("glide"));
        const float glideCoef = (float) (1.0 - std::exp (-1.0 / (48000.0 * glideMs * 0.001 / 4.6)));
        h.midiAt (0, on (60));
        h.midiAt (2000, on (72));
        const auto r = h.render (frames, 100);
        std::vector<float> pitch (frames, 1.0f);
        std::fill (pitch.begin(), pitch.begin() + 2000, 0.0f);
        EXPECT_EQ (r.out (voct, 0), onePole (0.0f, pitch, glideCoef, 1.0f));
    }
}

TEST (MidiInput, AllNotesOffAndModeChangesReleaseEveryVoice)
{
    for (int controller : { 120, 123 })
    {
        auto h = midiIn();
        h.midiAt (0, on (60));
        h.midiAt (1, on (64));
        // CC 120 (all sound off) and CC 123 (all notes off) must each drop every gate in the frame
        // they arrive and leave no voice active.
        h.midiAt (50, cc (controller, 0));
        const auto r = h.render (96);
        EXPECT_EQ (r.out (gate, 1)[49], 10.0f);
        EXPECT_EQ (r.out (gate, 0)[50], 0.0f);
        EXPECT_EQ (r.out (gate, 1)[50], 0.0f);
        EXPECT_EQ (h->activeVoices(), 0);
    }

    auto h = midiIn();
    h.midiAt (0, on (60));
    h.render (32);
    EXPECT_EQ (h->activeVoices(), 1);
    // Changing the voice count while a note is held releases it. The next render starts with the
    // gate low on the four new channels.
    h.setParam ("voices", 3.0f);
    const auto r = h.render (32);
    EXPECT_EQ (r.out (gate)[0], 0.0f);
    EXPECT_EQ (r.channels[gate], 4);
    EXPECT_EQ (h->panelValues[0].load(), 0.15f);
    EXPECT_EQ (h->panelValues[4].load(), 0.0f);
}

TEST (MidiInput, MalformedAndSystemMessagesAreIgnored)
{
    auto h = midiIn();
    // A note-on status byte with no data bytes, a SysEx message and a clock tick: none of them may
    // open a gate or start a voice.
    const juce::uint8 truncated[] { 0x90 };
    const juce::uint8 sysex[] { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    h.midiAt (0, juce::MidiMessage (truncated, 1));
    h.midiAt (0, juce::MidiMessage (sysex, (int) sizeof (sysex)));
    h.midiAt (0, juce::MidiMessage::midiClock());
    const auto r = h.render (64);
    EXPECT_EQ (peak (r.out (gate)), 0.0f);
    EXPECT_EQ (h->activeVoices(), 0);
}

TEST (MidiInput, HandlingEventsAllocatesNothing)
{
    // Skipped, not failed, where the build can't count allocations.
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable in this build";
    auto h = midiIn();
    h.setParam ("mpe", 1.0f);
    h.setParam ("glide", 50.0f);
    // An initial render comes before the count, so the count covers only the processing of the
    // queued events.
    h.render (32);

    juce::MidiBuffer midi;
    // Twenty rounds of note-on, bend, CC 74 and note-off, 80 events in all, spread over channels 1
    // to 16 by k % 16.
    for (int k = 0; k < 20; ++k)
    {
        midi.addEvent (on (40 + k, 1 + k % 16), k);
        midi.addEvent (juce::MidiMessage::pitchWheel (1 + k % 16, 100 * k), k + 3);
        midi.addEvent (cc (74, k, 1 + k % 16), k + 5);
        midi.addEvent (off (40 + k, 1 + k % 16), k + 9);
    }
    auto context = h.context;
    context.midi = &midi;
    context.offset = 0;
    EXPECT_EQ (allocationsWhileProcessing (*h, context, 4), 0);
}

} // namespace
} // namespace ovn

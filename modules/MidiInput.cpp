/*
 * Turns incoming MIDI into per-voice control voltages: pitch at 1 V per octave with note 60 at 0
 * V, a 10 V gate, velocity, pressure and CC 74 slide, plus one mod wheel output. process splits
 * each block at event positions: every event due at or before a frame is handled first, changing
 * voice and channel state, then renderSegment writes the event-free frames up to the next event.
 * The VOICES selector picks 1 to 16 voices, where a single voice plays from a note stack, or
 * LEGATO, which is mono without retriggering. With MPE on, note matching also checks the channel,
 * and bend on channels other than 1 applies per voice. Any change of voice count, legato or MPE
 * resets all voices.
 */
#include "ModuleTypes.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace ovn
{
namespace
{

enum Param { voicesParam, bendParam, glideParam, mpeParam };
enum Output { voctOut, gateOut, velOut, modOut, pressOut, slideOut };

// Index of "LEG", the choice after the sixteen voice counts.
constexpr int legatoChoice = 16;        // "voices" index past "16"
constexpr int noteStackSize = 32;
constexpr int midiChannels = 16;
// Both RPN bytes start here, so data entry does nothing until CC 101 and 100 select an RPN.
constexpr int noRpn = 127;
constexpr float gateVolts = 10.0f;
constexpr float glideOffMs = 0.5f;
constexpr float modWheelCoef = 0.002f;  // per frame, whatever the rate: the wheel is slow anyway

ModuleInfo buildMidiInInfo()
{
    ModuleInfo i;
    i.typeId = "midi_in";
    i.shortName = "MIDI IN";
    i.title = "POLY";
    i.category = "MIDI";
    i.widthHP = 8;
    i.scheme = 0;
    i.colour = 0xFFFFA63D;

    juce::StringArray voiceChoices, voiceMenu;
    for (int v = 1; v <= 16; ++v)
        voiceChoices.add (juce::String (v));
    voiceChoices.add ("LEG");
    voiceMenu = voiceChoices;
    voiceMenu.set (0, "1  (mono)");
    voiceMenu.set (legatoChoice, "LEGATO  (mono, glides without retriggering)");

    // Default index 7 means eight voices, matching the voiceCount default.
    ParamSpec voices (kindSelector, "voices", "VOICES", voiceChoices, 7, 12.6f, 45.0f);
    voices.menuLabels = voiceMenu;
    i.params.push_back (voices);
    i.params.push_back ({ "bend", "BEND", Range (0.0f, 24.0f, 1.0f), 2.0f, unitSemitones, knobMedium, 11.0f, 64.0f });
    i.params.push_back ({ "glide", "GLIDE", Range (0.0f, 2000.0f, 0.0f, 0.3f), 0.0f, unitMs, knobMedium, 29.6f, 64.0f });
    i.params.push_back ({ kindSelector, "mpe", "MPE", { "OFF", "ON" }, 0, 29.0f, 45.0f });

    i.outputs = { { "voct", "V/OCT", 8.4f, 88.0f },   { "gate", "GATE", 20.3f, 88.0f },
                  { "vel", "VEL", 32.2f, 88.0f },      { "mod", "MOD", 8.4f, 107.0f },
                  { "press", "PRESS", 20.3f, 107.0f }, { "slide", "SLIDE", 32.2f, 107.0f } };
    i.displays = { { displayVoiceLamps, 6.0f, 17.0f, 28.6f, 15.0f } };
    return i;
}

const ModuleInfo& midiInInfo()
{
    static const ModuleInfo info = buildMidiInInfo();
    return info;
}

// pitch is the gliding value and target its destination, both in volts; age orders voices by their
// last note-on or release.
struct Voice
{
    int note = 60;
    int channel = 1;
    float pitch = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
    float bendSmoothed = 0.0f;
    float pressureSmoothed = 0.0f;
    float slideSmoothed = 0.0f;
    float polyPressure = 0.0f;
    bool gate = false;
    bool retrigger = false;
    bool sustained = false;
    std::uint64_t age = 0;
};

struct ChannelState
{
    float bend = 0.0f;
    float pressure = 0.0f;
    float slide = 0.0f;
    int rpnMsb = noRpn;
    int rpnLsb = noRpn;
};

// Smoothers settling on zero would otherwise crawl through denormals.
float flushTiny (float x) noexcept
{
    return std::abs (x) < 1.0e-20f ? 0.0f : x;
}

// A one-pole smoother from x towards target over frames [from, to), handing
// each frame's value to write; returns the last value. Once a step no longer
// moves it, every further step would give the same value, so the frames are
// written without running the recursion: held notes cost a fill per sub-block.
template <typename Write>
float smooth (float x, float target, float coef, int from, int to, Write write) noexcept
{
    // With coef 1, the first step lands on the target and every later step matches, so glide off
    // settles in one frame.
    if (x + (target - x) * coef == x)
    {
        for (int k = from; k < to; ++k)
            write (k, x);
        return x;
    }
    for (int k = from; k < to; ++k)
    {
        x += (target - x) * coef;
        write (k, x);
    }
    return x;
}

class MidiInModule final : public Module
{
public:
    MidiInModule() : Module (midiInInfo())
    {
        resetChannels();
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        // Three-millisecond time constant: at 48 kHz that is 144 frames and a coefficient of about
        // 0.0069.
        smoothCoef = (float) (1.0 - std::exp (-1.0 / (newSampleRate * 0.003)));
    }

    void reset() override
    {
        // Pitch and age survive a reset, so a later glide starts from the last pitch.
        for (auto& v : voices)
            v.gate = v.retrigger = v.sustained = false;
        stackCount = 0;
        pedal = false;
        resetChannels();
    }

    int activeVoices() const override { return activeMask; }

    void process (const ProcessContext& context) override
    {
        // Runs before any event is handled, so a mode change cannot wipe notes that arrive in this
        // block.
        updateMode();

        glideMs = getParam (glideParam);
        // The time constant is glideMs / 4.6, so pitch covers about 99 % of an interval within
        // glideMs; below 0.5 ms the coefficient is 1 and pitch jumps.
        glideCoef = glideMs >= glideOffMs
                        ? (float) (1.0 - std::exp (-1.0 / (sampleRate * glideMs * 0.001 / 4.6)))
                        : 1.0f;
        bendRange = getParam (bendParam);

        setOutputChannels (voiceCount);
        // Every output first gets voiceCount channels; the mod wheel is then set back to a single
        // channel.
        outputs[modOut].channels = 1;
        activeMask = 0;

        const int offset = context.offset;
        const int frames = context.frames;
        const int end = offset + frames;

        if (context.midi == nullptr)
        {
            // Without a MIDI buffer, the whole block renders from the current state.
            renderSegment (0, frames);
        }
        else
        {
            // Event positions count from the buffer's start, so a frame's local index is its
            // position minus offset.
            auto event = context.midi->findNextSamplePosition (offset);
            const auto last = context.midi->cend();
            int frame = 0;
            while (frame < frames)
            {
                // All events at or before the current frame apply before rendering, including
                // several at the same position.
                for (; event != last && (*event).samplePosition <= offset + frame; ++event)
                    handle (*event);

                int next = frames;
                // Example: offset 32, frames 32, events at 40, 40 and 70: frames 0..8 render
                // first, then both events at 40 apply, then frames 8..32 render; the event at 70
                // is not handled in this block.
                if (event != last && (*event).samplePosition < end)
                    next = (*event).samplePosition - offset;
                renderSegment (frame, next);
                frame = next;
            }
        }

        // Lamps show 1 for a gated voice, 0.15 for an idle voice in use, and 0 for voices beyond
        // the count.
        for (int j = 0; j < kMaxVoices; ++j)
            panelValues[(size_t) j].store (j >= voiceCount ? 0.0f : (voices[(size_t) j].gate ? 1.0f : 0.15f),
                                           std::memory_order_relaxed);
    }

private:
    void updateMode() noexcept
    {
        const int v = getChoice (voicesParam);
        const bool newLegato = v >= legatoChoice;
        // Choices 0..15 give 1..16 voices; choice 16 gives legato on one voice.
        const int newCount = newLegato ? 1 : juce::jlimit (1, kMaxVoices, v + 1);
        if (newCount != voiceCount || newLegato != legato)
        {
            voiceCount = newCount;
            legato = newLegato;
            reset();
        }

        const bool newMpe = getParam (mpeParam) > 0.5f;
        if (newMpe != mpe)
        {
            mpe = newMpe;
            reset();
        }
    }

    // Frames [from, to) carry no events: every voice runs on its own, voice-major.
    void renderSegment (int from, int to) noexcept
    {
        if (to <= from)
            return;

        // Channel bend in -1..1 times the range in semitones, as volts: range 2 at full up adds
        // 2/12 V to every voice, unsmoothed.
        const float instrumentBend = bendRange * bend / 12.0f;
        const float g = glideCoef;
        const float s = smoothCoef;

        for (int j = 0; j < voiceCount; ++j)
        {
            auto& v = voices[(size_t) j];
            const auto& ch = channels[(size_t) v.channel];
            if (v.gate)
                activeMask |= 1 << j;

            const float bendTarget = noteBendTarget (v.channel);
            // Pressure follows whichever is larger, poly aftertouch or channel pressure.
            const float pressureTarget = std::max (v.polyPressure, ch.pressure);
            const float slideTarget = ch.slide;
            const float gateLevel = v.gate ? gateVolts : 0.0f;
            const float velocityVolts = v.velocity * gateVolts;

            float* voct = outputs[voctOut].channel (j);
            float* gate = outputs[gateOut].channel (j);
            float* vel = outputs[velOut].channel (j);
            float* press = outputs[pressOut].channel (j);
            float* slideOutput = outputs[slideOut].channel (j);

            // The smoothers always run; only outputs with a cable are written.
            const auto skip = [] (int, float) {};
            // Pitch must write voct before the bend smoother adds onto it; the other order would
            // lose the bend.
            v.pitch = smooth (v.pitch, v.target, g, from, to, [&] (int k, float x) { voct[k] = x + instrumentBend; });
            const float bendSmoothed = smooth (v.bendSmoothed, bendTarget, s, from, to, [&] (int k, float x) { voct[k] += x; });
            // The skip lambda keeps the smoother moving, so a cable patched later starts at the
            // settled value.
            const float pressure = outputs[pressOut].connected
                                       ? smooth (v.pressureSmoothed, pressureTarget, s, from, to,
                                                 [&] (int k, float x) { press[k] = x * gateVolts; })
                                       : smooth (v.pressureSmoothed, pressureTarget, s, from, to, skip);
            const float slide = outputs[slideOut].connected
                                    ? smooth (v.slideSmoothed, slideTarget, s, from, to,
                                              [&] (int k, float x) { slideOutput[k] = x * gateVolts; })
                                    : smooth (v.slideSmoothed, slideTarget, s, from, to, skip);
            std::fill (gate + from, gate + to, gateLevel);
            if (outputs[velOut].connected)
                std::fill (vel + from, vel + to, velocityVolts);

            // The segment starts right after the note-on, so a retriggered voice drops its gate
            // for exactly one frame.
            if (v.retrigger)
                gate[from] = 0.0f;
            v.retrigger = false;
            v.bendSmoothed = flushTiny (bendSmoothed);
            v.pressureSmoothed = flushTiny (pressure);
            v.slideSmoothed = flushTiny (slide);
        }

        float* mod = outputs[modOut].channel (0);
        // The fixed 0.002 per frame gives a time constant of 500 frames at any sample rate.
        modSmoothed = flushTiny (smooth (modSmoothed, modWheel, modWheelCoef, from, to,
                                         [&] (int k, float x) { mod[k] = x * gateVolts; }));
    }

    float noteBendTarget (int channel) const noexcept
    {
        // Channel 1 bend is the global bend and goes through bendRange instead; with the default
        // 48 semitones a full bend is 4 V.
        return mpe && channel != 1 ? mpeBendRange * channels[(size_t) channel].bend / 12.0f : 0.0f;
    }

    void handle (const juce::MidiMessageMetadata& event) noexcept
    {
        if (event.numBytes < 2 || event.data == nullptr)
            return;

        const int status = event.data[0];
        // Data bytes without a status, and system messages, are ignored.
        if (status < 0x80 || status >= 0xF0)
            return;

        const int type = status & 0xF0;
        const int channel = (status & 0x0F) + 1;
        const int data1 = event.data[1] & 0x7F;
        // Channel pressure has a single data byte, so it is handled before the three-byte check.
        if (type == 0xD0)
        {
            channels[(size_t) channel].pressure = (float) data1 / 127.0f;
            return;
        }
        if (event.numBytes < 3)
            return;

        const int data2 = event.data[2] & 0x7F;
        switch (type)
        {
            case 0x90:
                // A note-on with velocity 0 counts as a note-off.
                if (data2 > 0)
                    noteOn (channel, data1, (float) data2 / 127.0f);
                else
                    noteOff (channel, data1);
                break;
            case 0x80: noteOff (channel, data1); break;
            // 14-bit value with LSB first: 8192 gives 0, 0 gives -1, and 16383 gives just under
            // +1.
            case 0xE0: pitchWheel (channel, (float) ((data2 * 128 + data1) - 8192) / 8192.0f); break;
            case 0xA0: polyPressure (channel, data1, (float) data2 / 127.0f); break;
            case 0xB0: controller (channel, data1, data2); break;
            default: break;
        }
    }

    void noteOn (int channel, int key, float velocity) noexcept
    {
        if (voiceCount == 1)
        {
            // held counts the keys down before this one, with any copy of this key still in the
            // stack.
            const int held = stackCount;
            // Removing the key first keeps a repeated key from appearing twice; on a full stack
            // the note still plays but is not remembered.
            removeFromStack (key);
            if (stackCount < noteStackSize)
                noteStack[(size_t) stackCount++] = key;
            // In legato only a note played with nothing held retriggers, and only overlapping
            // notes glide; plain mono always retriggers and may glide.
            const bool retrig = ! legato || held < 1;
            const bool glide = ! legato || held > 0;
            startVoice (0, channel, key, velocity, retrig, glide);
            return;
        }

        startVoice (pickVoice (channel, key), channel, key, velocity, true, true);
    }

    // The same key keeps its voice; otherwise the voice released longest ago,
    // and only when every voice is busy the oldest note is stolen.
    int pickVoice (int channel, int key) const noexcept
    {
        int same = -1;
        for (int j = 0; j < voiceCount; ++j)
        {
            const auto& v = voices[(size_t) j];
            // The last gated voice playing the key wins; with MPE the channel must match too.
            if (v.gate && v.note == key && (! mpe || v.channel == channel))
                same = j;
        }
        if (same >= 0)
            return same;

        int oldestFree = -1, oldest = 0;
        for (int j = 0; j < voiceCount; ++j)
        {
            const auto& v = voices[(size_t) j];
            // Gate-off voices with the smallest age are the ones released longest ago; pedal-held
            // voices keep their gate and are never free.
            if (! v.gate && (oldestFree < 0 || v.age < voices[(size_t) oldestFree].age))
                oldestFree = j;
            if (v.age < voices[(size_t) oldest].age)
                oldest = j;
        }
        return oldestFree >= 0 ? oldestFree : oldest;
    }

    void startVoice (int index, int channel, int key, float velocity, bool retrig, bool glide) noexcept
    {
        auto& v = voices[(size_t) index];
        const auto& ch = channels[(size_t) channel];
        // A new attack on a voice that is already gated asks renderSegment for a one-frame gate
        // drop.
        if (v.gate && retrig)
            v.retrigger = true;
        v.note = key;
        v.target = (float) (key - 60) / 12.0f;
        // A silent voice with glide on still glides from its last pitch.
        if (! glide || (! v.gate && glideMs < glideOffMs))
            v.pitch = v.target;
        v.velocity = velocity;
        v.gate = true;
        v.sustained = false;
        v.age = ++counter;
        v.channel = channel;
        // Smoothers snap to the channel's current values, so a new note does not slide from the
        // previous note's expression.
        v.bendSmoothed = noteBendTarget (channel);
        v.polyPressure = 0.0f;
        v.pressureSmoothed = ch.pressure;
        v.slideSmoothed = ch.slide;
    }

    void noteOff (int channel, int key) noexcept
    {
        if (voiceCount == 1)
        {
            removeFromStack (key);
            auto& v = voices[0];
            // Releasing a key that is not sounding only updates the stack.
            if (v.note != key || ! v.gate)
                return;
            if (stackCount == 0)
            {
                // With the pedal down the last release is held until the pedal lifts.
                if (pedal)
                    v.sustained = true;
                else
                    v.gate = false;
                return;
            }
            // Back to the last note still held, without a new attack.
            v.note = noteStack[(size_t) stackCount - 1];
            v.target = (float) (v.note - 60) / 12.0f;
            if (glideMs < glideOffMs)
                v.pitch = v.target;
            return;
        }

        for (int j = 0; j < voiceCount; ++j)
        {
            auto& v = voices[(size_t) j];
            // Already sustained voices are skipped, and a release stamps age so pickVoice can
            // reuse the voice released longest ago.
            if (! v.gate || v.note != key || v.sustained || (mpe && v.channel != channel))
                continue;
            if (pedal)
            {
                v.sustained = true;
            }
            else
            {
                v.gate = false;
                v.age = ++counter;
            }
        }
    }

    void pitchWheel (int channel, float value) noexcept
    {
        // In MPE, channel 1 still drives the global bend.
        if (mpe && channel != 1)
            channels[(size_t) channel].bend = value;
        else
            bend = value;
    }

    void polyPressure (int channel, int key, float value) noexcept
    {
        for (auto& v : voices)
            if (v.gate && v.note == key && (! mpe || v.channel == channel))
                v.polyPressure = value;
    }

    void controller (int channel, int number, int value) noexcept
    {
        auto& ch = channels[(size_t) channel];
        switch (number)
        {
            case 74: ch.slide = (float) value / 127.0f; break;
            case 101: ch.rpnMsb = value; break;
            case 100: ch.rpnLsb = value; break;
            case 6:
                // RPN 0 is the pitch-bend sensitivity; per-note channels carry their own range.
                if (ch.rpnMsb == 0 && ch.rpnLsb == 0 && mpe && channel != 1)
                    mpeBendRange = (float) juce::jlimit (1, 96, value);
                break;
            case 1: modWheel = (float) value / 127.0f; break;
            // Values 64..127 press the pedal.
            case 64: sustainPedal (value > 63); break;
            case 120:
            // CC 120 and 123 both silence all voices and clear every channel's bend, pressure,
            // slide and RPN state.
            case 123: reset(); break;
            default: break;
        }
    }

    void sustainPedal (bool down) noexcept
    {
        pedal = down;
        if (down)
            return;
        // Only voices held by the pedal close; ones still held by keys keep sounding.
        for (auto& v : voices)
        {
            if (v.sustained)
            {
                v.gate = false;
                v.sustained = false;
            }
        }
    }

    void removeFromStack (int key) noexcept
    {
        int kept = 0;
        // Drops every copy of the key and keeps the order of the rest.
        for (int i = 0; i < stackCount; ++i)
            if (noteStack[(size_t) i] != key)
                noteStack[(size_t) kept++] = noteStack[(size_t) i];
        stackCount = kept;
    }

    void resetChannels() noexcept
    {
        for (auto& ch : channels)
            ch = {};
    }

    std::array<Voice, kMaxVoices> voices {};
    // Indexed by MIDI channel number 1..16 itself; slot 0 is never used.
    std::array<ChannelState, midiChannels + 1> channels {};
    std::array<int, noteStackSize> noteStack {};
    int stackCount = 0;

    // Holds the last applied mode, so updateMode resets only on a real change.
    int voiceCount = 8;
    bool legato = false;
    bool mpe = false;
    std::uint64_t counter = 0;
    // Global bend in -1..1, fed by channel 1 in MPE and by any channel otherwise.
    float bend = 0.0f;
    float bendRange = 2.0f;
    float modWheel = 0.0f;
    float modSmoothed = 0.0f;
    bool pedal = false;
    float mpeBendRange = 48.0f;
    // Used until prepare derives the rate-dependent value.
    float smoothCoef = 0.007f;
    float glideMs = 0.0f;
    float glideCoef = 1.0f;
    // Bit j is set when voice j was gated in any segment of the last block.
    int activeMask = 0;
};

} // namespace

const ModuleInfo& midiInModuleInfo()            { return midiInInfo(); }
std::unique_ptr<Module> createMidiInModule()    { return std::make_unique<MidiInModule>(); }

} // namespace ovn

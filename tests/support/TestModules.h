#pragma once

// Small modules for testing the rack itself. While a TestModuleTypes object
// lives, the registry's lookup and factory also know these type ids (before
// the catalogue, so "midi_in" and "adsr" stand in for the real types):
// - "test_source" (8 HP): output "out" holds the "value" parameter in volts on
//   the first "channels" channels and reports "channels" as its count, however
//   absurd; remembers the `connected` flag of every call.
// - "test_probe" (10 HP): inputs "in" and "aux", output "out" = "in" plus one
//   per call; records every context, the "in" samples and the MIDI it saw.
// - "midi_in" (8 HP): output "gate"; reports the "voices" parameter as its
//   active voices.  "adsr" (10 HP): input "gate", output "out"; reports "voices".
// Every call takes a stamp from one shared clock, so tests can see the order in
// which the rack ran its modules. Everything a module records goes into fixed
// arrays: nothing allocates while it renders.

#include "engine/Module.h"

#include <array>

namespace ovn::test
{

// The shared call clock: each test module's process stores the next tick.
int nextCallStamp() noexcept;

// How many test sources and probes were destroyed on a thread other than the
// message thread since the program started: module lifetimes belong to it.
int modulesDestroyedOffMessageThread() noexcept;

class TestModuleTypes
{
public:
    TestModuleTypes();
    ~TestModuleTypes();
    JUCE_DECLARE_NON_COPYABLE (TestModuleTypes)
};

struct ContextRecord
{
    int offset = 0;
    int frames = 0;
    double sampleRate = 0.0;
    double bpm = 0.0;
    double ppqPosition = 0.0;
    bool playing = false;
    bool positionValid = false;
    bool gateDrivesEnvelope = false;
    int voiceMask = 0;
    int inChannels = 0;
};

struct MidiRecord
{
    int position = 0;
    int status = 0;
    int data1 = 0;
    int data2 = 0;
};

// Every call of a probe, in order; full arrays stop recording.
class ProbeModule final : public Module
{
public:
    ProbeModule();
    ~ProbeModule() override;
    static const ModuleInfo& info();

    void process (const ProcessContext& context) override;
    void reset() override { ++resets; }
    void forget() noexcept;

    static constexpr int maxCalls = 512;
    static constexpr int maxFrames = 8192;
    static constexpr int maxMidi = 256;

    std::array<ContextRecord, maxCalls> calls {};
    int callCount = 0;
    std::array<float, maxFrames> inTrace {};     // channel 0 of "in", frame after frame
    int traceLength = 0;
    std::array<MidiRecord, maxMidi> midi {};     // the events of each block, seen at offset 0
    int midiCount = 0;
    int resets = 0;
    int stamp = 0;
};

class SourceModule final : public Module
{
public:
    SourceModule();
    ~SourceModule() override;
    static const ModuleInfo& info();

    void process (const ProcessContext& context) override;

    static constexpr int maxCalls = 512;
    std::array<bool, maxCalls> connectedSeen {};
    int callCount = 0;
    int stamp = 0;
};

// The "midi_in" and "adsr" stand-ins.
class ReporterModule final : public Module
{
public:
    using Module::Module;

    void process (const ProcessContext& context) override;
    int activeVoices() const override { return (int) getParam (0); }

    int stamp = 0;
};

} // namespace ovn::test

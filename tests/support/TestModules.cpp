/*
 * Gives the rack tests four module types it can build by id: each description is built once, the
 * types are handed to the registry while a TestModuleTypes object lives, and each module's process
 * both renders and records what it saw. Every process call first takes a stamp from one counter
 * shared by all test modules, so stamps across modules show the order the rack ran them in.
 * Sources and probes count their own destruction when it happens away from the message thread.
 */
#include "TestModules.h"

#include "engine/ModuleRegistry.h"
#include "modules/ModuleTypes.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace ovn::test
{
namespace
{

ModuleInfo typeInfo (const char* typeId, int widthHP)
{
    ModuleInfo i;
    i.typeId = typeId;
    i.shortName = juce::String (typeId).toUpperCase();
    i.category = "Utilities";
    i.widthHP = widthHP;
    return i;
}

const ModuleInfo& sourceInfo()
{
    // Built on the first call only, so the module constructors and info() all get a reference to
    // the same object.
    static const ModuleInfo info = []
    {
        auto i = typeInfo ("test_source", 8);
        // The order of parameters matters: process reads "value" as parameter 0 and "channels" as
        // choice 1. The range -64 to 64 lets a test set channel counts that are negative or above
        // the voice limit.
        i.params.push_back ({ "value", "VALUE", Range (-10000.0f, 10000.0f), 0.0f, unitVolts, knobLarge, 0.0f, 0.0f });
        i.params.push_back ({ "channels", "CH", Range (-64.0f, 64.0f, 1.0f), 1.0f, unitPlain, knobSmall, 0.0f, 0.0f });
        i.outputs = { { "out", "OUT" } };
        return i;
    }();
    return info;
}

const ModuleInfo& probeInfo()
{
    static const ModuleInfo info = []
    {
        auto i = typeInfo ("test_probe", 10);
        i.inputs = { { "in", "IN" }, { "aux", "AUX" } };
        i.outputs = { { "out", "OUT" } };
        return i;
    }();
    return info;
}

ModuleInfo reporterInfo (const char* typeId, int widthHP)
{
    auto i = typeInfo (typeId, widthHP);
    // "voices" is parameter 0, which ReporterModule::activeVoices reads back as an int, so a test
    // sets the reported voice count by setting this parameter.
    i.params.push_back ({ "voices", "VOICES", Range (0.0f, 65535.0f, 1.0f), 0.0f, unitPlain, knobSmall, 0.0f, 0.0f });
    return i;
}

const ModuleInfo& midiInInfo()
{
    static const ModuleInfo info = []
    {
        auto i = reporterInfo ("midi_in", 8);
        i.outputs = { { "voct", "V/OCT" }, { "gate", "GATE" } };
        return i;
    }();
    return info;
}

const ModuleInfo& adsrInfo()
{
    static const ModuleInfo info = []
    {
        auto i = reporterInfo ("adsr", 10);
        i.inputs = { { "retrig", "RETRIG" }, { "gate", "GATE" } };
        i.outputs = { { "out", "OUT" } };
        return i;
    }();
    return info;
}

// Starts at zero, so the first stamp handed out is 1.
int callClock = 0;
// Atomic because it is bumped by destructors running off the message thread, which are exactly the
// ones counted.
std::atomic<int> offThreadDestructions { 0 };

void noteDestruction() noexcept
{
    // Also counts when no message manager exists, since then no thread is the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        ++offThreadDestructions;
}

// The registry is given a pointer into this array, so it must outlive every TestModuleTypes
// object. The "midi_in" and "adsr" factories pass their own description, so one ReporterModule
// class serves both.
const ModuleType testTypes[] = {
    { "test_source", sourceInfo, [] () -> std::unique_ptr<Module> { return std::make_unique<SourceModule>(); } },
    { "test_probe", probeInfo, [] () -> std::unique_ptr<Module> { return std::make_unique<ProbeModule>(); } },
    { "midi_in", midiInInfo, [] () -> std::unique_ptr<Module> { return std::make_unique<ReporterModule> (midiInInfo()); } },
    { "adsr", adsrInfo, [] () -> std::unique_ptr<Module> { return std::make_unique<ReporterModule> (adsrInfo()); } },
};

} // namespace

int nextCallStamp() noexcept { return ++callClock; }
int modulesDestroyedOffMessageThread() noexcept { return offThreadDestructions.load(); }

TestModuleTypes::TestModuleTypes()  { setExtraModuleTypes (testTypes, std::size (testTypes)); }
// Passing an empty table removes the test types when the object goes.
TestModuleTypes::~TestModuleTypes() { setExtraModuleTypes (nullptr, 0); }

//==============================================================================
void ReporterModule::process (const ProcessContext& context)
{
    stamp = nextCallStamp();
    for (auto& out : outputs)
    {
        // Each output reports one channel, and that channel is zeroed over the block's frames.
        out.channels = 1;
        std::fill (out.samples[0], out.samples[0] + context.frames, 0.0f);
    }
}

//==============================================================================
SourceModule::SourceModule() : Module (sourceInfo()) {}
SourceModule::~SourceModule() { noteDestruction(); }
const ModuleInfo& SourceModule::info() { return sourceInfo(); }

void SourceModule::process (const ProcessContext& context)
{
    stamp = nextCallStamp();
    auto& out = outputs[0];
    // The count is stored as chosen, however odd; only the fill loop clamps it to 0 to kMaxVoices,
    // so channels -3 fills nothing and 100 fills kMaxVoices channels.
    out.channels = getChoice (1);
    const float value = getParam (0);
    for (int c = 0; c < juce::jlimit (0, kMaxVoices, out.channels); ++c)
        std::fill (out.samples[c], out.samples[c] + context.frames, value);

    // Once maxCalls flags are stored, later calls still render but record nothing.
    if (callCount < maxCalls)
        connectedSeen[(size_t) callCount++] = out.connected;
}

//==============================================================================
ProbeModule::ProbeModule() : Module (probeInfo()) {}
ProbeModule::~ProbeModule() { noteDestruction(); }
const ModuleInfo& ProbeModule::info() { return probeInfo(); }

void ProbeModule::forget() noexcept
{
    // Only the counts restart; old entries are overwritten by later calls, and resets and stamp
    // are kept.
    callCount = traceLength = midiCount = 0;
}

void ProbeModule::process (const ProcessContext& context)
{
    stamp = nextCallStamp();
    const auto& in = inputs[0];
    if (callCount < maxCalls)
        calls[(size_t) callCount++] = { context.offset, context.frames, context.sampleRate, context.bpm,
                                        context.ppqPosition, context.playing, context.positionValid,
                                        context.gateDrivesEnvelope, context.voiceMask, in.channels };

    // The trace runs on across calls; an input with no channels records zeros.
    for (int j = 0; j < context.frames && traceLength < maxFrames; ++j)
        inTrace[(size_t) traceLength++] = in.channels > 0 ? in.samples[0][j] : 0.0f;

    // Only the sub-block at offset 0 logs MIDI, so a block split into several calls records its
    // events once; events under three bytes are skipped.
    if (context.offset == 0 && context.midi != nullptr)
        for (const auto event : *context.midi)
            if (midiCount < maxMidi && event.numBytes >= 3)
                midi[(size_t) midiCount++] = { event.samplePosition, event.data[0], event.data[1], event.data[2] };

    auto& out = outputs[0];
    // At least one output channel, each being the input's channel plus one: an input of 0.5 gives
    // 1.5.
    out.channels = juce::jmax (in.channels, 1);
    for (int c = 0; c < out.channels; ++c)
        for (int j = 0; j < context.frames; ++j)
            out.samples[c][j] = in.read (c)[j] + 1.0f;
}

} // namespace ovn::test

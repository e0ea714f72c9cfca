// Every module type alone, at 1 and at 16 voices: its cost per second of audio.

#include "BenchSupport.h"

#include "engine/ModuleRegistry.h"

#include <cmath>

namespace ovn::bench
{
namespace
{

bool isGateLike (const juce::String& id)
{
    for (const char* gateId : { "gate", "trig", "clock", "reset", "retrig", "run", "hold", "sync" })
        if (id.startsWith (gateId))
            return true;
    return false;
}

bool isPitchLike (const juce::String& id)
{
    return id == "voct" || id == "key" || id == "pitch";
}

// Fills every input with a signal of the right kind for its jack: held gates,
// spread pitches, or one audio sine per voice.
void feedInputs (Module& module, int voices)
{
    const auto& jacks = module.info.inputs;
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        auto& port = module.inputs[i];
        port.channels = voices;
        for (int v = 0; v < voices; ++v)
            for (int j = 0; j < kSubBlockFrames; ++j)
            {
                float value;
                if (isGateLike (jacks[i].id))
                    value = 10.0f;
                else if (isPitchLike (jacks[i].id))
                    value = (float) (v % 12) / 12.0f - 0.5f;
                else
                    value = 5.0f * (float) std::sin (0.05 * (double) (j + 1) * (1.0 + 0.07 * v));
                port.samples[v][j] = value;
            }
    }
}

void holdNotes (juce::MidiBuffer& midi, int voices)
{
    for (int v = 0; v < voices; ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + v, (juce::uint8) 100), 0);
}

// How a row changes the fed inputs: not at all, or the VCO's SYNC left
// unpatched, or fed a square that rises once per sub-block (a master near
// 1.5 kHz), so that every voice resets in every sub-block.
enum class SyncFeed { asFed, unpatched, resetting };

void feedSync (Module& module, SyncFeed feed)
{
    const int sync = module.info.findInput ("sync");
    if (feed == SyncFeed::asFed || sync < 0)
        return;
    auto& port = module.inputs[(size_t) sync];
    if (feed == SyncFeed::unpatched)
        port.channels = 0;
    else
        for (int v = 0; v < port.channels; ++v)
            for (int j = 0; j < kSubBlockFrames; ++j)
                port.samples[v][j] = j < kSubBlockFrames / 2 ? 5.0f : -5.0f;
}

void runModule (benchmark::State& state, const juce::String& typeId, SyncFeed syncFeed = SyncFeed::asFed)
{
    const int voices = (int) state.range (0);
    auto module = createModule (typeId);
    if (module == nullptr)
    {
        state.SkipWithError ("type not registered");
        return;
    }
    module->prepare (benchRate);
    module->reset();
    if (module->info.findParam ("voices") >= 0)
        module->setParam (module->info.findParam ("voices"), 15.0f);   // 16 voices
    for (auto& out : module->outputs)
        out.connected = true;
    feedInputs (*module, voices);
    feedSync (*module, syncFeed);

    juce::MidiBuffer notes, none;
    holdNotes (notes, voices);
    notes.ensureSize (4096);

    ProcessContext context;
    context.sampleRate = benchRate;
    context.frames = kSubBlockFrames;
    context.voiceMask = (1 << voices) - 1;

    constexpr int subBlocksPerIteration = 16;
    bool first = true;
    for (auto _ : state)
    {
        context.midi = first ? &notes : &none;
        first = false;
        for (int b = 0; b < subBlocksPerIteration; ++b)
        {
            context.offset = b * kSubBlockFrames;
            module->process (context);
        }
        benchmark::DoNotOptimize (module->outputs.empty() ? nullptr : module->outputs[0].samples[0]);
    }
    reportRealTime (state, subBlocksPerIteration * kSubBlockFrames);
}

} // namespace

// Registered from main, after the first processor has been timed: listing the
// catalogue builds every descriptor and with them the shared tables.
void registerModuleBenchmarks()
{
    for (const auto* info : moduleCatalogue())
    {
        const auto typeId = info->typeId;
        benchmark::RegisterBenchmark (("Module/" + typeId).toRawUTF8(),
                                      [typeId] (benchmark::State& s) { runModule (s, typeId); })
            ->Arg (1)->Arg (16)->Unit (benchmark::kMicrosecond);
    }

    // The VCO's row above holds SYNC high; these two leave it unpatched and
    // reset every voice once per sub-block.
    for (auto [name, feed] : { std::pair { "Module/vco, SYNC unpatched", SyncFeed::unpatched },
                               std::pair { "Module/vco, SYNC resetting", SyncFeed::resetting } })
        benchmark::RegisterBenchmark (name, [feed = feed] (benchmark::State& s) { runModule (s, "vco", feed); })
            ->Arg (1)->Arg (16)->Unit (benchmark::kMicrosecond);
}

} // namespace ovn::bench

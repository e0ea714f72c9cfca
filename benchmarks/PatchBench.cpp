// Whole patches as the plug-in renders them, plus the message-thread costs a
// user notices: creating the processor, loading patches, rebuilding plans.

#include "BenchSupport.h"

#include "engine/ModuleRegistry.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace ovn::bench
{
namespace
{

constexpr int hostBlock = 512;

std::array<const std::atomic<float>*, kMacroCount> noMacros {};

void setAllMidiVoices (Rack& rack)
{
    for (const auto& slot : rack.copyModules())
        if (slot.module->info.typeId == "midi_in")
            if (const int p = slot.module->info.findParam ("voices"); p >= 0)
                slot.module->setParam (p, 15.0f);   // "16": polyphonic, every voice
}

juce::MidiBuffer chordOf (int notes)
{
    juce::MidiBuffer midi;
    for (int n = 0; n < notes; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n * 3, (juce::uint8) 100), 0);
    return midi;
}

void renderBlocks (Rack& rack, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int blocks)
{
    const juce::MidiBuffer none;
    Transport transport;
    for (int b = 0; b < blocks; ++b)
        rack.processBlock (buffer, b == 0 ? midi : none, noMacros.data(), transport);
}

// Notes held: state.range (0); with sixteenVoices the MIDI inputs are set to
// 16 voices, otherwise the patch plays with its own voice count.
template <void (Rack::*build)(), bool sixteenVoices>
void runPatch (benchmark::State& state)
{
    const int voices = (int) state.range (0);
    Rack rack;
    (rack.*build)();
    if (sixteenVoices)
        setAllMidiVoices (rack);
    rack.prepare (benchRate);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    const auto chord = chordOf (voices);
    renderBlocks (rack, buffer, chord, 8);   // install the plan, strike the notes

    Transport transport;
    transport.playing = true;
    const juce::MidiBuffer none;
    for (auto _ : state)
    {
        rack.processBlock (buffer, none, noMacros.data(), transport);
        transport.ppqPosition += hostBlock * transport.bpm / (60.0 * benchRate);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealTime (state, hostBlock);
}

BENCHMARK (runPatch<&Rack::buildBasicPolysynth, true>)->Name ("Patch/BasicPolysynth")
    ->Arg (0)->Arg (1)->Arg (4)->Arg (8)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (runPatch<&Rack::buildStarterPatch, false>)->Name ("Patch/StarterPatch")
    ->Arg (0)->Arg (1)->Arg (4)->Arg (8)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (runPatch<&Rack::buildStarterPatch, true>)->Name ("Patch/StarterPatch16Voices")
    ->Arg (16)->Unit (benchmark::kMicrosecond);

// CPU time this thread has used: a block the scheduler pauses does not count
// the pause, so the worst block measures the work, not the machine's load.
double threadSeconds()
{
#if defined (CLOCK_THREAD_CPUTIME_ID)
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
#else
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

// The longest single host block of the Starter Patch at a 64-frame block size,
// notes starting and stopping: what decides whether a small buffer drops out.
void worstBlock (benchmark::State& state)
{
    Rack rack;
    rack.buildStarterPatch();
    setAllMidiVoices (rack);
    rack.prepare (benchRate);
    juce::AudioBuffer<float> buffer (2, 64);
    Transport transport;
    transport.playing = true;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    double worst = 0.0;
    long block = 0;
    std::vector<double> blockTimes;
    blockTimes.reserve (32768);
    for (auto _ : state)
    {
        midi.clear();
        if (block % 200 == 0)
            for (int n = 0; n < 8; ++n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n * 5, (juce::uint8) 100), 0);
        if (block % 200 == 100)
            for (int n = 0; n < 8; ++n)
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + n * 5), 0);
        const double start = threadSeconds();
        rack.processBlock (buffer, midi, noMacros.data(), transport);
        const double seconds = threadSeconds() - start;
        worst = std::max (worst, block > 16 ? seconds : 0.0);
        if (block > 16)
            blockTimes.push_back (seconds);
        transport.ppqPosition += 64 * transport.bpm / (60.0 * benchRate);
        ++block;
    }
    state.counters["worst_us"] = worst * 1.0e6;
    // On a shared or virtual machine the single worst block may be another
    // program's doing; one block in a thousand is the steadier figure.
    if (! blockTimes.empty())
    {
        const auto rank = blockTimes.begin() + (std::ptrdiff_t) (blockTimes.size() * 999 / 1000);
        std::nth_element (blockTimes.begin(), rank, blockTimes.end());
        state.counters["p999_us"] = *rank * 1.0e6;
    }
    state.counters["budget_us"] = 64.0 / benchRate * 1.0e6;
    reportRealTime (state, 64);
}
BENCHMARK (worstBlock)->Name ("Patch/StarterWorstBlock64")->Iterations (20000)->Unit (benchmark::kMicrosecond);

void createProcessor (benchmark::State& state)
{
    for (auto _ : state)
    {
        OrvaneAudioProcessor processor;
        benchmark::DoNotOptimize (&processor);
    }
}
BENCHMARK (createProcessor)->Name ("Message/CreateProcessor")->Unit (benchmark::kMillisecond);

template <void (Rack::*build)()>
void loadBuiltIn (benchmark::State& state)
{
    Rack rack;
    rack.prepare (benchRate);
    for (auto _ : state)
        (rack.*build)();
}
BENCHMARK (loadBuiltIn<&Rack::buildBasicPolysynth>)->Name ("Message/LoadBasicPolysynth")->Unit (benchmark::kMillisecond);
BENCHMARK (loadBuiltIn<&Rack::buildStarterPatch>)->Name ("Message/LoadStarterPatch")->Unit (benchmark::kMillisecond);
BENCHMARK (loadBuiltIn<&Rack::loadEmpty>)->Name ("Message/LoadEmptyRack")->Unit (benchmark::kMillisecond);

// A document of 20,000 VCAs that all carry the id ceiling: every module after
// the first is renumbered from below; the rack keeps those that fit.
void loadCeilingIds (benchmark::State& state)
{
    juce::ValueTree patch ("PATCH");
    patch.setProperty ("rows", kMaxRows, nullptr);
    patch.setProperty ("width", kMaxWidth, nullptr);
    for (int k = 0; k < 20000; ++k)
        patch.appendChild (juce::ValueTree ("MODULE", { { "id", kMaxModuleId }, { "type", "vca" },
                                                        { "row", (k / 33) % kMaxRows }, { "hp", (k % 33) * 6 } }),
                           nullptr);

    Rack rack;
    rack.prepare (benchRate);
    for (auto _ : state)
        rack.loadPatch (patch);
    state.counters["modules"] = (double) rack.copyModules().size();
}
BENCHMARK (loadCeilingIds)->Name ("Message/LoadCeilingIds20000")->Unit (benchmark::kMillisecond);

// A 100-module rack: the cost of one edit's plan rebuild and publication.
void rebuildLargeRack (benchmark::State& state)
{
    Rack rack;
    rack.resize (8, 200);
    rack.prepare (benchRate);
    const juce::StringArray chain { "vco", "vcf", "vca", "mixer" };
    std::vector<int> ids;
    for (int i = 0; ids.size() < 100 && i < 400; ++i)
        if (const int id = rack.addModuleNear (chain[i % chain.size()], i / 20, (i % 20) * 10); id > 0)
            ids.push_back (id);
    for (size_t i = 1; i < ids.size(); ++i)
        rack.connect (ids[i - 1], 0, ids[i], 0, 0);

    juce::AudioBuffer<float> buffer (2, 64);
    for (auto _ : state)
    {
        rack.rebuildGraph();
        state.PauseTiming();
        renderBlocks (rack, buffer, {}, 2);   // let the audio side take it and retire the old one
        rack.freeRetiredGraphs();
        state.ResumeTiming();
    }
    state.counters["modules"] = (double) rack.copyModules().size();
}
BENCHMARK (rebuildLargeRack)->Name ("Message/RebuildPlan100Modules")->Unit (benchmark::kMicrosecond);

} // namespace
} // namespace ovn::bench

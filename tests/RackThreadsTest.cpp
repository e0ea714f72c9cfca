#include "engine/PluginProcessor.h"
#include "engine/Rack.h"
#include "support/ProcessorState.h"
#include "support/TestModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace ovn
{
namespace
{

using test::stateOf;

constexpr const char* source = "test_source";
constexpr const char* probe = "test_probe";

// The test thread plays the message thread and edits without pause while a
// second thread renders, as a host's audio thread would. Run under
// ThreadSanitizer (scripts/tsan.sh) it shows the hand-over free of data races.
TEST (RackThreads, EditsWhileAnotherThreadRenders)
{
    test::TestModuleTypes types;
    Rack rack;
    rack.prepare (48000.0);

    std::array<std::atomic<float>, kMacroCount> macroValues {};
    std::array<const std::atomic<float>*, kMacroCount> macros {};
    for (size_t i = 0; i < macros.size(); ++i)
        macros[i] = &macroValues[i];

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        const Transport transport { 128.0, 0.0, true, true };
        for (int n = 0; ! stop.load(); ++n)
        {
            midi.clear();
            if (n % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1 + n % 3, 40 + n % 40, (juce::uint8) 100), n % 256);
            rack.processBlock (buffer, midi, macros.data(), transport);
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < buffer.getNumSamples(); ++j)
                    if (! std::isfinite (buffer.getSample (c, j)))
                        finite = false;
            ++blocks;
        }
    });

    // Lets the renderer take what was just published before the next edit.
    const auto awaitBlocks = [&] (int count)
    {
        const int target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    };

    int out = rack.addModule ("output", 3, 0);
    for (int round = 0; round < 60; ++round)
    {
        const int s = rack.addModule (source, 0, 0);
        const int p = rack.addModule (probe, 0, 8);
        rack.connect (s, 0, p, 0, round);
        rack.connect (p, 0, out, 0, round);
        rack.setParamMacro (s, 0, round % kMacroCount);
        macroValues[(size_t) (round % kMacroCount)] = (float) round / 60.0f;
        awaitBlocks (1);

        rack.removeCable (rack.findCableInto (p, 0));
        rack.getModule (s)->setParam (0, (float) round);
        awaitBlocks (round % 2);
        rack.removeModule (s);

        if (round % 5 == 0)
        {
            rack.requestHardSwap();
            rack.rebuildGraph();
        }
        if (round % 7 == 0)
            rack.requestReset();
        if (round % 11 == 0)
        {
            rack.clear();
            out = rack.addModule ("output", 3, 0);
        }
        rack.freeRetiredGraphs();
        awaitBlocks (round % 3);
        rack.removeModule (p);
    }

    awaitBlocks (2);
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_GE (blocks.load(), 60);
    EXPECT_EQ (rack.getModules().size(), 1u);
}

// Whatever a thread saw of the rack: every cable joins two modules it saw too.
bool cablesJoinModules (const RackContents& contents)
{
    const auto present = [&] (int id)
    {
        return std::any_of (contents.modules.begin(), contents.modules.end(),
                            [id] (const RackSlot& slot) { return slot.module->id == id; });
    };
    return std::all_of (contents.cables.begin(), contents.cables.end(),
                        [&] (const Cable& c) { return present (c.from) && present (c.to); });
}

// A host restores and saves states on a thread of its own while the test
// thread, as the message thread, edits the rack, reads it the way the rack
// view does and runs its timers, and a third thread renders through the
// processor. Under ThreadSanitizer (scripts/tsan.sh) it shows the lock
// contract, the plan hand-over and the panic free of data races.
TEST (RackThreads, StatesRestoredOnAHostThreadWhileTheMessageThreadEditsAndAnotherRenders)
{
    test::TestModuleTypes types;
    OrvaneAudioProcessor processor;
    auto& rack = processor.rack;

    // Two states to alternate between: the Starter Patch, and a small rack of
    // test modules saved as edited.
    const auto starter = stateOf (processor);
    processor.loadEmptyRack();
    const int first = rack.addModule (source, 0, 0);
    const int second = rack.addModule (probe, 0, 8);
    rack.connect (first, 0, second, 0, 2);
    rack.addModule ("output", 1, 0);
    const auto small = stateOf (processor);
    processor.loadStarterPatch();

    processor.prepareToPlay (48000.0, 256);
    const int destroyedOffThreadBefore = test::modulesDestroyedOffMessageThread();

    constexpr int restoreRounds = 60;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, restores { 0 };
    std::atomic<bool> finite { true }, statesReadable { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (int n = 0; ! stop.load(); ++n)
        {
            midi.clear();
            if (n % 3 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n % 40, (juce::uint8) 100), n % 256);
            if (n % 3 == 1)
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (n - 1) % 40), 7);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < buffer.getNumSamples(); ++j)
                    if (! std::isfinite (buffer.getSample (c, j)))
                        finite = false;
            ++blocks;
        }
    });

    std::thread host ([&]
    {
        for (int round = 0; round < restoreRounds; ++round)
        {
            const auto& state = round % 2 == 0 ? small : starter;
            processor.setStateInformation (state.getData(), (int) state.getSize());
            const auto saved = stateOf (processor);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            if (xml == nullptr || xml->getChildByName ("PATCH") == nullptr)
                statesReadable = false;
            ++restores;

            // Each restored patch is heard, now and then through its fades.
            const int heard = blocks.load() + 1 + round % 3;
            while (blocks.load() < heard)
                std::this_thread::yield();
        }
    });

    bool consistent = true;
    int lastSeenId = 1;
    for (int step = 0; restores.load() < restoreRounds; ++step)
    {
        // Reads, the way the view's timers and painting take them, spread out
        // so that some land while the host thread restores.
        for (int k = 0; k < 20; ++k)
        {
            std::this_thread::yield();
            juce::ignoreUnused (rack.getModule (lastSeenId), rack.getRows(), rack.getWidth(), rack.undoSize());
        }
        const auto contents = rack.copyContents();
        consistent = consistent && cablesJoinModules (contents);
        if (! contents.modules.empty())
            lastSeenId = contents.modules.back().module->id;
        {
            const juce::ScopedLock sl (rack.getLock());
            RackContents seen { rack.getRows(), rack.getWidth(), rack.getModules(), rack.getCables(), 0 };
            consistent = consistent && cablesJoinModules (seen);
        }
        juce::ignoreUnused (rack.undoSize(), rack.redoSize(), rack.canUndo(), rack.getCableCounter(), processor.isPresetEdited());

        // Edits, as the view and the editor make them.
        const int added = rack.addModuleNear (source, 3, step % 40);
        if (added > 0)
        {
            // A restore in between may have given the id to another module.
            if (auto module = rack.getModule (added); module != nullptr && module->paramCount() > 0)
                module->setParam (0, (float) (step % 10));
            const auto modules = rack.copyModules();
            for (const auto& slot : modules)
                if (! slot.module->inputs.empty() && slot.module->id != added)
                {
                    rack.connect (added, 0, slot.module->id, 0, rack.takeNextCableColour());
                    break;
                }
            rack.setParamMacro (added, 0, step % kMacroCount);
        }
        if (step % 3 == 0)
            rack.undo();
        if (step % 5 == 0)
            rack.redo();
        if (step % 7 == 0)
            processor.panic();
        if (step % 4 == 0 && added > 0)
            rack.removeModule (added);

        // The rack's timer frees retired plans; the framework's timers and
        // the view settings a restore sends here run too.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    host.join();
    const int target = blocks.load() + 4;
    while (blocks.load() < target)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_TRUE (statesReadable.load());
    EXPECT_TRUE (consistent);
    EXPECT_TRUE (cablesJoinModules (rack.copyContents()));
    EXPECT_EQ (test::modulesDestroyedOffMessageThread(), destroyedOffThreadBefore);
}

} // namespace
} // namespace ovn

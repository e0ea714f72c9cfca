#include "engine/Rack.h"
#include "support/TestModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace ovn
{
namespace
{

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

} // namespace
} // namespace ovn

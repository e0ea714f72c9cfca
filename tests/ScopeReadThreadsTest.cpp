#include "modules/Scope.h"
#include "support/RackRig.h"
#include "ui/rack/ScopeTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace ovn
{
namespace
{

// The test thread plays the message thread and draws the scope screen's
// picture, the way its display does, again and again while a second thread
// renders the rack. The renderer laps the rings several times, so it
// overwrites frames the screen has read. Run under ThreadSanitizer
// (scripts/tsan.sh) it shows the screen's reads of the rings free of data races.
TEST (RackThreads, ScopeScreenReadsTheRingsWhileTheRackRenders)
{
    test::RackRig rig;
    auto& rack = rig.rack;
    const int lfo = rack.addModule ("lfo", 0, 0);
    const int vco = rack.addModule ("vco", 0, 10);
    const int scope = rack.addModule ("scope", 0, 20);
    ASSERT_GT (lfo, 0);
    ASSERT_GT (vco, 0);
    ASSERT_GT (scope, 0);
    rack.connect (lfo, 0, scope, 0, 0);
    rack.connect (vco, 0, scope, 1, 1);
    const auto* source = dynamic_cast<const ScopeSource*> (rack.getModule (scope).get());
    ASSERT_NE (source, nullptr);

    constexpr int blockFrames = 1024;
    constexpr int lapBlocks = 3 * ScopeSource::ringSize / blockFrames;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockFrames);
        const juce::MidiBuffer midi;
        while (! stop.load())
        {
            rack.processBlock (buffer, midi, rig.macros.data(), rig.transport);
            ++blocks;
        }
    });

    std::vector<ScopeColumn> columns (146);
    bool finite = true;
    int pictures = 0;
    while (blocks.load() < lapBlocks || pictures < 50)
    {
        const int length = scopeWindowLength (source->getSampleRate(), pictures % 3 == 0 ? 500.0f : 20.0f);
        const int start = scopeWindowStart (*source, source->getWritePosition(), length, pictures % 2 == 0);
        for (int trace : { 1, 0 })
        {
            readScopeColumns (*source, trace, start, length, columns);
            for (const auto& c : columns)
                finite = finite && std::isfinite (c.hi) && std::isfinite (c.lo) && c.lo <= c.hi;
        }
        ++pictures;
    }
    stop = true;
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_NE (source->getWritePosition(), 0);
}

} // namespace
} // namespace ovn

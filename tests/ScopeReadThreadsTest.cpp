#include "engine/Rack.h"
#include "modules/Scope.h"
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
// renders the rack. Run under ThreadSanitizer (scripts/tsan.sh) it shows the
// screen's reads of the rings free of data races.
TEST (RackThreads, ScopeScreenReadsTheRingsWhileTheRackRenders)
{
    Rack rack;
    rack.prepare (48000.0);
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

    std::array<std::atomic<float>, kMacroCount> macroValues {};
    std::array<const std::atomic<float>*, kMacroCount> macros {};
    for (size_t i = 0; i < macros.size(); ++i)
        macros[i] = &macroValues[i];

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        const juce::MidiBuffer midi;
        const Transport transport { 120.0, 0.0, true, true };
        while (! stop.load())
        {
            rack.processBlock (buffer, midi, macros.data(), transport);
            ++blocks;
        }
    });

    std::vector<ScopeColumn> columns (146);
    bool finite = true;
    int pictures = 0;
    while (blocks.load() < 400 || pictures < 50)
    {
        const int length = scopeWindowLength (source->getSampleRate(), 20.0f);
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

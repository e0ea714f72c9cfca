#pragma once

// A rack with the test module types, prepared at 48 kHz, and a host around it:
// 64 macro values, a transport, MIDI for the next block, and the host's
// output collected block after block.

#include "engine/Rack.h"
#include "TestModules.h"

#include <array>
#include <vector>

namespace ovn::test
{

class RackRig
{
public:
    explicit RackRig (double rate = 48000.0)
    {
        rack.prepare (rate);
        for (size_t i = 0; i < macros.size(); ++i)
            macros[i] = &macroValues[i];
        midi.ensureSize (4096);
    }

    // One host block; its output is appended to `left` and `right`.
    void block (int frames, int hostChannels = 2)
    {
        buffer.setSize (hostChannels, frames, false, false, true);
        rack.processBlock (buffer, midi, macros.data(), transport);
        midi.clear();
        for (int j = 0; j < frames; ++j)
        {
            left.push_back (hostChannels > 0 ? buffer.getSample (0, j) : 0.0f);
            right.push_back (hostChannels > 1 ? buffer.getSample (1, j) : 0.0f);
        }
    }

    void render (int frames, int blockSize)
    {
        for (int done = 0; done < frames; done += blockSize)
            block (juce::jmin (blockSize, frames - done));
    }

    template <typename ModuleType>
    ModuleType& module (int id) { return static_cast<ModuleType&> (*rack.getModule (id)); }

    ProbeModule& probe (int id)   { return module<ProbeModule> (id); }
    SourceModule& source (int id) { return module<SourceModule> (id); }

    void setParam (int id, const char* paramId, float value)
    {
        auto& m = *rack.getModule (id);
        m.setParam (m.info.findParam (paramId), value);
    }

    // A cable by port ids, as a user would draw it.
    void connect (int from, const char* output, int to, const char* input, int colour = 0)
    {
        rack.connect (from, rack.getModule (from)->info.findOutput (output),
                      to, rack.getModule (to)->info.findInput (input), colour);
    }

    TestModuleTypes types;
    Rack rack;
    std::array<std::atomic<float>, kMacroCount> macroValues {};
    std::array<const std::atomic<float>*, kMacroCount> macros {};
    Transport transport;
    juce::AudioBuffer<float> buffer { 2, 8192 };
    juce::MidiBuffer midi;
    std::vector<float> left, right;
};

} // namespace ovn::test

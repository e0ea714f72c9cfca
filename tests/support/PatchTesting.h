#pragma once

// Helpers for tests that build, save, load and play whole racks.

#include "engine/ModuleRegistry.h"
#include "engine/Rack.h"

#include <array>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

namespace ovn::test
{

// The listed types that the registry does not know, comma-separated.
inline std::string missingTypes (std::initializer_list<const char*> types)
{
    std::string missing;
    for (const auto* type : types)
        if (findModuleInfo (type) == nullptr)
            missing += (missing.empty() ? "" : ", ") + std::string (type);
    return missing;
}

// A test that needs module types fails, rather than passing unseen, when one is gone.
#define OVN_ASSERT_REGISTERED(...) \
    ASSERT_EQ (::ovn::test::missingTypes ({ __VA_ARGS__ }), "") << "module types not registered"

// A registered type with at least one output, to be the source of test cables.
inline const ModuleInfo* firstTypeWithOutputs()
{
    for (const auto* info : moduleCatalogue())
        if (! info->outputs.empty() && info->widthHP <= 20)
            return info;
    return nullptr;
}

// A rack holding one module of every registered type, with parameters away
// from their defaults, a few macro links and as many cables as fit.
inline void fillWithEveryType (Rack& rack)
{
    juce::Random random (7);
    for (const auto* info : moduleCatalogue())
    {
        const int id = rack.addModuleNear (info->typeId, 0, 0);
        if (id == 0)
            continue;
        auto module = rack.getModule (id);
        for (int i = 0; i < module->paramCount(); ++i)
            module->setParamNormalised (i, random.nextFloat());
        rack.setParamMacro (id, 0, (id * 7) % kMacroCount);
    }

    int colour = 3;
    const auto& slots = rack.getModules();
    for (const auto& from : slots)
        for (int o = 0; o < (int) from.module->outputs.size(); ++o)
        {
            const auto& to = slots[(size_t) random.nextInt ((int) slots.size())];
            if (! to.module->inputs.empty())
                rack.connect (from.module->id, o, to.module->id, random.nextInt ((int) to.module->inputs.size()), colour++ % 8);
        }
}

// Plays a rack the way the processor does: host blocks with MIDI, the 64
// macro values at 0, a stopped transport.
class RackPlayer
{
public:
    explicit RackPlayer (Rack& rackToPlay, double rate = 48000.0) : rack (rackToPlay)
    {
        for (size_t i = 0; i < macros.size(); ++i)
        {
            macros[i].store (0.0f);
            macroPointers[i] = &macros[i];
        }
        rack.prepare (rate);
    }

    // Left then right of every frame, block after block.
    std::vector<float> play (int blocks, int blockSize = 256, const juce::MidiBuffer& firstBlockMidi = {})
    {
        std::vector<float> samples;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            rack.processBlock (buffer, b == 0 ? firstBlockMidi : juce::MidiBuffer(), macroPointers.data(), {});
            for (int j = 0; j < blockSize; ++j)
            {
                samples.push_back (buffer.getSample (0, j));
                samples.push_back (buffer.getSample (1, j));
            }
        }
        return samples;
    }

    // Left channel only, for timing questions.
    std::vector<float> playLeft (int blocks, int blockSize = 256, const juce::MidiBuffer& firstBlockMidi = {})
    {
        const auto both = play (blocks, blockSize, firstBlockMidi);
        std::vector<float> left;
        for (size_t i = 0; i < both.size(); i += 2)
            left.push_back (both[i]);
        return left;
    }

    static juce::MidiBuffer chord (std::initializer_list<int> notes)
    {
        juce::MidiBuffer midi;
        for (int note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        return midi;
    }

private:
    Rack& rack;
    std::array<std::atomic<float>, kMacroCount> macros;
    std::array<const std::atomic<float>*, kMacroCount> macroPointers {};
};

// Index of the first frame whose magnitude exceeds the threshold, or -1.
inline int firstSound (const std::vector<float>& samples, float threshold = 1.0e-4f)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i]) > threshold)
            return (int) i;
    return -1;
}

inline int slotIndexOf (const Rack& rack, int id)
{
    const auto& slots = rack.getModules();
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].module->id == id)
            return (int) i;
    return -1;
}

} // namespace ovn::test

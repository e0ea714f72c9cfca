// Every module type in one rack, rendered through the processor at many block
// sizes and rates with notes, macros, panics and a hard swap: the audio thread
// must never allocate, and the output must stay finite and within full scale.

#include "engine/ModuleRegistry.h"
#include "engine/PluginProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

using namespace ovn;

bool isGateLike (const juce::String& id)
{
    for (const char* gateId : { "gate", "trig", "clock", "reset", "retrig", "run", "hold" })
        if (id.startsWith (gateId))
            return true;
    return false;
}

// Builds a rack holding every type: one MIDI IN plays pitch and gates into
// every pitch and gate jack, each module's first other input is fed by the
// module before it and the rest by a VCO, and the chain ends in the output
// module, so every module runs on a live signal.
void buildEveryTypeRack (Rack& rack)
{
    rack.loadEmpty();
    ASSERT_TRUE (rack.resize (8, 200));

    const int midi = rack.addModuleNear ("midi_in", 0, 0);
    ASSERT_GT (midi, 0);
    if (auto m = rack.getModule (midi); m != nullptr && m->info.findParam ("voices") >= 0)
        m->setParam (m->info.findParam ("voices"), 15.0f);

    std::vector<int> chain;
    for (const auto* info : moduleCatalogue())
    {
        if (info->typeId == "midi_in" || info->typeId == "output")
            continue;
        const int id = rack.addModuleNear (info->typeId, 0, 0);
        ASSERT_GT (id, 0) << info->typeId;
        chain.push_back (id);
    }
    const int out = rack.addModuleNear ("output", 7, 190);
    ASSERT_GT (out, 0);
    chain.push_back (out);

    const auto midiModule = rack.getModule (midi);
    const int voct = midiModule->info.findOutput ("voct");
    const int gate = midiModule->info.findOutput ("gate");
    int vco = 0;
    for (const auto& slot : rack.getModules())
        if (slot.module->info.typeId == "vco")
            vco = slot.module->id;
    ASSERT_GT (vco, 0);

    int previousWithOutput = 0;
    for (const int id : chain)
    {
        const auto module = rack.getModule (id);
        bool chained = false;
        for (size_t i = 0; i < module->info.inputs.size(); ++i)
        {
            const auto& jack = module->info.inputs[i].id;
            if (jack == "voct" || jack == "key")
                rack.connect (midi, voct, id, (int) i, 0);
            else if (isGateLike (jack))
                rack.connect (midi, gate, id, (int) i, 1);
            else if (! chained && previousWithOutput > 0)
            {
                rack.connect (previousWithOutput, 0, id, (int) i, 2);
                chained = true;
            }
            else if (id != vco)
                rack.connect (vco, 0, id, (int) i, 3);
        }
        if (! module->info.outputs.empty())
            previousWithOutput = id;
    }
    for (auto& slot : rack.getModules())
        for (size_t p = 0; p < slot.module->info.params.size(); ++p)
            if (p < 4)
                rack.setParamMacro (slot.module->id, (int) p, ((int) p + slot.module->id) % 64);
}

struct Score
{
    long allocations = 0;
    bool finite = true;
    bool denormal = false;
    float peak = 0.0f;
};

void check (const juce::AudioBuffer<float>& buffer, Score& score)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            const float x = buffer.getSample (c, j);
            score.finite = score.finite && std::isfinite (x);
            score.denormal = score.denormal || (x != 0.0f && std::abs (x) < FLT_MIN);
            score.peak = std::max (score.peak, std::abs (x));
        }
}

Score renderEverything (OrvaneAudioProcessor& p, double rate, int blockSize)
{
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    Score score;

    const long total = (long) (rate * 0.75);
    long blockIndex = 0;
    for (long pos = 0; pos < total; pos += blockSize, ++blockIndex)
    {
        midi.clear();
        const long second = (long) rate;
        // Notes start and stop every 60 ms, a few at a time, across the block.
        const long period = (long) (rate * 0.06);
        for (long f = pos; f < pos + blockSize; ++f)
        {
            if (f % period == 0)
                for (int n = 0; n < 3; ++n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (int) ((f / period * 7 + n * 4) % 40), (juce::uint8) 100), (int) (f - pos));
            if (f % period == period / 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (int) ((f / period * 7) % 40)), (int) (f - pos));
        }
        if (blockIndex % 7 == 3)
            p.parameters.getParameter (OrvaneAudioProcessor::macroParameterId ((int) blockIndex % 64))
                ->setValueNotifyingHost ((float) ((blockIndex * 37) % 100) / 100.0f);
        if (pos <= second / 4 && pos + blockSize > second / 4)
            p.rack.requestReset();
        if (pos <= second / 2 && pos + blockSize > second / 2)
            p.rack.loadPatch (p.rack.savePatch (false));   // a hard swap with notes held

        const ovn::test::AllocationCounter counter;
        p.processBlock (buffer, midi);
        score.allocations += counter.count();
        check (buffer, score);
        p.rack.freeRetiredGraphs();
    }
    return score;
}

TEST (RealTimeSafety, EveryModuleTypeAtEveryBlockSizeAndRate)
{
    ASSERT_TRUE (ovn::test::AllocationCounter::available());
    OrvaneAudioProcessor p;
    buildEveryTypeRack (p.rack);

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const int block : { 1, 7, 32, 33, 256, 1024 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            const auto score = renderEverything (p, rate, block);
            EXPECT_EQ (score.allocations, 0);
            EXPECT_TRUE (score.finite);
            EXPECT_FALSE (score.denormal);
            EXPECT_LE (score.peak, 1.0f);
            EXPECT_GT (score.peak, 0.0f);
        }
}

// PANIC with all 128 notes of a channel held: their note-offs reach the rack
// in the next block without growing any buffer, however small the host's.
TEST (RealTimeSafety, PanicWithAHundredAndTwentyEightHeldNotesAllocatesNothing)
{
    ASSERT_TRUE (ovn::test::AllocationCounter::available());
    OrvaneAudioProcessor p;   // the Starter Patch
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);

    juce::MidiBuffer notes;
    for (int note = 0; note < 128; ++note)
        notes.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), note);
    p.processBlock (buffer, notes);
    for (int b = 0; b < 4; ++b)
        p.processBlock (buffer, notes);   // cleared by each call: nothing more
    ASSERT_EQ (p.rack.getHeldVelocity (0, 127), 100);

    p.panic();
    const auto eventsBefore = p.midiEventsProcessed.load();
    long allocations = 0;
    for (int b = 0; b < 8; ++b)
    {
        juce::MidiBuffer hostMidi;   // nothing reserved: any added event would allocate
        const ovn::test::AllocationCounter counter;
        p.processBlock (buffer, hostMidi);
        allocations += counter.count();
        if (b == 0)
        {
            EXPECT_EQ (p.midiEventsProcessed.load() - eventsBefore, 128);
        }
    }
    EXPECT_EQ (allocations, 0);
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (p.rack.getHeldVelocity (0, note), 0) << note;
    EXPECT_FALSE (p.keyboardState.isNoteOnForChannels (0xffff, 64));
}

} // namespace

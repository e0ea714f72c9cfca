// The wide lane kernels against the baseline: every factory patch and both
// built-in patches rendered from one fixed start on each set of kernels this
// processor runs. Without FMA the eight lanes must give the baseline's every
// bit; with FMA the sound may differ in its last bits, but the notes and
// gates must stay the same. Skipped where the processor lacks AVX2.

#include "engine/Rack.h"
#include "support/LaneKernelScope.h"
#include "support/ModuleHarness.h"
#include "support/PatchTesting.h"
#include "ui/editor/PatchLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>

namespace ovn
{
namespace
{

constexpr double rate = 48000.0;
// At 48 kHz the held phase is 28800 frames and the released phase 9600 frames, each divided by
// blockSize and truncated, so a leftover part of a block is never rendered.
constexpr int blockSize = kSubBlockFrames;           // one sub-block per block: every port seen after each
constexpr int heldBlocks = (int) (0.6 * rate) / blockSize;
constexpr int releasedBlocks = (int) (0.2 * rate) / blockSize;
// The seed is set before each rack is built, so every render of a patch starts its modules from
// the same seeded state and baseline and wide runs stay comparable.
constexpr std::int64_t fixedSeed = 1234567;

struct PatchSource
{
    juce::String name;
    std::function<void (Rack&)> build;
};

// The two built-in patches come first; then factory names and embedded resources are paired by
// index, and the loop stops at the shorter list so a count mismatch drops the extras instead of
// reading past either.
std::vector<PatchSource> everyPatch()
{
    std::vector<PatchSource> patches {
        { "Starter Patch", [] (Rack& r) { r.buildStarterPatch(); } },
        { "Basic Polysynth", [] (Rack& r) { r.buildBasicPolysynth(); } },
    };
    const auto names = factoryPatchNames();
    const auto resources = embeddedFactoryPatches();
    for (size_t i = 0; i < names.size() && i < resources.size(); ++i)
    {
        // The lambda captures the decoded text by value, so each builder holds its own copy of the
        // patch text.
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (resources[i].data), (int) resources[i].size);
        patches.push_back ({ juce::String (names[i].category) + "/" + names[i].name, [text] (Rack& r)
        {
            // A text that does not parse loads nothing and leaves the rack as constructed.
            if (const auto xml = juce::parseXML (text))
                r.loadPatch (juce::ValueTree::fromXml (*xml));
        } });
    }
    return patches;
}

// The sound of one render and, sub-block by sub-block, what every MIDI input
// and sequencer put out: the notes and gates.
struct Render
{
    std::vector<float> sound;
    std::vector<float> notesAndGates;
};

bool playsNotesOrGates (const Module& module)
{
    return module.info.typeId == "midi_in" || module.info.typeId == "seq16";
}

// The scope keeps the chosen kernels selected for the whole render; the seed must be set before
// the patch is built, and parameters changed before prepare.
Render render (const PatchSource& patch, const LaneKernels& kernels)
{
    const test::LaneKernelScope scope (kernels);
    setNextModuleSeedForTesting (fixedSeed);
    auto rack = std::make_unique<Rack>();
    patch.build (*rack);
    for (const auto& slot : rack->copyModules())
        if (slot.module->info.typeId == "midi_in")
            if (const int p = slot.module->info.findParam ("voices"); p >= 0)
                slot.module->setParam (p, 15.0f);   // every voice, so the kernels run full
    rack->prepare (rate);

    Render out;
    // The module list is copied once, after prepare, and read after each block for its output
    // ports.
    const auto modules = rack->copyModules();
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto chord = test::RackPlayer::chord ({ 36, 48, 55, 60, 64, 67, 72, 79 });
    juce::MidiBuffer release;
    for (int note : { 36, 48, 55, 60, 64, 67, 72, 79 })
        release.addEvent (juce::MidiMessage::noteOff (1, note), 0);

    Transport transport;
    transport.playing = true;
    transport.positionValid = true;
    std::array<std::atomic<float>, kMacroCount> macros {};
    std::array<const std::atomic<float>*, kMacroCount> macroPointers {};
    for (size_t i = 0; i < macros.size(); ++i)
        macroPointers[i] = &macros[i];

    for (int b = 0; b < heldBlocks + releasedBlocks; ++b)
    {
        const juce::MidiBuffer none;
        // Block 0 gets the eight-note chord, block heldBlocks gets the note-offs and every other
        // block gets no MIDI; `none` lives inside the loop so the reference stays valid through
        // processBlock.
        const auto& midi = b == 0 ? chord : (b == heldBlocks ? release : none);
        rack->processBlock (buffer, midi, macroPointers.data(), transport);
        // Advances by the block's length in beats: for example 64 frames at 120 bpm move 64 * 120
        // / 2880000, about 0.00267 beats.
        transport.ppqPosition += blockSize * transport.bpm / (60.0 * rate);
        // Stereo is stored interleaved, left then right for each frame.
        for (int j = 0; j < blockSize; ++j)
        {
            out.sound.push_back (buffer.getSample (0, j));
            out.sound.push_back (buffer.getSample (1, j));
        }
        for (const auto& slot : modules)
            if (playsNotesOrGates (*slot.module))
                for (const auto& port : slot.module->outputs)
                    for (int c = 0; c < port.safeChannels(); ++c)
                        out.notesAndGates.insert (out.notesAndGates.end(), port.channel (c), port.channel (c) + blockSize);
    }
    return out;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Sizes are checked first; memcmp then compares bit patterns, so -0 and +0 differ and
    // identical NaNs match.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Only the common length is compared, so a size mismatch alone reports 0, as do two empty vectors.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

TEST (WideLanes, GiveTheBaselineSoundAndTheSameNotesAndGates)
{
    // The first entry serves as the baseline; fewer than two entries leaves nothing to compare.
    const auto runnable = test::everyRunnableLaneKernels();
    if (runnable.size() < 2)
        GTEST_SKIP() << "this processor runs the baseline kernels only";

    float worstOverall = 0.0f;
    juce::String worstPatch;
    for (const auto& patch : everyPatch())
    {
        SCOPED_TRACE (patch.name);
        const auto baseline = render (patch, *runnable.front());
        ASSERT_TRUE (test::allFinite (baseline.sound));
        ASSERT_GT (test::peak (baseline.sound), 1.0e-3f) << "a silent render shows nothing";
        for (size_t i = 1; i < runnable.size(); ++i)
        {
            const auto& kernels = *runnable[i];
            const auto wide = render (patch, kernels);
            SCOPED_TRACE (kernels.name);
            // Notes and gates must match bit for bit on every kernel set, FMA included.
            EXPECT_TRUE (sameBits (wide.notesAndGates, baseline.notesAndGates));
            // Kernel sets whose name contains "FMA" are only measured and printed, never asserted;
            // all others must reproduce the baseline exactly.
            if (juce::String (kernels.name).contains ("FMA"))
            {
                const float difference = largestDifference (wide.sound, baseline.sound);
                // The >= lets ties go to the later patch, so when every difference is 0 the last
                // patch is named.
                if (difference >= worstOverall)
                {
                    worstOverall = difference;
                    worstPatch = patch.name;
                }
                std::cout << std::setw (36) << std::left << patch.name << " " << kernels.name
                          << ": largest difference " << difference << "\n";
            }
            else
            {
                EXPECT_TRUE (sameBits (wide.sound, baseline.sound)) << "largest difference "
                                                                     << largestDifference (wide.sound, baseline.sound);
            }
        }
    }
    std::cout << "Largest difference with FMA over every patch: " << worstOverall << " (" << worstPatch << ")\n";
}

} // namespace
} // namespace ovn

/*
 * Tests the rack's two built-in patches and the empty rack: which module types each builder places
 * and in what order, their ids, cable colours and some parameter values, that both patches sound
 * once a chord is held, that types not registered are left out along with their cables, and that
 * each build is one undo step. The type lists below are compared slot by slot with
 * Rack::getModules, so their order must follow the builder's. PatchBuilder is checked last for
 * snapping values, NaN, unknown parameters and occupied places.
 */
#include "engine/BuiltInPatches.h"
#include "support/PatchTesting.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

// Expected type of each starter slot in rack order. Slot i holds id i + 1, so the sequencer is
// slot 15 and the output slot 24, as the parameter checks below read them.
const char* const starterTypes[] {
    "midi_in", "osc3", "wavetable", "lfo", "lfo", "mixer", "mixer", "vcf", "vcf", "adsr", "adsr", "vca", "vca",
    "chorus", "midi_in", "seq16", "vco", "vcf", "adsr", "vca", "delay", "mixer", "mixer", "reverb", "output",
};

const char* const polysynthTypes[] { "midi_in", "vco", "vcf", "adsr", "vca", "output" };

// Colours of the Starter Patch's forty cables, in cable order.
const int starterColours[] { 2, 2, 2, 2, 1, 1, 5, 5, 0, 7, 0, 7, 0, 7, 4, 4, 0, 7, 4, 4,
                             0, 7, 2, 1, 3, 3, 1, 0, 0, 4, 4, 6, 0, 7, 6, 6, 0, 7, 0, 7 };

// Counts the entries of a type list that findModuleInfo knows, counting each repeat again, which
// gives how many modules a builder should leave when some types are missing.
template <size_t count>
int registeredAmong (const char* const (&types)[count])
{
    int n = 0;
    for (const auto* type : types)
        n += findModuleInfo (type) != nullptr ? 1 : 0;
    return n;
}

// Finds the parameter's index by its id in the module's info, then reads the value at that index.
float paramOf (const Module& module, const char* id)
{
    return module.getParam (module.info.findParam (id));
}

TEST (BuiltInPatches, StarterPatchHasItsModulesCablesIdsAndColours)
{
    OVN_ASSERT_REGISTERED ("midi_in", "osc3", "wavetable", "lfo", "mixer", "vcf", "adsr", "vca", "chorus",
                                "seq16", "vco", "delay", "reverb", "output");
    Rack rack;
    rack.buildStarterPatch();

    const auto& slots = rack.getModules();
    ASSERT_EQ (slots.size(), 25u);
    for (size_t i = 0; i < slots.size(); ++i)
    {
        EXPECT_EQ (slots[i].module->id, (int) i + 1);
        EXPECT_EQ (slots[i].module->info.typeId, starterTypes[i]);
    }

    ASSERT_EQ (rack.getCables().size(), 40u);
    for (size_t k = 0; k < 40; ++k)
        EXPECT_EQ (rack.getCables()[k].colour, starterColours[k]) << "cable " << k + 1;
    // After the starter build the colour counter reads 0, even though forty cables were given
    // colours.
    EXPECT_EQ (rack.getCableCounter(), 0);

    const auto& sequencer = *slots[15].module;
    EXPECT_EQ (paramOf (sequencer, "step08"), 19.0f);
    EXPECT_EQ (paramOf (sequencer, "gate09"), 0.0f);
    EXPECT_EQ (paramOf (sequencer, "gate10"), 1.0f);
    EXPECT_EQ (paramOf (*slots[24].module, "level"), -15.0f);

    // A second build replaces the patch, but ids keep counting from where the first left off: the
    // 25 new modules take ids 26 to 50.
    rack.buildStarterPatch();
    EXPECT_EQ (rack.getModules().front().module->id, 26);
    EXPECT_EQ (rack.getModules().back().module->id, 50);
}

TEST (BuiltInPatches, BasicPolysynthColoursRunFromZeroToSeven)
{
    OVN_ASSERT_REGISTERED ("midi_in", "vco", "vcf", "adsr", "vca", "output");
    Rack rack;
    rack.buildBasicPolysynth();

    const auto& slots = rack.getModules();
    ASSERT_EQ (slots.size(), 6u);
    // Each module's hp position along row 0.
    const int places[] { 0, 8, 18, 28, 38, 76 };
    for (size_t i = 0; i < slots.size(); ++i)
    {
        EXPECT_EQ (slots[i].module->info.typeId, polysynthTypes[i]);
        EXPECT_EQ (slots[i].row, 0);
        EXPECT_EQ (slots[i].hp, places[i]);
    }
    EXPECT_EQ (paramOf (*slots[2].module, "cutoff"), 420.0f);

    ASSERT_EQ (rack.getCables().size(), 8u);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (rack.getCables()[(size_t) k].colour, k);
    // Eight cables took colours 0 to 7, and the next colour handed out is 0 again.
    EXPECT_EQ (rack.takeNextCableColour(), 0);
}

TEST (BuiltInPatches, BothPlayAHeldChordAndAreSilentBeforeIt)
{
    OVN_ASSERT_REGISTERED ("midi_in", "osc3", "wavetable", "lfo", "mixer", "vcf", "adsr", "vca", "chorus",
                                "seq16", "vco", "delay", "reverb", "output");
    using Build = void (Rack::*)();
    for (const Build build : { &Rack::buildStarterPatch, &Rack::buildBasicPolysynth })
    {
        Rack rack;
        (rack.*build)();
        RackPlayer player (rack);
        // With no notes played, nothing sounds in the first two blocks.
        EXPECT_EQ (firstSound (player.play (2)), -1);

        // Forty blocks with notes 48, 55 and 64 held: some sample must pass 0.01, and every sample
        // must be finite.
        const auto held = player.play (40, 256, RackPlayer::chord ({ 48, 55, 64 }));
        EXPECT_GE (firstSound (held, 0.01f), 0);
        for (float s : held)
            ASSERT_TRUE (std::isfinite (s));
    }
}

// Whatever types exist, each builder leaves exactly the registered part of its
// patch, and cables only between modules that exist.
TEST (BuiltInPatches, BuildersLeaveOutTypesThatAreMissing)
{
    Rack rack;
    rack.buildStarterPatch();
    // The module count must match the registered entries of the list, whatever this build has
    // registered.
    EXPECT_EQ ((int) rack.getModules().size(), registeredAmong (starterTypes));

    rack.buildBasicPolysynth();
    EXPECT_EQ ((int) rack.getModules().size(), registeredAmong (polysynthTypes));
    for (const auto& cable : rack.getCables())
    {
        EXPECT_NE (rack.getModule (cable.from), nullptr);
        EXPECT_NE (rack.getModule (cable.to), nullptr);
    }
}

TEST (BuiltInPatches, EachBuilderIsOneUndoStepBackToTheOldRackAndSize)
{
    using Build = void (Rack::*)();
    for (const Build build : { &Rack::buildStarterPatch, &Rack::buildBasicPolysynth })
    {
        Rack rack;
        // The builder must change the rack to 4 rows by 84, and undo must bring back this 6-row,
        // 120-wide rack. Clearing the history first makes the build the only undo step.
        rack.resize (6, 120);
        rack.addModule ("output", 5, 100);
        rack.clearHistory();
        const auto before = rack.savePatch (true);

        (rack.*build)();
        EXPECT_EQ (rack.getRows(), 4);
        EXPECT_EQ (rack.getWidth(), 84);
        EXPECT_EQ (rack.undoSize(), 1);
        EXPECT_GT (rack.getMaxId(), 1);   // ids go on after the old module's

        rack.undo();
        EXPECT_TRUE (rack.savePatch (true).isEquivalentTo (before));
    }
}

TEST (BuiltInPatches, EmptyRackKeepsSizeAndCounters)
{
    Rack rack;
    rack.resize (3, 100);
    rack.addModule ("output", 2, 0);
    rack.addModule ("output", 2, 50);
    rack.takeNextCableColour();
    rack.clearHistory();

    // Emptying keeps the rows, the width, the highest id and the colour counter, and is one undo
    // step of its own.
    rack.loadEmpty();
    EXPECT_TRUE (rack.getModules().empty());
    EXPECT_EQ (rack.getRows(), 3);
    EXPECT_EQ (rack.getWidth(), 100);
    EXPECT_EQ (rack.getMaxId(), 2);
    EXPECT_EQ (rack.getCableCounter(), 1);
    EXPECT_EQ (rack.undoSize(), 1);

    rack.undo();
    EXPECT_EQ (rack.getModules().size(), 2u);
}

TEST (BuiltInPatches, BuilderSnapsValuesAndIgnoresUnknownParameters)
{
    Rack rack;
    PatchBuilder builder (rack);
    // A level of 99 is stored as 6, and the unknown "nothing" is skipped without refusing the
    // module.
    const int id = builder.addModule ("output", 0, 0, { { "level", 99.0f }, { "nothing", 1.0f } });
    ASSERT_NE (id, 0);
    EXPECT_EQ (rack.getModule (id)->getParam (0), 6.0f);

    // NaN is replaced by -12 instead of being stored.
    builder.setParam (id, "level", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (rack.getModule (id)->getParam (0), -12.0f);
    EXPECT_EQ (builder.addModule ("output", 0, 4), 0);   // occupied: refused
}

} // namespace
} // namespace ovn

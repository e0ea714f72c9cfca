#include "engine/Rack.h"
#include "support/PatchTesting.h"

#include <gtest/gtest.h>

#include <functional>

namespace ovn
{
namespace
{

using namespace test;

constexpr int levelParam = 0;   // the output module's "level", -60..6 dB, default -12

float levelOf (const Rack& rack, int id) { return rack.getModule (id)->getParam (levelParam); }

// The longest stretch of frames (both channels interleaved) below the threshold.
int longestQuiet (const std::vector<float>& samples, float threshold = 1.0e-4f)
{
    int longest = 0, run = 0;
    for (float s : samples)
    {
        run = std::abs (s) < threshold ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

// One output module and an empty history.
class OneOutputHistory : public ::testing::Test
{
protected:
    void SetUp() override { rack.clearHistory(); }

    Rack rack;
    const int id = rack.addModule ("output", 0, 0);
};

TEST_F (OneOutputHistory, KnobUndoKeepsTheInstanceAndRestoresTheValue)
{
    const auto module = rack.getModule (id);

    rack.pushUndoSnapshot();           // as a panel does before it writes a value
    module->setParam (levelParam, 0.0f);

    rack.undo();
    EXPECT_EQ (rack.getModule (id), module);
    EXPECT_EQ (levelOf (rack, id), -12.0f);
    EXPECT_EQ (rack.redoSize(), 1);
    EXPECT_FALSE (rack.canUndo());

    rack.redo();
    EXPECT_EQ (rack.getModule (id), module);
    EXPECT_EQ (levelOf (rack, id), 0.0f);
    EXPECT_EQ (rack.undoSize(), 1);
    EXPECT_FALSE (rack.canRedo());
}

TEST_F (OneOutputHistory, HundredAndOnePushesKeepTheNewestHundred)
{
    for (int i = 0; i <= kUndoLimit; ++i)
    {
        rack.getModule (id)->setParam (levelParam, -60.0f + 0.5f * (float) i);
        rack.pushUndoSnapshot();
    }
    EXPECT_EQ (rack.undoSize(), kUndoLimit);

    for (int i = 0; i < 2 * kUndoLimit; ++i)
        rack.undo();
    EXPECT_EQ (levelOf (rack, id), -59.5f);   // the first push's -60 fell off
    EXPECT_FALSE (rack.canUndo());
}

TEST (UndoHistory, RefusedEditsKeepTheRedoHistory)
{
    Rack rack;
    const int first = rack.addModule ("output", 0, 0);
    rack.clearHistory();
    rack.addModule ("output", 0, 8);
    rack.undo();
    ASSERT_EQ (rack.redoSize(), 1);
    ASSERT_EQ (rack.getModules().size(), 1u);

    struct Refusal { const char* what; std::function<void()> edit; };
    const Refusal refusals[] {
        { "add onto an occupied place", [&] { EXPECT_EQ (rack.addModule ("output", 0, 4), 0); } },
        { "add past the row's end",     [&] { EXPECT_EQ (rack.addModule ("output", 0, 80), 0); } },
        { "add an unknown type",        [&] { EXPECT_EQ (rack.addModule ("no_such_type", 1, 0), 0); } },
        { "move out of the rack",       [&] { EXPECT_FALSE (rack.moveModules ({ { first, 0, 80 } })); } },
        { "resize too small",           [&] { EXPECT_FALSE (rack.resize (1, 4)); } },
        { "remove an unknown module",   [&] { rack.removeModule (999); } },
        { "recolour a missing cable",   [&] { rack.setCableColour (3, 2); } },
        { "connect a missing jack",     [&] { rack.connect (first, 0, first, 7, 1); } },
    };

    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.what);
        r.edit();
        EXPECT_EQ (rack.redoSize(), 1);
        EXPECT_TRUE (rack.canRedo());
        EXPECT_EQ (rack.undoSize(), 0);
    }

    rack.redo();
    EXPECT_EQ (rack.getModules().size(), 2u);
}

TEST (UndoHistory, AnEditThatChangesTheRackIsOneStepAndEndsRedo)
{
    Rack rack;
    rack.addModule ("output", 0, 0);
    rack.clearHistory();
    rack.addModule ("output", 0, 8);
    rack.undo();
    ASSERT_TRUE (rack.canRedo());

    rack.addModuleNear ("output", 2, 30);   // nests addModule: still one step
    EXPECT_EQ (rack.undoSize(), 1);
    EXPECT_FALSE (rack.canRedo());
}

// The preset's name goes with the contents of each step: an undo across a
// patch load names the patch it brings back, a redo the one it returns to.
TEST (UndoHistory, EveryStepCarriesThePresetsName)
{
    Rack rack;
    rack.setPresetInfo ({ "Bass", "A" });
    rack.addModule ("output", 0, 0);
    const auto loadedA = rack.savePatch (true);
    rack.clearHistory();

    // Another patch loads (one step), and is named after it: no step of its own.
    auto other = loadedA.createCopy();
    other.setProperty ("width", 60, nullptr);
    rack.loadPatch (other);
    rack.setPresetInfo ({ "Leads", "B" });
    EXPECT_EQ (rack.undoSize(), 1);
    rack.addModule ("output", 1, 0);

    struct Step { std::function<void()> action; const char* category; const char* name; int width; };
    const Step steps[] {
        { [&] { rack.undo(); }, "Leads", "B", 60 },
        { [&] { rack.undo(); }, "Bass", "A", 84 },
        { [&] { rack.redo(); }, "Leads", "B", 60 },
        { [&] { rack.redo(); }, "Leads", "B", 60 },
    };
    for (const auto& step : steps)
    {
        step.action();
        EXPECT_EQ (rack.getPresetInfo().category, step.category);
        EXPECT_EQ (rack.getPresetInfo().name, step.name);
        EXPECT_EQ (rack.getWidth(), step.width);
    }
    EXPECT_EQ (rack.getModules().size(), 2u);

    // Naming alone (a save) keeps the redo history and adds no step.
    rack.undo();
    rack.setPresetInfo ({ "Leads", "Saved" });
    EXPECT_TRUE (rack.canRedo());
    EXPECT_EQ (rack.undoSize(), 1);
}

TEST_F (OneOutputHistory, UndoPassesOverStepsThatChangedNothing)
{
    rack.pushUndoSnapshot();
    rack.getModule (id)->setParam (levelParam, -6.0f);
    rack.pushUndoSnapshot();             // a panel's step whose change never came
    EXPECT_EQ (rack.undoSize(), 2);

    rack.undo();
    EXPECT_EQ (levelOf (rack, id), -12.0f);
    EXPECT_EQ (rack.undoSize(), 0);
}

TEST_F (OneOutputHistory, CanUndoIsFalseWhenTheOnlyStepIsTheCurrentState)
{
    EXPECT_FALSE (rack.canUndo());

    rack.pushUndoSnapshot();
    EXPECT_FALSE (rack.canUndo());
    rack.getModule (id)->setParam (levelParam, -6.0f);
    EXPECT_TRUE (rack.canUndo());
}

TEST (UndoHistory, UndoingTheDeletionOfTheOnlyOutputGivesANewInstance)
{
    Rack rack;
    const int id = rack.addModule ("output", 1, 20);
    rack.getModule (id)->setParam (levelParam, -3.0f);
    rack.clearHistory();
    const auto removed = rack.getModule (id);

    rack.removeModule (id);
    ASSERT_EQ (rack.getModule (id), nullptr);

    rack.undo();
    const auto restored = rack.getModule (id);
    ASSERT_NE (restored, nullptr);
    EXPECT_NE (restored, removed);
    EXPECT_EQ (restored->getParam (levelParam), -3.0f);
    EXPECT_EQ (rack.getModules()[0].row, 1);
    EXPECT_EQ (rack.getModules()[0].hp, 20);
}

// A vco playing into an output module, as the rack renders it.
struct PlayingRack
{
    PlayingRack()
    {
        vco = rack.addModule ("vco", 0, 0);
        out = rack.addModule ("output", 0, 20);
        rack.connect (vco, rack.getModule (vco)->info.findOutput ("saw"), out, 0, 0);
        rack.clearHistory();
        player.play (4);
    }

    Rack rack;
    RackPlayer player { rack };
    int vco = 0, out = 0;
};

TEST (UndoHistory, AKeptModuleKeepsSoundingThroughAnUndo)
{
    OVN_ASSERT_REGISTERED ("vco");
    PlayingRack p;
    const auto oscillator = p.rack.getModule (p.vco);

    p.rack.pushUndoSnapshot();
    p.rack.getModule (p.out)->setParam (levelParam, -6.0f);
    p.player.play (2);
    p.rack.undo();

    EXPECT_EQ (p.rack.getModule (p.vco), oscillator);
    EXPECT_EQ (levelOf (p.rack, p.out), -12.0f);
    EXPECT_LT (longestQuiet (p.player.play (6)), 16);   // no fade, no restart
}

TEST (UndoHistory, UndoingTheDeletionOfTheOnlyOutputFadesTheNewOneIn)
{
    OVN_ASSERT_REGISTERED ("vco");
    PlayingRack p;

    p.rack.removeModule (p.out);
    p.player.play (2);
    p.rack.undo();

    const auto left = p.player.playLeft (8);
    // The new plan waits for the old one's fade-out (a whole 256-frame block
    // here) and then fades in; an ordinary plan change would sound at once.
    EXPECT_GE (firstSound (left), 256);
}

TEST (UndoHistory, RestoredCableColoursAreClamped)
{
    const auto* source = firstTypeWithOutputs();
    ASSERT_NE (source, nullptr) << "no registered module type with an output";

    Rack rack;
    const int from = rack.addModule (source->typeId, 0, 0);
    const int to = rack.addModule ("output", 0, 40);
    rack.connect (from, 0, to, 0, 12);
    rack.clearHistory();

    rack.removeCable (0);
    rack.undo();
    ASSERT_EQ (rack.getCables().size(), 1u);
    EXPECT_EQ (rack.getCables()[0].colour, 7);
}

} // namespace
} // namespace ovn

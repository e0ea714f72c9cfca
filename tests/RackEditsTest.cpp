/*
 * Tests of the rack model's editing rules. Two tests query the module registry directly, and the
 * rest run against a fresh Rack in the RackEdits fixture, which keeps the test module types
 * registered for as long as each test lives. Placement is checked at the row ends and at int
 * limits through isSpaceFree, addModule and findFreeSpot. Cables are checked through connect,
 * setCableColour and removeCable, and layout changes through moveModules, planModuleMove and
 * resize. Many tests read getGraphVersion before and after an edit: refused edits must leave it
 * alone, and an accepted edit or a whole batch must raise it by exactly one. The expected numbers
 * assume the default rack of 4 rows of 84 HP.
 */
#include "engine/Rack.h"
#include "engine/ModuleRegistry.h"
#include "support/TestModules.h"

#include <gtest/gtest.h>

#include <climits>

namespace ovn
{

// Found by argument-dependent lookup, so beside ModuleMove; file-local all the same.
static bool operator== (const ModuleMove& a, const ModuleMove& b) { return a.id == b.id && a.row == b.row && a.hp == b.hp; }
// Lets gtest print a ModuleMove as {id, row, hp} in a failed comparison of layouts or plans,
// instead of dumping its raw bytes.
static void PrintTo (const ModuleMove& m, std::ostream* os) { *os << "{" << m.id << ", " << m.row << ", " << m.hp << "}"; }

namespace
{

// test_source is 8 HP with one output; test_probe is 10 HP with two inputs.
constexpr const char* source = "test_source";
constexpr const char* probe = "test_probe";

// Each test gets a new fixture, so the rack starts empty at its default size and ids count from 1.
// The types member is declared before the rack, so it is built first and destroyed last, and the
// test types stay registered while the rack still holds their modules.
struct RackEdits : ::testing::Test
{
    test::TestModuleTypes types;
    Rack rack;

    // Places of every module, in list order: { id, row, hp }.
    std::vector<ModuleMove> layout() const
    {
        std::vector<ModuleMove> result;
        // This follows the rack's list order, not the position in the rack. Moves keep that order,
        // as the expected lists after a move show, while a removed module drops out.
        for (const auto& slot : rack.getModules())
            result.push_back ({ slot.module->id, slot.row, slot.hp });
        return result;
    }

    // Places count modules side by side from hp 0, one width apart, so 8 probes of 10 HP cover hp
    // 0 to 80. An ASSERT inside a void helper ends only the helper, so a failed add is reported
    // but the test carries on.
    void fillRow (int row, const char* type, int count)
    {
        const int w = findModuleInfo (type)->widthHP;
        for (int k = 0; k < count; ++k)
            ASSERT_GT (rack.addModule (type, row, k * w), 0);
    }
};

TEST (ModuleRegistry, UnknownAndWrongCaseIdsCreateNothing)
{
    // Ids are matched exactly and case by case, and the empty id names nothing.
    for (const char* id : { "VCO", "Output", "no_such_module", "" })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (createModule (id), nullptr);
        EXPECT_EQ (findModuleInfo (id), nullptr);
    }
    // The lower-case id does exist, so the refusals above come from the case and not from a
    // missing type.
    ASSERT_NE (createModule ("output"), nullptr);
    // Both routes reach the same registry entry: the created module's info has the same address
    // that findModuleInfo returns.
    EXPECT_EQ (&createModule ("output")->info, findModuleInfo ("output"));
}

TEST (ModuleRegistry, TestTypesExistOnlyWhileRegisteredAndStayOutOfTheCatalogue)
{
    // The size is taken before the test types are registered, so any leak of those types into the
    // catalogue would show as a larger count.
    const auto catalogueSize = moduleCatalogue().size();
    {
        test::TestModuleTypes types;
        EXPECT_NE (createModule (probe), nullptr);
        EXPECT_EQ (moduleCatalogue().size(), catalogueSize);
    }
    EXPECT_EQ (createModule (probe), nullptr);
}

TEST_F (RackEdits, AddModuleChecksTheRowEnd)
{
    // 75 + 10 = 85 runs past the 84 HP row, while 74 + 10 = 84 ends exactly at the row's end.
    EXPECT_EQ (rack.addModule (probe, 0, 75), 0);       // 75 + 10 > 84
    EXPECT_EQ (rack.addModule (probe, 0, 74), 1);
    EXPECT_EQ (rack.addModule ("no_such_type", 1, 0), 0);
    // The unknown type took no id, so the only id handed out is still 1.
    EXPECT_EQ (rack.getMaxId(), 1);
}

TEST_F (RackEdits, TouchingModulesDoNotOverlap)
{
    EXPECT_EQ (rack.addModule (probe, 0, 0), 1);
    EXPECT_EQ (rack.addModule (probe, 0, 10), 2);
    // The probes cover hp 0 to 10 and 10 to 20, and sharing the edge at 10 is allowed. A source at
    // 19 would cover 19 to 27 and overlap the second probe.
    EXPECT_EQ (rack.addModule (source, 0, 19), 0);      // overlaps the second one
    EXPECT_EQ (rack.addModule (source, 0, 20), 3);
}

TEST_F (RackEdits, SpaceOutsideTheRackOrAtIntLimitsIsNeverFree)
{
    struct Case { int row, hp, width; bool free; };
    // Beyond the plain bounds, these cases include sums such as INT_MAX - 5 plus a width of 10,
    // which pass INT_MAX, and widths of zero or below. All of them must come out as not free.
    const Case cases[] {
        { 0, 0, 10, true }, { 3, 74, 10, true }, { 4, 0, 10, false }, { -1, 0, 10, false },
        { 0, -1, 10, false }, { 0, 75, 10, false }, { 0, 0, 85, false }, { 0, 0, 0, false },
        { 0, INT_MAX, 10, false }, { 0, INT_MAX - 5, 10, false }, { INT_MAX, 0, 10, false },
        { INT_MIN, INT_MIN, 10, false }, { 0, 10, INT_MAX, false }, { 0, 0, INT_MIN, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.row << " " << c.hp << " " << c.width);
        EXPECT_EQ (rack.isSpaceFree (c.row, c.hp, c.width), c.free);
        // Only the width-10 cases can be repeated through addModule, since the probe is 10 HP
        // wide. clear() empties the rack again so each case starts from nothing.
        if (c.width == 10)                               // the probe's width
        {
            EXPECT_EQ (rack.addModule (probe, c.row, c.hp) > 0, c.free);
            rack.clear();
        }
    }
}

TEST_F (RackEdits, FreeSpotPrefersTheNearestRowThenHpThenTheFirstScanned)
{
    // The row is 80 HP wide here, so the 8 probes added next fill row 1 exactly.
    ASSERT_TRUE (rack.resize (4, 80));
    fillRow (1, probe, 8);

    int row = -1, hp = -1;
    // The preferred row 1 is full. Rows 0 and 2 are each one row away, and the hp of 40 is free in
    // both.
    ASSERT_TRUE (rack.findFreeSpot (10, 1, 40, row, hp));
    EXPECT_EQ (row, 0);                                  // rows 0 and 2 tie: the first scanned wins
    EXPECT_EQ (hp, 40);

    // A preferred hp of 75 plus 10 passes 80, so the nearest start that fits is 70.
    ASSERT_TRUE (rack.findFreeSpot (10, 3, 75, row, hp));
    EXPECT_EQ (row, 3);
    EXPECT_EQ (hp, 70);

    // A width of 81 is wider than the whole 80 HP row, so no row can take it.
    EXPECT_FALSE (rack.findFreeSpot (81, 0, 0, row, hp));
}

TEST_F (RackEdits, FreeSpotWithPreferencesAtIntLimitsPicksTheNearestCorner)
{
    struct Case { int preferredRow, preferredHp, row, hp; };
    // Extreme preferences end up at the corners of the 4 x 84 rack: row 3 or row 0, and hp 74 (84
    // - 10) or hp 0.
    const Case cases[] {
        { INT_MAX, INT_MAX, 3, 74 }, { INT_MIN, INT_MIN, 0, 0 }, { INT_MAX, INT_MIN, 3, 0 }, { INT_MIN, INT_MAX, 0, 74 },
    };
    for (const auto& c : cases)
    {
        int row = -1, hp = -1;
        ASSERT_TRUE (rack.findFreeSpot (10, c.preferredRow, c.preferredHp, row, hp));
        EXPECT_EQ (row, c.row);
        EXPECT_EQ (hp, c.hp);
    }
    // addModuleNear lands where findFreeSpot would, and the probe takes id 1 in the empty rack.
    EXPECT_EQ (rack.addModuleNear (probe, INT_MAX, INT_MIN), 1);
    EXPECT_EQ (layout(), (std::vector<ModuleMove> { { 1, 3, 0 } }));
}

TEST_F (RackEdits, ConnectReplacesTheCableInThatInputAndChecksPorts)
{
    const int a = rack.addModule (source, 0, 0);
    const int b = rack.addModule (source, 0, 8);
    const int p = rack.addModule (probe, 0, 16);

    // The first cable goes a to p input 0, the second a to p input 1. The third reaches p input 0
    // again, so it replaces the first. That leaves [a to p input 1, b to p input 0].
    rack.connect (a, 0, p, 0, 2);
    rack.connect (a, 0, p, 1, 3);
    rack.connect (b, 0, p, 0, 4);
    ASSERT_EQ (rack.getCables().size(), 2u);
    EXPECT_EQ (rack.getCables()[0].toPort, 1);
    EXPECT_EQ (rack.getCables()[1].from, b);             // the replacement goes to the end
    EXPECT_EQ (rack.getCables()[1].colour, 4);
    EXPECT_EQ (rack.findCableInto (p, 0), 1);

    // The source has one output and the probe has two inputs, so an index equal to the count is
    // out of range. A negative port and the unknown module 99 are refused too, and none of these
    // calls adds or replaces a cable.
    rack.connect (a, 1, p, 0, 0);                        // output index == output count
    rack.connect (a, 0, p, 2, 0);                        // input index == input count
    rack.connect (a, -1, p, 0, 0);
    rack.connect (a, 0, 99, 0, 0);
    EXPECT_EQ (rack.getCables().size(), 2u);
    EXPECT_EQ (rack.getCables()[1].from, b);
}

TEST_F (RackEdits, CableColoursAreClampedWhereverTheyAreStored)
{
    const int a = rack.addModule (source, 0, 0);
    const int p = rack.addModule (probe, 0, 8);

    struct Case { int colour, stored; };
    // Colours are kept within 0 to 7: anything above becomes 7, and anything below becomes 0.
    const Case cases[] { { 0, 0 }, { 7, 7 }, { 8, 7 }, { 9, 7 }, { -1, 0 }, { INT_MIN, 0 }, { INT_MAX, 7 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.colour);
        // Each connect reaches the same input, so it replaces the previous cable and the list
        // always holds that one cable at index 0.
        rack.connect (a, 0, p, 0, c.colour);
        EXPECT_EQ (rack.getCables().back().colour, c.stored);
        // Setting 3 first means the call that follows must change the colour, so the check reads
        // the clamped value and not one left over from the connect.
        rack.setCableColour (0, 3);
        rack.setCableColour (0, c.colour);
        EXPECT_EQ (rack.getCables()[0].colour, c.stored);
    }
    EXPECT_EQ (clampCableColour (5), 5);
}

TEST_F (RackEdits, CableEditsOutsideTheListChangeNothing)
{
    const int a = rack.addModule (source, 0, 0);
    const int p = rack.addModule (probe, 0, 8);
    rack.connect (a, 0, p, 0, 1);
    const int version = rack.getGraphVersion();

    // These are -1, an index equal to the list size, and both int extremes. None of them names a
    // cable.
    for (int index : { -1, 1, INT_MIN, INT_MAX })
    {
        rack.removeCable (index);
        rack.setCableColour (index, 5);
    }
    ASSERT_EQ (rack.getCables().size(), 1u);
    EXPECT_EQ (rack.getCables()[0].colour, 1);
    EXPECT_EQ (rack.getGraphVersion(), version);

    rack.setCableColour (0, 6);
    EXPECT_EQ (rack.getGraphVersion(), version + 1);     // no new plan for a colour
    // Removing the only valid index empties the list.
    rack.removeCable (0);
    EXPECT_TRUE (rack.getCables().empty());
}

TEST_F (RackEdits, RemovingAModuleRemovesItsCablesBothWays)
{
    const int a = rack.addModule (source, 0, 0);
    const int p = rack.addModule (probe, 0, 8);
    const int q = rack.addModule (probe, 0, 18);
    rack.connect (a, 0, p, 0, 0);
    rack.connect (p, 0, q, 0, 0);
    rack.connect (a, 0, q, 1, 0);

    // Both cables that touch p go, the one into it and the one out of it. Only a to q input 1 is
    // left.
    rack.removeModule (p);
    ASSERT_EQ (rack.getCables().size(), 1u);
    EXPECT_EQ (rack.getCables()[0].to, q);
    EXPECT_EQ (rack.getCables()[0].toPort, 1);
    EXPECT_EQ (rack.getModule (p), nullptr);
    EXPECT_EQ (rack.getModules().size(), 2u);
}

TEST_F (RackEdits, MovesAreAllOrNothing)
{
    const int a = rack.addModule (probe, 0, 0);
    const int b = rack.addModule (probe, 0, 20);
    const int c = rack.addModule (probe, 1, 0);
    const auto before = layout();
    const int version = rack.getGraphVersion();

    // Moving a to hp 40 would be fine on its own, but b at row 1 hp 5 would cover 5 to 15 over c
    // at 0 to 10. The other cases ask for row 4 of a 4-row rack, an end past 84, or int limits.
    const std::vector<std::vector<ModuleMove>> refused {
        { { a, 0, 40 }, { b, 1, 5 } },                   // b would overlap c, which stays
        { { a, 4, 0 } },
        { { a, 0, 75 } },
        { { a, 0, INT_MAX } },
        { { a, INT_MIN, 0 } },
    };
    for (const auto& moves : refused)
    {
        EXPECT_FALSE (rack.moveModules (moves));
        // After every refusal the layout is exactly as before, so even the valid half of a refused
        // set is not applied.
        EXPECT_EQ (layout(), before);
    }
    EXPECT_EQ (rack.getGraphVersion(), version);

    // Each target is checked against the final places of the others. c leaves row 1 hp 0 to 10
    // while a arrives at 10 to 20 in that row, and c takes the row 0 spot that a vacates.
    EXPECT_TRUE (rack.moveModules ({ { a, 1, 10 }, { c, 0, 0 } }));   // swaps are fine together
    EXPECT_EQ (layout(), (std::vector<ModuleMove> { { a, 1, 10 }, { b, 0, 20 }, { c, 0, 0 } }));
    EXPECT_EQ (rack.getGraphVersion(), version + 1);
}

TEST_F (RackEdits, DroppingIntoARowPushesNeighboursAside)
{
    const int first = rack.addModule (probe, 1, 0);
    const int second = rack.addModule (probe, 1, 10);
    const int dropped = rack.addModule (source, 0, 0);

    // Keys 5, 14 (13 from hp 9) and 15: the dropped module goes between them.
    for (int hp : { 10, 9 })
    {
        SCOPED_TRACE (hp);
        // The plan lists only the modules it moves, the dropped one first. first keeps hp 0 to 10,
        // the dropped source takes 10 to 18, and second is pushed from 10 to 18.
        EXPECT_EQ (rack.planModuleMove (dropped, 1, hp),
                   (std::vector<ModuleMove> { { dropped, 1, 10 }, { second, 1, 18 } }));
    }
    EXPECT_NE (rack.getModule (first), nullptr);         // stays where it is, so unlisted
}

TEST_F (RackEdits, PushAsidePacksBackFromTheRowEnd)
{
    const int a = rack.addModule (probe, 1, 60);
    const int b = rack.addModule (probe, 1, 74);
    const int dropped = rack.addModule (source, 0, 0);

    // Dropped at the end: the forward pass runs past 84, the backward pass pulls everyone left.
    EXPECT_EQ (rack.planModuleMove (dropped, 1, 80),
               (std::vector<ModuleMove> { { dropped, 1, 76 }, { a, 1, 56 }, { b, 1, 66 } }));
}

TEST_F (RackEdits, DraggingWithinARowLandsOnTheSideItCameFrom)
{
    const int a = rack.addModule (probe, 2, 0);
    const int b = rack.addModule (probe, 2, 10);

    // Dropped at 12, a covers 12 to 22 and sits after b, which stays at 10 to 20. So a alone
    // moves, to 20.
    EXPECT_EQ (rack.planModuleMove (a, 2, 12), (std::vector<ModuleMove> { { a, 2, 20 } }));
    // Dropping b at 0 puts it before a, and a is pushed to 10.
    EXPECT_EQ (rack.planModuleMove (b, 2, 0), (std::vector<ModuleMove> { { b, 2, 0 }, { a, 2, 10 } }));
    // Extreme hp values clamp to the row: INT_MIN gives 0, and INT_MAX gives 84 - 10 = 74, which
    // clears b at 10 to 20.
    EXPECT_EQ (rack.planModuleMove (a, 2, INT_MIN), (std::vector<ModuleMove> { { a, 2, 0 } }));
    EXPECT_EQ (rack.planModuleMove (a, 2, INT_MAX), (std::vector<ModuleMove> { { a, 2, 74 } }));
}

TEST_F (RackEdits, PlanningAMoveNowhereGivesNothing)
{
    fillRow (0, probe, 8);
    const int extra = rack.addModule (source, 1, 0);

    EXPECT_TRUE (rack.planModuleMove (extra, 0, 30).empty());          // 80 + 8 HP > 84
    // Row 4 lies past the 4 rows, and the rows -1 and INT_MIN lie before the first.
    EXPECT_TRUE (rack.planModuleMove (extra, 4, 0).empty());
    EXPECT_TRUE (rack.planModuleMove (extra, -1, 0).empty());
    EXPECT_TRUE (rack.planModuleMove (extra, INT_MIN, 0).empty());
    // No module has id 99, so there is nothing to plan.
    EXPECT_TRUE (rack.planModuleMove (99, 0, 0).empty());
}

TEST_F (RackEdits, ResizeMovesStragglersToTheNearestPlaceOrRollsBack)
{
    const int keep = rack.addModule (probe, 0, 0);
    const int low = rack.addModule (probe, 3, 40);
    const int wide = rack.addModule (probe, 0, 70);

    // Row 3 is gone at 2 rows, so low moves to the nearest row, 1, at the same hp. wide at 70 to
    // 80 no longer fits a 60 HP row and moves left to 50.
    ASSERT_TRUE (rack.resize (2, 60));
    EXPECT_EQ (layout(), (std::vector<ModuleMove> { { keep, 0, 0 }, { low, 1, 40 }, { wide, 0, 50 } }));
    EXPECT_EQ (rack.getRows(), 2);
    EXPECT_EQ (rack.getWidth(), 60);

    fillRow (1, source, 4);                              // row 1: hp 0..32 and 40..50 taken
    const auto before = layout();
    const int version = rack.getGraphVersion();
    EXPECT_FALSE (rack.resize (1, 60));                  // 42 HP to place, 40 free in row 0
    EXPECT_EQ (layout(), before);
    EXPECT_EQ (rack.getRows(), 2);
    EXPECT_EQ (rack.getWidth(), 60);
    // A refused resize leaves the size, the layout and the graph version as they were.
    EXPECT_EQ (rack.getGraphVersion(), version);
}

TEST_F (RackEdits, ResizeRefusesSizesOutsideTheRack)
{
    rack.addModule (probe, 3, 70);
    const auto before = layout();
    struct Case { int rows, width; bool accepted; };
    // The cases mark the accepted bounds: 0 and 9 rows are refused while 8 is accepted, and widths
    // 19 and 201 are refused while 200 is accepted.
    const Case cases[] {
        { 0, 84, false }, { 9, 84, false }, { 4, 19, false }, { 4, 201, false }, { -4, 84, false },
        { INT_MAX, INT_MAX, false }, { INT_MIN, 84, false }, { 8, 200, true }, { 4, 84, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rows << " x " << c.width);
        // Both accepted sizes still hold the probe at row 3 hp 70, so the layout never changes.
        // The last case returns the rack to 4 x 84, the size that the refused cases expect.
        EXPECT_EQ (rack.resize (c.rows, c.width), c.accepted);
        EXPECT_EQ (layout(), before);
        EXPECT_EQ (rack.getRows(), c.accepted ? c.rows : 4);
        EXPECT_EQ (rack.getWidth(), c.accepted ? c.width : 84);
    }
}

TEST_F (RackEdits, MacroLinksOutsideTheRangeAreStoredAsNone)
{
    const int a = rack.addModule (source, 0, 0);
    struct Case { int macro, stored; };
    // Macro indices 0 to 63 are stored as given; anything else is stored as -1.
    const Case cases[] { { 0, 0 }, { 63, 63 }, { 64, -1 }, { -5, -1 }, { INT_MIN, -1 }, { INT_MAX, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.macro);
        rack.setParamMacro (a, 0, c.macro);
        EXPECT_EQ (rack.getModule (a)->macroMap[0], c.stored);
    }

    const int version = rack.getGraphVersion();
    rack.setParamMacro (a, 2, 5);                        // the source has two parameters
    rack.setParamMacro (a, -1, 5);
    rack.setParamMacro (77, 0, 5);
    // A bad parameter index or an unknown module changes nothing, so the graph version stays put.
    EXPECT_EQ (rack.getGraphVersion(), version);
}

TEST_F (RackEdits, ClearKeepsSizeAndCounters)
{
    ASSERT_TRUE (rack.resize (6, 120));
    const int a = rack.addModule (source, 0, 0);
    const int p = rack.addModule (probe, 0, 8);
    // Taking the next colour advances the cable counter from 0 to 1.
    rack.connect (a, 0, p, 0, rack.takeNextCableColour());

    rack.clear();
    EXPECT_TRUE (rack.getModules().empty());
    EXPECT_TRUE (rack.getCables().empty());
    EXPECT_EQ (rack.getRows(), 6);
    EXPECT_EQ (rack.getWidth(), 120);
    EXPECT_EQ (rack.getCableCounter(), 1);
    // Ids 1 and 2 were used before the clear, so the next id is 3.
    EXPECT_EQ (rack.addModule (source, 0, 0), 3);        // ids are never reused
}

TEST_F (RackEdits, BatchesRebuildOnceAtTheEnd)
{
    const int version = rack.getGraphVersion();
    {
        // The scopes nest. The inner scope ending triggers nothing; only the end of the outer
        // scope raises the version, once for all three edits.
        const Rack::BatchScope outer (rack);
        rack.addModule (source, 0, 0);
        {
            const Rack::BatchScope inner (rack);
            rack.addModule (probe, 0, 8);
        }
        // The connect uses the ids 1 and 2 that the two adds inside the batch received.
        rack.connect (1, 0, 2, 0, 0);
        EXPECT_EQ (rack.getGraphVersion(), version);
    }
    EXPECT_EQ (rack.getGraphVersion(), version + 1);
}

TEST_F (RackEdits, AddedModulesArePreparedAtTheRackRate)
{
    // The rate is set before the add, so the new module takes the rack's rate as it is added. The
    // second prepare then updates the module already in the rack.
    rack.prepare (96000.0);
    const int a = rack.addModule (source, 0, 0);
    EXPECT_EQ (rack.getModule (a)->getSampleRate(), 96000.0);
    rack.prepare (44100.0);
    EXPECT_EQ (rack.getModule (a)->getSampleRate(), 44100.0);
}

} // namespace
} // namespace ovn

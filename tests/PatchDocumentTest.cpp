/*
 * Tests how a Rack saves and loads its patch document, and how the loader repairs bad input. It
 * covers sizes, module ids, placements, parameter values, macro links and cables, along with undo,
 * the audio fade during a load and writing patch files. Each document is parsed from XML text or
 * built as a ValueTree and loaded into a fresh Rack. The resulting rack is then compared, through
 * describe, against a compact text form. Several cases load 20,000 modules, so that repair work
 * which scales badly with the number of modules shows up.
 */
#include "engine/PatchFile.h"
#include "engine/Rack.h"
#include "engine/XmlValueTree.h"
#include "support/PatchTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ovn
{
namespace
{

using namespace test;

// "rows x width | id@row:hp ... | from.output>to.input/colour ..."
std::string describe (const Rack& rack)
{
    // Lists modules and cables in the order the rack holds them, so the expected strings also
    // check order. Cable ends are printed as jack ids looked up through each module's info. This
    // assumes every cable in the rack refers to existing modules and ports.
    juce::String s;
    s << rack.getRows() << "x" << rack.getWidth() << " |";
    for (const auto& slot : rack.getModules())
        s << " " << slot.module->id << "@" << slot.row << ":" << slot.hp;
    // The " |" separator before cables is written only when there are cables. So a rack without
    // cables ends right after its modules, as in "4x84 | 5@0:0".
    if (! rack.getCables().empty())
        s << " |";
    for (const auto& cable : rack.getCables())
    {
        const auto from = rack.getModule (cable.from);
        const auto to = rack.getModule (cable.to);
        s << " " << cable.from << "." << from->info.outputs[(size_t) cable.fromPort].id
          << ">" << cable.to << "." << to->info.inputs[(size_t) cable.toPort].id << "/" << cable.colour;
    }
    return s.toStdString();
}

// Turns XML text into the ValueTree that loadPatch takes, the same path a patch file's text takes.
juce::ValueTree parse (const juce::String& xml)
{
    return valueTreeFromXml (juce::parseXML (xml));
}

// Builds an output MODULE element. The extra text is inserted verbatim as further attributes, such
// as p_level or m_level.
juce::String outputAt (int id, int row, int hp, const juce::String& extra = {})
{
    return "<MODULE id=\"" + juce::String (id) + "\" type=\"output\" row=\"" + juce::String (row)
         + "\" hp=\"" + juce::String (hp) + "\" " + extra + "/>";
}

TEST (PatchDocument, SaveLoadSaveIsIdentical)
{
    Rack original;
    // A non-default size, so the round trip must carry rows and width and not fall back to 4 x 84.
    original.resize (5, 120);
    fillWithEveryType (original);
    ASSERT_FALSE (original.getModules().empty());

    const auto saved = original.savePatch (false);
    EXPECT_EQ ((int) saved.getProperty ("version"), 1);
    // Every module and every cable is one child of the saved document.
    EXPECT_EQ (saved.getNumChildren(), (int) (original.getModules().size() + original.getCables().size()));

    // Once as a tree, once through the text of a patch file.
    for (const bool throughText : { false, true })
    {
        SCOPED_TRACE (throughText ? "through XML text" : "as a tree");
        Rack loaded;
        // The tree path tests loadPatch alone. The text path also tests that every saved value
        // survives XML text.
        loaded.loadPatch (throughText ? parse (saved.toXmlString()) : saved);
        const auto again = loaded.savePatch (false);
        EXPECT_TRUE (again.isEquivalentTo (saved)) << again.toXmlString() << "\n---\n" << saved.toXmlString();
        EXPECT_EQ (describe (loaded), describe (original));
        // After a load, the cable counter equals the number of cables kept.
        EXPECT_EQ (loaded.getCableCounter(), (int) loaded.getCables().size());
        EXPECT_EQ (loaded.getMaxId(), original.getMaxId());
    }
}

TEST (PatchDocument, SavedValuesAreTheParameterValuesWidened)
{
    Rack rack;
    const int id = rack.addModule ("output", 0, 0);
    rack.getModule (id)->setParam (0, -7.3f);
    // Macro 5 on parameter 0 is saved as the m_level attribute next to p_level.
    rack.setParamMacro (id, 0, 5);
    const auto module = rack.savePatch (true).getChild (0);
    EXPECT_EQ (module.getType().toString(), "MODULE");
    // The float value -7.3f widened to double is not equal to the double -7.3. The saved value
    // must be exactly the widened float.
    EXPECT_EQ ((double) module.getProperty ("p_level"), (double) -7.3f);
    EXPECT_EQ ((int) module.getProperty ("m_level"), 5);
    EXPECT_EQ (module.getProperty ("type").toString(), "output");
}

// what labels the trace, document is the XML loaded, and expected is the describe text of the
// repaired rack.
struct RepairCase
{
    const char* what;
    const char* document;
    const char* expected;
};

// Placement and id repairs, shown as the rack they leave.
const RepairCase placementCases[] {
    { "rows and width clamped", R"(<PATCH rows="12" width="5"/>)", "8x20 |" },
    { "missing size is 4 x 84", R"(<PATCH/>)", "4x84 |" },
    { "size clamped from below and above", R"(<PATCH rows="0" width="999"/>)", "1x200 |" },
    { "huge numbers clamp", R"(<PATCH rows="1e300" width="-99999999999999999999"/>)", "8x20 |" },
    { "NaN size is the default", R"(<PATCH rows="nan" width="nan"/>)", "4x84 |" },
    { "not a patch is an empty default rack",
      R"(<SETTINGS rows="2"><MODULE id="1" type="output" row="0" hp="0"/></SETTINGS>)", "4x84 |" },
    { "duplicate id gets maxId + 1000",
      R"(<PATCH><MODULE id="3" type="output" row="0" hp="0"/><MODULE id="3" type="output" row="0" hp="8"/></PATCH>)",
      "4x84 | 3@0:0 1003@0:8" },
    { "ids 0, -2 and none are renumbered",
      R"(<PATCH><MODULE id="5" type="output" row="0" hp="0"/><MODULE id="0" type="output" row="0" hp="8"/>)"
      R"(<MODULE id="-2" type="output" row="0" hp="16"/><MODULE type="output" row="0" hp="24"/></PATCH>)",
      "4x84 | 5@0:0 1005@0:8 2005@0:16 3005@0:24" },
    { "a renumbered id never takes an id stored later",
      R"(<PATCH><MODULE id="3" type="output" row="0" hp="0"/><MODULE id="3" type="output" row="0" hp="8"/>)"
      R"(<MODULE id="1003" type="output" row="0" hp="16"/></PATCH>)",
      "4x84 | 3@0:0 1004@0:8 1003@0:16" },
    { "ids beyond the id space are renumbered",
      R"(<PATCH><MODULE id="2147483647" type="output" row="0" hp="0"/><MODULE id="99999999999999" type="output" row="0" hp="8"/></PATCH>)",
      "4x84 | 1000@0:0 2000@0:8" },
    { "at the top of the id space a fresh id comes from below",
      R"(<PATCH><MODULE id="1000000000" type="output" row="0" hp="0"/><MODULE id="1000000000" type="output" row="0" hp="8"/></PATCH>)",
      "4x84 | 1000000000@0:0 1@0:8" },
    { "renumbering goes on past ids given or stored before",
      R"(<PATCH><MODULE id="999998500" type="output" row="0" hp="0"/><MODULE id="999998500" type="output" row="0" hp="8"/>)"
      R"(<MODULE id="999998500" type="output" row="0" hp="16"/><MODULE id="999998500" type="output" row="0" hp="24"/>)"
      R"(<MODULE id="999999500" type="output" row="0" hp="32"/></PATCH>)",
      "4x84 | 999998500@0:0 999999501@0:8 1000000000@0:16 1@0:24 999999500@0:32" },
    { "from below, ids stored later and by unknown types are passed over",
      R"(<PATCH><MODULE id="1000000000" type="output" row="0" hp="0"/><MODULE id="1000000000" type="output" row="0" hp="8"/>)"
      R"(<MODULE id="2" type="no_such_type"/><MODULE id="1000000000" type="output" row="0" hp="16"/>)"
      R"(<MODULE id="1" type="output" row="0" hp="24"/><MODULE id="1000000000" type="output" row="0" hp="32"/></PATCH>)",
      "4x84 | 1000000000@0:0 3@0:8 4@0:16 1@0:24 5@0:32" },
    { "sticking out of the row moves to the nearest free place",
      R"(<PATCH><MODULE id="1" type="output" row="0" hp="80"/></PATCH>)", "4x84 | 1@0:76" },
    { "misplaced modules follow the well-placed ones",
      R"(<PATCH><MODULE id="1" type="output" row="0" hp="80"/><MODULE id="2" type="output" row="0" hp="72"/></PATCH>)",
      "4x84 | 2@0:72 1@0:64" },
    { "an overlap moves the later module",
      R"(<PATCH><MODULE id="1" type="output" row="1" hp="0"/><MODULE id="2" type="output" row="1" hp="4"/></PATCH>)",
      "4x84 | 1@1:0 2@1:8" },
    { "a full rack drops what does not fit",
      R"(<PATCH rows="1" width="20"><MODULE id="1" type="output" row="0" hp="0"/><MODULE id="2" type="output" row="0" hp="8"/>)"
      R"(<MODULE id="3" type="output" row="0" hp="12"/></PATCH>)",
      "1x20 | 1@0:0 2@0:8" },
    { "hostile places are repaired without overflow",
      R"(<PATCH><MODULE id="1" type="output" row="99999999999" hp="-99999999999"/>)"
      R"(<MODULE id="2" type="output" row="-2147483648" hp="2147483647"/><MODULE id="3" type="output" row="nan" hp="1e308"/></PATCH>)",
      "4x84 | 1@3:0 2@0:76 3@0:68" },
    { "unknown, missing and foreign elements are skipped",
      R"(<PATCH><MODULE id="1" type="no_such_type" row="0" hp="0"/><MODULE id="2" row="0" hp="0"/>)"
      R"(<KNOB id="3"/><MODULE id="4" type="OUTPUT" row="0" hp="0"/><MODULE id="5" type="output" row="0" hp="0"/></PATCH>)",
      "4x84 | 5@0:0" },
};

// In these cases rows are clamped to 1..8 and width to 20..200, with 4 x 84 for a missing or
// non-numeric size. A clashing, non-positive or missing id becomes the current highest id plus
// 1000. For example, ids 5, 0, -2 and none give 5, 1005, 2005 and 3005. Once that would pass the
// 1,000,000,000 ceiling, fresh ids are taken from 1 upwards instead. No case has cables, so the
// counter stays 0.
TEST (PatchDocument, LoaderRepairsPlacesIdsAndSize)
{
    for (const auto& c : placementCases)
    {
        SCOPED_TRACE (c.what);
        Rack rack;
        rack.loadPatch (parse (c.document));
        EXPECT_EQ (describe (rack), c.expected);
        EXPECT_EQ (rack.getCableCounter(), 0);
    }
}

TEST (PatchDocument, AnOverfullDocumentFillsTheRackAndDropsTheRest)
{
    // Ten 8 HP modules fit in each 84 HP row; the rest find no place.
    juce::String document = "<PATCH rows=\"2\">";
    // Every module asks for hp 0 and a row of 0, 1 or 2. Row 2 does not exist in a 2-row rack.
    // Only 2 rows of ten 8 HP modules find a place.
    for (int i = 1; i <= 20000; ++i)
        document << outputAt (i, i % 3, 0);
    Rack rack;
    rack.loadPatch (parse (document + "</PATCH>"));
    EXPECT_EQ (rack.getModules().size(), 20u);
    // The highest id still counts modules that were dropped.
    EXPECT_EQ (rack.getMaxId(), 20000);
}

// Every module asks for the same taken place: each is placed at the nearest
// free one, row by row, until the rack is full. Once each candidate place was
// checked against every module already placed (seconds for a full 8 x 200 HP
// rack, under the rack lock when a host restored its state).
TEST (PatchDocument, ModulesStackedOnOnePlaceFillTheRackNearestFirst)
{
    OVN_ASSERT_REGISTERED ("noise");
    // Each noise module is 4 HP wide, so a full row holds kMaxWidth / 4 of them.
    constexpr int noiseWidth = 4;
    juce::ValueTree patch ("PATCH");
    patch.setProperty ("rows", kMaxRows, nullptr);
    patch.setProperty ("width", kMaxWidth, nullptr);
    // Every module asks for row 0, hp 0. Only the first module gets that place, and each later one
    // gets the nearest free place.
    for (int k = 0; k < 20000; ++k)
        patch.appendChild (juce::ValueTree ("MODULE", { { "id", k + 1 }, { "type", "noise" }, { "row", 0 }, { "hp", 0 } }),
                           nullptr);

    Rack rack;
    rack.loadPatch (patch);
    const auto modules = rack.copyModules();
    // Module k lands in row k / perRow at hp (k % perRow) × 4. For example, with perRow = 50,
    // module 53 is at row 1, hp 12, and the rest of the 20,000 are dropped.
    constexpr int perRow = kMaxWidth / noiseWidth;
    ASSERT_EQ ((int) modules.size(), perRow * kMaxRows);
    for (int k = 0; k < (int) modules.size(); ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (modules[(size_t) k].module->id, k + 1);
        EXPECT_EQ (modules[(size_t) k].row, k / perRow);
        EXPECT_EQ (modules[(size_t) k].hp, (k % perRow) * noiseWidth);
    }
}

// attributes are added to an output MODULE. level is the level expected after loading, and macro
// is the expected macro link, where -1 means none.
struct ValueCase
{
    const char* attributes;
    float level;
    int macro;
};

// Out-of-range numbers clamp to -60..6. For example, 99999 and 1e400 load as 6, and -1e300 loads
// as -60. Text that is not a plain decimal, such as nan or -inf, falls back to the default of -12.
// Macro links are kept only within 0..63. Anything else gives -1, and an attribute for an unknown
// parameter is ignored.
TEST (PatchDocument, LoaderRepairsParameterValuesAndMacroLinks)
{
    // The output's level runs from -60 to 6 dB, default -12.
    const ValueCase cases[] {
        { R"(p_level="nan")", -12.0f, -1 },
        { R"(p_level="99999")", 6.0f, -1 },
        { R"()", -12.0f, -1 },
        { R"(p_level="-1e300")", -60.0f, -1 },
        { R"(p_level="1e400")", 6.0f, -1 },
        { R"(p_level="-inf")", -12.0f, -1 },   // no plain decimal: as if missing
        { R"(p_level="-3.5" p_nothing="4")", -3.5f, -1 },
        { R"(p_level="1" m_level="64")", 1.0f, -1 },
        { R"(m_level="-3")", -12.0f, -1 },
        { R"(m_level="0")", -12.0f, 0 },
        { R"(m_level="63")", -12.0f, 63 },
        { R"(m_level="1e12")", -12.0f, -1 },
        { R"(m_level="nan")", -12.0f, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        Rack rack;
        rack.loadPatch (parse ("<PATCH>" + outputAt (1, 0, 0, c.attributes) + "</PATCH>"));
        ASSERT_EQ (rack.getModules().size(), 1u);
        const auto& module = *rack.getModules()[0].module;
        EXPECT_EQ (module.getParam (0), c.level);
        EXPECT_EQ (module.macroMap[0], c.macro);
    }
}

// Cable repairs need a type with an output; "SRC" and "OUT" stand for the
// first registered one and its first output, leading into an output module.
const RepairCase cableCases[] {
    { "a good cable keeps its colour", R"(<CABLE from="1" fromPort="OUT" to="2" toPort="left" colour="3"/>)",
      "4x84 | 1@0:0 2@0:40 | 1.OUT>2.left/3" },
    { "jack ids are exact", R"(<CABLE from="1" fromPort="LOWER" to="2" toPort="Left" colour="3"/><CABLE from="1" fromPort="LOWER" to="2" toPort="left"/>)",
      "4x84 | 1@0:0 2@0:40" },
    { "the first cable into an input wins",
      R"(<CABLE from="1" fromPort="OUT" to="2" toPort="left" colour="1"/><CABLE from="1" fromPort="OUT" to="2" toPort="left" colour="2"/>)",
      "4x84 | 1@0:0 2@0:40 | 1.OUT>2.left/1" },
    { "colours are clamped",
      R"(<CABLE from="1" fromPort="OUT" to="2" toPort="left" colour="9"/><CABLE from="1" fromPort="OUT" to="2" toPort="right" colour="-1"/>)",
      "4x84 | 1@0:0 2@0:40 | 1.OUT>2.left/7 1.OUT>2.right/0" },
    { "missing or garbage colour is 0",
      R"(<CABLE from="1" fromPort="OUT" to="2" toPort="left"/><CABLE from="1" fromPort="OUT" to="2" toPort="right" colour="1e99x"/>)",
      "4x84 | 1@0:0 2@0:40 | 1.OUT>2.left/0 1.OUT>2.right/0" },
    { "cables to missing modules or jacks are dropped",
      R"(<CABLE from="1" fromPort="OUT" to="9" toPort="left"/><CABLE from="1" fromPort="OUT" to="2" toPort="middle"/>)"
      R"(<CABLE from="2" fromPort="left" to="1" toPort="OUT"/><CABLE fromPort="OUT" to="2" toPort="left"/>)",
      "4x84 | 1@0:0 2@0:40" },
};

// Module 1 is the first registered type with an output, and module 2 is an output module at hp 40.
// The cases show that jack ids match case-sensitively, that the first cable into an input wins,
// that colours clamp to 0..7, and that cables naming a missing module or jack, or running against
// direction, are dropped.
TEST (PatchDocument, LoaderKeepsOnlyResolvableCables)
{
    const auto* source = firstTypeWithOutputs();
    ASSERT_NE (source, nullptr) << "no registered module type with an output";

    const auto output = source->outputs[0].id;
    for (const auto& c : cableCases)
    {
        SCOPED_TRACE (c.what);
        const juce::String modules = "<MODULE id=\"1\" type=\"" + source->typeId + "\" row=\"0\" hp=\"0\"/>" + outputAt (2, 0, 40);
        const auto document = "<PATCH>" + modules
                            + juce::String (c.document).replace ("OUT", output).replace ("LOWER", output.toUpperCase()) + "</PATCH>";
        Rack rack;
        rack.loadPatch (parse (document));
        EXPECT_EQ (describe (rack), juce::String (c.expected).replace ("OUT", output).toStdString());
        // The cable counter follows the cables actually kept, not the cables in the document.
        EXPECT_EQ (rack.getCableCounter(), (int) rack.getCables().size());
    }
}

// The source module keeps id 3, the output module with the clashing id 3 becomes 1004, because
// 1003 is stored later, and the stored 1003 keeps its id. The cable from 3 to 1003 must therefore
// reach the third module, not the renumbered one.
TEST (PatchDocument, RenumberedModuleDoesNotStealALaterModulesCables)
{
    const auto* source = firstTypeWithOutputs();
    ASSERT_NE (source, nullptr) << "no registered module type with an output";

    // The second id 3 is renumbered; the stored 1003 must keep its id and the cable meant for it.
    const auto document = "<PATCH><MODULE id=\"3\" type=\"" + source->typeId + "\" row=\"0\" hp=\"0\"/>"
                        + outputAt (3, 0, 20) + outputAt (1003, 0, 40)
                        + "<CABLE from=\"3\" fromPort=\"" + source->outputs[0].id + "\" to=\"1003\" toPort=\"left\" colour=\"2\"/></PATCH>";
    Rack rack;
    rack.loadPatch (parse (document));
    ASSERT_EQ (rack.getModules().size(), 3u);
    EXPECT_EQ (rack.getModules()[1].module->id, 1004);
    EXPECT_EQ (rack.getModules()[2].module->id, 1003);
    ASSERT_EQ (rack.getCables().size(), 1u);
    EXPECT_EQ (rack.getModule (rack.getCables()[0].to), rack.getModules()[2].module);
    EXPECT_EQ (rack.getMaxId(), 1004);
}

// The loader keeps ids up to a ceiling and renumbers the rest, so a module
// added to a rack that already holds the ceiling must get an id below it, or
// a save and load would renumber it and lose its cables.
TEST (PatchDocument, ModulesAddedAtTheIdCeilingKeepTheirIdsAndCablesThroughASaveAndLoad)
{
    constexpr int ceiling = kMaxModuleId;
    struct Case { std::vector<int> stored; int firstAdded, secondAdded; };
    // A new module gets the highest id plus one while that stays at or under the ceiling.
    // Otherwise it gets the lowest free id from 1 upwards. For example, with {2, ceiling, 4} the
    // two added modules get 1 and then 3.
    const Case cases[] {
        { { 5 }, 6, 7 },
        { { ceiling - 1 }, ceiling, 1 },
        { { ceiling }, 1, 2 },
        { { 1, 2, ceiling }, 3, 4 },
        { { 2, ceiling, 4 }, 1, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "highest stored " << c.stored.back());
        juce::String document = "<PATCH>";
        int hp = 0;
        for (const int id : c.stored)
        {
            // Stored VCOs are spaced 10 HP apart in row 0. The added output modules go in row 1.
            document << "<MODULE id=\"" << id << "\" type=\"vco\" row=\"0\" hp=\"" << hp << "\"/>";
            hp += 10;
        }
        Rack rack;
        rack.loadPatch (parse (document + "</PATCH>"));
        ASSERT_EQ (rack.getModules().size(), c.stored.size());

        const int first = rack.addModule ("output", 1, 0);
        const int second = rack.addModule ("output", 1, 8);
        EXPECT_EQ (first, c.firstAdded);
        EXPECT_EQ (second, c.secondAdded);
        for (size_t k = 0; k < c.stored.size(); ++k)
            rack.connect (c.stored[k], 0, k % 2 == 0 ? first : second, (int) (k / 2) % 2, (int) k);

        const auto saved = rack.savePatch (false);
        Rack loaded;
        loaded.loadPatch (saved);
        // If an added id were above the ceiling, the reload would renumber it, so both the
        // describe text and the saved document would differ.
        EXPECT_EQ (describe (loaded), describe (rack));
        EXPECT_EQ (loaded.getModules().size(), c.stored.size() + 2);
        EXPECT_EQ (loaded.getCables().size(), c.stored.size());
        EXPECT_TRUE (loaded.savePatch (false).isEquivalentTo (saved));
    }
}

// Every module at the id ceiling: each after the first is renumbered from
// below. Once that rescanned the ids from 1 for every module (20,000 modules
// took seconds, under the rack lock when a host restored its state).
TEST (PatchDocument, ModulesAllAtTheIdCeilingAreRenumberedInOrderAndCablesFollowTheNewIds)
{
    OVN_ASSERT_REGISTERED ("vca");
    constexpr int count = 20000;
    // fit is the number of 6 HP VCAs a full rack holds. Modules beyond it get the taken place row
    // 0, hp 0 and are dropped.
    constexpr int perRow = kMaxWidth / 6;            // the VCA is 6 HP wide
    constexpr int fit = perRow * kMaxRows;

    // Module k is the k-th to take a fresh id, so it ends up as id k; a chain
    // of cables names those ids, and the first one the ceiling it kept.
    const auto idOf = [] (int k) { return k == 0 ? kMaxModuleId : k; };
    juce::ValueTree patch ("PATCH");
    patch.setProperty ("rows", kMaxRows, nullptr);
    patch.setProperty ("width", kMaxWidth, nullptr);
    for (int k = 0; k < count; ++k)
    {
        juce::ValueTree module ("MODULE");
        module.setProperty ("id", kMaxModuleId, nullptr);
        module.setProperty ("type", "vca", nullptr);
        module.setProperty ("row", k < fit ? k / perRow : 0, nullptr);   // the rest find the rack full
        module.setProperty ("hp", k < fit ? (k % perRow) * 6 : 0, nullptr);
        patch.appendChild (module, nullptr);
    }
    // The cables form a chain from "out" to "in". They name the ids the modules end up with, not
    // the stored ids, which are all the ceiling.
    for (int k = 1; k < count; ++k)
    {
        juce::ValueTree cable ("CABLE");
        cable.setProperty ("from", idOf (k - 1), nullptr);
        cable.setProperty ("fromPort", "out", nullptr);
        cable.setProperty ("to", idOf (k), nullptr);
        cable.setProperty ("toPort", "in", nullptr);
        patch.appendChild (cable, nullptr);
    }

    Rack rack;
    rack.loadPatch (patch);

    const auto& modules = rack.getModules();
    ASSERT_EQ ((int) modules.size(), fit);
    // Checks that renumbering stays in document order, since a rescan from 1 for each module would
    // still give the same ids but take much longer.
    for (int k = 0; k < fit; ++k)
        ASSERT_EQ (modules[(size_t) k].module->id, idOf (k)) << k;
    EXPECT_EQ (rack.getMaxId(), kMaxModuleId);

    const auto& cables = rack.getCables();
    // Only the cables between kept modules survive: fit modules leave fit - 1 links of the chain.
    ASSERT_EQ ((int) cables.size(), fit - 1);
    for (int k = 1; k < fit; ++k)
    {
        ASSERT_EQ (cables[(size_t) k - 1].from, idOf (k - 1)) << k;
        ASSERT_EQ (cables[(size_t) k - 1].to, idOf (k)) << k;
    }
}

TEST (PatchDocument, LoadIsOneUndoStep)
{
    Rack rack;
    rack.resize (2, 60);
    const int id = rack.addModule ("output", 1, 10);
    // savePatch(true) captures the state before the load, to compare against after the undo.
    const auto before = rack.savePatch (true);
    // With the history cleared, the load is the only step that can be undone.
    rack.clearHistory();

    rack.loadPatch (parse ("<PATCH rows=\"6\">" + outputAt (1, 5, 0) + outputAt (2, 5, 8) + "</PATCH>"));
    // The document gives no width, so the loaded rack takes the default 84 rather than keeping the
    // earlier 60.
    EXPECT_EQ (describe (rack), "6x84 | 1@5:0 2@5:8");
    EXPECT_EQ (rack.undoSize(), 1);

    rack.undo();
    EXPECT_TRUE (rack.savePatch (true).isEquivalentTo (before));
    // Undo brings back the module with its original id, not only the same layout.
    EXPECT_EQ (rack.getModules()[0].module->id, id);
}

TEST (PatchDocument, LoadingFadesTheOldPatchOutAndTheNewOneIn)
{
    OVN_ASSERT_REGISTERED ("vco");

    Rack rack;
    const int vco = rack.addModule ("vco", 0, 0);
    const int out = rack.addModule ("output", 0, 20);
    // A saw output into the output module's left input gives a constant signal whose fade out and
    // fade back in can be seen.
    rack.connect (vco, rack.getModule (vco)->info.findOutput ("saw"), out, 0, 0);
    RackPlayer player (rack);
    player.playLeft (4);

    // Reloads the rack's own patch, so the sound before and after the load is the same patch.
    rack.loadPatch (rack.savePatch (false));
    const auto after = player.playLeft (6);
    ASSERT_GE (firstSound (after), 0);

    // Between the fade-out and the fade-in the host hears exact silence.
    int longestSilence = 0, run = 0;
    for (float s : after)
    {
        run = s == 0.0f ? run + 1 : 0;
        longestSilence = std::max (longestSilence, run);
    }
    EXPECT_GE (longestSilence, 100);
    // The old patch fades from where it was rather than stopping dead.
    float firstPeak = 0.0f;
    // Within the first 64 samples the old patch must still be audible, so it fades rather than
    // cuts off.
    for (int j = 0; j < 64; ++j)
        firstPeak = std::max (firstPeak, std::abs (after[(size_t) j]));
    EXPECT_GT (firstPeak, 0.01f);
}

TEST (PatchFile, WrittenFileIsTheTextWithNameAndCategoryAfterTheSize)
{
    Rack rack;
    rack.buildBasicPolysynth();
    const auto document = patchFileDocument (rack, "Warm Pad", "Pads");
    const auto text = patchFileText (document);

    // The file starts with the XML declaration and a blank line, then the PATCH element with
    // version, rows and width first. Name and category come right after them.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PATCH version=\"1\" rows=\"4\" width=\"84\""));
    EXPECT_TRUE (text.contains ("name=\"Warm Pad\" category=\"Pads\""));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));   // every line ends in CRLF

    // The bytes written to disk must equal patchFileText exactly, with no other transformation.
    const juce::TemporaryFile temp (".ovnpatch");
    ASSERT_TRUE (writePatchFile (temp.getFile(), document));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (temp.getFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), text);

    // A reloaded patch, saved again under the same name and category, must reproduce the text byte
    // for byte.
    Rack loaded;
    loaded.loadPatch (parse (text));
    EXPECT_EQ (patchFileText (patchFileDocument (loaded, "Warm Pad", "Pads")), text);
}

TEST (PatchFile, FailedWriteLeavesTheOldFile)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    ASSERT_TRUE (folder.getFile().getChildFile ("kept.txt").replaceWithText ("kept"));
    Rack rack;
    const auto document = patchFileDocument (rack, "x", "y");

    // A folder with content cannot be replaced, and a missing folder cannot be written into.
    EXPECT_FALSE (writePatchFile (folder.getFile(), document));
    EXPECT_EQ (folder.getFile().getChildFile ("kept.txt").loadFileAsString(), "kept");
    // The parent folder does not exist, so this write must fail without creating it.
    EXPECT_FALSE (writePatchFile (folder.getFile().getChildFile ("missing").getChildFile ("x.ovnpatch"), document));
    // Only kept.txt remains after both failed writes, so neither write left any other file or
    // folder behind.
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // Removes the test folder and its content, which the temporary file object would not remove by
    // itself.
    folder.getFile().deleteRecursively();
}

} // namespace
} // namespace ovn

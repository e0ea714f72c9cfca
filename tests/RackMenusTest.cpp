// The rack view's menus and help: adding modules, the add-module and module
// menus, the jack menu as shown and carried out, the help bubble on hover and
// the module help box. Menus are checked as built (ids, texts, ticks) and
// their answers driven through the handlers the menus call; message boxes
// through the view's hook.

#include "support/MessageBoxes.h"
#include "support/RackFixture.h"
#include "support/TestModules.h"
#include "support/WavetableFiles.h"

#include "engine/ModuleRegistry.h"
#include "ui/rack/HelpTexts.h"
#include "ui/rack/JackMenuModel.h"
#include "ui/rack/RackGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace ovn;
using namespace ovn::test;

namespace
{
    // Decodes the literal as UTF-8, so texts holding non-ASCII characters compare equal to the
    // strings the view builds.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // One message box that the view asked to show, recorded with its icon and texts.
    struct ShownMessage
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
    };

    // A rack fixture whose message boxes are recorded instead of shown.
    struct MenuRig : RackFixture
    {
        // The types listed are passed on to RackFixture.
        explicit MenuRig (std::initializer_list<const char*> types = {}) : RackFixture (types)
        {
            // The hook captures this, so the boxes are appended to this rig's messages. The rig
            // therefore has to stay where it was built while the view can still call the hook.
            view->showMessage = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
            {
                messages.push_back ({ icon, title, message });
            };
        }

        // Turns a jack id into its port index through the module's info, looking among outputs or
        // inputs as asked.
        int port (int moduleId, bool output, const char* jackId) const
        {
            const auto& info = module (moduleId)->info;
            return output ? info.findOutput (jackId) : info.findInput (jackId);
        }

        // Counts the modules through copyModules on the rack.
        int moduleCount() const { return (int) rack.copyModules().size(); }

        // Kept in the order the view showed them; tests check both the count and the contents.
        std::vector<ShownMessage> messages;
    };

    // One line of a popup menu as the user sees it; a submenu's items follow
    // it with `depth` 1.
    struct Line
    {
        // The kind of a menu line, worked out from JUCE's item flags in collect.
        enum Kind { header, item, separator, submenu };
        Kind kind;
        // This is the item id for items only; headers, separators and submenus are recorded as 0.
        int id;
        juce::String text;
        // These defaults (enabled, not ticked, top level) let an expected list give just kind, id
        // and text for plain lines.
        bool enabled = true;
        bool ticked = false;
        int depth = 0;

        // Compares every field, so EXPECT_EQ on whole line lists catches a wrong tick, a wrong
        // enabled state or a wrong nesting level.
        bool operator== (const Line& o) const
        {
            return kind == o.kind && id == o.id && text == o.text && enabled == o.enabled && ticked == o.ticked
                   && depth == o.depth;
        }
    };

    // Lets gtest print a Line in a failed comparison. The kind is printed as its number.
    std::ostream& operator<< (std::ostream& os, const Line& l)
    {
        return os << "{" << (int) l.kind << ", " << l.id << ", \"" << l.text << "\", " << l.enabled << ", "
                  << l.ticked << ", " << l.depth << "}";
    }

    // Walks the menu depth first. Each submenu line is followed at once by its own items one level
    // deeper, so the flat list reads the way the menu does.
    void collect (const juce::PopupMenu& menu, int depth, std::vector<Line>& lines)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& i = it.getItem();
            // A header or separator is checked before subMenu, so each line gets exactly one kind.
            const auto kind = i.isSectionHeader ? Line::header
                            : i.isSeparator     ? Line::separator
                            : i.subMenu != nullptr ? Line::submenu
                                                   : Line::item;
            lines.push_back ({ kind, kind == Line::item ? i.itemID : 0, i.text, i.isEnabled, i.isTicked, depth });
            if (i.subMenu != nullptr)
                collect (*i.subMenu, depth + 1, lines);
        }
    }

    std::vector<Line> linesOf (const juce::PopupMenu& menu)
    {
        std::vector<Line> lines;
        collect (menu, 0, lines);
        return lines;
    }

    // Returns the id of the first line whose text matches exactly. When no line matches it returns
    // 0, and the handlers treat 0 as no choice, so a missing text shows up as a failed check of
    // the rack.
    int idOfText (const std::vector<Line>& lines, const juce::String& text)
    {
        for (const auto& l : lines)
            if (l.text == text)
                return l.id;
        return 0;
    }

    // Every parameter of a module moved off its default.
    void editEveryParameter (Module& module)
    {
        // A parameter whose normalised default lies below 0.5 is set to 1, otherwise to 0. A
        // default at 0.3 goes to 1 and a default at 0.5 goes to 0, so each parameter ends at the
        // far end from its default.
        for (int i = 0; i < module.paramCount(); ++i)
        {
            const auto& spec = module.info.params[(size_t) i];
            module.setParamNormalised (i, spec.range.convertTo0to1 (spec.defaultValue) < 0.5f ? 1.0f : 0.0f);
        }
    }

    bool allAtDefaults (const Module& module)
    {
        for (int i = 0; i < module.paramCount(); ++i)
        {
            const auto& spec = module.info.params[(size_t) i];
            // The default is compared after snapToLegalValue, because a stepped parameter can hold
            // only legal values. A difference above 1e-6 counts as edited.
            if (std::abs (module.getParam (i) - spec.range.snapToLegalValue (spec.defaultValue)) > 1.0e-6f)
                return false;
        }
        return true;
    }
}

//==============================================================================
TEST (RackViewAdd, ExactWhenFreeOtherwiseTheNearestFreeSpot)
{
    MenuRig rig { "vco" };   // row 0 from HP 0
    const int vcoWidth = findModuleInfo ("vco")->widthHP;

    // The cell is free, so the module lands exactly there, its panel exists at once, and one undo
    // step is recorded.
    const int exact = rig.view->addModule ("vcf", 1, 20, true);
    ASSERT_GT (exact, 0);
    EXPECT_EQ (rig.cellOf (exact), (Cell { 1, 20 }));
    EXPECT_NE (rig.view->panelFor (exact), nullptr);   // the view shows it at once
    EXPECT_EQ (rig.undoSteps(), 1);

    // Asked onto the VCO: the nearest free span instead.
    const int moved = rig.view->addModule ("lfo", 0, 2, true);
    ASSERT_GT (moved, 0);
    EXPECT_EQ (rig.cellOf (moved), (Cell { 0, vcoWidth }));

    // With the last argument false, a free cell is still taken exactly.
    const int near = rig.view->addModule ("adsr", 2, 0, false);
    EXPECT_EQ (rig.cellOf (near), (Cell { 2, 0 }));

    EXPECT_EQ (rig.undoSteps(), 3);
    EXPECT_TRUE (rig.messages.empty());

    // An unknown type returns 0, adds no undo step and shows no message.
    EXPECT_EQ (rig.view->addModule ("no_such_type", 0, 40, true), 0);
    EXPECT_EQ (rig.undoSteps(), 3);
    EXPECT_TRUE (rig.messages.empty());
}

TEST (RackViewAdd, AFullRackSaysSoThroughTheMessageHookAndChangesNothing)
{
    MenuRig rig;
    // Two 10 HP modules fill this one 20 HP row.
    ASSERT_TRUE (rig.resize (1, 20));
    ASSERT_GT (rig.view->addModule ("vco", 0, 0, true), 0);
    ASSERT_GT (rig.view->addModule ("vcf", 0, 10, true), 0);
    // The patch is saved before the failed add and compared afterwards, so any change at all to
    // the rack would show.
    const auto before = rig.rack.savePatch (true);
    const int steps = rig.undoSteps();

    EXPECT_EQ (rig.view->addModule ("reverb", 0, 0, true), 0);
    ASSERT_EQ (rig.messages.size(), 1u);
    EXPECT_EQ (rig.messages[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (rig.messages[0].title, "The rack is full");
    // The message names the module in capitals along with its width, read from the registry.
    EXPECT_EQ (rig.messages[0].message, "There's no room for the REVERB (" + juce::String (findModuleInfo ("reverb")->widthHP)
                                            + " HP). Make the rack bigger in the RACK menu, or remove a module.");
    EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (before));
    EXPECT_EQ (rig.undoSteps(), steps);
}

//==============================================================================
TEST (AddModuleMenu, AHeaderNineCategoriesAndEveryModuleWithItsWidth)
{
    // Built without a rack, so the menu depends on the catalogue alone.
    const auto lines = linesOf (RackView::buildAddModuleMenu());
    const auto& catalogue = moduleCatalogue();
    // The 30 here is the id range checked below, and the item count.
    ASSERT_EQ (catalogue.size(), 30u);

    int headers = 0, items = 0;
    juce::String category;
    for (const auto& line : lines)
    {
        SCOPED_TRACE (line.text);
        EXPECT_EQ (line.depth, 0);
        // The first header is the menu title. Every later header starts a category, which then
        // holds the items until the next header.
        if (line.kind == Line::header)
        {
            ++headers;
            if (headers == 1)
                EXPECT_EQ (line.text, "ADD A MODULE");
            else
                category = line.text;
            continue;
        }
        ASSERT_EQ (line.kind, Line::item);
        ++items;
        ASSERT_TRUE (juce::isPositiveAndNotGreaterThan (line.id, 30));
        // Item ids are catalogue index + 1, so id 1 is the first entry and 0 stays free for a
        // dismissed menu.
        const auto& info = *catalogue[(size_t) line.id - 1];
        EXPECT_EQ (line.text, info.shortName + "   " + juce::String (info.widthHP) + " HP");
        // Each item must sit under the header of its own category, written in capitals.
        EXPECT_EQ (category, info.category.toUpperCase());
        EXPECT_TRUE (line.enabled);
        EXPECT_FALSE (line.ticked);
    }
    EXPECT_EQ (headers, 1 + 9);
    EXPECT_EQ (items, 30);
    // Checked before the two lines are read by index, so a short menu fails here instead of
    // reading past the end.
    ASSERT_GE (lines.size(), 3u);
    EXPECT_EQ (lines[1], (Line { Line::header, 0, "MIDI" }));
    EXPECT_EQ (lines[2], (Line { Line::item, 1, "MIDI IN   8 HP" }));
}

TEST (AddModuleMenu, TheChosenModuleLandsOnTheClickedCellOrAsNearAsItFits)
{
    MenuRig rig;
    const auto& catalogue = moduleCatalogue();
    // Uses the same numbering as the menu, catalogue index + 1, and returns 0 for a type not in
    // the catalogue.
    const auto idOf = [&] (const char* type)
    {
        for (size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i]->typeId == type)
                return (int) i + 1;
        return 0;
    };
    const int reverbWidth = findModuleInfo ("reverb")->widthHP;
    // Rounds a point 4 px right of and 100 px below a cell's origin to whole pixels. That point is
    // a click inside the cell, the position the menu handler receives.
    const auto at = [] (Cell cell) { return (cellOrigin (cell) + juce::Point<float> (4.0f, 100.0f)).roundToInt(); };

    rig.view->handleAddModuleMenu (at ({ 2, 30 }), idOf ("vcf"));
    EXPECT_EQ (rig.cellOf (rig.idOf ("vcf")), (Cell { 2, 30 }));

    // At the far right of a row: it ends at the rack's right edge.
    rig.view->handleAddModuleMenu (at ({ 1, 83 }), idOf ("reverb"));
    // Asked for hp 83, the reverb cannot start there, so it starts at 84 - width and ends at the
    // rack's right edge.
    EXPECT_EQ (rig.cellOf (rig.idOf ("reverb")), (Cell { 1, 84 - reverbWidth }));

    // That span taken: the nearest free one.
    rig.view->handleAddModuleMenu (at ({ 1, 83 }), idOf ("reverb"));
    const auto second = rig.cellOf (rig.idOf ("reverb", 1));
    // The span just left of the first reverb is now taken, because the second reverb fills it.
    EXPECT_TRUE (rig.rack.isSpaceFree (1, 84 - 2 * reverbWidth, reverbWidth) == false);
    EXPECT_EQ (second, (Cell { 1, 84 - 2 * reverbWidth }));
    EXPECT_EQ (rig.undoSteps(), 3);

    // Dismissed, or an id that names nothing: nothing happens.
    for (const int result : { 0, -1, 31 })
        rig.view->handleAddModuleMenu (at ({ 3, 0 }), result);
    // The menu results 0, -1 and 31 name no catalogue entry, so the three modules and three undo
    // steps from before are all that exist.
    EXPECT_EQ (rig.moduleCount(), 3);
    EXPECT_EQ (rig.undoSteps(), 3);
    EXPECT_TRUE (rig.messages.empty());
}

TEST (AddModuleMenu, ARightClickOnEmptyRackOpensItWithoutWaiting)
{
    MenuRig rig { "vco" };
    // The press lands in empty space in row 2, away from the VCO in row 0.
    rig.press (*rig.view, cellOrigin ({ 2, 40 }) + juce::Point<float> (5.0f, 50.0f), RackFixture::right);
    rig.release (RackFixture::right);
    // closeMenus returns true here: the menu was open as soon as the click ended, and nothing was
    // chosen, so the rack is unchanged.
    EXPECT_TRUE (RackFixture::closeMenus());
    EXPECT_EQ (rig.moduleCount(), 1);
    EXPECT_EQ (rig.undoSteps(), 0);
}

//==============================================================================
TEST (ModuleMenu, ItemsAndIdsOnlyTheWavetableLoadsAFile)
{
    const auto expected = [] (const char* type, bool loads)
    {
        const auto& info = *findModuleInfo (type);
        // Menu ids: 5 is help, 4 is the wavetable load, 2 is duplicate, 3 is reset and 1 is
        // remove. The header joins the short name and the title with two spaces.
        std::vector<Line> lines {
            { Line::header, 0, info.shortName + "  " + info.title },
            { Line::item, 5, "What does this module do?" },
            { Line::separator, 0, "" },
        };
        if (loads)
            lines.push_back ({ Line::item, 4, "Load a wavetable (.wav)..." });
        lines.push_back ({ Line::item, 2, "Duplicate" });
        lines.push_back ({ Line::item, 3, "Reset all knobs" });
        lines.push_back ({ Line::separator, 0, "" });
        lines.push_back ({ Line::item, 1, "Remove " + info.shortName });
        return lines;
    };

    for (const auto* info : moduleCatalogue())
    {
        SCOPED_TRACE (info->typeId);
        const auto module = createModule (info->typeId);
        // Each catalogue type is built on its own, with no rack, and its whole menu is compared
        // line by line.
        EXPECT_EQ (linesOf (RackView::buildModuleMenu (*module)), expected (info->typeId.toRawUTF8(), info->typeId == "wavetable"));
    }
}

TEST (ModuleMenu, RemoveTakesTheModuleAndItsCablesInOneStep)
{
    MenuRig rig { "vco", "vcf", "vca" };
    const int vco = rig.idOf ("vco"), vcf = rig.idOf ("vcf"), vca = rig.idOf ("vca");
    rig.rack.connect (vco, 0, vcf, 0, 0);
    rig.rack.connect (vcf, 0, vca, 1, 0);
    // The history is cleared after the setup, so the step counted below comes from the removal
    // alone.
    rig.rack.clearHistory();

    // The chosen menu item is passed to the handler directly.
    rig.view->handleModuleMenu (rig.module (vcf), RackView::removeItem);
    EXPECT_EQ (rig.module (vcf), nullptr);
    EXPECT_EQ (rig.view->panelFor (vcf), nullptr);
    EXPECT_TRUE (rig.rack.copyCables().empty());
    EXPECT_EQ (rig.undoSteps(), 1);

    // A single undo brings back both cables, which shows the module and its cables went in one
    // step.
    rig.rack.undo();
    EXPECT_EQ (rig.rack.copyCables().size(), 2u);
}

TEST (ModuleMenu, DuplicatePlacesACopyToTheRightWithTheSettingsButNoMacros)
{
    MenuRig rig { "vcf" };
    const int vcf = rig.idOf ("vcf");
    auto source = rig.module (vcf);
    source->setParamNormalised (source->info.findParam ("cutoff"), 0.3f);
    source->setParamNormalised (source->info.findParam ("res"), 0.8f);
    source->setParamNormalised (source->info.findParam ("type"), 1.0f);
    // A macro link on the source, so the test can show that the copy does not carry it.
    rig.rack.setParamMacro (vcf, source->info.findParam ("cutoff"), 7);
    rig.rack.clearHistory();

    rig.view->handleModuleMenu (source, RackView::duplicateItem);
    const int copy = rig.idOf ("vcf", 1);
    ASSERT_GT (copy, 0);
    // Row 0 is free right of the source, so the copy starts at the source's width, just beside it.
    EXPECT_EQ (rig.cellOf (copy), (Cell { 0, source->info.widthHP }));
    EXPECT_NE (rig.view->panelFor (copy), nullptr);

    const auto duplicate = rig.module (copy);
    // Every parameter matches the source's value, and every macro slot of the copy is -1.
    for (int i = 0; i < source->paramCount(); ++i)
    {
        EXPECT_FLOAT_EQ (duplicate->getParam (i), source->getParam (i)) << i;
        EXPECT_EQ (duplicate->macroMap[(size_t) i], -1) << i;
    }
    // The source keeps its own link to macro 7.
    EXPECT_EQ (source->macroMap[(size_t) source->info.findParam ("cutoff")], 7);
    EXPECT_EQ (rig.undoSteps(), 1);
    rig.rack.undo();
    EXPECT_EQ (rig.moduleCount(), 1);
}

TEST (ModuleMenu, DuplicateWithoutRoomBesideGoesToTheNearestFreeSpotAnotherRowIfNeeded)
{
    MenuRig rig;
    // Two rows of 20 HP; the VCO and the LFO below fill row 0.
    ASSERT_TRUE (rig.resize (2, 20));
    const int vco = rig.add ("vco", 0, 0);
    rig.add ("lfo", 0, 10);   // the rest of row 0
    rig.view->handleModuleMenu (rig.module (vco), RackView::duplicateItem);
    // No room is left in row 0, so the copy goes to row 1, and no message is shown.
    EXPECT_EQ (rig.cellOf (rig.idOf ("vco", 1)).row, 1);
    EXPECT_TRUE (rig.messages.empty());
}

TEST (ModuleMenu, DuplicateLeavesAUserWavetableBehind)
{
    TempFolder folder;
    const auto file = sineWavetableFile (folder, "Glass.wav");
    MenuRig rig { "wavetable" };
    auto source = rig.module (rig.idOf ("wavetable"));
    // The load has to succeed first, so the source really holds a user file name.
    ASSERT_TRUE (rig.view->loadWavetable (source, file));
    const int table = source->info.findParam ("table");
    ASSERT_TRUE (source->getUserFileName (table).isNotEmpty());

    rig.view->handleModuleMenu (source, RackView::duplicateItem);
    const auto copy = rig.module (rig.idOf ("wavetable", 1));
    ASSERT_NE (copy, nullptr);
    // The copy has no user file name, but its table parameter still has the same value.
    EXPECT_TRUE (copy->getUserFileName (table).isEmpty());
    // Even so, the parameter itself is copied like any other.
    EXPECT_FLOAT_EQ (copy->getParam (table), source->getParam (table));
}

TEST (ModuleMenu, DuplicateInAFullRackSaysSo)
{
    MenuRig rig;
    ASSERT_TRUE (rig.resize (1, 20));
    const int vco = rig.add ("vco", 0, 0);
    rig.add ("vcf", 0, 10);
    // The row is full again, so the duplicate has nowhere to go.
    const auto before = rig.rack.savePatch (true);
    const int steps = rig.undoSteps();

    rig.view->handleModuleMenu (rig.module (vco), RackView::duplicateItem);
    ASSERT_EQ (rig.messages.size(), 1u);
    EXPECT_EQ (rig.messages[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (rig.messages[0].title, "The rack is full");
    // Here the message names the module in capitals as "another VCO" and, unlike the add message,
    // gives no width.
    EXPECT_EQ (rig.messages[0].message, "There's no room for another VCO. Make the rack bigger in the RACK menu.");
    EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (before));
    EXPECT_EQ (rig.undoSteps(), steps);
}

TEST (ModuleMenu, ResetAllKnobsOfAnEditedSequencerIsOneUndoStep)
{
    MenuRig rig { "seq16" };
    auto seq = rig.module (rig.idOf ("seq16"));
    ASSERT_GE (seq->paramCount(), 32);   // the step pitches and gate pads among them
    // Moves every parameter off its default, so the reset has work to do on each one.
    editEveryParameter (*seq);
    // A macro link on parameter 0, which the reset must leave in place.
    rig.rack.setParamMacro (seq->id, 0, 3);
    rig.rack.clearHistory();
    const auto edited = rig.rack.savePatch (true);
    ASSERT_FALSE (allAtDefaults (*seq));
    // The edit counter is read before the reset, so the test can show the reset raises it by
    // exactly one.
    const int edits = rig.rack.getEditCounter();

    rig.view->handleModuleMenu (seq, RackView::resetItem);
    EXPECT_TRUE (allAtDefaults (*seq));
    EXPECT_EQ (seq->macroMap[0], 3);                      // macro links stay
    EXPECT_EQ (rig.rack.getEditCounter(), edits + 1);
    EXPECT_EQ (rig.undoSteps(), 1);

    // Undo brings back the whole edited patch in one step.
    rig.rack.undo();
    EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (edited));

    // Already at its defaults: nothing to undo afterwards.
    rig.rack.redo();
    // After redo the knobs are at their defaults again, so a second reset changes nothing and adds
    // no step.
    const int steps = rig.undoSteps();
    rig.view->handleModuleMenu (seq, RackView::resetItem);
    EXPECT_EQ (rig.undoSteps(), steps);
}

TEST (ModuleMenu, AnAnswerForAModuleThatIsGoneTouchesNoOther)
{
    MenuRig rig;
    const int vco = rig.add ("vco", 0, 0);
    // The module pointer is kept after the VCO goes, the way an open menu would still hold it.
    const auto stale = rig.module (vco);
    rig.rack.undo();                            // the VCO goes...
    const int lfo = rig.add ("lfo", 0, 0);      // ...and its id may be handed on
    // The message only reports whether the id was handed on; the assertion is that nothing answers
    // to the old id now.
    ASSERT_EQ (rig.module (vco), nullptr) << "an LFO now has the VCO's id: " << (lfo == vco);
    const auto before = rig.rack.savePatch (true);
    const int steps = rig.undoSteps();

    // Ids 1 to 5 cover every item of the module menu, and 0, -1 and 99 cover none. Sent for the
    // stale module, none of them changes the patch, adds a step or shows a message.
    for (const int id : { 1, 2, 3, 4, 5, 0, -1, 99 })
        rig.view->handleModuleMenu (stale, id);
    EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (before));
    EXPECT_EQ (rig.undoSteps(), steps);
    EXPECT_TRUE (rig.messages.empty());
}

TEST (ModuleMenu, HelpShowsTheModulesDescriptionWithCtrlKeys)
{
    MenuRig rig { "seq16", "vco" };
    // The help item gives an information box for the module it was chosen on.
    rig.view->handleModuleMenu (rig.module (rig.idOf ("seq16")), RackView::helpItem);
    ASSERT_EQ (rig.messages.size(), 1u);
    EXPECT_EQ (rig.messages[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (rig.messages[0].title, utf8 ("SEQ 16  \xc2\xb7  STEP SEQUENCER"));
    // The message is the module's help text followed by a fixed line about jacks.
    EXPECT_EQ (rig.messages[0].message, moduleHelpText ("seq16")
                                            + "\n\nHover over any jack for a tip; right-click a jack to patch it.");
    EXPECT_TRUE (rig.messages[0].message.contains ("Ctrl+Z takes a roll back"));
    EXPECT_EQ (rig.undoSteps(), 0);
}

TEST (ModuleMenu, ARightClickOnAPanelOpensItAndLoadOpensTheChooserWithoutWaiting)
{
    MenuRig rig { "wavetable" };
    auto& panel = rig.panel ("wavetable");
    // A right click on the panel itself, not on a jack.
    rig.click (panel, { 5.0f, 5.0f }, RackFixture::right);
    EXPECT_TRUE (RackFixture::closeMenus());
    // The right click does not start dragging the panel.
    EXPECT_EQ (rig.view->getDraggedPanel(), nullptr);

    // The number of modal components is counted before the load item is chosen.
    const int before = juce::ModalComponentManager::getInstance()->getNumModalComponents();
    rig.view->handleModuleMenu (panel.getModulePtr(), RackView::loadItem);
    // The file chooser counts as a modal component, so the count goes up at once and the test does
    // not block waiting on it.
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), before);
    // The view goes first, and then any boxes still open are closed, so nothing from this test
    // outlives it.
    rig.view.reset();
    closeMessageBoxes();
}

//==============================================================================
TEST (WavetableLoad, AFileThatWillNotLoadLeavesNoUndoStepAndIsNamed)
{
    TempFolder folder;
    // A file of two samples, which the wavetable refuses to load.
    const auto bad = folder.write ("tiny.wav", floatWav ({ 0.1f, 0.2f }));
    MenuRig rig { "wavetable" };
    auto module = rig.module (rig.idOf ("wavetable"));

    // A failed load returns false and leaves nothing to undo.
    EXPECT_FALSE (rig.view->loadWavetable (module, bad));
    EXPECT_EQ (rig.undoSteps(), 0);
    EXPECT_FALSE (rig.rack.canUndo());
    ASSERT_EQ (rig.messages.size(), 1u);
    EXPECT_EQ (rig.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    // The warning title names the file that failed.
    EXPECT_EQ (rig.messages[0].title, "Couldn't load tiny.wav");
    EXPECT_TRUE (rig.messages[0].message.isNotEmpty());
}

// The chooser stays open while the rack works on: the file goes to the module
// that now holds the chosen one's id and type, and nowhere when there is none.
TEST (WavetableLoad, AFileChosenForAModuleThatWentLoadsOnlyIntoTheOneInItsPlace)
{
    // A table of its own: the registry keeps one table per content, under the
    // name it was first loaded with.
    TempFolder folder;
    // 4096 samples hold two identical 2048-sample cycles.
    const auto file = folder.write ("late.wav", floatWav (makeSamples (2048 * 2, [] (int i)
    {
        // x advances by 2π every 2048 samples. Adding a seventh harmonic gives this table its own
        // content, and so its own name.
        const float x = (float) i * juce::MathConstants<float>::twoPi / 2048.0f;
        return 0.6f * std::sin (x) + 0.3f * std::sin (7.0f * x);
    })));
    MenuRig rig { "wavetable", "vco" };
    const int id = rig.idOf ("wavetable");
    const int tableParam = findModuleInfo ("wavetable")->findParam ("table");
    // Held across the removal, as an open chooser would hold it.
    const auto chosenFor = rig.module (id);

    // Removed: nothing loads, nothing is said, no step.
    rig.rack.removeModule (id);
    // The view is rebuilt, so it drops the removed module's panel.
    rig.view->rebuild (true);
    const int steps = rig.undoSteps();
    // The module is gone, so the load returns false quietly.
    EXPECT_FALSE (rig.view->loadWavetable (chosenFor, file));
    EXPECT_EQ (rig.undoSteps(), steps);
    EXPECT_TRUE (rig.messages.empty());
    EXPECT_TRUE (chosenFor->getUserFileName (tableParam).isEmpty());

    // Brought back by an undo: a new module under the same id takes the file.
    rig.rack.undo();
    // Undo makes a new module object under the old id, and the view shows it again.
    rig.view->rebuild (true);
    const auto inItsPlace = rig.module (id);
    ASSERT_NE (inItsPlace, nullptr);
    ASSERT_NE (inItsPlace, chosenFor);
    // The file was chosen for the old object, yet it reaches the module now holding that id and
    // type.
    EXPECT_TRUE (rig.view->loadWavetable (chosenFor, file));
    // The name shown is the file's name in capitals, without the extension.
    EXPECT_EQ (inItsPlace->getUserFileName (tableParam), "LATE");
    EXPECT_TRUE (chosenFor->getUserFileName (tableParam).isEmpty());
    EXPECT_EQ (rig.selector ("wavetable", "table").shownText(), "LATE");

    // An id that another type holds now is not the chosen module either.
    const auto vco = rig.module (rig.idOf ("vco"));
    // A wavetable given the VCO's id matches by id but not by type.
    ModulePtr stranger = createModule ("wavetable");
    stranger->id = vco->id;
    // The mismatch is refused with no message.
    EXPECT_FALSE (rig.view->loadWavetable (stranger, file));
    EXPECT_TRUE (rig.messages.empty());
}

//==============================================================================
// The jack menu: what it shows, and what each choice does, as the rack view
// builds the menu and carries out its answer. A menu stays open while the
// keyboard still works, so several choices arrive after the rack changed.

namespace
{
    // The menu of a jack as the user sees it.
    std::vector<Line> jackMenuLines (const Rack& rack, JackRef jack)
    {
        // The model is built from the rack first and then turned into the popup that the view
        // shows, so both steps are checked together.
        return linesOf (RackView::buildJackPopupMenu (buildJackMenu (rack, jack)));
    }

    // The cable items of a patched jack: the colour submenu with the palette,
    // then the unplug item.
    void addCableLines (std::vector<Line>& lines, const juce::String& unplug)
    {
        // A separator ends the section before the cable items.
        lines.push_back ({ Line::separator, 0, "" });
        lines.push_back ({ Line::submenu, 0, "Cable colour" });
        const char* colours[] { "Amber", "Red", "Blue", "Green", "Yellow", "Purple", "Pink", "White" };
        // The eight colour items take ids 100 + palette index and sit one level deep, under the
        // submenu line.
        for (int c = 0; c < 8; ++c)
            lines.push_back ({ Line::item, 100 + c, colours[c], true, false, 1 });
        // The unplug item always has id 1. Its text changes with the number of cables.
        lines.push_back ({ Line::item, 1, unplug });
    }

    std::vector<Line> midiPitchSuggestions (bool secondTicked)
    {
        // Suggestion ids run from 1000 in list order: the existing VCOs first, then the modules
        // that could be added.
        return {
            { Line::header, 0, "WHERE TO PATCH IT" },
            { Line::item, 1000, utf8 ("→ VCO 1  V/OCT") },
            { Line::item, 1001, utf8 ("→ VCO 2  V/OCT"), ! secondTicked, secondTicked },
            { Line::item, 1002, utf8 ("+ add a 3 OSC  —  patch its V/OCT") },
            { Line::item, 1003, utf8 ("+ add a WAVETABLE  —  patch its V/OCT") },
            { Line::item, 1004, utf8 ("+ add a VCF  —  patch its KEY") },
            { Line::item, 1005, utf8 ("+ add a SEQ 16  —  patch its TRANSP") },
        };
    }

    // Joins the parts in the order given, so an expected menu can be built section by section.
    std::vector<Line> joined (std::initializer_list<std::vector<Line>> parts)
    {
        std::vector<Line> all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    }
}

TEST (JackPopupMenu, ShowsConnectionsSuggestionsCablesAndHelp)
{
    // One jack to open the menu on, and the lines its menu should show.
    struct Case
    {
        const char* name;
        bool testTypes;   // the stand-in types: a jack without help
        std::function<JackRef (MenuRig&)> jack;
        std::function<std::vector<Line>()> expected;
    };
    const Case cases[] {
        // Two VCOs numbered in reading order: the upper one, added last, is VCO 1.
        { "an output with suggestions", false, [] (MenuRig& rig)
          {
              const int midi = rig.add ("midi_in", 0, 0);
              rig.add ("vco", 1, 10);
              rig.add ("vco", 0, 40);
              // The ref gives the module id, whether the jack is an output, and the port index.
              return JackRef { midi, true, rig.port (midi, true, "voct") };
          },
          [] { return joined ({ { { Line::header, 0, "MIDI IN  V/OCT  (output)" } }, midiPitchSuggestions (false),
                                { { Line::separator, 0, "" }, { Line::item, 2, "What does the MIDI IN do?" } } }); } },

        // Patched to the second: its connection, its suggestion ticked and
        // disabled, and the cable items.
        { "a patched output", false, [] (MenuRig& rig)
          {
              const int midi = rig.add ("midi_in", 0, 0);
              const int lower = rig.add ("vco", 1, 10);
              rig.add ("vco", 0, 40);
              const int voct = rig.port (midi, true, "voct");
              // The lower VCO is VCO 2, so the suggestion for VCO 2 below comes out ticked.
              rig.rack.connect (midi, voct, lower, 0, 0);
              return JackRef { midi, true, voct };
          },
          []
          {
              // An existing connection is an item with id -1, disabled and ticked. Its text has no
              // VCO number.
              auto lines = joined ({ { { Line::header, 0, "MIDI IN  V/OCT  (output)" },
                                       { Line::item, -1, utf8 ("→ VCO · V/OCT"), false, true } },
                                     midiPitchSuggestions (true) });
              addCableLines (lines, "Unplug cable");
              lines.push_back ({ Line::separator, 0, "" });
              lines.push_back ({ Line::item, 2, "What does the MIDI IN do?" });
              return lines;
          } },

        // An input is offered outputs; a module the rack holds once is not numbered.
        { "an input", false, [] (MenuRig& rig)
          {
              // The VCF's input is offered the only VCO's SAW output. There is just one VCO, so
              // its name carries no number.
              rig.add ("vco", 0, 0);
              const int vcf = rig.add ("vcf", 0, 20);
              return JackRef { vcf, false, rig.port (vcf, false, "in") };
          },
          []
          {
              return std::vector<Line> {
                  { Line::header, 0, "VCF  IN  (input)" },
                  { Line::header, 0, "WHAT TO PATCH IN" },
                  { Line::item, 1000, utf8 ("← VCO  SAW") },
                  { Line::item, 1001, utf8 ("+ add a 3 OSC  —  patch its MONO") },
                  { Line::item, 1002, utf8 ("+ add a WAVETABLE  —  patch its OUT") },
                  { Line::item, 1003, utf8 ("+ add a MIXER  —  patch its OUT") },
                  { Line::item, 1004, utf8 ("+ add a NOISE  —  patch its WHITE") },
                  { Line::separator, 0, "" },
                  { Line::item, 2, "What does the VCF do?" },
              };
          } },

        { "a jack without help: no suggestions", true, [] (MenuRig& rig)
          {
              // These types have no help text, so the menu shows no suggestion section.
              const int source = rig.add ("test_source", 0, 0);
              const int probe = rig.add ("test_probe", 0, 10);
              rig.rack.connect (source, 0, probe, 1, 0);
              return JackRef { probe, false, 1 };
          },
          []
          {
              // The connection and the cable items still appear, and so does the help item.
              std::vector<Line> lines { { Line::header, 0, "TEST_PROBE  AUX  (input)" },
                                        { Line::item, -1, utf8 ("← TEST_SOURCE · OUT"), false, true } };
              addCableLines (lines, "Unplug cable");
              lines.push_back ({ Line::separator, 0, "" });
              lines.push_back ({ Line::item, 2, "What does the TEST_PROBE do?" });
              return lines;
          } },

        { "a module that is gone", false, [] (MenuRig& rig) { return JackRef { rig.add ("vco", 0, 0) + 1, false, 0 }; },
          [] { return std::vector<Line>(); } },
        { "a jack the module lacks", false, [] (MenuRig& rig) { return JackRef { rig.add ("vca", 0, 0), true, 1 }; },
          [] { return std::vector<Line>(); } },
    };

    // The last two cases expect an empty menu: in one the id names no module, and in the other the
    // port index lies past the VCA's ports.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The types are registered before the rig is built and removed after it, because the
        // optional is declared first and so is destroyed last.
        std::optional<TestModuleTypes> types;
        if (c.testTypes)
            types.emplace();
        MenuRig rig;
        const auto lines = jackMenuLines (rig.rack, c.jack (rig));
        const auto expected = c.expected();
        // The sizes are compared first, so the loop below stays within both lists. Each mismatch
        // is then reported with its line index.
        ASSERT_EQ (lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ (lines[i], expected[i]) << i;
    }
}

TEST (JackPopupMenu, ARightClickOnAJackOpensItAndHidesTheTip)
{
    MenuRig rig { "vco" };
    auto& jack = rig.jack ("vco", true, "saw");
    rig.enter (jack);
    // 500 ms is past the hover delay, so the tip is showing before the click.
    rig.advanceClock (500.0);
    rig.tick();
    ASSERT_TRUE (rig.view->isHelpBubbleShowing());

    // The right click hides the tip and opens the menu.
    rig.click (jack, RackFixture::right);
    EXPECT_FALSE (rig.view->isHelpBubbleShowing());
    EXPECT_TRUE (RackFixture::closeMenus());
    EXPECT_EQ (rig.undoSteps(), 0);

    // Resting on after the press: no tip until the mouse comes back.
    rig.advanceClock (1000.0);
    // The mouse never left the jack, and still no tip comes back.
    rig.tick();
    EXPECT_FALSE (rig.view->isHelpBubbleShowing());
}

// Each choice as the menu hands it to the view: one undo step when it edits
// the rack, nothing at all when the rack changed under the open menu so that
// it no longer applies.
TEST (JackPopupMenu, EachChoiceIsOneUndoStepOrNothing)
{
    // What a case sets up: the menu as it was built, the choice, and what
    // the rack should hold afterwards.
    struct Choice
    {
        // The model as the menu was built. It is kept while the rack changes under it, so a setup
        // can make it stale.
        JackMenuModel model;
        // This is the item the case chooses.
        int id = 0;
        // Runs after the choice, to check what the rack holds then.
        std::function<void()> check;
    };

    struct Case
    {
        const char* name;
        std::function<Choice (MenuRig&)> setup;
        int steps;                // undo steps the choice adds
        int messages = 0;         // message boxes it shows
    };

    // Counts the cables at one jack, through cablesAtJack.
    const auto cablesAt = [] (MenuRig& rig, JackRef jack) { return (int) cablesAtJack (rig.rack, jack).size(); };
    // Finds a line's id by its text in the popup built from the model, so a case can choose by
    // what the user reads.
    const auto idOfLine = [] (const JackMenuModel& model, const char* text)
    {
        return idOfText (linesOf (RackView::buildJackPopupMenu (model)), utf8 (text));
    };

    const Case cases[] {
        { "add a module of the jack's own type and patch it", [&] (MenuRig& rig)
          {
              const int vco = rig.add ("vco", 2, 30);
              const int sqr = rig.port (vco, true, "sqr");
              // The cable counter is read before the choice, to check the colour and the advance
              // of the counter.
              const int counter = rig.rack.getCableCounter();
              auto model = buildJackMenu (rig.rack, { vco, true, sqr });
              const int id = idOfLine (model, "+ add a VCO  —  patch its SYNC");
              return Choice { model, id, [&rig, vco, sqr, counter]
              {
                  const int added = rig.idOf ("vco", 1);
                  ASSERT_GT (added, 0);
                  // The added VCO goes right beside the first, in the same row.
                  EXPECT_EQ (rig.cellOf (added), (Cell { 2, 30 + findModuleInfo ("vco")->widthHP }));
                  EXPECT_NE (rig.view->panelFor (added), nullptr);
                  const auto cables = rig.rack.copyCables();
                  ASSERT_EQ (cables.size(), 1u);
                  EXPECT_EQ (cables[0].from, vco);
                  EXPECT_EQ (cables[0].fromPort, sqr);
                  EXPECT_EQ (cables[0].to, added);
                  EXPECT_EQ (cables[0].toPort, rig.port (added, false, "sync"));
                  // The new cable's colour is the counter modulo the palette size, and the counter
                  // then moves on by one.
                  EXPECT_EQ (cables[0].colour, counter % kCableColours);
                  EXPECT_EQ (rig.rack.getCableCounter(), counter + 1);

                  rig.rack.undo();   // both go in the one step
                  EXPECT_EQ (rig.moduleCount(), 1);
                  EXPECT_TRUE (rig.rack.copyCables().empty());
              } };
          }, 1 },

        { "patch the upper of two VCOs: VCO 1 is the one read first", [&] (MenuRig& rig)
          {
              // The VCOs are added lower first, so VCO 1 is not the first one added.
              const int midi = rig.add ("midi_in", 0, 0);
              rig.add ("vco", 1, 10);
              const int upper = rig.add ("vco", 0, 40);
              auto model = buildJackMenu (rig.rack, { midi, true, rig.port (midi, true, "voct") });
              return Choice { model, idOfLine (model, "→ VCO 1  V/OCT"), [&rig, upper]
              {
                  const auto cables = rig.rack.copyCables();
                  ASSERT_EQ (cables.size(), 1u);
                  EXPECT_EQ (cables[0].to, upper);
                  EXPECT_EQ (cables[0].toPort, rig.port (upper, false, "voct"));
              } };
          }, 1 },

        { "patch an input from an existing module, replacing its cable", [&] (MenuRig& rig)
          {
              const int vca = rig.add ("vca", 0, 0);
              const int vcf = rig.add ("vcf", 0, 20);
              const int vco = rig.add ("vco", 1, 0);
              // The VCA's input already has a cable from the VCO, which the choice must replace.
              const int in = rig.port (vca, false, "in");
              rig.rack.connect (vco, rig.port (vco, true, "saw"), vca, in, 0);
              rig.rack.clearHistory();
              // The history is cleared so that only the choice counts as a step.
              auto model = buildJackMenu (rig.rack, { vca, false, in });
              // Item 1000 is the first suggestion of the menu.
              return Choice { model, 1000, [&rig, model, vca, vcf]
              {
                  const auto cables = rig.rack.copyCables();
                  ASSERT_EQ (cables.size(), 1u);
                  EXPECT_EQ (cables[0].from, vcf);   // its LP comes first
                  EXPECT_EQ (cables[0].fromPort, rig.port (vcf, true, "lp"));
                  EXPECT_EQ (cables[0].to, vca);

                  // Chosen again from the same, now stale menu: already patched.
                  rig.view->handleJackMenu (model, 1000);
                  // The input already has that cable, so choosing it again adds no second step.
                  EXPECT_EQ (rig.undoSteps(), 1);
              } };
          }, 1 },

        { "add a module in a full rack", [&] (MenuRig& rig)
          {
              // A one-row rack filled by a 10 HP VCO and a 10 HP VCF.
              rig.resize (1, 20);
              const int vco = rig.add ("vco", 0, 0);
              rig.add ("vcf", 0, 10);   // 10 + 10 HP fill the row
              const int counter = rig.rack.getCableCounter();
              auto model = buildJackMenu (rig.rack, { vco, true, rig.port (vco, true, "sqr") });
              return Choice { model, idOfLine (model, "+ add a VCO  —  patch its SYNC"), [&rig, counter]
              {
                  ASSERT_EQ (rig.messages.size(), 1u);
                  EXPECT_EQ (rig.messages[0].title, "The rack is full");
                  EXPECT_EQ (rig.messages[0].message, "There's no room for another module. Make the rack bigger in the RACK menu.");
                  EXPECT_EQ (rig.moduleCount(), 2);
                  EXPECT_TRUE (rig.rack.copyCables().empty());
                  // The failed add took no colour, because the counter did not move.
                  EXPECT_EQ (rig.rack.getCableCounter(), counter);
              } };
          }, 0, 1 },

        { "unplug all three cables of an output", [&] (MenuRig& rig)
          {
              const int lfo = rig.add ("lfo", 0, 0);
              const int vcf = rig.add ("vcf", 0, 10);
              const int vco = rig.add ("vco", 1, 0);
              const int vca = rig.add ("vca", 1, 20);
              // Three cables leave the LFO's sin output, and one more cable runs from the VCO to
              // the VCA.
              const int sin = rig.port (lfo, true, "sin");
              rig.rack.connect (lfo, sin, vcf, rig.port (vcf, false, "cv"), 0);
              rig.rack.connect (vco, 0, vca, 1, 0);
              rig.rack.connect (lfo, sin, vco, rig.port (vco, false, "fm"), 0);
              rig.rack.connect (lfo, sin, vca, rig.port (vca, false, "cv"), 0);
              const JackRef jack { lfo, true, sin };
              auto model = buildJackMenu (rig.rack, jack);
              // With three cables, the unplug item says how many it removes.
              return Choice { model, idOfLine (model, "Unplug all 3 cables"), [&rig, &cablesAt, jack, vco]
              {
                  const auto cables = rig.rack.copyCables();
                  ASSERT_EQ (cables.size(), 1u);
                  // Only the cables at the chosen jack go.
                  EXPECT_EQ (cables[0].from, vco);   // the cable elsewhere stays
                  rig.rack.undo();
                  // Undo brings back all three cables at the jack, and all four in the rack.
                  EXPECT_EQ (cablesAt (rig, jack), 3);
                  EXPECT_EQ (rig.rack.copyCables().size(), 4u);
              } };
          }, 1 },

        { "recolour every cable of an output", [&] (MenuRig& rig)
          {
              const int lfo = rig.add ("lfo", 0, 0);
              const int vcf = rig.add ("vcf", 0, 10);
              const int vco = rig.add ("vco", 1, 0);
              // Two cables leave the tri output, with colours 0 and 5. A third cable, with colour
              // 7, does not touch the jack.
              const int tri = rig.port (lfo, true, "tri");
              rig.rack.connect (lfo, tri, vcf, rig.port (vcf, false, "cv"), 0);
              rig.rack.connect (lfo, tri, vco, rig.port (vco, false, "pwm"), 5);
              rig.rack.connect (vco, 0, vcf, 0, 7);
              const int version = rig.rack.getGraphVersion();
              auto model = buildJackMenu (rig.rack, { lfo, true, tri });
              // Item 102 is palette colour 2.
              return Choice { model, 100 + 2, [&rig, version]
              {
                  auto cables = rig.rack.copyCables();
                  EXPECT_EQ (cables[0].colour, 2);
                  EXPECT_EQ (cables[1].colour, 2);
                  // The cable not at the jack keeps its colour.
                  EXPECT_EQ (cables[2].colour, 7);
                  // The graph version rises with the recolouring.
                  EXPECT_GT (rig.rack.getGraphVersion(), version);
                  rig.rack.undo();
                  cables = rig.rack.copyCables();
                  EXPECT_EQ (cables[0].colour, 0);
                  // Undo brings back each cable's own colour, which were different.
                  EXPECT_EQ (cables[1].colour, 5);
              } };
          }, 1 },

        { "recolour the one cable of an input", [&] (MenuRig& rig)
          {
              const int lfo = rig.add ("lfo", 0, 0);
              const int vcf = rig.add ("vcf", 0, 10);
              const int vco = rig.add ("vco", 1, 0);
              rig.rack.connect (lfo, 0, vcf, rig.port (vcf, false, "cv"), 1);
              rig.rack.connect (vco, 0, vcf, 0, 7);
              // The jack is the VCF's input 0. Its one cable is the second in the list, colour 7.
              auto model = buildJackMenu (rig.rack, { vcf, false, 0 });
              return Choice { model, 100 + 6, [&rig]
              {
                  const auto cables = rig.rack.copyCables();
                  // Only that cable changes; the cable into the cv input keeps colour 1.
                  EXPECT_EQ (cables[1].colour, 6);
                  EXPECT_EQ (cables[0].colour, 1);
              } };
          }, 1 },

        { "a recorded cable found where it moved in the list", [&] (MenuRig& rig)
          {
              const int lfo = rig.add ("lfo", 0, 0);
              const int vcf = rig.add ("vcf", 0, 10);
              const int vca = rig.add ("vca", 1, 0);
              rig.rack.connect (lfo, 0, vcf, rig.port (vcf, false, "cv"), 0);
              rig.rack.connect (lfo, 1, vca, rig.port (vca, false, "cv"), 0);   // index 1
              // The model is built while the cable is at index 1.
              auto model = buildJackMenu (rig.rack, { vca, false, rig.port (vca, false, "cv") });
              rig.rack.removeCable (0);                                           // it moves to index 0
              // Item 103 is colour 3.
              return Choice { model, 100 + 3, [&rig, model]
              {
                  auto cables = rig.rack.copyCables();
                  ASSERT_EQ (cables.size(), 1u);
                  EXPECT_EQ (cables[0].colour, 3);
                  // Unplugging from the same stale menu removes the cable too.
                  rig.view->handleJackMenu (model, 1);
                  EXPECT_TRUE (rig.rack.copyCables().empty());
              } };
          }, 1 },

        // An undo takes the ADSR's cable away and another cable takes its
        // place in the list: nothing the menu offers touches it.
        { "unplug after an undo took the cable away", [&] (MenuRig& rig)
          {
              const int lfo = rig.add ("lfo", 0, 0);
              const int adsr = rig.add ("adsr", 0, 10);
              const int vcf = rig.add ("vcf", 0, 20);
              const int vca = rig.add ("vca", 1, 0);
              rig.rack.connect (lfo, 0, vcf, rig.port (vcf, false, "cv"), 1);
              rig.rack.connect (adsr, 0, vca, rig.port (vca, false, "cv"), 3);
              // The model records the ADSR's cable.
              auto model = buildJackMenu (rig.rack, { adsr, true, 0 });
              // The undo removes the last edit, which is the ADSR's cable.
              rig.rack.undo();
              // A new cable takes the list slot the ADSR's cable had.
              rig.rack.connect (lfo, 0, vcf, rig.port (vcf, false, "res"), 4);
              // The patch is saved so the check can show nothing changed.
              const auto before = rig.rack.savePatch (true);
              // Item 1 is unplug.
              return Choice { model, 1, [&rig, before, model]
              {
                  EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (before));
                  // Item 105 would set colour 5.
                  rig.view->handleJackMenu (model, 100 + 5);   // nor a colour
                  EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (before));
              } };
          }, 0 },

        { "patch to a module that is gone", [&] (MenuRig& rig)
          {
              const int midi = rig.add ("midi_in", 0, 0);
              const int vco = rig.add ("vco", 0, 10);
              auto model = buildJackMenu (rig.rack, { midi, true, 0 });
              // The first suggestion names this VCO.
              EXPECT_EQ (model.suggestions[0].moduleId, vco);
              // The VCO is removed after the menu is built.
              rig.rack.removeModule (vco);
              return Choice { model, 1000, [&rig] { EXPECT_TRUE (rig.rack.copyCables().empty()); } };
          }, 0 },

        { "add and patch from a jack whose module is gone", [&] (MenuRig& rig)
          {
              const int midi = rig.add ("midi_in", 0, 0);
              rig.add ("vco", 0, 10);
              auto model = buildJackMenu (rig.rack, { midi, true, 0 });
              // The MIDI IN is removed after the menu is built.
              rig.rack.removeModule (midi);
              // Item 1001 is a suggestion to add a module, and nothing is added: the VCO alone
              // remains.
              return Choice { model, 1001, [&rig] { EXPECT_EQ (rig.moduleCount(), 1); } };
          }, 0 },

        // Suggestions the rack no longer fits, as a menu may record them: an
        // id now held by another type, a jack the type lacks, a type unknown.
        { "suggestions that no longer apply", [&] (MenuRig& rig)
          {
              const int midi = rig.add ("midi_in", 0, 0);
              const int adsr = rig.add ("adsr", 0, 10);
              // The port index comes from the MIDI IN's info.
              const int gate = rig.port (midi, true, "gate");
              const int adsrGate = findModuleInfo ("adsr")->findInput ("gate");
              auto model = buildJackMenu (rig.rack, { midi, true, gate });
              // The suggestions are replaced by hand, in the order 1000 to 1003.
              model.suggestions = { { adsr, "vca", 0 }, { 0, "adsr", 7 }, { 0, "no_type", 0 }, { adsr, "adsr", adsrGate } };
              // The last suggestion is already patched, so choosing it changes nothing.
              rig.rack.connect (midi, gate, adsr, adsrGate, 0);
              const auto before = rig.rack.savePatch (true);
              return Choice { model, 1000, [&rig, model, before]
              {
                  // Items 1001 to 1003 are chosen after 1000, from the same model.
                  for (const int id : { 1001, 1002, 1003 })
                      rig.view->handleJackMenu (model, id);
                  EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (before));
              } };
          }, 0 },

        { "ids the menu does not hold", [&] (MenuRig& rig)
          {
              const int midi = rig.add ("midi_in", 0, 0);
              rig.add ("vco", 0, 10);
              auto model = buildJackMenu (rig.rack, { midi, true, 0 });
              const auto before = rig.rack.savePatch (true);
              return Choice { model, 0, [&rig, model, before]
              {
                  // None of these is an item: -1, 3, 99, and the id one past the last suggestion.
                  for (const int id : { -1, 3, 99, 1000 + (int) model.suggestions.size() })
                      rig.view->handleJackMenu (model, id);
                  EXPECT_TRUE (rig.rack.savePatch (true).isEquivalentTo (before));
              } };
          }, 0 },

        { "help while the jack is there, and not after", [&] (MenuRig& rig)
          {
              const int adsr = rig.add ("adsr", 0, 0);
              auto model = buildJackMenu (rig.rack, { adsr, true, 0 });
              // Item 2 is help.
              return Choice { model, 2, [&rig, model, adsr]
              {
                  ASSERT_EQ (rig.messages.size(), 1u);
                  EXPECT_EQ (rig.messages[0].title, utf8 ("ADSR  \xc2\xb7  ") + findModuleInfo ("adsr")->title);
                  EXPECT_TRUE (rig.messages[0].message.startsWith (moduleHelpText ("adsr")));
                  rig.rack.removeModule (adsr);
                  // The view is rebuilt after the removal.
                  rig.view->rebuild (true);
                  // With the module gone, help shows no second box.
                  rig.view->handleJackMenu (model, 2);
                  EXPECT_EQ (rig.messages.size(), 1u);
              } };
          }, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MenuRig rig;
        // Each case gets a new rig and builds its own rack and menu model.
        auto choice = c.setup (rig);
        // The history is cleared after the setup, so only the choice counts as steps.
        rig.rack.clearHistory();
        rig.view->handleJackMenu (choice.model, choice.id);
        // The steps are checked before the case's own check, which may add steps or undo them.
        EXPECT_EQ (rig.undoSteps(), c.steps);
        choice.check();
        // Boxes shown by the case's own check are counted too.
        EXPECT_EQ ((int) rig.messages.size(), c.messages);
    }
}

//==============================================================================
// Hover tips

TEST (JackTip, ShowsAfterTheDelayWithTheTipTextAboveTheJack)
{
    MenuRig rig;
    const int adsr = rig.add ("adsr", 1, 20);
    const int vca = rig.add ("vca", 1, 40);
    rig.rack.connect (adsr, 0, vca, rig.port (vca, false, "cv"), 0);
    rig.view->rebuild (true);
    auto& jack = rig.jack ("adsr", true, "env");

    rig.enter (jack);
    // 450 ms is not yet past the delay.
    rig.advanceClock (450.0);
    rig.tick();
    EXPECT_FALSE (rig.view->isHelpBubbleShowing());
    // One more millisecond and it is, so the tip now shows.
    rig.advanceClock (1.0);
    rig.tick();
    ASSERT_TRUE (rig.view->isHelpBubbleShowing());

    const auto& bubble = rig.view->getHelpBubble();
    const auto tip = jackTipText (rig.rack, { adsr, true, 0 });
    ASSERT_TRUE (tip.has_value());
    // The texts match those from jackTipText for the same jack.
    EXPECT_EQ (bubble.getTitle(), tip->title);
    EXPECT_EQ (bubble.getBody(), tip->body);
    EXPECT_EQ (bubble.getFooter(), "Right-click: patch it for you");
    EXPECT_TRUE (bubble.getBody().contains ("\n\nGoes to: VCA CV, VCF CV"));
    EXPECT_TRUE (bubble.getBody().endsWith (utf8 ("\nPatched to: VCA · CV")));
    EXPECT_TRUE (bubble.getBody().contains (utf8 ("(0–10 V)")));   // the en dash as itself

    // Centred 18 px above the jack's centre, the front-most child.
    const auto centre = rig.view->jackCentre (adsr, true, 0).roundToInt();
    // The bubble is a child of the view itself.
    EXPECT_EQ (bubble.getParentComponent(), rig.view.get());
    // The bubble is 192 px wide, centred on the jack: x = centre.x - 96.
    EXPECT_EQ (bubble.getWidth(), 192);
    EXPECT_EQ (bubble.getX(), centre.x - 96);
    // The bubble's bottom sits 18 px above the jack's centre.
    EXPECT_EQ (bubble.getBottom(), centre.y - 18);
    // The bubble is the last child, so it is drawn on top.
    EXPECT_EQ (rig.view->getIndexOfChildComponent (&bubble), rig.view->getNumChildComponents() - 1);

    // Leaving the jack hides the tip.
    rig.exit (jack);
    EXPECT_FALSE (rig.view->isHelpBubbleShowing());
}

TEST (JackTip, AboveTheJackOrBelowItAndInsideTheView)
{
    // Every jack of every type in the top row at the right edge: above its
    // jack where there is room, else below, and never past the right edge.
    // (The shipped panels keep their jacks low enough for the bubble to fit
    // above; the flip itself is the bubble's, tested with it.)
    int clamped = 0;
    for (const auto* info : moduleCatalogue())
    {
        SCOPED_TRACE (info->typeId);
        MenuRig rig;
        // Each module is placed against the right edge of the top row: hp = 84 - width.
        const int id = rig.add (info->typeId, 0, 84 - info->widthHP);
        for (const auto& jack : rig.panel (id).getJacks())
        {
            // jackTip shows the bubble at once, without the delay.
            rig.view->jackTip (*jack);
            const auto& bubble = rig.view->getHelpBubble();
            const auto centre = rig.view->jackCentre (id, jack->isOutputJack(), jack->getPortIndex()).roundToInt();
            const int h = bubble.getHeight(), w = bubble.getWidth(), viewWidth = rig.view->getWidth();
            ASSERT_EQ (w, 192);

            // It goes below when the space above, h + 18, does not fit above the jack.
            const bool below = centre.y - h - 18 < 0;
            EXPECT_EQ (bubble.getY(), below ? centre.y + 18 : centre.y - h - 18) << jack->getTitle();
            // For example, with a view 1050 px wide and a centre at x = 1000, centring gives 904.
            // The limit is 1050 - 192 = 858, so x = 858.
            EXPECT_EQ (bubble.getX(), std::min (centre.x - w / 2, viewWidth - w)) << jack->getTitle();
            // Counts the jacks where the right-edge limit applied.
            clamped += centre.x - w / 2 > viewWidth - w ? 1 : 0;
            rig.view->hideHelpBubble();
        }
    }
    // At least one jack must have hit the limit, so the clamping is really tested.
    EXPECT_GT (clamped, 0);
}

TEST (JackTip, AJackAtTheTopOfTheFirstRowGetsItBelow)
{
    // The stand-in MIDI IN keeps its jacks at the panel's top-left corner.
    TestModuleTypes types;
    MenuRig rig;
    // The jacks here sit at the panel's top-left corner.
    const int midi = rig.add ("midi_in", 0, 0);
    auto& jack = rig.jack ("midi_in", true, "gate");
    rig.enter (jack);
    rig.advanceClock (451.0);
    rig.tick();
    ASSERT_TRUE (rig.view->isHelpBubbleShowing());

    const auto& bubble = rig.view->getHelpBubble();
    const auto centre = rig.view->jackCentre (midi, true, jack.getPortIndex()).roundToInt();
    // With no room above, the bubble goes 18 px below the jack's centre.
    EXPECT_EQ (bubble.getY(), centre.y + 18);
    EXPECT_EQ (bubble.getX(), 0);   // centred it would start left of the view
    // The body starts with the port's help text.
    EXPECT_TRUE (bubble.getBody().startsWith (findPortHelp (*findModuleInfo ("midi_in"), true, jack.getPanel().getInfo().outputs[1])->text));
    rig.exit (jack);
}

TEST (JackTip, NeverWithHoverHelpOffOrWhileAPanelIsDragged)
{
    MenuRig rig { "vco", "vcf" };
    auto& jack = rig.jack ("vcf", false, "in");

    // Hover help is turned off before the mouse enters.
    rig.view->hoverHelp = false;
    rig.enter (jack);
    // Ten ticks at 100 ms each, 1 s in all, and no tip appears.
    for (int i = 0; i < 10; ++i)
    {
        rig.advanceClock (100.0);
        rig.tick();
        EXPECT_FALSE (rig.view->isHelpBubbleShowing());
    }

    // Turned on while resting: the tip comes; turned off: it goes.
    rig.view->hoverHelp = true;
    // Turned on while resting, the tip shows at the next tick, because the delay has already
    // passed.
    rig.tick();
    EXPECT_TRUE (rig.view->isHelpBubbleShowing());
    rig.view->hoverHelp = false;
    rig.tick();
    EXPECT_FALSE (rig.view->isHelpBubbleShowing());
    rig.view->hoverHelp = true;
    // Hover help is back on for the drag check below.
    rig.exit (jack);

    // A module being moved: no tip over the jacks it passes.
    rig.press (rig.panel ("vco"), { 20.0f, 300.0f });
    // A press on the VCO panel starts a drag, and the mouse then enters the jack.
    rig.enter (jack);
    rig.advanceClock (1000.0);
    rig.tick();
    // Even well past the delay, no tip shows.
    EXPECT_FALSE (rig.view->isHelpBubbleShowing());
    rig.release();
}

TEST (JackTip, GoesWithItsJack)
{
    MenuRig rig { "vco" };
    rig.enter (rig.jack ("vco", true, "sin"));
    rig.advanceClock (500.0);
    rig.tick();
    ASSERT_TRUE (rig.view->isHelpBubbleShowing());

    // The module holding the hovered jack is removed.
    rig.rack.removeModule (rig.idOf ("vco"));
    // The next tick hides the tip.
    rig.tick();
    EXPECT_FALSE (rig.view->isHelpBubbleShowing());
}

TEST (JackTip, EveryJackOfEveryModuleHasATipWhoseCharactersSurvive)
{
    // The typographic characters of the texts, as they must reach the screen.
    const juce::juce_wchar special[] { 0x2013, 0x2212, 0x00b7 };
    // Every title and body shown is gathered here, so one search per character covers all jacks.
    juce::String shown;

    // Every type gets a new rig and is placed at row 0 hp 0.
    for (const auto* info : moduleCatalogue())
    {
        SCOPED_TRACE (info->typeId);
        MenuRig rig;
        const int id = rig.add (info->typeId, 0, 0);
        auto& panel = rig.panel (id);
        ASSERT_FALSE (panel.getJacks().empty());
        for (const auto& jack : panel.getJacks())
        {
            rig.view->jackTip (*jack);
            ASSERT_TRUE (rig.view->isHelpBubbleShowing()) << jack->getTitle();
            const auto& bubble = rig.view->getHelpBubble();
            shown << bubble.getTitle() << bubble.getBody();
            // Each title starts with the module's short name and a separator.
            EXPECT_TRUE (bubble.getTitle().startsWith (info->shortName + utf8 ("  \xc2\xb7  ")));
            rig.view->hideHelpBubble();
        }
    }
    // Each character must appear somewhere in the gathered text.
    for (auto c : special)
        EXPECT_GE (shown.indexOfChar (c), 0) << (int) c;
    // U+FFFD, the replacement character that marks a failed decode, must appear nowhere.
    EXPECT_LT (shown.indexOfChar (0xfffd), 0);
}

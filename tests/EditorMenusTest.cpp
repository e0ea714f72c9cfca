/*
 * Tests the editor's header menus (zoom, cables, rack and add-module) through an EditorRig. The
 * rig records each menu the editor asks to show, together with the button it belongs to and the
 * callback that answers it, and rig.choose opens a button's menu and answers it with an id. The
 * helpers flatten a juce::PopupMenu into (id, text) pairs, using menuLines, tickedIds and
 * lineWithText, so that a whole menu compares as one vector. The tests check what each menu lists
 * and ticks, and what a choice stores in the processor's uiState or the settings file. They also
 * check how many undo steps a choice leaves, the message shown when a resize is refused, and that
 * real menu windows closed by keys get the area they covered repainted. The last test checks
 * answers that arrive after the editor has been destroyed.
 */
#include "support/EditorRig.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessagePump.h"
#include "support/RepaintCounter.h"

#include "engine/ModuleRegistry.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/SettingsFiles.h"
#include "ui/editor/ViewSettings.h"
#include "updates/MakerSite.h"
#include "updates/Schedule.h"

#include <gtest/gtest.h>

namespace
{

using namespace ovn::test;
using Editor = OrvaneAudioProcessorEditor;
using Server = LoopbackHttpServer;

// The lines of a menu that a user can pick or read, without separators.
std::vector<std::pair<int, juce::String>> items (const juce::PopupMenu& menu)
{
    // Headers are given id 0, whatever id they carry, so a menu's title compares as a plain (0,
    // text) pair, for example {0, "ZOOM"}. A line that opens a submenu keeps its own id and text.
    std::vector<std::pair<int, juce::String>> list;
    for (const auto& line : menuLines (menu))
        if (! line.separator)
            list.push_back ({ line.header ? 0 : line.id, line.text });
    return list;
}

//==============================================================================
// ZOOM

TEST (EditorMenus, ZoomMenuListsFitAndFivePercentages)
{
    EditorRig rig;
    // Calling onClick directly lets the rig capture the menu instead of opening a window, so the
    // test can inspect it without a desktop.
    rig.editor->getZoomButton().onClick();
    // Exactly one menu is recorded, and it is attributed to the zoom button rather than to some
    // other header control.
    ASSERT_EQ (rig.menus.size(), 1u);
    EXPECT_EQ (rig.menus[0].button, &rig.editor->getZoomButton());

    // Fit-width has its own id, 1000, and each percentage uses the percentage itself as its id, so
    // the answered id carries the zoom value.
    const std::vector<std::pair<int, juce::String>> expected {
        { 0, "ZOOM" }, { 1000, "Fit the width of the window" }, { 50, "50 %" }, { 65, "65 %" },
        { 80, "80 %" }, { 100, "100 %" }, { 125, "125 %" },
    };
    EXPECT_EQ (items (rig.lastMenu()), expected);
    // An editor with nothing stored opens at zoom 0, which is fit-width, so only 1000 is ticked.
    EXPECT_EQ (tickedIds (rig.lastMenu()), std::vector<int> { 1000 });
}

TEST (EditorMenus, ChosenZoomIsStoredAndTickedAgainAfterReopening)
{
    EditorRig rig;
    for (int percent : { 50, 65, 80, 100, 125 })
    {
        SCOPED_TRACE (percent);
        // Each choice answers the zoom menu with the percentage as the id, for example 65.
        rig.choose (rig.editor->getZoomButton(), percent);
        // The expected zoom is percent / 100 in single precision, so 65 gives 0.65f.
        const float zoom = (float) percent / 100.0f;
        EXPECT_EQ (rig.editor->getZoom(), zoom);
        // uiState holds a double. Widening the float to double first compares against 0.65f's
        // exact float value, not 0.65.
        EXPECT_EQ ((double) rig.processor.uiState[ovn::viewKeys::zoom], (double) zoom);
        // With a fixed percentage the rack is drawn at exactly that scale, unlike fit-width, which
        // derives the scale from the window width.
        EXPECT_FLOAT_EQ (rig.editor->getRackScale(), zoom);

        // A new editor reads the stored double back into single precision.
        rig.open().getZoomButton().onClick();
        // The reopened editor ticks only the stored percentage, so reading the stored double back
        // lands on the same menu id.
        EXPECT_EQ (tickedIds (rig.lastMenu()), std::vector<int> { percent });
    }

    // Choosing fit-width stores 0 as the zoom, and the fitted rack needs no horizontal scroll bar.
    rig.choose (rig.editor->getZoomButton(), Editor::fitWidthId);
    EXPECT_EQ ((double) rig.processor.uiState[ovn::viewKeys::zoom], 0.0);
    EXPECT_FALSE (rig.editor->getViewport().isHorizontalScrollBarShown());
}

TEST (EditorMenus, TicksCompareAfterRoundingHalfToEven)
{
    struct Case { float value; int percent; };
    // The cases pin ties on both sides. 0.125f gives 12.5, which goes to the even 12. Likewise
    // 0.135f goes to 14, 0.645f to 64 and 0.655f to 66. Zero and values above one pass straight
    // through, so 1.7f gives 170.
    const Case cases[] { { 0.65f, 65 }, { 0.645f, 64 }, { 0.655f, 66 }, { 0.125f, 12 }, { 0.135f, 14 }, { 0.9f, 90 },
                         { 0.0f, 0 }, { 1.7f, 170 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (ovn::editorLayout::percentOf (c.value), c.percent);
    }
}

//==============================================================================
// CABLES

TEST (EditorMenus, CablesMenuListsOpacitySlackAndUnplug)
{
    EditorRig rig;
    rig.editor->getCablesButton().onClick();
    // Opacity ids are 100 plus the percentage, so 185 is 85 %. Slack ids are 300 plus the slack
    // times 100, so Tight 340 is 0.4, Hanging 400 is 1.0 and Loose 470 is 1.7. Id 1 unplugs every
    // cable.
    const std::vector<std::pair<int, juce::String>> expected {
        { 0, "CABLES" }, { 200, "Opacity 100 %" }, { 185, "Opacity 85 %" }, { 170, "Opacity 70 %" },
        { 150, "Opacity 50 %" }, { 130, "Opacity 30 %" }, { 340, "Tight" }, { 400, "Hanging" }, { 470, "Loose" },
        { 1, "Unplug every cable" },
    };
    EXPECT_EQ (items (rig.lastMenu()), expected);
    // The default opacity 0.9 is none of the offered values.
    EXPECT_EQ (tickedIds (rig.lastMenu()), std::vector<int> { 400 });
}

TEST (EditorMenus, ChosenCableLooksAreTickedStoredAndShown)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // Opacity and slack are chosen in two separate openings of the menu, and the second choice
    // must not undo the first.
    rig.choose (e.getCablesButton(), 185);
    rig.choose (e.getCablesButton(), 340);

    // The rack view takes both values at once: opacity 0.85 from id 185 and slack 0.4 from id 340.
    EXPECT_EQ (e.getRackView().cableOpacity, 0.85f);
    EXPECT_EQ (e.getRackView().cableSlack, 0.4f);
    // Both values are stored as doubles widened from the floats, which is why the expected values
    // are cast the same way.
    EXPECT_EQ ((double) rig.processor.uiState[ovn::viewKeys::cableOpacity], (double) 0.85f);
    EXPECT_EQ ((double) rig.processor.uiState[ovn::viewKeys::cableSlack], (double) 0.4f);

    e.getCablesButton().onClick();
    // One tick in each group: the opacity and the slack are ticked independently within the same
    // menu.
    EXPECT_EQ (tickedIds (rig.lastMenu()), (std::vector<int> { 185, 340 }));
}

TEST (EditorMenus, UnplugEveryCableIsOneUndoStep)
{
    EditorRig rig;
    auto& rack = rig.processor.rack;
    // The cables are snapshotted so the restored list can be compared entry by entry, in order.
    const auto cables = rack.copyCables();
    // The default Starter Patch has more than 30 cables, so a single step has to hold many
    // removals.
    ASSERT_GT (cables.size(), 30u);
    const int steps = rig.undoSteps();

    // Removing every cable counts as one undo step, not one step per cable.
    rig.choose (rig.editor->getCablesButton(), Editor::unplugAllId);
    EXPECT_TRUE (rack.copyCables().empty());
    EXPECT_EQ (rig.undoSteps(), steps + 1);

    // A single undo through the editor brings back every cable in its original order, with the
    // same source, target and target port.
    rig.editor->undo();
    const auto back = rack.copyCables();
    ASSERT_EQ (back.size(), cables.size());
    for (size_t i = 0; i < cables.size(); ++i)
    {
        EXPECT_EQ (back[i].from, cables[i].from);
        EXPECT_EQ (back[i].to, cables[i].to);
        EXPECT_EQ (back[i].toPort, cables[i].toPort);
    }

    // With nothing plugged it changes nothing and leaves no step.
    rig.choose (rig.editor->getCablesButton(), Editor::unplugAllId);
    rig.choose (rig.editor->getCablesButton(), Editor::unplugAllId);
    EXPECT_EQ (rig.undoSteps(), steps + 1);
}

// More cables than the history has steps: all of them come back with one undo.
TEST (EditorMenus, UnplugEveryCableOfAFullRackComesBackWhole)
{
    EditorRig rig ([] (OrvaneAudioProcessor& p)
    {
        auto& rack = p.rack;
        // The rack starts empty and is grown to 8 rows by 200 HP so that 31 modules fit.
        rack.loadEmpty();
        rack.resize (8, 200);
        const int lfo = rack.addModule ("lfo", 0, 0);
        for (int m = 0; m < 30; ++m)
        {
            // Mixers fill row 1 and then row 2, 10 HP apart. Mixers 0 to 18 sit at HP 0 to 180 in
            // row 1, and mixers 19 to 29 sit at HP 0 to 100 in row 2.
            const int mixer = rack.addModule ("mixer", 1 + m / 19, (m % 19) * 10);
            // Each of the 30 mixers gets all 4 inputs from the LFO's output 0, which makes 120
            // cables.
            for (int input = 0; input < 4; ++input)
                rack.connect (lfo, 0, mixer, input, 0);
        }
        // Clearing the history keeps the setup's connections out of the undo steps, so the test
        // measures only the unplug.
        rack.clearHistory();
    });
    auto& rack = rig.processor.rack;
    // 120 cables are more than fit in the history, so the unplug must still be stored as one step
    // that restores all of them.
    ASSERT_EQ (rack.copyCables().size(), 120u);

    rig.choose (rig.editor->getCablesButton(), Editor::unplugAllId);
    ASSERT_TRUE (rack.copyCables().empty());
    rig.editor->undo();
    EXPECT_EQ (rack.copyCables().size(), 120u);
}

//==============================================================================
// RACK

std::vector<std::pair<int, juce::String>> subMenuItems (const juce::PopupMenu& menu, const juce::String& name)
{
    // A line without a submenu gives an empty list, so a missing submenu shows up as a failed
    // comparison rather than a null dereference.
    const auto line = lineWithText (menu, name);
    return line.subMenu != nullptr ? items (*line.subMenu) : std::vector<std::pair<int, juce::String>> {};
}

std::vector<int> subMenuTicks (const juce::PopupMenu& menu, const juce::String& name)
{
    const auto line = lineWithText (menu, name);
    return line.subMenu != nullptr ? tickedIds (*line.subMenu) : std::vector<int> {};
}

TEST (EditorMenus, RackMenuForTheDefaultRack)
{
    EditorRig rig;
    rig.editor->getRackButton().onClick();
    const auto& menu = rig.lastMenu();
    const auto lines = menuLines (menu);

    ASSERT_FALSE (lines.empty());
    EXPECT_TRUE (lines[0].header);
    // The header line spells out the rack's current size in rows and HP.
    EXPECT_EQ (lines[0].text, "RACK  4 ROWS x 84 HP");

    // Row ids are 100 plus the row count, and width ids are 200 plus the HP, so 242 is 42 HP and
    // 368 is 168 HP.
    const std::vector<std::pair<int, juce::String>> rows {
        { 101, "1 row" }, { 102, "2 rows" }, { 103, "3 rows" }, { 104, "4 rows" },
        { 105, "5 rows" }, { 106, "6 rows" }, { 107, "7 rows" }, { 108, "8 rows" },
    };
    const std::vector<std::pair<int, juce::String>> widths {
        { 242, "42 HP" }, { 284, "84 HP  (a standard case)" }, { 304, "104 HP" }, { 326, "126 HP" }, { 368, "168 HP" },
    };
    EXPECT_EQ (subMenuItems (menu, "Rows"), rows);
    EXPECT_EQ (subMenuItems (menu, "Width"), widths);
    // The default 4 x 84 rack ticks 104 in Rows and 284 in Width.
    EXPECT_EQ (subMenuTicks (menu, "Rows"), std::vector<int> { 104 });
    EXPECT_EQ (subMenuTicks (menu, "Width"), std::vector<int> { 284 });

    // Everything after the two submenus, in order.
    std::vector<std::pair<int, juce::String>> rest;
    // The engine lines (id -1), the two submenu parents and the header, which starts with "RACK",
    // are dropped. What remains are the patch, option, update and version lines in menu order.
    for (const auto& item : items (menu))
        if (item.first != -1 && item.second != "Rows" && item.second != "Width" && ! item.second.startsWith ("RACK"))
            rest.push_back (item);
    const std::vector<std::pair<int, juce::String>> expected {
        { 3, "Starter patch (pad + arp showcase)" }, { 6, "Basic polysynth (VCO, VCF, ADSR, VCA)" }, { 4, "Empty rack" },
        { 7, "Patching tips when hovering over a jack" }, { 0, "ENGINE" }, { 0, "UPDATES" },
        { 10, "Check for updates now" }, { 11, "Check for updates automatically" },
        { 5, "Orvane 1.0.0" + juce::String::fromUTF8 ("  \xc2\xb7  ") + ovn::updates::makerDomain() },
    };
    EXPECT_EQ (rest, expected);

    // Hover tips are on and, with no settings file, so is automatic checking.
    EXPECT_EQ (tickedIds (menu), (std::vector<int> { 7, 11 }));

    // The engine information lines all share id -1 and are shown disabled, so picking one cannot
    // produce an answer.
    int engineLines = 0;
    for (const auto& line : lines)
        if (line.id == -1)
        {
            ++engineLines;
            EXPECT_FALSE (line.enabled);
        }
    EXPECT_EQ (engineLines, 3);
}

TEST (EditorMenus, RackMenuShowsSizesItCannotOffer)
{
    EditorRig rig ([] (OrvaneAudioProcessor& p) { p.rack.resize (3, 96); });
    rig.editor->getRackButton().onClick();
    // The header reports the true size even when that size is not among the menu's choices.
    EXPECT_EQ (menuLines (rig.lastMenu())[0].text, "RACK  3 ROWS x 96 HP");
    // Three rows is offered, so 103 is ticked, but 96 HP is not among the widths, so the Width
    // submenu ticks nothing.
    EXPECT_EQ (subMenuTicks (rig.lastMenu(), "Rows"), std::vector<int> { 103 });
    EXPECT_TRUE (subMenuTicks (rig.lastMenu(), "Width").empty());
}

std::vector<juce::String> engineLines (EditorRig& rig)
{
    // Each call opens the menu afresh, which counts as a new look. This matters because building
    // the menu takes the stored output peak. Index 0 holds the sample rate, block size and channel
    // count, index 1 the block and MIDI counts, and index 2 the peak.
    rig.editor->getRackButton().onClick();
    std::vector<juce::String> lines;
    for (const auto& line : menuLines (rig.lastMenu()))
        if (line.id == -1)
            lines.push_back (line.text);
    return lines;
}

TEST (EditorMenus, EngineFiguresAndThePeakSinceTheLastLook)
{
    EditorRig rig;
    auto& p = rig.processor;
    // Before prepareToPlay, the editor shows zero for the rate, the block size and the channel
    // count.
    EXPECT_EQ (engineLines (rig)[0], "0 Hz, 0 samples, 0 output channels");

    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // A single note-on in the first block, cleared afterwards, so three blocks report one MIDI
    // event.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    for (int b = 0; b < 3; ++b)
    {
        p.processBlock (buffer, midi);
        midi.clear();
    }

    auto lines = engineLines (rig);
    EXPECT_EQ (lines[0], "44100 Hz, 512 samples, 2 output channels");
    EXPECT_EQ (lines[1], "3 blocks played, 1 MIDI events");

    struct Case { float peak; const char* text; };
    // 0.5 is 20·log10(0.5), about -6.02 dB, which shows as -6.0. 1e-6 is -120 dB but is expected
    // as -100.0, so lower readings show that floor. Zero reads as silent rather than a level.
    const Case cases[] { { 0.5f, "-6.0 dBFS" }, { 1.0e-6f, "-100.0 dBFS" }, { 1.0f, "0.0 dBFS" }, { 0.0f, "silent" },
                         // just under full scale rounds to zero, and reads as full scale does
                         { 0.99999f, "0.0 dBFS" }, { 1.00001f, "0.0 dBFS" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Storing into the atomic peak directly stands in for audio output without processing a
        // block.
        p.outputPeak.store (c.peak);
        EXPECT_EQ (engineLines (rig)[2], juce::String ("Output peak since last look: ") + c.text);
        // Looking took the peak: the next look sees silence.
        EXPECT_EQ (engineLines (rig)[2], "Output peak since last look: silent");
    }

    // Preparing again with a new rate and block size is reflected in the next look. The channel
    // count is not checked here.
    p.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (engineLines (rig)[0].startsWith ("48000 Hz, 256 samples, "));
}

TEST (EditorMenus, RowsAndWidthResizeTheRackAndTheView)
{
    EditorRig rig ([] (OrvaneAudioProcessor& p) { p.loadEmptyRack(); });
    auto& e = *rig.editor;

    // Row ids resize the rack at once, and the view takes the new pixel size. The rack is empty,
    // so no hanging cable makes the view taller than the rack.
    rig.choose (e.getRackButton(), 102);
    EXPECT_EQ (rig.processor.rack.getRows(), 2);
    EXPECT_EQ (e.getRackView().getBounds(), ovn::rackPixelSize (2, 84));

    rig.choose (e.getRackButton(), 368);
    EXPECT_EQ (rig.processor.rack.getWidth(), 168);
    EXPECT_EQ (e.getRackView().getBounds(), ovn::rackPixelSize (2, 168));
    // A resize that fits shows no message.
    EXPECT_TRUE (rig.messages.empty());
}

TEST (EditorMenus, AResizeTheModulesWouldNotFitIsRefusedAndChangesNothing)
{
    struct Case { int id; const char* message; };
    // 101 asks for 1 row and 242 for 42 HP. Both are too small for the Starter Patch, and each
    // direction has its own wording.
    const Case cases[] {
        { 101, "Remove a few modules first: they wouldn't fit in a smaller rack." },
        { 242, "Remove a few modules first: they wouldn't fit in a narrower rack." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EditorRig rig;   // the Starter Patch fills two full rows
        auto& rack = rig.processor.rack;
        // The patch is snapshotted so the test can show the refusal left the rack exactly as it
        // was.
        const auto before = rack.savePatch (true);
        const int steps = rig.undoSteps();

        rig.choose (rig.editor->getRackButton(), c.id);
        ASSERT_EQ (rig.messages.size(), 1u);
        EXPECT_EQ (rig.messages[0].title, "The modules don't fit");
        EXPECT_EQ (rig.messages[0].text, c.message);
        EXPECT_TRUE (rack.savePatch (true).isEquivalentTo (before));
        // A refused resize adds no undo step.
        EXPECT_EQ (rig.undoSteps(), steps);
        // The rack keeps its 4 x 84 pixel size, and the view keeps its usual bounds, including
        // room below the rack.
        EXPECT_EQ (rig.editor->getRackView().rackPixelSize(), ovn::rackPixelSize (4, 84));
        EXPECT_EQ (rig.editor->getRackView().getBounds(), rig.editor->getRackView().viewSize());
    }
}

TEST (EditorMenus, BuiltInPatchesLoadAsOneStepEach)
{
    struct Case { int id; const char* name; bool empty; };
    const Case cases[] {
        { Editor::emptyRackId, "Empty Rack", true },
        { Editor::basicPolysynthId, "Basic Polysynth", false },
        { Editor::starterPatchId, "Starter Patch", false },
    };
    // The history is cleared after the setup's load, so the count starts from that load alone.
    EditorRig rig ([] (OrvaneAudioProcessor& p) { p.loadEmptyRack(); p.rack.clearHistory(); });
    int steps = rig.undoSteps();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.choose (rig.editor->getRackButton(), c.id);
        EXPECT_EQ (rig.processor.getPresetName(), c.name);
        EXPECT_EQ (rig.processor.rack.copyModules().empty(), c.empty);
        // The view builds one panel per module after each load.
        EXPECT_EQ (rig.editor->getRackView().getPanels().size(), rig.processor.rack.copyModules().size());
        // The counter is not bumped for the empty rack. The polysynth check that follows therefore
        // also shows that loading the empty rack over an empty rack left no step.
        if (c.id != Editor::emptyRackId)
        {
            EXPECT_EQ (rig.undoSteps(), ++steps);
        }
    }
}

TEST (EditorMenus, HoverTipsToggleAndAreStored)
{
    EditorRig rig;
    // Hover tips start on, so the first choice turns them off. The value is stored as a boolean
    // var, not a number.
    rig.choose (rig.editor->getRackButton(), Editor::hoverHelpId);
    EXPECT_FALSE (rig.editor->getRackView().hoverHelp);
    EXPECT_EQ (rig.processor.uiState[ovn::viewKeys::hoverHelp], juce::var (false));

    rig.choose (rig.editor->getRackButton(), Editor::hoverHelpId);
    EXPECT_TRUE (rig.editor->getRackView().hoverHelp);
    EXPECT_EQ (rig.processor.uiState[ovn::viewKeys::hoverHelp], juce::var (true));
}

TEST (EditorMenus, VersionLineOpensTheMakersHomePage)
{
    EditorRig rig;
    rig.choose (rig.editor->getRackButton(), Editor::versionLineId);
    // rig.links records links instead of opening a browser. The version line opens exactly one
    // link, the maker's home page.
    EXPECT_EQ (rig.links, juce::StringArray (ovn::updates::makerHomePage()));
}

TEST (EditorMenus, CheckingAutomaticallyTogglesTheSetting)
{
    EditorRig rig;
    // The lambda reopens the menu on each call, so the tick reflects the setting stored at that
    // moment.
    const auto ticked = [&rig]
    {
        rig.editor->getRackButton().onClick();
        return lineWithText (rig.lastMenu(), "Check for updates automatically").ticked;
    };
    // With no settings file, automatic checking counts as on.
    EXPECT_TRUE (ticked());

    rig.choose (rig.editor->getRackButton(), Editor::checkAutomaticallyId);
    // The setting is stored as the text "0" or "1". An empty default means the key exists only
    // after the first toggle.
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::autoUpdateCheck, {}), "0");
    EXPECT_FALSE (ticked());

    rig.choose (rig.editor->getRackButton(), Editor::checkAutomaticallyId);
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::autoUpdateCheck, {}), "1");
    EXPECT_TRUE (ticked());
}

TEST (EditorMenus, CheckNowReportsWhatItFound)
{
    const juce::String upToDate = R"({"orvane":{"version":"1.0.0","page":"","mac":"","windows":""}})";
    const juce::String newer = R"({"orvane":{"version":"1.0.1","page":"","mac":"","windows":""}})";
    // notice marks the case where a newer release was found: it appears as the editor's notice,
    // not as a message. A null message means the expected text is the shared unreachable message.
    struct Case { Server::Reply reply; juce::String body; const char* message; bool notice; };
    const Case cases[] {
        { Server::Reply::json, upToDate, "Orvane 1.0.0 is the latest version.", false },
        { Server::Reply::serverError, upToDate, nullptr, false },
        { Server::Reply::htmlPage, "<html><body>Sign in to the hotel network</body></html>", nullptr, false },
        { Server::Reply::json, newer, "", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        Server server (c.reply, c.body);
        EditorRig rig ([&server] (OrvaneAudioProcessor& p)
        {
            // A skipped version still shows when the user asks.
            ovn::setSettings ({ { ovn::settingKeys::skippedVersion, "1.0.1" } });
            // The checker is pointed at the loopback server so that each case controls the reply.
            p.updateChecker = ovn::updates::Checker::create (server.address());
        });
        rig.choose (rig.editor->getRackButton(), Editor::checkNowId);
        // The check answers asynchronously, so the message loop is pumped until a message or the
        // notice appears, for at most 20000 ms.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rig.messages.empty() || rig.editor->getNotice().isVisible(); }, 20000));

        // One check sends exactly one request.
        EXPECT_EQ (server.requestCount(), 1);
        EXPECT_EQ (rig.editor->getNotice().isVisible(), c.notice);
        if (c.notice)
            continue;
        ASSERT_EQ (rig.messages.size(), 1u);
        EXPECT_EQ (rig.messages[0].title, "Orvane updates");
        // A server error and an HTML page instead of JSON are both reported with the same
        // unreachable message.
        const auto expected = c.message != nullptr ? juce::String (c.message) : ovn::updates::unreachableMessage();
        EXPECT_EQ (rig.messages[0].text, expected);
    }
}

//==============================================================================
// + ADD MODULE

// The header's menu is the rack view's own add-module menu (its contents are
// the rack view's tests').
TEST (EditorMenus, AddModuleMenuIsTheRackViewsMenu)
{
    EditorRig rig;
    rig.editor->getAddModuleButton().onClick();
    // The menu is attributed to the add-module button, which is where it will pop up.
    EXPECT_EQ (rig.menus.back().button, &rig.editor->getAddModuleButton());

    const auto shown = menuLines (rig.lastMenu());
    // The shown menu is compared line by line, by text, id and header flag, against a freshly
    // built add-module menu.
    const auto expected = menuLines (ovn::RackView::buildAddModuleMenu());
    ASSERT_EQ (shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_EQ (shown[i].text, expected[i].text);
        EXPECT_EQ (shown[i].id, expected[i].id);
        EXPECT_EQ (shown[i].header, expected[i].header);
    }
    // The button is marked with the look-and-feel's primary property.
    EXPECT_TRUE (rig.editor->getAddModuleButton().getProperties()[OvnLookAndFeel::primaryProperty]);
}

TEST (EditorMenus, AddModuleTargetsTheRowAtTheTopOfTheView)
{
    struct Case { float zoom; int scrolledTo; int row; };
    // Rack rows are 394.5 pixels apart from y 15; a row showing no more than
    // its bottom 106.65 pixels is passed over.
    const Case cases[] {
        { 1.0f, 0, 0 },
        { 1.0f, 15 + 394 + 300, 2 },
        { 1.0f, 15 + 394 + 250, 1 },
        { 0.5f, (15 + 394 + 300) / 2, 2 },
        { 0.5f, (15 + 394 + 250) / 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.zoom) + " " + juce::String (c.scrolledTo));
        EditorRig rig ([&c] (OrvaneAudioProcessor& p)
        {
            p.rack.resize (8, 84);   // tall enough to scroll at half size
            p.uiState.setProperty (ovn::viewKeys::zoom, c.zoom, nullptr);
        });
        rig.editor->getViewport().setViewPosition (0, c.scrolledTo);
        // This confirms the viewport really reached the position and did not clamp it, so the
        // target row is computed from the intended scroll.
        ASSERT_EQ (rig.editor->getViewport().getViewPositionY(), c.scrolledTo);
        EXPECT_EQ (rig.editor->addModuleTargetRow(), c.row);
    }

    struct RowCase { float y; int rows; int row; };
    // addModuleRow takes a y in rack pixels. y = 709.5 leaves 94.5 px of row 1, so row 2 is
    // chosen. Values above the rack clamp to row 0 and values below it clamp to the last row: 3 of
    // 4 rows, or 0 of 1.
    const RowCase rowCases[] { { 15.0f + 394.5f + 300.0f, 4, 2 }, { 15.0f + 394.5f + 250.0f, 4, 1 },
                               { -500.0f, 4, 0 }, { 5000.0f, 4, 3 }, { 5000.0f, 1, 0 } };
    for (const auto& c : rowCases)
        EXPECT_EQ (ovn::editorLayout::addModuleRow (c.y, c.rows), c.row) << c.y;
}

TEST (EditorMenus, AnAddedModuleGoesWithCtrlZAndComesBackWithCtrlShiftZ)
{
    EditorRig rig ([] (OrvaneAudioProcessor& p)
    {
        // The polysynth fills only row 0, so row 2 is free for the added module.
        p.rack.buildBasicPolysynth();   // one row of modules
        p.rack.clearHistory();
        p.uiState.setProperty (ovn::viewKeys::zoom, 1.0, nullptr);
    });
    auto& e = *rig.editor;
    auto& rack = rig.processor.rack;
    const auto before = rack.copyModules().size();
    const int steps = rig.undoSteps();

    // Scrolled so that row 2 is the first in view.
    e.getViewport().setViewPosition (0, 15 + 2 * 394);
    e.getAddModuleButton().onClick();
    ASSERT_EQ (rig.menus.back().button, &e.getAddModuleButton());

    const auto& catalogue = ovn::moduleCatalogue();
    int vcoId = 0;
    // Add-module ids are a catalogue index plus one, so 0 stays free to mean "not found".
    for (size_t i = 0; i < catalogue.size(); ++i)
        if (catalogue[i]->typeId == "vco")
            vcoId = (int) i + 1;
    ASSERT_GT (vcoId, 0);

    // Scrolling while the menu is open does not move the target.
    e.getViewport().setViewPosition (0, 0);
    rig.menus.back().answer (vcoId);

    const auto modules = rack.copyModules();
    ASSERT_EQ (modules.size(), before + 1);
    // The new module is last in the list, placed on the targeted row at HP 0, as exactly one undo
    // step.
    EXPECT_EQ (modules.back().module->info.typeId, "vco");
    EXPECT_EQ (modules.back().row, 2);
    EXPECT_EQ (modules.back().hp, 0);
    EXPECT_EQ (rig.undoSteps(), steps + 1);
    EXPECT_EQ (e.getRackView().getPanels().size(), before + 1);

    // The command modifier is the Ctrl key on Windows and Linux and Cmd on macOS in JUCE.
    const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::commandModifier, 'z');
    const juce::KeyPress ctrlShiftZ ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z');
    EXPECT_TRUE (e.keyPressed (ctrlZ));
    EXPECT_EQ (rack.copyModules().size(), before);
    EXPECT_EQ (e.getRackView().getPanels().size(), before);

    EXPECT_TRUE (e.keyPressed (ctrlShiftZ));
    EXPECT_EQ (rack.copyModules().size(), before + 1);
    // Redo puts the module back on row 2, not on whatever row is in view now.
    EXPECT_EQ (rack.copyModules().back().row, 2);
}

//==============================================================================
// Closing menus

// The menu windows open on the desktop (every visible window but the
// editor), a submenu after the menu it belongs to.
std::vector<juce::Component*> openMenuWindows (const juce::Component& editor)
{
    std::vector<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &editor && c->isVisible())
            windows.push_back (c);
    return windows;
}

// A menu opened for real by an editor on the desktop and worked with keys,
// as a user would with the mouse: everything its windows covered is to be
// painted again once they close, the header's edge below the bar too, which
// neither a patch load nor the bar repaint on their own.
TEST (EditorMenus, WhatAClosingMenuUncoversIsRepaintedAtOnce)
{
    using Key = juce::KeyPress;
    struct Case
    {
        const char* name;
        bool presetMenu;                       // else the RACK menu
        // The item highlighted when the menu opens, so that the keys act from a known position.
        int firstSelected;
        std::vector<int> keys;                 // each to the newest menu window
        // Checks, after the menu has closed, that the keys produced the intended result.
        std::function<bool (OrvaneAudioProcessor&)> done;
    };
    const Case cases[] {
        { "a patch chosen", true, PresetBar::emptyRackId, { Key::returnKey },
          [] (OrvaneAudioProcessor& p) { return p.getPresetName() == "Empty Rack"; } },
        { "Escape", true, PresetBar::emptyRackId, { Key::escapeKey },
          [] (OrvaneAudioProcessor& p) { return p.getPresetName() == "Basic Polysynth"; } },
        { "RACK > Width > 42 HP", false, Editor::starterPatchId, { Key::upKey, Key::rightKey, Key::returnKey },
          [] (OrvaneAudioProcessor& p) { return p.rack.getWidth() == 42; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorRig rig ([] (OrvaneAudioProcessor& p) { p.loadBasicPolysynth(); });   // fits in 42 HP
        auto& e = *rig.editor;
        // The editor is put on the real desktop so that the menus open real windows over it, with
        // screen bounds that can be measured.
        e.addToDesktop (0);
        e.setTopLeftPosition (0, 0);
        e.setVisible (true);

        bool answered = false;
        // This replaces the rig's recording hook with a real asynchronous menu. The flag is set
        // only after the editor's own answer has run.
        const auto show = [&answered, &c] (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> answer)
        {
            const auto options = juce::PopupMenu::Options().withTargetComponent (&target)
                                                           .withInitiallySelectedItem (c.firstSelected);
            menu.showMenuAsync (options, [&answered, answer] (int id) { answer (id); answered = true; });
        };
        auto& bar = e.getPresetBar();
        if (c.presetMenu)
        {
            // The preset bar has its own launch hook, and its menu is anchored to the bar.
            bar.launchMenu = [&bar, show] (const juce::PopupMenu& menu, std::function<void (int)> answer) { show (menu, bar, answer); };
            bar.showPresetMenu();
        }
        else
        {
            e.launchMenu = show;
            e.getRackButton().onClick();
        }

        // What the menu windows cover when the last key closes them.
        auto* counter = new RepaintCounter (&e);
        e.setCachedComponentImage (counter);
        juce::RectangleList<int> covered;
        for (const auto key : c.keys)
        {
            // The windows are measured before each key, so after the loop the covered area is what
            // was open when the closing key arrived, submenus included.
            const auto windows = openMenuWindows (e);
            ASSERT_FALSE (windows.empty());
            covered.clear();
            for (auto* window : windows)
                covered.add (e.getLocalArea (nullptr, window->getScreenBounds()));
            // The counter is cleared before each key, so only repaints requested from the last key
            // onward are counted.
            counter->clear();
            windows.back()->keyPressed (Key (key));
        }
        covered.clipTo (e.getLocalBounds());
        // The check below means something for the header's lower edge only if a menu actually
        // covered that strip.
        EXPECT_TRUE (covered.intersects (e.getLocalBounds().withTop (bar.getBottom()).withBottom (ovn::editorLayout::headerHeight)))
            << "a menu covers the header below the bar";

        // Closing and answering finish on the message loop, so it is pumped until both happen, for
        // at most 5000 ms.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return answered && openMenuWindows (e).empty(); }, 5000));

        EXPECT_TRUE (c.done (rig.processor));
        // Every rectangle a menu window covered must lie inside the repainted region.
        for (const auto& area : covered)
            EXPECT_TRUE (counter->region.containsRectangle (area)) << area.toString();
        e.setCachedComponentImage (nullptr);
    }
}

//==============================================================================
// Answers after the editor has gone

TEST (EditorMenus, AMenuAnsweredAfterTheEditorClosedDoesNothing)
{
    EditorRig rig;
    rig.editor->getRackButton().onClick();
    // The answer callback is copied before the editor is destroyed, as a menu still open on screen
    // would hold it.
    auto answer = rig.menus.back().answer;
    const auto before = rig.processor.rack.savePatch (true);

    rig.editor.reset();
    // Answering Empty Rack after the editor is gone must leave the rack unchanged.
    answer (Editor::emptyRackId);
    EXPECT_TRUE (rig.processor.rack.savePatch (true).isEquivalentTo (before));

    // A dismissed menu (id 0) changes nothing either.
    const auto cables = rig.processor.rack.copyCables().size();
    rig.open().getCablesButton().onClick();
    // Id 0 is what a dismissed menu answers, and it must not unplug anything.
    rig.menus.back().answer (0);
    EXPECT_EQ (rig.processor.rack.copyCables().size(), cables);
}

} // namespace

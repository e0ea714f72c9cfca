// The header's four menus: ZOOM, CABLES, RACK and + ADD MODULE. Each is built
// anew whenever it opens, so its ticks and figures are those of that moment,
// and answered later through a callback that does nothing once the editor
// has closed.

#include "Editor.h"

#include "EditorLayout.h"
#include "ViewSettings.h"
#include "engine/ModuleInfo.h"
#include "engine/ModuleRegistry.h"
#include "updates/MakerSite.h"

#include <cmath>

namespace
{
    using ovn::editorLayout::percentOf;

    // Each percentage is also its item id; all of them lie below fitWidthId (1000).
    constexpr int zoomPercents[] { 50, 65, 80, 100, 125 };
    // Opacity ids run from 130 to 200.
    constexpr int opacityPercents[] { 100, 85, 70, 50, 30 };
    constexpr int opacityIdBase = 100;
    // Slack ids are 340, 400 and 470, all above every opacity id; cablesMenuChosen relies on this
    // when it tests slack first.
    constexpr int slackIdBase = 300;

    struct Slack
    {
        const char* name;
        int hundredths;
    };
    // Hundredths of the stored slack: Tight is 0.4, Loose 1.7.
    constexpr Slack slacks[] { { "Tight", 40 }, { "Hanging", 100 }, { "Loose", 170 } };

    // Widths in HP; only standardWidth gets the note about a standard case.
    constexpr int rackWidths[] { 42, 84, 104, 126, 168 };
    constexpr int standardWidth = 84;
    // Keeps every rows id below every width id, so rackMenuChosen's range tests cannot both match
    // one id.
    static_assert (OrvaneAudioProcessorEditor::rowsIdBase + ovn::kMaxRows < OrvaneAudioProcessorEditor::widthIdBase);

    // Below this a peak reads as -100 dBFS.
    constexpr double quietestDecibels = -100.0;

    // For example "48000 Hz, 512 samples, 2 output channels"; %g drops a fractional part of zero.
    juce::String engineRateLine (const OrvaneAudioProcessor& p)
    {
        return juce::String::formatted ("%g", p.sampleRate) + " Hz, " + juce::String (p.blockSize) + " samples, "
             + juce::String (p.lastChannelCount.load()) + " output channels";
    }

    juce::String engineCountLine (const OrvaneAudioProcessor& p)
    {
        return juce::String (p.blocksProcessed.load()) + " blocks played, "
             + juce::String (p.midiEventsProcessed.load()) + " MIDI events";
    }

    // Zero, negative or NaN peaks read "silent". A peak of 0.5 gives 20 × log10 0.5 = -6.02, shown
    // as "-6.0 dBFS"; 1e-6 would give -120 and is shown as -100.0.
    juce::String peakText (float peak)
    {
        if (! (peak > 0.0f))
            return "silent";
        const double decibels = std::max (quietestDecibels, 20.0 * std::log10 ((double) peak));
        return ovn::fixedDecimals (decibels, 1) + " dBFS";
    }
}

//==============================================================================
juce::PopupMenu OrvaneAudioProcessorEditor::buildZoomMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("ZOOM");
    // Fit width is the only item ticked while zoom is 0 or below.
    menu.addItem (fitWidthId, "Fit the width of the window", true, zoom <= 0.0f);

    // A zoom of 0.65 ticks 65 %. Fit width (0) and any zoom not in the list tick no percentage.
    const int current = percentOf (zoom);
    for (int percent : zoomPercents)
        menu.addItem (percent, juce::String (percent) + " %", true, percent == current);
    return menu;
}

juce::PopupMenu OrvaneAudioProcessorEditor::buildCablesMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("CABLES");

    const int opacity = percentOf (rackView.cableOpacity);
    for (int percent : opacityPercents)
        menu.addItem (opacityIdBase + percent, "Opacity " + juce::String (percent) + " %", true, percent == opacity);
    menu.addSeparator();

    const int slack = percentOf (rackView.cableSlack);
    for (const auto& s : slacks)
        menu.addItem (slackIdBase + s.hundredths, s.name, true, s.hundredths == slack);
    menu.addSeparator();

    menu.addItem (unplugAllId, "Unplug every cable");
    return menu;
}

juce::PopupMenu OrvaneAudioProcessorEditor::buildRackMenu()
{
    // Ticks and the heading show the rack as the menu opens.
    const int rows = processor.rack.getRows();
    const int width = processor.rack.getWidth();

    juce::PopupMenu menu;
    menu.addSectionHeader ("RACK  " + juce::String (rows) + " ROWS x " + juce::String (width) + " HP");

    juce::PopupMenu rowsMenu;
    // Ids 101 up to 100 + kMaxRows.
    for (int r = 1; r <= ovn::kMaxRows; ++r)
        rowsMenu.addItem (rowsIdBase + r, juce::String (r) + (r == 1 ? " row" : " rows"), true, r == rows);
    menu.addSubMenu ("Rows", rowsMenu);

    juce::PopupMenu widthMenu;
    for (int w : rackWidths)
        widthMenu.addItem (widthIdBase + w, juce::String (w) + " HP" + (w == standardWidth ? "  (a standard case)" : ""),
                           true, w == width);
    menu.addSubMenu ("Width", widthMenu);
    menu.addSeparator();

    menu.addItem (starterPatchId, "Starter patch (pad + arp showcase)");
    menu.addItem (basicPolysynthId, "Basic polysynth (VCO, VCF, ADSR, VCA)");
    menu.addItem (emptyRackId, "Empty rack");
    menu.addSeparator();

    menu.addItem (hoverHelpId, "Patching tips when hovering over a jack", true, rackView.hoverHelp);
    menu.addSeparator();

    // A snapshot taken as the menu opens; the peak is the loudest sample
    // since the previous look.
    menu.addSectionHeader ("ENGINE");
    // These lines are disabled and share one id, so they can never come back as an answer.
    menu.addItem (engineLineId, engineRateLine (processor), false);
    menu.addItem (engineLineId, engineCountLine (processor), false);
    menu.addItem (engineLineId, "Output peak since last look: " + peakText (processor.takeOutputPeak()), false);
    menu.addSeparator();

    menu.addSectionHeader ("UPDATES");
    menu.addItem (checkNowId, "Check for updates now");
    menu.addItem (checkAutomaticallyId, "Check for updates automatically", true,
                  ovn::updates::isAutomaticCheckingOn());
    menu.addSeparator();

    // Left enabled: choosing it opens the maker's home page.
    menu.addItem (versionLineId, ovn::updates::versionMenuLine());
    return menu;
}

//==============================================================================
void OrvaneAudioProcessorEditor::showMenu (juce::PopupMenu menu, juce::Component& button,
                                           std::function<void (OrvaneAudioProcessorEditor&, int)> chosen)
{
    // The answer id is passed through unchanged, including 0; each handler ignores a dismissal
    // itself.
    launchMenu (std::move (menu), button, [safe = juce::Component::SafePointer<OrvaneAudioProcessorEditor> (this),
                               chosen = std::move (chosen)] (int id)
    {
        if (auto* editor = safe.getComponent())
            chosen (*editor, id);
    });
}

void OrvaneAudioProcessorEditor::showZoomMenu()
{
    showMenu (buildZoomMenu(), zoomButton, [] (auto& e, int id) { e.zoomMenuChosen (id); });
}

void OrvaneAudioProcessorEditor::showCablesMenu()
{
    showMenu (buildCablesMenu(), cablesButton, [] (auto& e, int id) { e.cablesMenuChosen (id); });
}

void OrvaneAudioProcessorEditor::showRackMenu()
{
    showMenu (buildRackMenu(), rackButton, [] (auto& e, int id) { e.rackMenuChosen (id); });
}

void OrvaneAudioProcessorEditor::showAddModuleMenu()
{
    // The row is the one in view when the menu opened, not when it closes.
    const int row = addModuleTargetRow();
    // The same items as the rack view's own add-module menu.
    showMenu (ovn::RackView::buildAddModuleMenu(), addModuleButton,
              [row] (auto& e, int id) { e.addModuleMenuChosen (id, row); });
}

int OrvaneAudioProcessorEditor::addModuleTargetRow() const
{
    // The scroll position is in holder coordinates; mapping it into rackView undoes the scale. At
    // scale 0.65, a view position y of 650 becomes rack y 1000.
    const auto top = rackView.getLocalPoint (&rackHolder, viewport.getViewPosition().toFloat());
    return ovn::editorLayout::addModuleRow (top.y, processor.rack.getRows());
}

//==============================================================================
void OrvaneAudioProcessorEditor::zoomMenuChosen (int id)
{
    if (id == 0)
        return;

    // Id 65 gives 0.65. Fit width stores 0, which rackScale treats as "fit to the viewport".
    zoom = id == fitWidthId ? 0.0f : (float) id / 100.0f;
    storeSetting (ovn::viewKeys::zoom, (double) zoom);
    updateLayout();
}

void OrvaneAudioProcessorEditor::cablesMenuChosen (int id)
{
    if (id == 0)
        return;

    if (id == unplugAllId)
    {
        unplugEveryCable();
    }
    else if (id >= slackIdBase)
    {
        rackView.cableSlack = (float) (id - slackIdBase) / 100.0f;
        storeSetting (ovn::viewKeys::cableSlack, (double) rackView.cableSlack);
    }
    else if (id >= opacityIdBase)
    {
        rackView.cableOpacity = (float) (id - opacityIdBase) / 100.0f;
        storeSetting (ovn::viewKeys::cableOpacity, (double) rackView.cableOpacity);
    }

    // Runs for every answer except 0, unplugging included.
    rackView.rebuild (true);
    rackView.repaint();
}

// One undo step for all of them: cable by cable, a rack of more than a
// hundred cables could never be brought back whole.
void OrvaneAudioProcessorEditor::unplugEveryCable()
{
    auto& rack = processor.rack;
    // The rack's lock is held for the whole removal.
    const juce::ScopedLock sl (rack.getLock());
    const ovn::Rack::EditScope edit (rack);
    const ovn::Rack::BatchScope batch (rack);
    // Always taking the last cable avoids shifting the indices of the cables still to go.
    while (! rack.getCables().empty())
        rack.removeCable ((int) rack.getCables().size() - 1);
}

void OrvaneAudioProcessorEditor::rackMenuChosen (int id)
{
    if (id == 0)
        return;

    // Update items only talk to the checker, so they skip the rebuild below.
    if (id == checkNowId)
    {
        startUpdateCheck (true);
        return;
    }
    if (id == checkAutomaticallyId)
    {
        ovn::updates::toggleAutomaticChecking();
        return;
    }

    // Width ids are 242 to 368, so 284 gives 84 HP. The small ids 3 to 7 fall through to the
    // branches below.
    if (id > rowsIdBase && id <= rowsIdBase + ovn::kMaxRows)
        resizeRack (id - rowsIdBase, processor.rack.getWidth(), "smaller");
    else if (id > widthIdBase)
        resizeRack (processor.rack.getRows(), id - widthIdBase, "narrower");
    else if (id == starterPatchId)
        processor.loadStarterPatch();
    else if (id == basicPolysynthId)
        processor.loadBasicPolysynth();
    else if (id == emptyRackId)
        processor.loadEmptyRack();
    else if (id == hoverHelpId)
    {
        rackView.hoverHelp = ! rackView.hoverHelp;
        storeSetting (ovn::viewKeys::hoverHelp, rackView.hoverHelp);
    }
    else if (id == versionLineId)
        openLink (ovn::updates::makerHomePage());

    // Loads and resizes can change the rack's size, so every remaining choice ends with a rebuild
    // and a relayout.
    rackView.rebuild (true);
    updateLayout();
}

// refusal fills in the message: "smaller" for rows, "narrower" for width.
void OrvaneAudioProcessorEditor::resizeRack (int rows, int width, const juce::String& refusal)
{
    // A refused resize leaves the rack as it was.
    if (! processor.rack.resize (rows, width))
        showMessage (juce::MessageBoxIconType::InfoIcon, "The modules don't fit",
                     "Remove a few modules first: they wouldn't fit in a " + refusal + " rack.");
}

void OrvaneAudioProcessorEditor::addModuleMenuChosen (int id, int row)
{
    const auto& catalogue = ovn::moduleCatalogue();
    // Ids are 1-based catalogue positions; 0 (dismissed) and any id past the end are ignored.
    if (id < 1 || (size_t) id > catalogue.size())
        return;

    // Id 1 adds catalogue[0], into the row captured when the menu opened.
    rackView.addModule (catalogue[(size_t) id - 1]->typeId, row, 0, false);
}

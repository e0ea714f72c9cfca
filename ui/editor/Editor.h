#pragma once

// The plug-in's editor window, the same in the VST3 and the standalone
// program: a 58-pixel header (title and logo, preset bar, SAVE, undo and redo
// arrows, the menu buttons and PANIC), the update notice's band while it
// shows, and the rack view in a scrolling viewport, scaled by the zoom.
//
// Everything that must outlive the window lives in the processor: the rack
// and its history, and the view settings in its "UI" tree, which the editor
// reads once when it opens and writes as they change.
//
// Message thread only. The members are defined by job: Editor.cpp (window,
// layout, painting, undo and redo, keys, panic), EditorMenus.cpp (the ZOOM,
// CABLES, RACK and add-module menus) and EditorUpdates.cpp (the update
// notice and the update checks).

#include "DefaultLookAndFeel.h"
#include "KeyboardFocus.h"
#include "LookAndFeel.h"
#include "PatchFiles.h"
#include "PresetBar.h"
#include "engine/PluginProcessor.h"
#include "ui/rack/RackView.h"
#include "updates/Notice.h"
#include "updates/Schedule.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OrvaneAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                         public juce::Timer
{
public:
    explicit OrvaneAudioProcessorEditor (OrvaneAudioProcessor& processor);
    ~OrvaneAudioProcessorEditor() override;

    //==== Layout ====
    // Sizes the rack view from the rack, scales it by the zoom (or to the
    // viewport's width) and sizes the viewport's content to match.
    void updateLayout();

    // The rack's scale as last laid out.
    float getRackScale() const noexcept { return rackScale; }
    float getZoom() const noexcept { return zoom; }

    //==== Undo and redo (also Ctrl+Z and Ctrl+Shift+Z) ====
    void undo();
    void redo();

    // All notes off, then the rack's reset: the PANIC button.
    void panic();

    //==== Menus ====
    // Item ids of the menus.
    enum MenuId
    {
        fitWidthId = 1000,                 // ZOOM; the percentages are their own ids
        unplugAllId = 1,                   // CABLES; opacity 100 + %, slack 300 + hundredths
        starterPatchId = 3, emptyRackId = 4, versionLineId = 5, basicPolysynthId = 6,
        hoverHelpId = 7, checkNowId = 10, checkAutomaticallyId = 11,
        rowsIdBase = 100, widthIdBase = 200,   // RACK: 100 + rows, 200 + width in HP
        engineLineId = -1
    };

    // Each menu as it would open now; building the RACK menu takes (and
    // resets) the output peak it shows.
    juce::PopupMenu buildZoomMenu() const;
    juce::PopupMenu buildCablesMenu() const;
    juce::PopupMenu buildRackMenu();

    void showZoomMenu();
    void showCablesMenu();
    void showRackMenu();
    void showAddModuleMenu();

    // What a menu's answer does; 0 (dismissed) does nothing.
    void zoomMenuChosen (int id);
    void cablesMenuChosen (int id);
    void rackMenuChosen (int id);
    void addModuleMenuChosen (int id, int row);

    // The row that the header's add-module button fills: the first row
    // showing at the top of the visible area (allowing for scroll and zoom).
    int addModuleTargetRow() const;

    //==== Updates ====
    // Asks the shared checker; a manual check reports its outcome, an
    // automatic one shows only a newer release.
    void startUpdateCheck (bool manual);

    // The check that opening the editor schedules when one is due: it runs
    // once, after ovn::updates::scheduledCheckDelayMs, while the editor is open.
    struct ScheduledCheck final : public juce::Timer
    {
        explicit ScheduledCheck (OrvaneAudioProcessorEditor& e) : editor (e) {}
        void timerCallback() override;
        OrvaneAudioProcessorEditor& editor;
    };
    ScheduledCheck& getScheduledCheck() noexcept { return scheduledCheck; }

    //==== How the editor reaches outside itself; tests put their own here ====
    // Shows a popup menu under a header button; answer gets the chosen id (0: dismissed).
    std::function<void (juce::PopupMenu, juce::Component& button, std::function<void (int)> answer)> launchMenu;
    // An asynchronous message box with one button.
    ovn::RackView::MessageBoxHook showMessage = ovn::RackView::showAsyncMessageBox;
    // Opens a web link in the user's browser.
    std::function<void (const juce::String& link)> openLink;

    //==== Parts, for the owner's tests ====
    ovn::RackView& getRackView() noexcept { return rackView; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    PresetBar& getPresetBar() noexcept { return presetBar; }
    ovn::PatchFiles& getPatchFiles() noexcept { return patchFiles; }
    UpdateNotice& getNotice() noexcept { return notice; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    UndoArrowButton& getUndoButton() noexcept { return undoButton; }
    UndoArrowButton& getRedoButton() noexcept { return redoButton; }
    juce::TextButton& getAddModuleButton() noexcept { return addModuleButton; }
    juce::TextButton& getRackButton() noexcept { return rackButton; }
    juce::TextButton& getCablesButton() noexcept { return cablesButton; }
    juce::TextButton& getZoomButton() noexcept { return zoomButton; }
    juce::TextButton& getPanicButton() noexcept { return panicButton; }
    OvnLookAndFeel& getOwnLookAndFeel() noexcept { return lookAndFeel; }

    //==== juce::Component and juce::Timer ====
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    // Every 100 ms: the arrows are enabled exactly when there is a step to take.
    void timerCallback() override;

private:
    juce::RangedAudioParameter* macroParameter (int index) const;
    void showMenu (juce::PopupMenu menu, juce::Component& button,
                   std::function<void (OrvaneAudioProcessorEditor&, int)> chosen);
    void afterPatchLoaded();
    void afterUndoOrRedo();
    void unplugEveryCable();
    void resizeRack (int rows, int width, const juce::String& refusal);
    void storeSetting (const juce::Identifier& key, const juce::var& value);
    void restoreUpdateNotice();
    void scheduleUpdateCheck();
    void showUpdateOutcome (ovn::updates::CheckOutcome outcome, const ovn::updates::Release& release);
    void paintTitle (juce::Graphics&, int width, int headerBottom) const;

    OrvaneAudioProcessor& processor;
    OvnLookAndFeel lookAndFeel;
    ovn::DefaultLookAndFeelScope defaultLookAndFeel { lookAndFeel };
    ovn::RackView rackView;
    juce::Component rackHolder;
    juce::Viewport viewport;
    PresetBar presetBar;
    juce::TextButton saveButton { "SAVE" };
    UndoArrowButton undoButton { false };
    UndoArrowButton redoButton { true };
    juce::TextButton addModuleButton { "+ ADD MODULE" };
    juce::TextButton rackButton { "RACK" };
    juce::TextButton cablesButton { "CABLES" };
    juce::TextButton zoomButton { "ZOOM" };
    juce::TextButton panicButton { "PANIC" };
    UpdateNotice notice;
    juce::Image logo;
    // The open and save dialogs with the one file chooser they share.
    ovn::PatchFiles patchFiles;
    float zoom = 1.0f;
    float rackScale = 1.0f;
    ScheduledCheck scheduledCheck { *this };
    // Without one, no tooltip of the header, the preset bar or the notice shows.
    juce::TooltipWindow tooltipWindow { this };
    // The keys work as soon as the window is shown and active, without a click.
    ovn::KeyboardFocusFromWindow keyboardFocus { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneAudioProcessorEditor)
};

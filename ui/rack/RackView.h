#pragma once

// The interactive rack: the case (cheeks, rows, rails, bus boards), one
// ModulePanel per module on a fixed pixel grid, module dragging with a live
// preview, and the overlays above the panels (cables, value and help
// bubbles). It is the hub through which panels, controls and jacks reach the
// engine: every structural edit goes through a Rack operation.
//
// Threads: message thread only. The rack may change on another thread (a
// host restoring its state), so the view copies what it needs under the rack
// lock, briefly, and never holds the lock while drawing.
//
// The members are defined by job: RackView.cpp (construction, rebuild,
// layout, geometry, timer, keys and clicks), RackViewPaint.cpp (the case and
// shadows), RackViewDrag.cpp (module drags), RackViewJacks.cpp (hover and
// glow), RackViewFiles.cpp (wavetable files), RackViewCables.cpp (cable
// drawing by hand), RackViewMenus.cpp (menus) and RackViewHelp.cpp (jack tips
// and module help).

#include "CableLayer.h"
#include "HelpBubble.h"
#include "RackGeometry.h"
#include "RenderWorkers.h"
#include "TiledImageCache.h"
#include "ValueBubble.h"
#include "engine/Rack.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovn
{

class ModulePanel;
class JackComponent;
struct JackMenuModel;

class RackView final : public juce::Component,
                       public juce::Timer
{
public:
    // Maps a macro index 0..63 to the host's macro parameter (null for none).
    using MacroParameterGetter = std::function<juce::RangedAudioParameter* (int)>;

    RackView (Rack& rack, MacroParameterGetter getMacroParameter);
    ~RackView() override;

    // Called after rebuild changed the view's size (the editor lays itself out again).
    std::function<void()> onSizeChanged;

    // View settings the editor writes after construction.
    float cableOpacity = 0.9f;
    float cableSlack = 1.0f;
    bool hoverHelp = true;

    Rack& getRack() const noexcept { return rack; }
    const MacroParameterGetter getMacroParameter;

    //==== Panels and geometry ====
    // Brings the panels in step with the rack's modules: panels of module
    // objects that are gone go, modules without a panel (by id) get one. With
    // force false nothing happens unless the rack's version moved.
    void rebuild (bool force);

    // Puts every panel except a dragged one on its module's cell.
    void panelBounds();

    // The grid as the view shows it: the rows and width of its last rebuild.
    Cell cellAt (juce::Point<float> point, int moduleWidth) const;
    juce::Rectangle<int> rackPixelSize() const;
    // The view's own size: the rack's, grown downwards to the lowest point of
    // the cables as the last layout left them, so a cable that hangs below
    // the bottom row is seen whole. The editor lays the view out at this size.
    juce::Rectangle<int> viewSize() const;

    // The first panel showing a module of that id, or null.
    ModulePanel* panelFor (int moduleId) const;
    const std::vector<std::unique_ptr<ModulePanel>>& getPanels() const noexcept { return panels; }

    // The jack within reach of a point (inputs before outputs), or null.
    JackComponent* jackAt (juce::Point<float> point) const;
    // A jack's centre in view coordinates; (0, 0) when no panel shows the module.
    juce::Point<float> jackCentre (int moduleId, bool isOutput, int port) const;
    // The centre of a jack component, from its own panel.
    static juce::Point<float> jackCentre (const JackComponent& jack);

    //==== Module drag (the panel's mouse handlers) ====
    void panelMouseDown (ModulePanel& panel, const juce::MouseEvent& e);
    void dragModule (ModulePanel& panel, const juce::MouseEvent& e);
    void endModuleDrag (ModulePanel& panel);

    ModulePanel* getDraggedPanel() const noexcept { return draggedPanel; }
    // The cell a drop would give the dragged module (row -1 while none is
    // known) and whether the rack can take it there.
    Cell getDropTarget() const noexcept { return dropTarget; }
    bool isDropAllowed() const noexcept { return ! plan.empty(); }

    //==== Jacks and cables ====
    // The cable being drawn by hand; reset whenever it ends. Its fixed end is
    // a jack; a cable lifted out of its input keeps its source as the fixed
    // end and remembers the input it came from.
    struct PendingCable
    {
        bool pending = false;
        bool fromOutput = true;
        int fixedModule = 0;
        int fixedPort = 0;
        int pickedCable = -1;
        int pickedInputModule = 0;
        int pickedInputPort = 0;
        int colour = 0;
        bool dragged = false;     // moved more than 4 px since the press
        bool clickMode = false;   // released without a drag: the next jack press ends it
        juce::Point<float> looseEnd;
    };

    // A press starts a cable (an output, or an empty input), lifts the cable
    // out of a patched input, or ends a cable in click mode; a right-click
    // opens the jack menu.
    void jackPressed (JackComponent& jack, const juce::MouseEvent& e);
    void jackDragged (JackComponent& jack, const juce::MouseEvent& e);
    void jackReleased (const juce::MouseEvent& e);
    // Ends the cable being drawn on a jack, or on none (null); `drop` when a
    // drag let go of it there.
    void connectJacks (JackComponent* target, bool drop);
    void cancelPendingCable();
    bool isCablePending() const noexcept { return pendingCable.pending; }
    const PendingCable& getPendingCable() const noexcept { return pendingCable; }
    // Whether the cable layer shows the cable being drawn: once it moved, in
    // click mode, and at once for a lifted cable.
    bool isPendingCableShown() const noexcept;
    // The index of the lifted cable while it is being re-routed, else -1.
    int draggedCableIndex() const;
    // The area the cable being drawn covers, for repainting (empty when none).
    juce::Rectangle<int> updateDragCable() const;
    // Click mode: the loose end follows the mouse (view coordinates); the
    // timer feeds it the pointer's position.
    void followMouse (juce::Point<float> position);

    // The jack's mouse-enter (the jack) and mouse-exit (null).
    void setHoveredJack (JackComponent* jack);
    JackComponent* getHoveredJack() const noexcept;

    // How strongly a jack is highlighted, 0..1: where a cable being drawn can
    // end, or where the mouse rests.
    float jackGlow (const JackComponent& jack, bool hovered) const;

    //==== Menus, tips and bubbles ====
    // Tells the user something they must know (the rack is full, a file would
    // not load): an asynchronous framework box with one button, so a plug-in
    // never runs a modal loop. Tests put their own here.
    using MessageBoxHook = std::function<void (juce::MessageBoxIconType, const juce::String& title,
                                               const juce::String& message)>;
    static void showAsyncMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                     const juce::String& message);
    MessageBoxHook showMessage = showAsyncMessageBox;

    // Adds a module of a type, as one undo step: exactly at (row, HP) when
    // `exact` and that span is free, otherwise at the free spot nearest to it.
    // A full rack is reported in a message box. The new module's id, or 0.
    int addModule (const juce::String& typeId, int row, int hp, bool exact);

    // The add-module menu of a right-click on empty rack: a header, then each
    // category's modules in catalogue order, item id = catalogue position + 1.
    static juce::PopupMenu buildAddModuleMenu();
    // Shows it at the mouse; the chosen module goes to the cell under `point`
    // (view coordinates), or as near as the rack allows.
    void showAddModuleMenu (juce::Point<int> point);
    void handleAddModuleMenu (juce::Point<int> point, int result);

    // The module menu of a right-click on a panel.
    enum ModuleMenuIds { removeItem = 1, duplicateItem = 2, resetItem = 3, loadItem = 4, helpItem = 5 };
    static juce::PopupMenu buildModuleMenu (const Module& module);
    void showModuleMenu (ModulePanel& panel);
    // Its answer, for the module the menu was opened on. Does nothing once
    // the rack no longer holds a module of that id and type.
    void handleModuleMenu (const ModulePtr& module, int result);

    // A copy of the module (knob settings only: no macro links, no user file)
    // as close to its right as the rack allows, one undo step; a full rack is
    // reported. The copy's id, or 0.
    int duplicateModule (const Module& module);
    // Every parameter back to its default, one undo step; macro links stay.
    void resetAllKnobs (Module& module);

    // The jack menu: the jack's connections, where its help suggests patching
    // it, the cable colours, unplug and help (see JackMenuModel).
    static juce::PopupMenu buildJackPopupMenu (const JackMenuModel& model);
    void showJackMenu (JackComponent& jack);
    // Its answer, through the model it was built from.
    void handleJackMenu (const JackMenuModel& model, int result);

    // The hover tip of a jack: what it does, where it goes, what it is
    // patched to, in the help bubble next to the jack. Nothing for a jack
    // without help.
    void jackTip (JackComponent& jack);
    bool isHelpBubbleShowing() const;
    void hideHelpBubble();
    const HelpBubble& getHelpBubble() const noexcept { return helpBubble; }

    // The module's description in a message box (nothing for a type without one).
    void showModuleHelp (const ModulePanel& panel);

    void showValueBubble (const juce::Component& knob, const juce::String& text);
    void hideValueBubble();
    const ValueBubble& getValueBubble() const noexcept { return valueBubble; }
    const CableLayer& getCableLayer() const noexcept { return cableLayer; }

    //==== User files ====
    // Opens the file chooser for a module's user file (a wavetable).
    void chooseWavetable (ModulePtr module);
    // Loads a file into a module as one undo step; a failure leaves no step
    // and is reported in a message box naming the file. The module is looked
    // up again by id and type, as for a menu's answer: a module the rack no
    // longer holds takes nothing. True when it loaded.
    bool loadWavetable (ModulePtr module, const juce::File& file);

    //==== The mouse wheel ====
    // A wheel gesture that began by scrolling the rack (over the empty rack,
    // a panel, or a control that takes no wheel) goes on scrolling it until
    // the wheel has rested this long: a knob that the scroll brings under
    // the pointer meanwhile passes the wheel on instead of turning. The rest
    // is timed by the events' own time stamps, when the wheel turned: a
    // moment in which the program is too busy to handle them is no rest.
    static constexpr double wheelRestMillis = 300.0;
    // Whether a wheel event stamped at this time goes on a scroll.
    bool isWheelScrolling (juce::Time eventTime) const;

    //==== Painting ====
    // The case as the background cache holds it: cheeks, rows, rails, bus boards.
    void paintRack (juce::Graphics& g) const;
    // What the case's picture depends on, read on this thread, so that its
    // tiles can be drawn on others.
    struct CaseShape
    {
        float width = 0.0f, height = 0.0f;   // the rows' width, the case's height
        float viewWidth = 0.0f;
        int rows = 0;
    };
    CaseShape caseShape() const;
    // The case without its bus boards' labels, which need the font, and the labels.
    static void paintCase (juce::Graphics& g, const CaseShape& shape);
    static void paintCaseLabels (juce::Graphics& g, const CaseShape& shape);
    // The part of a clip where the case shows between the panels.
    juce::RectangleList<int> caseArea (juce::Rectangle<int> clip) const;
    const TiledImageCache& getBackgroundCache() const noexcept { return background; }

    // What a panel at these bounds paints: the panel and its soft shadow
    // below and to the right.
    static juce::Rectangle<int> panelFootprint (juce::Rectangle<int> panelBounds);

    //==== juce::Component and juce::Timer ====
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // Every 33 ms: the rebuild check, the hover tip, the panels' refresh and
    // the cable thickness check.
    void timerCallback() override;

private:
    void layoutPanels (const std::vector<RackSlot>& modules);
    // Draws the blank plates of the panels a paint will render whole and
    // prints their markings and controls on them, while the workers render
    // the case's and the cables' new tiles for the same paint.
    void preparePictures (juce::Graphics& g);
    // The wooden cheeks of a rack of a new height do not depend on the
    // display's scale: they are drawn on the workers (one each, side by
    // side) from the moment the layout is known, while the panels are
    // made, and kept at the first paint.
    struct EarlyCheeks
    {
        juce::Rectangle<float> area;   // of the left cheek; the right one is as tall
        juce::Image left, right;
    };
    void startCheeks (int rows, int widthHP);
    void keepEarlyCheeks();
    std::shared_ptr<EarlyCheeks> earlyCheeks;
    std::unique_ptr<AsideWork> earlyLeftCheek, earlyRightCheek;
    void repaintArea (const juce::RectangleList<int>& area);
    // The cell a dragged module would drop into, as drawn (empty while none).
    juce::Rectangle<float> dropHighlight() const;
    // All that the highlight paints, outline and smoothing included.
    juce::Rectangle<int> dropHighlightArea() const;
    // The lowest point the cables reach with the panels where they are now.
    int lowestCablePoint() const;
    // Takes viewSize(), telling the editor when that changed the size.
    void fitSize();
    // Ends a module drag without moving anything.
    void forgetModuleDrag();
    void bringOverlaysToFront();
    void updateHoverTip();
    // No hover tip until the mouse enters a jack again.
    void holdHoverTip();
    void updatePendingCable();
    // The live module behind a menu's module: the rack's module of that id
    // when it is still of that type, else null.
    ModulePtr moduleInRack (const Module& module) const;
    void moveLooseEnd (juce::Point<float> position);
    void repaintJacks();
    void repaintJacksNear (juce::Point<float> point);
    void checkCableThickness();
    void takeFocus();

    Rack& rack;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::vector<std::unique_ptr<ModulePanel>> panels;
    CableLayer cableLayer { *this };
    ValueBubble valueBubble;
    HelpBubble helpBubble;

    juce::Component::SafePointer<JackComponent> hoveredJack;
    double hoverStart = 0.0;

    // The time stamp of the last wheel event that scrolled the rack (none yet).
    std::optional<juce::int64> lastScrollWheel;

    PendingCable pendingCable;

    TiledImageCache background { TiledImageCache::rackLayerLimit, TiledImageCache::Pixels::opaque };

    int lastVersion = -1;
    int lastRows = 0;
    int lastWidth = 0;
    int cableDepth = 0;   // the lowest cable point at the last layout
    juce::uint32 thicknessHash = 0;

    ModulePanel* draggedPanel = nullptr;
    juce::Point<int> grabOffset;
    juce::Point<float> dragStartMouse;
    Cell dropTarget { -1, -1 };
    // Where the drop would move the dragged module (first) and the neighbours
    // it pushes aside; empty where the rack cannot take it.
    std::vector<ModuleMove> plan;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackView)
};

} // namespace ovn

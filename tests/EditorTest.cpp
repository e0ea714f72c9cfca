/*
 * Tests the editor window as a whole through EditorRig. The areas covered are its default and
 * stored sizes and header layout, view settings restored from plugin state and clamped into range,
 * the zoom scale, wheel scrolling over knobs, and the undo, redo and panic controls. They also
 * cover the shared look-and-feel, the painted header, patch files and the preset bar, and the
 * update notice and scheduled check. Layout rules are tested both on the live editor and on the
 * pure functions in ovn::editorLayout. Tests that depend on timing install SteppedUiClock for
 * their duration and advance it by hand. Tests that need network answers use a LoopbackHttpServer
 * and pump the message loop until the asynchronous result arrives.
 */
#include "support/EditorRig.h"
#include "support/LoopbackHttpServer.h"
#include "support/MouseEvents.h"
#include "support/Offscreen.h"

#include "engine/AppFolders.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/PatchLibrary.h"
#include "ui/editor/PresetBar.h"
#include "ui/editor/SettingsFiles.h"
#include "ui/editor/ViewSettings.h"
#include "ui/rack/Drawing.h"
#include "ui/rack/JackAndDice.h"
#include "ui/rack/ModulePanel.h"
#include "ui/rack/UiClock.h"
#include "updates/Schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

using namespace ovn::test;
namespace layout = ovn::editorLayout;
using Server = LoopbackHttpServer;

// The command modifier is the Ctrl key on Windows and Linux and Cmd on macOS in JUCE. The redo
// chord adds Shift and carries an upper-case 'Z' as its text character.
const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::commandModifier, 'z');
const juce::KeyPress ctrlShiftZ ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z');

//==============================================================================
// Window and header

TEST (EditorWindow, OpensWithTheDefaultsWhenNothingIsStored)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // With nothing stored, the editor opens at 1400 x 860 with zoom 0, which means fit-width, plus
    // the default cable looks and hover tips on.
    EXPECT_EQ (e.getWidth(), 1400);
    EXPECT_EQ (e.getHeight(), 860);
    EXPECT_EQ (e.getZoom(), 0.0f);
    EXPECT_FLOAT_EQ (e.getRackView().cableOpacity, 0.9f);
    EXPECT_FLOAT_EQ (e.getRackView().cableSlack, 1.0f);
    EXPECT_TRUE (e.getRackView().hoverHelp);

    // The 4 x 84 rack fitted beside the vertical scroll bar, never scrolled
    // sideways; the view reaches below the rack's 1599 px for the Starter
    // Patch's cable that hangs below the bottom row.
    EXPECT_EQ (e.getRackView().rackPixelSize(), juce::Rectangle<int> (0, 0, 1346, 1599));
    EXPECT_EQ (e.getRackView().getBounds(), e.getRackView().viewSize());
    EXPECT_EQ (e.getRackView().getWidth(), 1346);
    EXPECT_GT (e.getRackView().getHeight(), 1599);
    // The fit scale is the 1388 px available beside the scroll bar divided by the rack's 1346 px,
    // about 1.031.
    EXPECT_FLOAT_EQ (e.getRackScale(), 1388.0f / 1346.0f);
    EXPECT_FALSE (e.getViewport().isHorizontalScrollBarShown());
    // The viewport starts below the 58-pixel header and takes the remaining 860 - 58 = 802 pixels.
    EXPECT_EQ (e.getViewport().getBounds(), juce::Rectangle<int> (0, 58, 1400, 802));

    EXPECT_TRUE (e.isResizable());
    const auto* limits = e.getConstrainer();
    ASSERT_NE (limits, nullptr);
    // The host may resize the window only within 1000 x 560 to 4000 x 3000.
    EXPECT_EQ (limits->getMinimumWidth(), 1000);
    EXPECT_EQ (limits->getMinimumHeight(), 560);
    EXPECT_EQ (limits->getMaximumWidth(), 4000);
    EXPECT_EQ (limits->getMaximumHeight(), 3000);
}

TEST (EditorWindow, HeaderPiecesSitWhereTheyBelong)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int width;
        R presetBar, save, undo, redo, addModule, rack, cables, zoom, panic;
    };
    // Everything right of the preset bar keeps its size and its distance from the right edge, with
    // PANIC ending 14 px in from it. Going from 1400 to 1000 px, the bar moves left by 102 px and
    // narrows by 298 px, which together absorb the 400 px.
    const Case cases[] {
        { 1400, { 280, 12, 458, 32 }, { 746, 13, 64, 30 }, { 822, 12, 32, 32 }, { 860, 12, 32, 32 },
          { 910, 13, 136, 30 }, { 1054, 13, 70, 30 }, { 1132, 13, 86, 30 }, { 1226, 13, 74, 30 }, { 1308, 13, 78, 30 } },
        { 1000, { 178, 12, 160, 32 }, { 346, 13, 64, 30 }, { 422, 12, 32, 32 }, { 460, 12, 32, 32 },
          { 510, 13, 136, 30 }, { 654, 13, 70, 30 }, { 732, 13, 86, 30 }, { 826, 13, 74, 30 }, { 908, 13, 78, 30 } },
    };

    EditorRig rig;
    auto& e = *rig.editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        e.setSize (c.width, 700);
        EXPECT_EQ (e.getPresetBar().getBounds(), c.presetBar);
        EXPECT_EQ (e.getSaveButton().getBounds(), c.save);
        EXPECT_EQ (e.getUndoButton().getBounds(), c.undo);
        EXPECT_EQ (e.getRedoButton().getBounds(), c.redo);
        EXPECT_EQ (e.getAddModuleButton().getBounds(), c.addModule);
        EXPECT_EQ (e.getRackButton().getBounds(), c.rack);
        EXPECT_EQ (e.getCablesButton().getBounds(), c.cables);
        EXPECT_EQ (e.getZoomButton().getBounds(), c.zoom);
        EXPECT_EQ (e.getPanicButton().getBounds(), c.panic);
    }
}

// Only a stored size could make a window this narrow: SAVE and the arrows
// give way first, the preset bar keeps its 160 pixels over the title.
TEST (EditorWindow, ANarrowHeaderShrinksSaveAndArrowsFirst)
{
    const auto h = layout::header (560, 560);
    // SAVE and undo collapse to zero width, and redo moves to x 20.
    EXPECT_EQ (h.save.getWidth(), 0);
    EXPECT_EQ (h.undo.getWidth(), 0);
    EXPECT_EQ (h.redo, juce::Rectangle<int> (20, 12, 32, 32));
    // The bar keeps 160 px and ends at -146 + 160 = 14, six pixels before redo, so most of it runs
    // off the left edge over the title.
    EXPECT_EQ (h.presetBar, juce::Rectangle<int> (-146, 12, 160, 32));
    EXPECT_EQ (h.addModule.getWidth(), 136);
    // PANIC still ends 14 px in from the right edge: 560 - 14 - 78 = 468.
    EXPECT_EQ (h.panic, juce::Rectangle<int> (468, 13, 78, 30));
}

TEST (EditorWindow, StoredSizesOpenInsideTheLimits)
{
    struct Case { juce::var width, height; int openWidth, openHeight; };
    const Case cases[] {
        { {}, {}, 1400, 860 },
        { 1200, 700, 1400, 700 },       // the old default width
        { 1100, 700, 1100, 700 },
        { 0, 860, 1000, 860 },
        { -5, -5, 1000, 560 },
        { 100000, 100000, 4000, 3000 },
        { 1.0e300, 860, 4000, 860 },
        { std::numeric_limits<double>::quiet_NaN(), 860, 1000, 860 },
        { "wide", "1500", 1000, 1500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width.toString() + " x " + c.height.toString());
        EditorRig rig ([&c] (OrvaneAudioProcessor& p)
        {
            if (! c.width.isVoid())
                p.uiState.setProperty (ovn::viewKeys::width, c.width, nullptr);
            if (! c.height.isVoid())
                p.uiState.setProperty (ovn::viewKeys::height, c.height, nullptr);
        });
        EXPECT_EQ (rig.editor->getWidth(), c.openWidth);
        EXPECT_EQ (rig.editor->getHeight(), c.openHeight);
        // What it opened at is what it stores.
        EXPECT_EQ ((int) rig.processor.uiState[ovn::viewKeys::width], c.openWidth);
    }
}

TEST (EditorWindow, ResizingStoresTheSizeForTheNextEditor)
{
    EditorRig rig;
    // setSize stores the new size in uiState at once, not only when the editor closes.
    rig.editor->setSize (1000, 560);
    EXPECT_EQ ((int) rig.processor.uiState[ovn::viewKeys::width], 1000);
    EXPECT_EQ ((int) rig.processor.uiState[ovn::viewKeys::height], 560);

    // rig.open creates a fresh editor for the same processor, and it reads the stored size.
    auto& again = rig.open();
    EXPECT_EQ (again.getBounds(), juce::Rectangle<int> (0, 0, 1000, 560));
}

TEST (EditorWindow, ViewSettingsTravelWithThePluginState)
{
    juce::MemoryBlock state;
    {
        EditorRig rig;
        auto& e = *rig.editor;
        rig.choose (e.getZoomButton(), 65);
        rig.choose (e.getCablesButton(), 185);
        rig.choose (e.getCablesButton(), 470);
        // Hover tips start on, so this choice turns them off. The restored editor must therefore
        // read false.
        rig.choose (e.getRackButton(), OrvaneAudioProcessorEditor::hoverHelpId);
        e.setSize (1100, 700);
        rig.processor.getStateInformation (state);
    }

    // The setup hook restores the state before the editor is created, as a host loading a project
    // would do.
    EditorRig restored ([&state] (OrvaneAudioProcessor& p) { p.setStateInformation (state.getData(), (int) state.getSize()); });
    auto& e = *restored.editor;
    EXPECT_EQ (e.getZoom(), 0.65f);
    EXPECT_EQ (e.getRackView().cableOpacity, 0.85f);
    EXPECT_EQ (e.getRackView().cableSlack, 1.7f);
    EXPECT_FALSE (e.getRackView().hoverHelp);
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 700);
}

TEST (EditorWindow, StoredLooksThatAreNotNumbersFallBackToTheDefaults)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    EditorRig rig ([nan] (OrvaneAudioProcessor& p)
    {
        // A NaN zoom falls back to 0 (fit-width) and an infinite opacity falls back to 0.9. Only
        // the slack, stored as text, converts to a usable value.
        p.uiState.setProperty (ovn::viewKeys::zoom, nan, nullptr);
        p.uiState.setProperty (ovn::viewKeys::cableOpacity, std::numeric_limits<double>::infinity(), nullptr);
        p.uiState.setProperty (ovn::viewKeys::cableSlack, "0.4", nullptr);   // converted, as the framework does
    });
    EXPECT_EQ (rig.editor->getZoom(), 0.0f);
    EXPECT_FLOAT_EQ (rig.editor->getRackView().cableOpacity, 0.9f);
    EXPECT_FLOAT_EQ (rig.editor->getRackView().cableSlack, 0.4f);
    // Even with a NaN stored as zoom, the rack scale stays finite.
    EXPECT_TRUE (std::isfinite (rig.editor->getRackScale()));
}

// A host project may carry any value. Opacity is kept to 0..1 and slack to
// 0..1.7 (the CABLES menu's range): a slack of 1e9 once made the first paint
// of the cables take minutes.
TEST (EditorWindow, CableLooksFromAStateAreBroughtIntoTheirRanges)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; juce::var opacity, slack; float openOpacity, openSlack; };
    const Case cases[] {
        { "huge", 1.0e9, 1.0e9, 1.0f, 1.7f },
        { "negative", -5.0, -5.0, 0.0f, 0.0f },
        { "not a number", nan, nan, 0.9f, 1.0f },
        { "infinite", inf, -inf, 0.9f, 1.0f },
        { "text of a huge number", "1e9", "1e300", 1.0f, 1.7f },
        { "text of a number", "0.3", "0.4", 0.3f, 0.4f },
        { "text of no number", "loose", "tight", 0.9f, 1.0f },   // as if missing
        { "exponents past the int range", "1e4294967297", "2e4294967297", 0.9f, 1.0f },
        { "in range", 0.5, 1.7, 0.5f, 1.7f },
        { "at the ends", 0, 0, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A separate processor writes the state, so the values reach the editor through
        // getStateInformation and setStateInformation, the same path a host project takes.
        OrvaneAudioProcessor saved;
        saved.uiState.setProperty (ovn::viewKeys::cableOpacity, c.opacity, nullptr);
        saved.uiState.setProperty (ovn::viewKeys::cableSlack, c.slack, nullptr);
        juce::MemoryBlock state;
        saved.getStateInformation (state);

        EditorRig rig ([&state] (OrvaneAudioProcessor& p) { p.setStateInformation (state.getData(), (int) state.getSize()); });
        EXPECT_FLOAT_EQ (rig.editor->getRackView().cableOpacity, c.openOpacity);
        EXPECT_FLOAT_EQ (rig.editor->getRackView().cableSlack, c.openSlack);
        // The zoom was not set, so it keeps its default of 0 whatever happens to the cable looks.
        EXPECT_EQ (rig.editor->getZoom(), 0.0f);
    }
}

//==============================================================================
// Zoom

TEST (EditorZoom, ScaleFollowsTheZoomWithinItsLimits)
{
    struct Case { float zoom; int viewportWidth; int rackWidth; float scale; };
    const Case cases[] {
        { 0.0f, 1400, 1346, 1388.0f / 1346.0f },
        { -1.0f, 1400, 1346, 1388.0f / 1346.0f },
        { 0.0f, 500, 3114, 0.3f },               // a wide rack in a narrow window
        { 0.0f, 8000, 380, 2.0f },
        { 0.5f, 1400, 3114, 0.5f },
        { 5.0f, 1400, 1346, 2.0f },
        { 0.1f, 1400, 1346, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zoom);
        EXPECT_FLOAT_EQ (layout::rackScale (c.zoom, c.viewportWidth, c.rackWidth), c.scale);
    }
}

TEST (EditorZoom, HalfZoomOnTheLargestRackScrollsBothWays)
{
    EditorRig rig ([] (OrvaneAudioProcessor& p)
    {
        p.rack.resize (8, 200);
        p.uiState.setProperty (ovn::viewKeys::zoom, 0.5, nullptr);
    });
    auto& e = *rig.editor;

    // An 8 x 200 rack is 3114 x 3177 px at scale 1. At half zoom the viewed component is 1557 x
    // 1589, with the odd 1588.5 rounded up.
    EXPECT_EQ (e.getRackView().getBounds(), juce::Rectangle<int> (0, 0, 3114, 3177));
    EXPECT_EQ (e.getViewport().getViewedComponent()->getBounds(), juce::Rectangle<int> (0, 0, 1557, 1589));
    // Both extents exceed the 1400 x 802 viewport, so both scroll bars show.
    EXPECT_TRUE (e.getViewport().isHorizontalScrollBarShown());
    EXPECT_TRUE (e.getViewport().isVerticalScrollBarShown());
}

TEST (EditorZoom, AFitBelowTheSmallestScaleStaysWithoutAHorizontalScrollBar)
{
    EditorRig rig ([] (OrvaneAudioProcessor& p) { p.rack.resize (4, 200); });
    auto& e = *rig.editor;
    e.setSize (500, 600);   // only a host could ask for this

    // Fitting the 3114 px rack into a 500 px window would go below the 0.3 limit, so the limit
    // applies.
    EXPECT_FLOAT_EQ (e.getRackScale(), 0.3f);
    EXPECT_FALSE (e.getViewport().isHorizontalScrollBarShown());
    // The viewed width is the rack width times the scale, rounded up: 3114 × 0.3 = 934.2, which
    // becomes 935.
    EXPECT_EQ (e.getViewport().getViewedComponent()->getWidth(), (int) std::ceil (3114.0f * 0.3f));
}

TEST (EditorZoom, ARackResizedByUndoIsLaidOutAgain)
{
    EditorRig rig ([] (OrvaneAudioProcessor& p) { p.loadEmptyRack(); });
    auto& e = *rig.editor;
    // Resizing the rack directly, outside the editor, records an undo step. Rebuilding the view
    // with 2 rows makes it 810 px high.
    ASSERT_TRUE (rig.processor.rack.resize (2, 84));
    e.getRackView().rebuild (true);
    EXPECT_EQ (e.getRackView().getHeight(), 810);

    EXPECT_TRUE (e.keyPressed (ctrlZ));
    // Undoing through the editor restores 4 rows, and the view and the viewport's content are both
    // laid out again for 1599 px.
    EXPECT_EQ (e.getRackView().getHeight(), 1599);
    EXPECT_EQ (e.getViewport().getViewedComponent()->getHeight(), (int) std::ceil (1599.0f * e.getRackScale()));
}

//==============================================================================
// The wheel

// The test's own interface clock while it lives.
struct SteppedUiClock
{
    // The hook reads now through this, so the clock must outlive every use. The destructor removes
    // the hook before the object goes away.
    SteppedUiClock() { ovn::setUiClockForTesting ([this] { return now; }); }
    ~SteppedUiClock() { ovn::setUiClockForTesting ({}); }
    // Tests advance now by hand in milliseconds, so timing depends only on what each test adds.
    double now = 1.0e6;
};

// A wheel notch as the framework delivers it: to the component under the
// pointer, which takes it or passes it on to its parent, stamped with when
// the wheel turned (the clock's milliseconds). That component.
juce::Component& wheelNotchAt (juce::Component& window, juce::Point<int> pointer, float deltaY, double stamp)
{
    // getComponentAt returns the deepest visible component under the point, just as the framework
    // picks the target of a real wheel event.
    auto* target = window.getComponentAt (pointer);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    // The event is built in the target's own coordinates, with the timestamp rounded to whole
    // milliseconds.
    target->mouseWheelMove (mouseEventAt (*target, target->getLocalPoint (&window, pointer.toFloat()), {},
                                          juce::Time ((juce::int64) std::llround (stamp))),
                            wheel);
    return *target;
}

constexpr float notchDown = -50.0f / 256.0f;   // one notch of a wheel under X11

// The LEVEL knob of the Starter Patch's lower VCA, and a point on the empty
// rack right of CHORUS straight above it, from which a scroll down brings
// the knob under the pointer.
struct KnobBelowThePointer
{
    explicit KnobBelowThePointer (OrvaneAudioProcessorEditor& e)
    {
        // The last VCA panel below y 800 is kept: the lower of the Starter Patch's VCAs.
        for (const auto& panel : e.getRackView().getPanels())
            if (panel->getInfo().typeId == "vca" && panel->getY() > 800)
                vca = panel.get();
        // If no VCA is found, the members stay null, and the tests assert on vca before using
        // them.
        if (vca == nullptr)
            return;
        level = vca->getControls()[0].get();
        // The pointer shares the knob's centre x in editor coordinates but sits at y 600, above
        // the knob, so scrolling down brings the knob under it.
        pointer = { e.getLocalArea (level, level->getLocalBounds()).getCentreX(), 600 };
    }

    const ovn::ModulePanel* vca = nullptr;
    juce::Component* level = nullptr;
    juce::Point<int> pointer;
};

// The Starter Patch in the default editor, the pointer on the empty rack
// right of CHORUS: quick notches scroll the rack down until the LEVEL knob
// of the VCA below arrives under the pointer, and go on scrolling past it.
TEST (EditorWheel, AScrollGoesOnOverTheKnobsItBringsUnderThePointer)
{
    SteppedUiClock clock;
    EditorRig rig;
    auto& e = *rig.editor;
    auto& rack = rig.processor.rack;
    auto& viewport = e.getViewport();
    e.setVisible (true);   // found under the pointer, as on screen

    const KnobBelowThePointer below (e);
    ASSERT_NE (below.vca, nullptr);
    const auto* lowVca = below.vca;
    juce::Component* level = below.level;
    const auto pointer = below.pointer;
    // This confirms the gesture starts over the rack itself, not over a control that would take
    // the first notch.
    ASSERT_EQ (e.getComponentAt (pointer), &e.getRackView()) << "the pointer starts on the empty rack";

    // With the history cleared, any knob turn would show up as a nonzero undo size.
    rack.clearHistory();
    const int edits = rack.getEditCounter();
    int overTheKnob = 0, scrolledAt = -1;
    for (int i = 0; i < 30; ++i)
    {
        // The notches come 25 ms apart, close enough to form one continuing scroll gesture.
        clock.now += 25.0;
        const int before = viewport.getViewPositionY();
        if (&wheelNotchAt (e, pointer, notchDown, clock.now) == level)
        {
            ++overTheKnob;
            // The scroll position just before the knob first arrived under the pointer is kept for
            // the second half of the test.
            if (scrolledAt < 0)
                scrolledAt = before;
        }
        // Every notch must scroll down further, unless the view has already reached the bottom of
        // the content.
        EXPECT_TRUE (viewport.getViewPositionY() > before || viewport.getViewPositionY() + viewport.getViewHeight()
                                                                 == viewport.getViewedComponent()->getHeight())
            << "notch " << i << " scrolls while the rack can scroll";
    }
    EXPECT_GT (overTheKnob, 0) << "the knob passed under the pointer";
    EXPECT_EQ (rack.getEditCounter(), edits) << "no knob turned";
    EXPECT_EQ (rack.undoSize(), 0);

    // After a rest, a gesture that starts on the knob turns it.
    viewport.setViewPosition (0, scrolledAt);
    clock.now += ovn::RackView::wheelRestMillis;
    const auto* vca = &lowVca->getModule();
    const float before = vca->getParamNormalised (0);
    ASSERT_EQ (&wheelNotchAt (e, pointer, notchDown, clock.now), level);
    // One downward notch lowers the knob by 0.01 in normalised terms and counts as one edit.
    EXPECT_NEAR (vca->getParamNormalised (0), before - 0.01f, 1.0e-4f);
    EXPECT_EQ (rack.getEditCounter(), edits + 1);
}

// The same scroll while the program is busy for 450 ms (a paint or a load
// holding the message thread) just as the knob arrives under the pointer:
// the notch that waited and those queued behind it arrive stamped with when
// the wheel turned, handled in a burst, and go on scrolling.
TEST (EditorWheel, ANotchThatWaitsWhileTheProgramIsBusyGoesOnScrolling)
{
    SteppedUiClock clock;
    EditorRig rig;
    auto& e = *rig.editor;
    auto& rack = rig.processor.rack;
    auto& viewport = e.getViewport();
    e.setVisible (true);

    const KnobBelowThePointer below (e);
    ASSERT_NE (below.vca, nullptr);
    ASSERT_EQ (e.getComponentAt (below.pointer), &e.getRackView());

    rack.clearHistory();
    const int edits = rack.getEditCounter();
    const float level = below.vca->getModule().getParamNormalised (0);
    double stamp = clock.now;
    bool stalled = false;
    int overTheKnob = 0;
    for (int i = 0; i < 40; ++i)
    {
        // stamp is when the wheel turned, steadily 25 ms apart. clock.now is when the notch is
        // handled: at least 1 ms after the last one and never earlier than its stamp.
        stamp += 25.0;
        clock.now = std::max (clock.now + 1.0, stamp);
        // The first time the knob is under the pointer, handling falls 450 ms behind. The stamps
        // stay 25 ms apart, so the queued notches arrive late but still belong to one gesture.
        if (! stalled && e.getComponentAt (below.pointer) == below.level)
        {
            clock.now += 450.0;
            stalled = true;
        }
        const int before = viewport.getViewPositionY();
        if (&wheelNotchAt (e, below.pointer, notchDown, stamp) == below.level)
            ++overTheKnob;
        EXPECT_TRUE (viewport.getViewPositionY() > before || viewport.getViewPositionY() + viewport.getViewHeight()
                                                                 == viewport.getViewedComponent()->getHeight())
            << "notch " << i << " scrolls while the rack can scroll";
    }
    ASSERT_TRUE (stalled) << "the knob came under the pointer";
    EXPECT_GT (overTheKnob, 0);
    // The knob's value must be exactly unchanged, not merely close, since no notch may turn it.
    EXPECT_EQ (below.vca->getModule().getParamNormalised (0), level) << "the knob did not turn";
    EXPECT_EQ (rack.getEditCounter(), edits);
    EXPECT_EQ (rack.undoSize(), 0);
}

//==============================================================================
// Undo, redo, panic

TEST (EditorKeys, CtrlZUndoesAndCtrlShiftZRedoes)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& rack = rig.processor.rack;
    const auto modules = [&rack] { return rack.copyModules().size(); };
    const auto before = modules();

    // A nonzero id means the VCO was added, on row 3, which the Starter Patch leaves free. This
    // gives the keys one step to undo.
    ASSERT_NE (e.getRackView().addModule ("vco", 3, 0, false), 0);
    ASSERT_EQ (modules(), before + 1);

    struct Case { juce::KeyPress key; bool consumed; size_t modulesAfter; };
    const Case cases[] {
        { juce::KeyPress ('z', {}, 'z'), false, before + 1 },
        { juce::KeyPress ('Z', juce::ModifierKeys::shiftModifier, 'Z'), false, before + 1 },
        { juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 'y'), false, before + 1 },
        { ctrlZ, true, before },
        { ctrlShiftZ, true, before + 1 },
        { juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 'Z'), true, before },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        EXPECT_EQ (e.keyPressed (c.key), c.consumed);
        EXPECT_EQ (modules(), c.modulesAfter);
        EXPECT_EQ (e.getRackView().getPanels().size(), c.modulesAfter);
    }
}

TEST (EditorKeys, UndoAndRedoDropACableBeingDrawnFirst)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& view = e.getRackView();
    ASSERT_FALSE (view.getPanels().empty());

    for (const auto& key : { ctrlZ, ctrlShiftZ })
    {
        SCOPED_TRACE (key.getTextDescription());
        // A click on an output, without a drag, leaves its cable following the mouse.
        auto* jack = view.getPanels().front()->findJack (true, 0);
        ASSERT_NE (jack, nullptr);
        const auto centre = jack->getLocalBounds().getCentre().toFloat();
        clickAt (*jack, centre, juce::ModifierKeys::leftButtonModifier);
        ASSERT_TRUE (view.isCablePending());

        // Undo and redo both drop the cable being drawn, so a half-made connection never outlives
        // the step it was started on.
        e.keyPressed (key);
        EXPECT_FALSE (view.isCablePending());
    }
}

TEST (EditorKeys, ArrowsAreEnabledExactlyWhenThereIsAStepToTake)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // The arrows' enabled state is refreshed from the timer, so calling timerCallback directly
    // updates it without waiting.
    e.timerCallback();
    EXPECT_FALSE (e.getUndoButton().isEnabled());
    EXPECT_FALSE (e.getRedoButton().isEnabled());

    e.getRackView().addModule ("lfo", 3, 0, false);
    e.timerCallback();
    EXPECT_TRUE (e.getUndoButton().isEnabled());
    EXPECT_FALSE (e.getRedoButton().isEnabled());

    // Clicking the undo arrow undoes the add, which leaves a redo step and nothing left to undo.
    e.getUndoButton().onClick();
    e.timerCallback();
    EXPECT_FALSE (e.getUndoButton().isEnabled());
    EXPECT_TRUE (e.getRedoButton().isEnabled());

    EXPECT_TRUE (e.isTimerRunning());
    // The arrows follow the history at most 100 ms late.
    EXPECT_EQ (e.getTimerInterval(), 100);
}

TEST (EditorPanic, ThePanicButtonEndsHeldNotesInTheNextBlock)
{
    EditorRig rig;
    auto& p = rig.processor;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // Two notes are held on two channels through the keyboard state, which the next block turns
    // into MIDI.
    p.keyboardState.noteOn (1, 60, 0.8f);
    p.keyboardState.noteOn (2, 64, 0.8f);
    p.processBlock (buffer, midi);
    const auto before = p.midiEventsProcessed.load();

    rig.editor->getPanicButton().onClick();
    // Panic clears the keyboard state at once. 0xffff checks all 16 channels.
    EXPECT_FALSE (p.keyboardState.isNoteOnForChannels (0xffff, 60));
    EXPECT_FALSE (p.keyboardState.isNoteOnForChannels (0xffff, 64));

    p.processBlock (buffer, midi);
    // The next block processes two more events, one for each held note.
    EXPECT_EQ (p.midiEventsProcessed.load() - before, 2);
}

//==============================================================================
// Look-and-feel

bool isDefault (OrvaneAudioProcessorEditor& e)
{
    // The editor's look counts as the default only when the framework's default look-and-feel is
    // the very object the editor owns.
    return &juce::LookAndFeel::getDefaultLookAndFeel() == &e.getOwnLookAndFeel();
}

TEST (EditorLookAndFeel, IsTheDefaultWhileAnEditorIsOpen)
{
    {
        EditorRig rig;
        EXPECT_TRUE (isDefault (*rig.editor));
        // The editor and its child controls both draw with the editor's own look-and-feel.
        EXPECT_EQ (&rig.editor->getLookAndFeel(), &rig.editor->getOwnLookAndFeel());
        EXPECT_EQ (&rig.editor->getSaveButton().getLookAndFeel(), &rig.editor->getOwnLookAndFeel());
    }
    // After the editor closes, the default look-and-feel is no longer the editor's kind, so
    // nothing points at a destroyed object.
    EXPECT_EQ (dynamic_cast<OvnLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (EditorLookAndFeel, ClosingOneOfTwoEditorsKeepsTheOthersLook)
{
    EditorRig first, second;
    EXPECT_TRUE (isDefault (*second.editor));

    // Closing the newer editor hands the default back to the one still open.
    second.editor.reset();
    EXPECT_TRUE (isDefault (*first.editor));

    second.open();
    // The order is reversed here: closing the older editor while the reopened one is still open
    // leaves the reopened one as the default.
    first.editor.reset();
    EXPECT_TRUE (isDefault (*second.editor));

    second.editor.reset();
    EXPECT_EQ (dynamic_cast<OvnLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (EditorWindow, OwnsATooltipWindow)
{
    EditorRig rig;
    int tooltipWindows = 0;
    for (auto* child : rig.editor->getChildren())
        tooltipWindows += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (tooltipWindows, 1);
    EXPECT_EQ (rig.editor->getUndoButton().getTooltip(), "Undo (Ctrl+Z)");
    EXPECT_EQ (rig.editor->getRedoButton().getTooltip(), "Redo (Ctrl+Shift+Z)");
}

//==============================================================================
// Painting

TEST (EditorPainting, HeaderLinesTitleAndBackground)
{
    // At half zoom the rack is narrower than the window, which leaves background to sample at x
    // 1200.
    EditorRig rig ([] (OrvaneAudioProcessor& p) { p.uiState.setProperty (ovn::viewKeys::zoom, 0.5, nullptr); });
    auto& e = *rig.editor;
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    // The last row of the 58-pixel header is drawn black.
    EXPECT_TRUE (pixelNear (image, 200.0f, 57.0f, juce::Colours::black, 2));
    // Two rows up, the expected colour is a fixed dark colour overlaid with the accent at partial
    // alpha. The tolerance of 24 allows for the grain.
    const auto headerFoot = juce::Colour (0xFF18181C).overlaidWith (ovn::palette::accent.withAlpha ((juce::uint8) 0xA6));
    EXPECT_TRUE (pixelNear (image, 200.0f, 55.0f, headerFoot, 24));

    // The faint white line along the top: row 0 is lighter than row 1 (on
    // average, since the grain runs through both).
    const auto rowLuminance = [&image] (int y)
    {
        float sum = 0.0f;
        for (int x = 200; x < 600; ++x)
            sum += luminance (image.getPixelAt (x, y));
        return sum / 400.0f;
    };
    EXPECT_GT (rowLuminance (0), rowLuminance (1) + 10.0f);

    // Beside the half-size rack the window's own background shows.
    EXPECT_TRUE (pixelNear (image, 1200.0f, 400.0f, ovn::palette::background, 2));

    // The title in ink and the maker's line in the accent colour.
    float brightest = 0.0f;
    bool accentFound = false;
    // The title area needs at least one pixel brighter than 200. The maker's line below it needs
    // one pixel within 40 of the accent.
    for (int y = 14; y < 34; ++y)
        for (int x = 70; x < 180; ++x)
            brightest = std::max (brightest, luminance (image.getPixelAt (x, y)));
    for (int y = 38; y < 50; ++y)
        for (int x = 70; x < 170; ++x)
            accentFound = accentFound || channelDistance (image.getPixelAt (x, y), ovn::palette::accent) < 40;
    EXPECT_GT (brightest, 200.0f);
    EXPECT_TRUE (accentFound);
}

//==============================================================================
// Patches: factory install, SAVE and the preset bar

TEST (EditorPatches, OpeningInstallsTheFactoryPatches)
{
    EditorRig rig;
    // Opening an editor writes the factory marker for the current factory version into the patch
    // folder and leaves patches to scan.
    EXPECT_TRUE (ovn::factoryMarkerFile (ovn::patchFolder(), ovn::kFactoryPatchVersion).existsAsFile());
    EXPECT_FALSE (ovn::scanPatchLibrary().empty());
}

TEST (EditorPatches, SaveAndThePresetBarsFileItemsOpenTheDialogs)
{
    EditorRig rig;
    auto& e = *rig.editor;

    e.getSaveButton().onClick();
    // The bar's save and open items go through the same dialog path as SAVE, with an empty library
    // list.
    e.getPresetBar().presetMenuChosen (PresetBar::savePatchId, {});
    e.getPresetBar().presetMenuChosen (PresetBar::openPatchId, {});

    // The rig records dialogs instead of showing them. SAVE and the bar's save item each open a
    // save dialog, in that order, followed by the open dialog.
    ASSERT_EQ (rig.dialogs.size(), 3u);
    EXPECT_TRUE (rig.dialogs[0].save);
    EXPECT_EQ (rig.dialogs[0].title, "Save patch");
    // The suggested file name is the current preset's name with the .ovnpatch extension.
    EXPECT_EQ (rig.dialogs[0].initialFile.getFileName(), "Starter Patch.ovnpatch");
    EXPECT_TRUE (rig.dialogs[1].save);
    EXPECT_FALSE (rig.dialogs[2].save);
    EXPECT_EQ (rig.dialogs[2].title, "Open patch");
}

TEST (EditorPatches, APatchLoadedFromAFileOrTheBarIsShownAndLaidOut)
{
    EditorRig rig;
    auto& e = *rig.editor;

    const auto file = ovn::patchFolder().getChildFile ("Pads").getChildFile ("Two Rows.ovnpatch");
    file.getParentDirectory().createDirectory();
    // The patch declares a 2-row, 42 HP rack with a single VCO, and it sits in a subfolder of the
    // patch folder.
    ASSERT_TRUE (file.replaceWithText (R"(<PATCH version="1" rows="2" width="42"><MODULE id="1" type="vco" row="1" hp="0"/></PATCH>)"));

    // Loading the file resizes the view to the patch's rack and builds one panel. The bar shows
    // the file name without its extension.
    EXPECT_EQ (e.getPatchFiles().loadPatchFile (file), ovn::PatchFiles::Outcome::done);
    EXPECT_EQ (e.getRackView().getBounds(), ovn::rackPixelSize (2, 42));
    EXPECT_EQ (e.getRackView().getPanels().size(), 1u);
    EXPECT_EQ (e.getPresetBar().displayedName(), "Two Rows");

    // Choosing a built-in patch from the bar lays the view out again for 4 x 84, including the
    // room below the rack.
    e.getPresetBar().presetMenuChosen (PresetBar::starterPatchId, {});
    EXPECT_EQ (e.getRackView().rackPixelSize(), ovn::rackPixelSize (4, 84));
    EXPECT_EQ (e.getRackView().getBounds(), e.getRackView().viewSize());
    EXPECT_EQ (e.getRackView().getPanels().size(), rig.processor.rack.copyModules().size());
}

TEST (EditorPatches, ASavedPatchClearsTheEditedMark)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // Adding a module marks the loaded preset as edited.
    e.getRackView().addModule ("noise", 3, 0, false);
    ASSERT_TRUE (rig.processor.isPresetEdited());

    const auto file = ovn::patchFolder().getChildFile ("Mine.ovnpatch");
    // Saving into the root of the patch folder names the preset after the file and files it under
    // "My Patches", and the bar drops the edited mark.
    EXPECT_EQ (e.getPatchFiles().savePatchFile (file, ovn::patchFolder().getFullPathName()), ovn::PatchFiles::Outcome::done);
    EXPECT_EQ (e.getPresetBar().displayedName(), "Mine");
    EXPECT_EQ (rig.processor.getPresetCategory(), "My Patches");
}

// Load A, step to B, turn a knob, undo twice: the rack is A again, and so is
// everything the bar shows (name, category, star) and the saved state; the
// edited mark stays, as after any undo to a loaded state. Redo goes back to B.
TEST (EditorPatches, UndoAndRedoAcrossAPatchLoadShowThePatchTheyBringBack)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& bar = e.getPresetBar();
    const auto library = ovn::scanPatchLibrary();
    ASSERT_GE (library.size(), 2u);
    const auto& a = library[0];
    const auto& b = library[1];
    // A and B must be different entries, or the steps could not tell them apart.
    ASSERT_NE (a.category + a.name, b.category + b.name);
    ovn::toggleFavourite (b.category, b.name);   // only B is starred

    // libraryIdBase with the scanned list picks the first entry, A.
    bar.presetMenuChosen (PresetBar::libraryIdBase, library);
    const auto loadedA = rig.processor.rack.savePatch (true);
    clickAt (bar, { (float) bar.getWidth() - 10.0f, 16.0f });   // the right arrow: B
    ASSERT_EQ (bar.displayedName(), b.name);
    ASSERT_TRUE (bar.showsFavourite());

    ovn::KnobComponent* knob = nullptr;
    for (const auto& panel : e.getRackView().getPanels())
        for (const auto& control : panel->getControls())
            if (knob == nullptr)
                knob = dynamic_cast<ovn::KnobComponent*> (control.get());
    ASSERT_NE (knob, nullptr);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    // One upward wheel notch on the first knob found turns it, leaving an undo step on top of the
    // load of B.
    knob->mouseWheelMove (mouseEventAt (*knob, { 5.0f, 5.0f }), wheel);

    // What the bar and a saved state say, after each key.
    struct Step { juce::KeyPress key; const ovn::PatchEntry* shown; bool favourite; };
    const Step steps[] {
        { ctrlZ, &b, true },        // the knob turn undone: still B, edited
        { ctrlZ, &a, false },       // across the load: A, edited
        { ctrlShiftZ, &b, true },
        { ctrlShiftZ, &b, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.key.getTextDescription() + " to " + step.shown->name);
        ASSERT_TRUE (e.keyPressed (step.key));
        // The name is shown with two spaces and an asterisk, the edited mark, after every step.
        EXPECT_EQ (bar.displayedName(), step.shown->name + "  *");
        EXPECT_EQ (rig.processor.getPresetCategory(), step.shown->category);
        EXPECT_EQ (bar.showsFavourite(), step.favourite);
        EXPECT_TRUE (bar.hasStar());

        juce::MemoryBlock state;
        rig.processor.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        const auto* ui = xml->getChildByName ("UI");
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getStringAttribute ("presetName"), step.shown->name);
        EXPECT_EQ (ui->getStringAttribute ("presetCategory"), step.shown->category);
        // The saved state carries the name, category and edited flag of the patch that undo or
        // redo brought back.
        EXPECT_TRUE (ui->getBoolAttribute ("presetEdited"));
    }

    // The steps end on B with the knob turned. Two undos take the rack back to A.
    e.keyPressed (ctrlZ);
    e.keyPressed (ctrlZ);
    EXPECT_TRUE (rig.processor.rack.savePatch (true).isEquivalentTo (loadedA)) << "the rack is A again";
}

//==============================================================================
// Update notice and the scheduled check

constexpr const char* newerRelease =
    R"({"orvane":{"version":"1.0.1","page":"https://www.mirefold.example/orvane-1-0-1","mac":"","windows":""}})";

TEST (EditorUpdates, AStoredNewerReleaseShowsAtOnceUnlessSkipped)
{
    struct Case { const char* skipped; bool shown; };
    // An empty skipped version lets the stored release show. Skipping 1.0.1 hides it.
    const Case cases[] { { "", true }, { "1.0.1", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.skipped);
        EditorRig rig ([&c] (OrvaneAudioProcessor&)
        {
            ovn::setSettings ({ { ovn::settingKeys::latestVersion, "1.0.1" },
                                { ovn::settingKeys::skippedVersion, c.skipped } });
        });
        auto& e = *rig.editor;
        EXPECT_EQ (e.getNotice().isVisible(), c.shown);
        // The visible notice takes 34 px below the header, which pushes the viewport from 58 down
        // to 92.
        EXPECT_EQ (e.getViewport().getY(), c.shown ? 92 : 58);
        if (c.shown)
        {
            EXPECT_EQ (e.getNotice().getBounds(), juce::Rectangle<int> (0, 58, 1400, 34));
            EXPECT_EQ (e.getNotice().titleText(), "ORVANE 1.0.1 IS AVAILABLE");
        }
    }
}

TEST (EditorUpdates, SkippingTheNoticeStoresTheVersionAndMovesTheRackUp)
{
    EditorRig rig ([] (OrvaneAudioProcessor&) { ovn::setSettings ({ { ovn::settingKeys::latestVersion, "1.0.1" } }); });
    auto& e = *rig.editor;
    ASSERT_TRUE (e.getNotice().isVisible());

    // Skipping hides the notice and gives its 34 px back to the viewport.
    e.getNotice().getSkipButton().onClick();
    EXPECT_FALSE (e.getNotice().isVisible());
    EXPECT_EQ (e.getViewport().getBounds(), juce::Rectangle<int> (0, 58, 1400, 802));
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::skippedVersion, {}), "1.0.1");
}

TEST (EditorUpdates, TheCheckIsScheduledThreeSecondsAfterOpeningOnlyWhenDue)
{
    const auto now = juce::Time::currentTimeMillis();
    struct Case { const char* autoCheck; juce::int64 lastCheck; bool scheduled; };
    // 86,400,000 ms is a day, so the first stored check is a minute more than a day old. No
    // settings at all counts as due. A check a minute ago is not due, and "0" turns checking off.
    const Case cases[] {
        { nullptr, 0, true },                       // nothing stored
        { "1", now - 86'400'000 - 60'000, true },   // a day old
        { "1", now - 60'000, false },               // checked a minute ago
        { "0", 0, false },                          // turned off
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.autoCheck != nullptr ? c.autoCheck : "-") + " " + juce::String (c.lastCheck));
        EditorRig rig ([&c] (OrvaneAudioProcessor&)
        {
            if (c.autoCheck != nullptr)
                ovn::setSettings ({ { ovn::settingKeys::autoUpdateCheck, c.autoCheck },
                                    { ovn::settingKeys::lastUpdateCheck, juce::String (c.lastCheck) } });
        });
        auto& check = rig.editor->getScheduledCheck();
        // The check is scheduled only when due, and when it is, the timer uses the shared delay.
        EXPECT_EQ (check.isTimerRunning(), c.scheduled);
        if (c.scheduled)
        {
            EXPECT_EQ (check.getTimerInterval(), ovn::updates::scheduledCheckDelayMs);
        }
    }
}

TEST (EditorUpdates, TheScheduledCheckAsksOnceStoresAndShowsTheNotice)
{
    Server server (Server::Reply::json, newerRelease);
    EditorRig rig ([&server] (OrvaneAudioProcessor& p) { p.updateChecker = ovn::updates::Checker::create (server.address()); });
    auto& e = *rig.editor;
    auto& check = e.getScheduledCheck();
    ASSERT_TRUE (check.isTimerRunning());
    EXPECT_EQ (server.requestCount(), 0);

    // Calling the timer directly stands in for the delay. The timer stops afterwards, so the check
    // runs once.
    check.timerCallback();   // the delay has passed
    EXPECT_FALSE (check.isTimerRunning());
    ASSERT_TRUE (pumpMessagesUntil ([&e] { return e.getNotice().isVisible(); }, 20000));

    EXPECT_EQ (server.requestCount(), 1);
    // The request asks the server's latest-release endpoint with GET.
    EXPECT_TRUE (server.lastRequest().startsWith ("GET /wp-json/ovn/v1/latest "));
    EXPECT_EQ (e.getNotice().getRelease().version, "1.0.1");
    EXPECT_EQ (e.getViewport().getY(), 92);
    // The newer version is stored and the check time is recorded, so a new editor opened now would
    // not check again.
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::latestVersion, {}), "1.0.1");
    EXPECT_FALSE (ovn::updates::shouldCheckOnOpen (juce::Time::currentTimeMillis()));
    // A scheduled check reports only through the notice, never with a message box.
    EXPECT_TRUE (rig.messages.empty());
}

TEST (EditorUpdates, AnAnswerArrivingAfterTheEditorClosedIsStillStored)
{
    Server server (Server::Reply::slow, newerRelease);
    EditorRig rig ([&server] (OrvaneAudioProcessor& p) { p.updateChecker = ovn::updates::Checker::create (server.address()); });
    rig.editor->startUpdateCheck (true);
    // Waiting for the request ensures the check is in flight before the editor is destroyed.
    ASSERT_TRUE (server.waitForRequest (5000));
    rig.editor.reset();

    // The slow answer still reaches the settings after the editor is gone, and no message is shown
    // for it.
    EXPECT_TRUE (pumpMessagesUntil ([] { return ovn::getSetting (ovn::settingKeys::latestVersion, {}) == "1.0.1"; }, 20000));
    EXPECT_TRUE (rig.messages.empty());
}

} // namespace

// The parameter controls: knob drags, reset, wheel, value bubble and macro
// menu; selector thirds and list; toggles; step pads; undo coalescing; the
// host's automation gestures.

#include "support/Offscreen.h"
#include "support/RackFixture.h"
#include "support/WavetableFiles.h"

#include "ui/rack/Drawing.h"
#include "ui/rack/PanelArt.h"
#include "ui/rack/ValueBubble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace ovn;
using namespace ovn::test;

namespace
{
    using Event = RackFixture::MacroEvent;

    // A wheel event's time stamp at a time of the fixture's clock.
    juce::Time stampOf (double ms)
    {
        // juce::Time holds whole milliseconds, while the fixture's clock advances in doubles, so
        // the time is rounded to the nearest millisecond.
        return juce::Time ((juce::int64) std::llround (ms));
    }

    // The ids and texts of a menu's items, submenus flattened after their item.
    struct MenuEntry
    {
        int id;
        juce::String text;
        // header marks a section title; the knob menu puts its name line first.
        bool enabled, ticked, header;
    };

    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;
        // The true argument makes the iterator descend into submenus, so entries such as "Macro 5"
        // inside the "Macro 1-16" submenu are listed. Separators are dropped because they carry no
        // text.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader });
        }
        return entries;
    }

    // Returns the first entry whose text matches exactly, or null. The pointer points into
    // entries, so it is valid only while that vector lives.
    const MenuEntry* findEntry (const std::vector<MenuEntry>& entries, const juce::String& text)
    {
        for (const auto& e : entries)
            if (e.text == text)
                return &e;
        return nullptr;
    }

    // Begin, values, end: one complete touch of one macro.
    ::testing::AssertionResult oneTouch (const std::vector<Event>& events, int macro, float value)
    {
        // A touch needs at least a begin, one value and an end.
        if (events.size() < 3)
            return ::testing::AssertionFailure() << events.size() << " macro events";
        if (events.front().kind != Event::begin || events.back().kind != Event::end)
            return ::testing::AssertionFailure() << "not bracketed by begin and end";
        for (const auto& e : events)
            if (e.macro != macro)
                return ::testing::AssertionFailure() << "event for macro " << e.macro;
        // Only the first and last events may be begin or end; every event between them must be a
        // value.
        for (size_t i = 1; i + 1 < events.size(); ++i)
            if (events[i].kind != Event::value)
                return ::testing::AssertionFailure() << "a second begin or end inside the touch";
        // The value just before the end must equal the control's final normalised value.
        if (std::abs (events[events.size() - 2].normalised - value) > 1.0e-4f)
            return ::testing::AssertionFailure() << "last value " << events[events.size() - 2].normalised << ", not " << value;
        return ::testing::AssertionSuccess();
    }
}

//==============================================================================
TEST (Knob, DragMovesByTravelWithFineModeAndClamps)
{
    // dx and dy are the pointer travel in pixels, and expected is the normalised value after
    // release.
    struct Case { const char* name; float start; float dx, dy; bool shift; float expected; };
    // Full travel is 260 px, or 1500 px with Shift. Horizontal travel counts at 0.3, so 100 px
    // right is 30/260. Moving 52 px down from 0.5 gives 0.5 - 52/260 = 0.3, and results past
    // either end clamp to 0 or 1.
    const Case cases[] {
        { "up 130 px", 0.0f, 0.0f, -130.0f, false, 0.5f },
        { "up 130 px with Shift", 0.0f, 0.0f, -130.0f, true, 130.0f / 1500.0f },
        { "right 100 px", 0.0f, 100.0f, 0.0f, false, 30.0f / 260.0f },
        { "down 52 px", 0.5f, 0.0f, 52.0f, false, 0.3f },
        { "past the top", 0.9f, 0.0f, -400.0f, false, 1.0f },
        { "past the bottom", 0.1f, -50.0f, 400.0f, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackFixture fixture { "vcf" };
        auto& knob = fixture.knob ("vcf", "res");
        fixture.module (fixture.idOf ("vcf"))->setParamNormalised (knob.getParamIndex(), c.start);
        // Clearing the history after setting the start value makes undoSteps count the drag alone.
        fixture.rack.clearHistory();

        const auto mods = c.shift ? juce::ModifierKeys (RackFixture::left | juce::ModifierKeys::shiftModifier)
                                  : juce::ModifierKeys (RackFixture::left);
        fixture.drag (knob, { 10.0f, 10.0f }, { c.dx, c.dy }, mods);
        EXPECT_NEAR (knob.normalised(), c.expected, 1.0e-4f);
        EXPECT_EQ (fixture.undoSteps(), 1) << "a drag is one undo step";
        EXPECT_FALSE (knob.isGestureOpen());

        fixture.rack.undo();
        // Undoing the drag must restore the start value exactly, so the drag records where it
        // began.
        EXPECT_NEAR (knob.normalised(), c.start, 1.0e-4f);
    }
}

TEST (Knob, DoubleClickResetsToTheDefaultInOneStep)
{
    RackFixture fixture { "vcf" };
    auto& knob = fixture.knob ("vcf", "cutoff");
    // The drag moves cutoff away from its default first, so the double-click has something to
    // reset.
    fixture.drag (knob, { 10.0f, 10.0f }, { 0.0f, -60.0f });
    fixture.rack.clearHistory();
    const int edits = fixture.rack.getEditCounter();

    fixture.doubleClick (knob);
    // The expected value is the spec's default snapped to a legal value of the range.
    EXPECT_FLOAT_EQ (knob.value(), knob.spec().range.snapToLegalValue (knob.spec().defaultValue));
    EXPECT_EQ (fixture.undoSteps(), 1);
    EXPECT_GT (fixture.rack.getEditCounter(), edits);
}

TEST (Knob, WheelStepsByOneUnitOrOnePercentWhateverTheDelta)
{
    struct Case { const char* type; const char* param; float start; float step; };
    // A stepped parameter moves by one unit. Length spans 1 to 16 in 15 steps, so one unit is 1/15
    // normalised. A continuous one moves by 1 %.
    const Case cases[] {
        { "seq16", "length", 8.0f, 1.0f / 15.0f },   // 1..16 in whole steps
        { "vcf", "res", 0.5f, 0.01f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.param);
        RackFixture fixture { c.type };
        auto& knob = fixture.knob (c.type, c.param);
        fixture.module (fixture.idOf (c.type))->setParam (knob.getParamIndex(), c.start);
        fixture.rack.clearHistory();
        const float before = knob.normalised();

        // A delta of 0.05 and a delta of 3 each move the knob by exactly one step.
        fixture.wheel (knob, 0.0f, 0.05f);
        EXPECT_NEAR (knob.normalised(), before + c.step, 1.0e-4f);
        fixture.wheel (knob, 0.0f, 3.0f);
        EXPECT_NEAR (knob.normalised(), before + 2.0f * c.step, 1.0e-4f);
        // The reversed flag flips the sign, and a horizontal delta counts too, with negative
        // meaning down.
        fixture.wheel (knob, 0.0f, 0.2f, true);   // reversed: down
        EXPECT_NEAR (knob.normalised(), before + c.step, 1.0e-4f);
        fixture.wheel (knob, -0.4f, 0.0f);
        EXPECT_NEAR (knob.normalised(), before, 1.0e-4f);
        fixture.wheel (knob, 0.00001f, 0.0f);     // too small to count
        EXPECT_NEAR (knob.normalised(), before, 1.0e-4f);
        // All five events come close together in fixture time, so they merge into one undo step.
        EXPECT_EQ (fixture.undoSteps(), 1) << "wheel steps close together on one knob are one undo step";
    }
}

TEST (Knob, ASwipeIsOneUndoStepAndLeavesTheHistoryAlone)
{
    // Earlier work stays in reach: 40 small events of one swipe take one step.
    RackFixture fixture { "vcf" };
    auto& res = fixture.knob ("vcf", "res");
    auto& cutoff = fixture.knob ("vcf", "cutoff");
    fixture.drag (cutoff, { 10.0f, 10.0f }, { 0.0f, -30.0f });
    ASSERT_EQ (fixture.undoSteps(), 1);
    const float start = res.normalised(), cutoffDragged = cutoff.normalised();

    // Forty events 20 ms apart at 1 % each add 40 % to res. Each event comes within the joining
    // window of the one before.
    for (int i = 0; i < 40; ++i)
    {
        fixture.advanceClock (20.0);
        fixture.wheel (res, 0.0f, 0.02f);
    }
    EXPECT_NEAR (res.normalised(), start + 0.4f, 1.0e-3f);
    // Two steps: the earlier cutoff drag and the whole swipe.
    EXPECT_EQ (fixture.undoSteps(), 2);

    fixture.rack.undo();
    EXPECT_NEAR (res.normalised(), start, 1.0e-4f);
    EXPECT_NEAR (cutoff.normalised(), cutoffDragged, 1.0e-4f) << "one undo takes back the swipe alone";
}

TEST (Knob, WheelEventsJoinOnlyOnOneKnobWithinTheTimeAndNoEditBetween)
{
    struct Case
    {
        const char* name;
        double gap;
        std::function<void (RackFixture&)> between;
        int steps;
    };
    // The gaps of 700 and 900 ms lie either side of the 800 ms window tested in Coalescing. Any
    // other edit between the two events gives three steps: the first turn, the edit and the second
    // turn.
    const Case cases[] {
        { "700 ms apart", 700.0, {}, 1 },
        { "900 ms apart", 900.0, {}, 2 },
        { "another knob's wheel between", 100.0, [] (RackFixture& f) { f.wheel (f.knob ("vcf", "cutoff"), 0.0f, 1.0f); }, 3 },
        { "a cable between", 100.0, [] (RackFixture& f) { f.rack.connect (f.idOf ("vco"), 0, f.idOf ("vcf"), 0, 0); }, 3 },
        { "a module moved between", 100.0, [] (RackFixture& f) { f.rack.moveModules ({ { f.idOf ("vco"), 2, 0 } }); }, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackFixture fixture { "vcf", "vco" };
        auto& res = fixture.knob ("vcf", "res");
        const float start = res.normalised();

        fixture.wheel (res, 0.0f, 1.0f);
        if (c.between)
            c.between (fixture);
        fixture.advanceClock (c.gap);
        fixture.wheel (res, 0.0f, 1.0f);
        EXPECT_EQ (fixture.undoSteps(), c.steps);

        // One undo takes back the last wheel event, alone when anything came between.
        fixture.rack.undo();
        // With three steps, undo takes back only the second turn, which leaves the first 1 % in
        // place.
        EXPECT_NEAR (res.normalised(), c.steps == 1 ? start : start + 0.01f, 1.0e-4f);
    }
}

TEST (Knob, AWheelThatScrollsTheRackTurnsNoKnobUntilItRests)
{
    // The wheel scrolls the rack over a panel (its empty face) or a selector;
    // while it goes on, a knob under the pointer passes each event on and
    // keeps the scroll going; only after a rest does a knob take the wheel.
    struct Case { const char* name; std::function<juce::Component& (RackFixture&)> scrolledOver; };
    const Case cases[] {
        { "a panel", [] (RackFixture& f) -> juce::Component& { return f.panel ("vcf"); } },
        { "a selector", [] (RackFixture& f) -> juce::Component& { return f.selector ("vcf", "type"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackFixture fixture { "vcf" };
        auto& res = fixture.knob ("vcf", "res");
        const float start = res.normalised();
        const int edits = fixture.rack.getEditCounter();

        // This event starts a rack scroll over something that is not a knob.
        fixture.wheel (c.scrolledOver (fixture), 0.0f, -1.0f);
        for (int i = 0; i < 10; ++i)
        {
            // Each gap is 10 ms short of the rest, so every event on the knob arrives while the
            // scroll is still going.
            fixture.advanceClock (RackView::wheelRestMillis - 10.0);
            fixture.wheel (res, 0.0f, -1.0f);
        }
        EXPECT_FLOAT_EQ (res.normalised(), start);
        EXPECT_EQ (fixture.rack.getEditCounter(), edits);
        // The knob passed on all ten events, so nothing was edited or recorded.
        EXPECT_EQ (fixture.undoSteps(), 0);
        EXPECT_TRUE (fixture.view->isWheelScrolling (stampOf (fixture.clockNow())));

        // A full wheelRestMillis of quiet ends the scroll, so the next event on the knob turns it.
        fixture.advanceClock (RackView::wheelRestMillis);
        EXPECT_FALSE (fixture.view->isWheelScrolling (stampOf (fixture.clockNow())));
        fixture.wheel (res, 0.0f, -1.0f);
        EXPECT_NEAR (res.normalised(), start - 0.01f, 1.0e-4f) << "a new gesture on the knob turns it";
        fixture.advanceClock (100.0);
        fixture.wheel (res, 0.0f, -1.0f);
        EXPECT_NEAR (res.normalised(), start - 0.02f, 1.0e-4f) << "and goes on turning it";
        EXPECT_FALSE (fixture.view->isWheelScrolling (stampOf (fixture.clockNow())));
    }
}

// The rest that ends a scroll is timed by when the wheel turned (each event's
// own time stamp), not by when the program got round to each event: a notch
// that waited while the program was busy goes on scrolling, and notches that
// arrive together after a real rest start a new gesture.
TEST (Knob, TheWheelsRestIsTimedByTheEventsOwnStamps)
{
    struct Notch
    {
        // stamp is when the wheel turned and handled is when the fixture delivers the event. Both
        // are counted from the first notch.
        double stamp, handled;   // ms after the first notch
        bool onKnob;             // else on the panel's empty face
    };
    struct Case { const char* name; std::vector<Notch> notches; int turns; };
    // A notch every 25 ms for 600 ms, the first on the panel; the program is
    // busy from the third on until 500 ms, then handles what waited at once.
    const auto stalledScroll = []
    {
        std::vector<Notch> notches;
        for (int k = 0; k <= 24; ++k)
        {
            const double stamp = 25.0 * k;
            // The first two notches are handled on time; from the third on, each waits until just
            // after 500 ms. Notch 0 is on the panel and all later notches are on the knob.
            notches.push_back ({ stamp, k < 2 ? stamp : std::max (stamp, 500.0 + k), k > 0 });
        }
        return notches;
    };
    const Case cases[] {
        { "a notch held up 450 ms mid-scroll, the next ones handled in a burst", stalledScroll(), 0 },
        { "a real rest, though handled together with the scroll before it",
          { { 0, 0, false }, { 25, 380, false }, { 400, 381, true }, { 425, 425, true } },
          2 },
        { "a gesture that starts on the knob, handled late",
          { { 0, 600, true }, { 25, 601, true }, { 50, 602, true } },
          3 },
        { "a rest of just under the time, and of the time",
          { { 0, 0, false }, { 299, 299, true }, { 599, 599, true }, { 620, 620, true } },
          2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackFixture fixture { "vcf" };
        auto& res = fixture.knob ("vcf", "res");
        auto& face = fixture.panel ("vcf");
        const float start = res.normalised();
        const int edits = fixture.rack.getEditCounter();
        const double first = fixture.clockNow();

        for (const auto& notch : c.notches)
        {
            // Moves the fixture's clock to the handling time. handled never decreases within a
            // case, so the step is never negative.
            fixture.advanceClock (first + notch.handled - fixture.clockNow());
            fixture.wheelStampedAt (first + notch.stamp, notch.onKnob ? static_cast<juce::Component&> (res) : face, -1.0f);
        }
        // Each turn moves the knob down 1 % and adds one edit.
        EXPECT_NEAR (res.normalised(), start - 0.01f * (float) c.turns, 1.0e-4f);
        EXPECT_EQ (fixture.rack.getEditCounter(), edits + c.turns);
        // The notches the knob passed on scrolled the rack to the end.
        EXPECT_EQ (fixture.view->isWheelScrolling (stampOf (first + c.notches.back().stamp)), c.turns == 0);
    }
}

TEST (Knob, AWheelEventOnALinkedKnobIsACompleteHostTouch)
{
    RackFixture fixture { "vcf" };
    auto& knob = fixture.knob ("vcf", "res");
    // Links res to macro index 3 so that its changes are reported to the host as macro events.
    fixture.rack.setParamMacro (fixture.idOf ("vcf"), knob.getParamIndex(), 3);
    // Two rounds show that each wheel event is a whole touch of its own, not half of one held open
    // across events.
    for (int i = 0; i < 2; ++i)
    {
        fixture.macroEvents.clear();
        fixture.wheel (knob, 0.0f, 1.0f);
        EXPECT_TRUE (oneTouch (fixture.macroEvents, 3, knob.normalised()));
    }
}

TEST (Knob, ShiftDuringADragChangesTheRateFromWhereTheKnobStands)
{
    RackFixture fixture { "reverb" };
    auto& size = fixture.knob ("reverb", "size");
    fixture.module (fixture.idOf ("reverb"))->setParamNormalised (size.getParamIndex(), 0.5f);
    fixture.rack.clearHistory();
    const auto shift = juce::ModifierKeys (RackFixture::left | juce::ModifierKeys::shiftModifier);

    fixture.press (size, { 10.0f, 10.0f });
    fixture.dragBy ({ 0.0f, -62.0f });
    // 62 px up at the coarse rate: 0.5 + 62/260.
    const float coarse = 0.5f + 62.0f / 260.0f;   // about 74 %
    ASSERT_NEAR (size.normalised(), coarse, 1.0e-4f);

    // Shift goes down on a one-pixel move: one pixel at the fine rate.
    fixture.dragBy ({ 0.0f, -63.0f }, shift, 1);
    EXPECT_NEAR (size.normalised(), coarse + 1.0f / 1500.0f, 1.0e-4f);
    // Three more events cover the next 30 pixels at the fine rate, making 31 fine pixels in all.
    fixture.dragBy ({ 0.0f, -93.0f }, shift, 3);
    const float fine = coarse + 31.0f / 1500.0f;
    EXPECT_NEAR (size.normalised(), fine, 1.0e-4f);

    // And up again: on from there at the coarse rate, sideways too.
    fixture.dragBy ({ 10.0f, -94.0f }, RackFixture::left, 1);
    EXPECT_NEAR (size.normalised(), fine + (0.3f * 10.0f + 1.0f) / 260.0f, 1.0e-4f);
    fixture.release();

    EXPECT_EQ (fixture.undoSteps(), 1) << "still one drag, one step";
    fixture.rack.undo();
    EXPECT_NEAR (size.normalised(), 0.5f, 1.0e-4f);
}

TEST (Knob, ValueBubbleShowsLabelAndValueAboveTheKnob)
{
    RackFixture fixture { "vcf" };
    auto& knob = fixture.knob ("vcf", "res");
    const auto& bubble = fixture.view->getValueBubble();

    fixture.enter (knob);
    ASSERT_TRUE (bubble.isVisible());
    // Label and value are separated by two spaces; res reads 10 % at its default.
    EXPECT_EQ (bubble.getText(), "RES  10 %");
    const auto knobInView = fixture.view->getLocalArea (&knob, knob.getLocalBounds());
    // The bubble is 17 px high, sits 18 px above the knob's top and is centred on the knob.
    EXPECT_EQ (bubble.getY(), knobInView.getY() - 18);
    EXPECT_EQ (bubble.getHeight(), 17);
    EXPECT_NEAR (bubble.getBounds().getCentreX(), knobInView.getCentreX(), 1);

    fixture.press (knob, { 10.0f, 10.0f });
    // 26 px up is 26/260 = 10 %, so the text changes from 10 % to 20 %.
    fixture.dragBy ({ 0.0f, -26.0f });
    EXPECT_EQ (bubble.getText(), "RES  20 %");
    fixture.exit (knob);
    EXPECT_TRUE (bubble.isVisible()) << "stays while dragging";
    fixture.release();
    EXPECT_FALSE (bubble.isVisible());
}

TEST (Knob, ASlowRateReadsInHundredthsOfAHertz)
{
    // The slowest LFO must not read as stopped, in the bubble or the menu.
    struct Case { const char* type; float value; const char* bubble; const char* reset; };
    // The value 0.049 rounds to 0.05 Hz, and the slowest LFO value still shows two decimals. The
    // chorus case shows that the reset entry uses the module's own default.
    const Case cases[] {
        { "lfo", 0.02f, "RATE  0.02 Hz", "Reset to 1.0 Hz" },
        { "lfo", 0.049f, "RATE  0.05 Hz", "Reset to 1.0 Hz" },
        { "chorus", 2.5f, "RATE  2.5 Hz", "Reset to 0.60 Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bubble);
        RackFixture fixture { c.type };
        auto& knob = fixture.knob (c.type, "rate");
        fixture.module (fixture.idOf (c.type))->setParam (knob.getParamIndex(), c.value);
        fixture.enter (knob);
        EXPECT_EQ (fixture.view->getValueBubble().getText(), c.bubble);
        EXPECT_NE (findEntry (entriesOf (knob.buildMenu()), c.reset), nullptr);
    }
}

TEST (ValueBubble, StaysInsideTheView)
{
    const juce::Rectangle<int> view (0, 0, 400, 300);
    struct Case { juce::Rectangle<int> knob; int textWidth; juce::Rectangle<int> expected; };
    // In these cases a 35 px text gives a 60 px bubble centred on the knob, 18 px above it. It is
    // clamped to y 0 at the top and to x 0 or 400 - 60 = 340 at the sides. A 500 px text is cut to
    // the view's 400 px width.
    const Case cases[] {
        { { 100, 100, 40, 40 }, 35, { 90, 82, 60, 17 } },
        { { 100, 5, 40, 40 }, 35, { 90, 0, 60, 17 } },       // at the top edge: y = 0
        { { 380, 100, 40, 40 }, 35, { 340, 82, 60, 17 } },   // near the right edge: moved left
        { { -20, 100, 40, 40 }, 35, { 0, 82, 60, 17 } },
        { { 0, 100, 40, 40 }, 500, { 0, 82, 400, 17 } },     // wider than the view
    };
    for (const auto& c : cases)
        EXPECT_EQ (valueBubbleBounds (c.knob, c.textWidth, view), c.expected) << c.knob.toString();
}

TEST (Knob, LinkingToAMacroMovesTheMacroFirstAndShowsTheBadge)
{
    RackFixture fixture { "vcf" };
    auto& knob = fixture.knob ("vcf", "res");
    fixture.module (fixture.idOf ("vcf"))->setParamNormalised (knob.getParamIndex(), 0.62f);

    auto entries = entriesOf (knob.buildMenu());
    ASSERT_FALSE (entries.empty());
    // The first entry is a section header naming the module and the parameter.
    EXPECT_TRUE (entries.front().header);
    EXPECT_EQ (entries.front().text, "VCF  RES");
    EXPECT_NE (findEntry (entries, "Reset to 10 %"), nullptr);
    EXPECT_NE (findEntry (entries, "Follow a macro (for Live automation)"), nullptr);
    // The 64 macros are offered in submenus of 16.
    EXPECT_NE (findEntry (entries, "Macro 1-16"), nullptr);
    EXPECT_NE (findEntry (entries, "Macro 49-64"), nullptr);
    EXPECT_EQ (findEntry (entries, "Stop following Macro 5"), nullptr);

    const auto unlinked = RackFixture::renderComponent (knob, 2.0f);
    fixture.macroEvents.clear();
    // The id 100 + 4 links the knob to macro index 4, which the menu shows as "Macro 5".
    knob.menuChosen (100 + 4);

    EXPECT_EQ (knob.macroLink(), 4);
    EXPECT_TRUE (oneTouch (fixture.macroEvents, 4, knob.normalised()));
    // Linking sends one whole touch that moves the macro to the knob's current 0.62, so the knob
    // keeps its value.
    EXPECT_NEAR (fixture.macro (4).getValue(), 0.62f, 1.0e-3f);

    entries = entriesOf (knob.buildMenu());
    ASSERT_NE (findEntry (entries, "Stop following Macro 5"), nullptr);
    EXPECT_TRUE (findEntry (entries, "Macro 5")->ticked);

    // The badge: an accent outline and "M5" at the knob's lower right.
    const auto badge = macroBadgeArea (knob.getLocalBounds().toFloat().getCentre(), 15.3f, knob.getLocalBounds().toFloat());
    const auto countAccent = [&] (const juce::Image& image)
    {
        int n = 0;
        // Pixels are sampled every half pixel because the component is rendered at scale 2.
        for (float y = badge.getY(); y < badge.getBottom(); y += 0.5f)
            for (float x = badge.getX(); x < badge.getRight(); x += 0.5f)
                n += colourNear (pixelAt (image, x, y, 2.0f), palette::accent, 50) ? 1 : 0;
        return n;
    };
    EXPECT_GT (countAccent (RackFixture::renderComponent (knob, 2.0f)), 20);
    EXPECT_EQ (countAccent (unlinked), 0);

    // Item 2 stops following, which returns macroLink to -1.
    knob.menuChosen (2);
    EXPECT_EQ (knob.macroLink(), -1);
}

TEST (Knob, TheMacroBadgeIsWhollyInsideEveryKnobSize)
{
    RackFixture fixture { "vco" };   // large TUNE, medium OCT, small FINE
    for (const char* id : { "tune", "octave", "fine" })
    {
        SCOPED_TRACE (id);
        auto& knob = fixture.knob ("vco", id);
        fixture.rack.setParamMacro (fixture.idOf ("vco"), knob.getParamIndex(), 11);
        // The badge is placed from each size's own radius, and the expanded check keeps half a
        // pixel of margin inside the bounds.
        const float r = knobRadius (knob.spec().size);
        const auto bounds = knob.getLocalBounds().toFloat();
        const auto badge = macroBadgeArea (bounds.getCentre(), r, bounds);
        EXPECT_TRUE (bounds.contains (badge.expanded (0.5f)));
        EXPECT_LE (badge.getX(), bounds.getCentreX() + 0.9f * r - 8.4f);

        // Its rounded right end is drawn.
        const auto image = RackFixture::renderComponent (knob, 2.0f);
        int edge = 0;
        // Samples the column half a pixel inside the badge's right edge, where the rounded end
        // must show accent pixels.
        for (float y = badge.getY(); y < badge.getBottom(); y += 0.5f)
            edge += colourNear (pixelAt (image, badge.getRight() - 0.5f, y, 2.0f), palette::accent, 80) ? 1 : 0;
        EXPECT_GE (edge, 3);
    }
}

TEST (Knob, ARightClickOpensTheMenuAndChangesNothing)
{
    RackFixture fixture { "vcf" };
    auto& knob = fixture.knob ("vcf", "res");
    const float before = knob.value();
    // A right-button press, drag and release opens the menu; the drag must not turn the knob or
    // open a gesture.
    fixture.press (knob, { 10.0f, 10.0f }, RackFixture::right);
    fixture.dragBy ({ 0.0f, -100.0f }, RackFixture::right);
    fixture.release (RackFixture::right);
    EXPECT_TRUE (fixture.closeMenus());
    EXPECT_FLOAT_EQ (knob.value(), before);
    EXPECT_EQ (fixture.undoSteps(), 0);
    EXPECT_FALSE (knob.isGestureOpen());
}

TEST (Knob, DraggingALinkedKnobIsOneHostGesture)
{
    RackFixture fixture { "vcf" };
    auto& knob = fixture.knob ("vcf", "res");
    fixture.rack.setParamMacro (fixture.idOf ("vcf"), knob.getParamIndex(), 7);
    fixture.macroEvents.clear();

    fixture.drag (knob, { 10.0f, 10.0f }, { 0.0f, -40.0f });
    EXPECT_TRUE (oneTouch (fixture.macroEvents, 7, knob.normalised()));
    // At least four events: a begin, two values or more from the drag's moves, and an end.
    EXPECT_GE (fixture.macroEvents.size(), 4u);
}

TEST (Knob, ARemovedPanelEndsAnOpenGesture)
{
    RackFixture fixture { "vcf" };
    const int id = fixture.idOf ("vcf");
    auto& knob = fixture.knob ("vcf", "res");
    fixture.rack.setParamMacro (id, knob.getParamIndex(), 2);
    fixture.macroEvents.clear();

    fixture.press (knob, { 10.0f, 10.0f });
    fixture.dragBy ({ 0.0f, -10.0f });
    // Removing the module while the drag is open must still close the host gesture; the end is
    // checked after the next tick.
    fixture.rack.removeModule (id);
    fixture.tick();
    ASSERT_FALSE (fixture.macroEvents.empty());
    EXPECT_EQ (fixture.macroEvents.back().kind, Event::end);
}

//==============================================================================
TEST (Coalescing, RunsOfOneControlWithin800MillisecondsAreOneStep)
{
    struct Case { const char* name; double gap; int steps; };
    // The gap of 800 ms still joins the two clicks, while 900 ms starts a new step.
    const Case cases[] { { "500 ms apart", 500.0, 1 }, { "800 ms apart", 800.0, 1 }, { "900 ms apart", 900.0, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackFixture fixture { "vcf" };
        auto& slope = fixture.toggle ("vcf", "slope");
        const float start = slope.value();

        fixture.click (slope);
        fixture.advanceClock (c.gap);
        fixture.click (slope);
        EXPECT_EQ (fixture.undoSteps(), c.steps);

        fixture.rack.undo();
        // Undoing a joined step returns the switch to where it started. Undoing a split one takes
        // back only the second click, which leaves the first click's flipped value.
        EXPECT_FLOAT_EQ (slope.value(), c.steps == 1 ? start : 1.0f - start);
    }
}

TEST (Coalescing, AnotherControlInBetweenStartsANewStep)
{
    RackFixture fixture { "vcf" };
    auto& slope = fixture.toggle ("vcf", "slope");
    auto& type = fixture.selector ("vcf", "type");

    fixture.click (slope);
    fixture.advanceClock (100.0);
    // The point (2, 9) is in the selector's left third, so this click steps the choice rather than
    // opening the list.
    fixture.click (type, { 2.0f, 9.0f });
    fixture.advanceClock (100.0);
    fixture.click (slope);
    EXPECT_EQ (fixture.undoSteps(), 3);
}

TEST (Coalescing, AnyOtherEditInBetweenStartsANewStep)
{
    RackFixture fixture { "seq16" };
    auto& pad = fixture.stepButton ("seq16", "gate01");
    auto& module = *fixture.module (fixture.idOf ("seq16"));
    const float resetValue = module.info.params[(size_t) pad.getParamIndex()].defaultValue;

    fixture.click (pad);
    fixture.advanceClock (100.0);
    // Resetting every knob of the module is an edit of its own between the two clicks.
    fixture.view->resetAllKnobs (module);
    fixture.advanceClock (100.0);
    fixture.click (pad);
    EXPECT_EQ (fixture.undoSteps(), 3);

    // One undo takes back the last click alone, not the reset with it.
    fixture.rack.undo();
    // The pad returns to the value the reset gave it, not to the value before the first click.
    EXPECT_FLOAT_EQ (fixture.module (fixture.idOf ("seq16"))->getParam (pad.getParamIndex()), resetValue);
}

// Between two clicks on a switch, a gesture on another control, or its wheel:
// the second click is a step of its own, and one undo takes back only it.
TEST (Coalescing, AnythingDoneToAnotherControlInBetweenStartsANewStep)
{
    struct Case
    {
        const char* name;
        std::function<void (RackFixture&, KnobComponent&)> between;
    };
    // A press that moves nothing still counts as something done to the knob and breaks the chain.
    const Case cases[] {
        { "a wheel turn", [] (RackFixture& f, KnobComponent& k) { f.wheel (k, 0.0f, 1.0f); } },
        { "a drag", [] (RackFixture& f, KnobComponent& k) { f.drag (k, { 10.0f, 10.0f }, { 0.0f, -20.0f }); } },
        { "a double-click", [] (RackFixture& f, KnobComponent& k) { f.doubleClick (k); } },
        { "a reset from its menu", [] (RackFixture&, KnobComponent& k) { k.menuChosen (1); } },
        { "a press that moves nothing", [] (RackFixture& f, KnobComponent& k) { f.click (k); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackFixture fixture { "vcf" };
        auto& slope = fixture.toggle ("vcf", "slope");
        auto& res = fixture.knob ("vcf", "res");
        // Res starts at 0.6, away from its default, so the double-click and the menu reset
        // actually move it.
        fixture.module (fixture.idOf ("vcf"))->setParamNormalised (res.getParamIndex(), 0.6f);
        const float off = slope.value();

        fixture.click (slope);
        fixture.advanceClock (100.0);
        c.between (fixture, res);
        const float resAfter = res.normalised();
        fixture.advanceClock (100.0);
        fixture.click (slope);
        // The second click flips the switch back to off.
        EXPECT_FLOAT_EQ (slope.value(), off);

        fixture.rack.undo();
        EXPECT_FLOAT_EQ (slope.value(), 1.0f - off) << "only the second click is undone";
        // Res keeps what the step between set, because that step is not undone.
        EXPECT_NEAR (res.normalised(), resAfter, 1.0e-4f);
    }
}

TEST (Coalescing, TheChainRunsFromTheLastChangeNotTheFirst)
{
    RackFixture fixture { "seq16" };
    auto& pad = fixture.stepButton ("seq16", "gate01");
    // Five clicks over 2400 ms form one step because each comes within 800 ms of the one before.
    for (int i = 0; i < 5; ++i)
    {
        fixture.click (pad);
        fixture.advanceClock (600.0);
    }
    EXPECT_EQ (fixture.undoSteps(), 1);
}

//==============================================================================
TEST (Selector, OuterThirdsStepAndWrapTheMiddleOpensTheList)
{
    struct Case { int width; int x; int expected; };   // from choice 0 of 4; -1: the list opens
    // At 90 px, x 10 and 30 step back from 0 and wrap to 3, x 60 and 80 step forward to 1, and 45
    // opens the list. At 91 px, 30 and 60 still step while 31 and 59 open the list.
    const Case cases[] {
        { 90, 10, 3 }, { 90, 30, 3 }, { 90, 80, 1 }, { 90, 60, 1 }, { 90, 45, -1 },
        { 91, 30, 3 }, { 91, 60, 1 }, { 91, 31, -1 }, { 91, 59, -1 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " px at " + juce::String (c.x));
        RackFixture fixture { "seq16" };
        auto& direction = fixture.selector ("seq16", "direction");
        // Changes the width so the thirds' boundaries move between cases.
        direction.setSize (c.width, 18);

        fixture.click (direction, { (float) c.x, 9.0f });
        if (c.expected >= 0)
        {
            EXPECT_EQ (juce::roundToInt (direction.value()), c.expected);
            EXPECT_FALSE (fixture.closeMenus());
        }
        else
        {
            EXPECT_EQ (juce::roundToInt (direction.value()), 0);
            EXPECT_TRUE (fixture.closeMenus()) << "the list opened";
        }
    }
}

TEST (Selector, TheListTicksTheChoiceAndSetsIt)
{
    RackFixture fixture { "seq16" };
    auto& direction = fixture.selector ("seq16", "direction");
    auto entries = entriesOf (direction.buildMenu());
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].text, "FWD");
    EXPECT_TRUE (entries[0].ticked);
    EXPECT_FALSE (entries[2].ticked);
    EXPECT_EQ (findEntry (entries, "Load your own (.wav)..."), nullptr);

    // Item ids are the choice plus one, so id 3 picks choice 2.
    direction.menuChosen (3);
    EXPECT_EQ (juce::roundToInt (direction.value()), 2);
    // Id 0, the result a dismissed JUCE menu gives, leaves the value as it was.
    direction.menuChosen (0);
    EXPECT_EQ (juce::roundToInt (direction.value()), 2);
    // Only the one real choice is recorded.
    EXPECT_EQ (fixture.undoSteps(), 1);
}

TEST (Selector, TheWavetableListOffersTheUsersOwnFile)
{
    RackFixture fixture { "wavetable" };
    auto& table = fixture.selector ("wavetable", "table");
    const auto entries = entriesOf (table.buildMenu());
    const auto* load = findEntry (entries, "Load your own (.wav)...");
    ASSERT_NE (load, nullptr);
    // The load entry uses the selector's own loadFileItem id rather than a choice number.
    EXPECT_EQ (load->id, SelectorComponent::loadFileItem);
    EXPECT_TRUE (entries.front().ticked);
}

// Picking the bank that is already selected drops a user table without
// moving the value: the selector still shows at once what the module plays.
TEST (Selector, ShowsWhatTheModulePlaysWhenOnlyTheUserFileChanges)
{
    // A table of its own: the registry keeps one table per content, under the
    // name it was first loaded with.
    TempFolder folder;
    // Two cycles of 2048 samples: a sine plus its fifth harmonic at half the level.
    const auto file = folder.write ("mine.wav", floatWav (makeSamples (2048 * 2, [] (int i)
    {
        const float x = (float) i * juce::MathConstants<float>::twoPi / 2048.0f;
        return 0.6f * std::sin (x) + 0.3f * std::sin (5.0f * x);
    })));
    RackFixture fixture { "wavetable" };
    auto& table = fixture.selector ("wavetable", "table");
    ASSERT_EQ (table.shownText(), "BASIC");

    EXPECT_GT (fixture.repaintsDuring ([&] { ASSERT_TRUE (fixture.view->loadWavetable (fixture.panel ("wavetable").getModulePtr(), file)); }), 0);
    // The selector shows the loaded table's name in upper case at once, and the load repaints.
    EXPECT_EQ (table.shownText(), "MINE");
    fixture.tick();
    // The tick after the load finds nothing new, so it repaints nothing.
    EXPECT_EQ (fixture.repaintsDuring ([&] { fixture.tick(); }), 0) << "an idle tick repaints nothing";

    // The list's tick on BASIC: the same value, the user table gone.
    EXPECT_GT (fixture.repaintsDuring ([&] { table.menuChosen (1); }), 0);
    EXPECT_FLOAT_EQ (table.value(), 0.0f);
    EXPECT_EQ (table.shownText(), "BASIC");

    // An undo brings the table back; the next tick shows it.
    fixture.rack.undo();
    // The undo restores the user table without moving the value, and the next tick picks up the
    // change and repaints.
    EXPECT_GT (fixture.repaintsDuring ([&] { fixture.tick(); }), 0);
    EXPECT_EQ (table.shownText(), "MINE");
}

TEST (Selector, PaintsTheChoiceInTheModuleColour)
{
    RackFixture fixture { "vcf" };
    auto& type = fixture.selector ("vcf", "type");
    const auto image = RackFixture::renderComponent (type, 2.0f);
    const auto colour = fixture.panel ("vcf").getColour();

    // The left arrow, and some text in the brightened module colour.
    EXPECT_GT (luminance (pixelAt (image, 5.0f, 9.0f, 2.0f)), luminance (pixelAt (image, 5.0f, 3.0f, 2.0f)) + 20.0f);
    int bright = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = image.getWidth() / 4; x < image.getWidth() * 3 / 4; ++x)
            bright += colourNear (image.getPixelAt (x, y), colour.brighter (0.2f), 40) ? 1 : 0;
    EXPECT_GT (bright, 20);
}

//==============================================================================
TEST (Toggle, FlipsAndPaintsItsLever)
{
    // A switch's values snap to 0 and 1; above 0.5 is on.
    struct Case { float value; bool paintsOn; float afterPress; };
    const Case cases[] { { 0.0f, false, 1.0f }, { 1.0f, true, 0.0f } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.value);
        RackFixture fixture { "vcf" };
        auto& slope = fixture.toggle ("vcf", "slope");
        fixture.module (fixture.idOf ("vcf"))->setParam (slope.getParamIndex(), c.value);

        const auto image = RackFixture::renderComponent (slope, 2.0f);
        // The lever's tip lies 8.7 px from the centre at one radian from vertical, with its height
        // squashed to 0.55. The off side is the same point mirrored across the centre.
        const float cx = 12.0f, cy = 9.6f;
        const float tipX = cx + std::sin (1.0f) * 8.7f, tipY = cy - std::cos (1.0f) * 8.7f * 0.55f;
        const float onBall = luminance (pixelAt (image, tipX, tipY, 2.0f));
        const float offBall = luminance (pixelAt (image, 2.0f * cx - tipX, tipY, 2.0f));
        if (c.paintsOn)
            EXPECT_GT (onBall, offBall + 40.0f);
        else
            EXPECT_GT (offBall, onBall + 40.0f);

        fixture.click (slope);
        EXPECT_FLOAT_EQ (slope.value(), c.afterPress);
        // A right-click leaves the switch as the left-click set it.
        fixture.click (slope, RackFixture::right);
        EXPECT_FLOAT_EQ (slope.value(), c.afterPress) << "a right-click does nothing";
    }
}

TEST (Toggle, AClickOnALinkedSwitchIsACompleteHostTouch)
{
    RackFixture fixture { "vcf" };
    auto& slope = fixture.toggle ("vcf", "slope");
    fixture.rack.setParamMacro (fixture.idOf ("vcf"), slope.getParamIndex(), 11);
    fixture.rack.clearHistory();
    fixture.macroEvents.clear();

    fixture.click (slope);
    EXPECT_TRUE (oneTouch (fixture.macroEvents, 11, slope.normalised()));
    fixture.macroEvents.clear();
    fixture.advanceClock (100.0);
    fixture.click (slope);
    EXPECT_TRUE (oneTouch (fixture.macroEvents, 11, slope.normalised()));
    // Each click is a whole host touch, yet the two clicks 100 ms apart still merge into one undo
    // step.
    EXPECT_EQ (fixture.undoSteps(), 1) << "the host's gesture leaves the undo coalescing alone";
}

//==============================================================================
TEST (StepButton, ExactlyThePadOfThePlayingStepIsLit)
{
    RackFixture fixture { "seq16" };
    auto& module = *fixture.module (fixture.idOf ("seq16"));
    const auto pads = [&]
    {
        std::vector<StepButtonComponent*> result;
        for (auto& control : fixture.panel ("seq16").getControls())
            if (auto* pad = dynamic_cast<StepButtonComponent*> (control.get()))
                result.push_back (pad);
        return result;
    }();
    ASSERT_EQ (pads.size(), 16u);

    // The first panel value names the playing step and the second turns the lights on; the pad
    // whose group is 5 lights.
    module.panelValues[0].store (5.0f);
    module.panelValues[1].store (1.0f);
    fixture.tick();
    for (auto* pad : pads)
        EXPECT_EQ (pad->isLit(), pad->spec().group == 5) << pad->spec().id;

    const auto lit = RackFixture::renderComponent (*pads[5], 2.0f);
    const auto dark = RackFixture::renderComponent (*pads[4], 2.0f);
    // The lit pad's left edge at mid-height is at least 60 luminance brighter than the unlit
    // pad's.
    EXPECT_GT (luminance (pixelAt (lit, 1.5f, 8.0f, 2.0f)), luminance (pixelAt (dark, 1.5f, 8.0f, 2.0f)) + 60.0f);

    // With the second panel value at zero, no pad is lit whatever the first holds.
    module.panelValues[1].store (0.0f);
    fixture.tick();
    for (auto* pad : pads)
        EXPECT_FALSE (pad->isLit());
}

TEST (StepButton, APressFlipsThePad)
{
    RackFixture fixture { "seq16" };
    auto& pad = fixture.stepButton ("seq16", "gate03");
    // Pad gate03 starts on.
    EXPECT_FLOAT_EQ (pad.value(), 1.0f);
    fixture.click (pad);
    EXPECT_FLOAT_EQ (pad.value(), 0.0f);
    fixture.click (pad, RackFixture::right);
    EXPECT_FLOAT_EQ (pad.value(), 0.0f);
    // 1000 ms is beyond the joining window, so the second flip is a step of its own, making two in
    // all.
    fixture.advanceClock (1000.0);
    fixture.click (pad);
    EXPECT_FLOAT_EQ (pad.value(), 1.0f);
    EXPECT_EQ (fixture.undoSteps(), 2);
}

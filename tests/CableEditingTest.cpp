// Patching by hand: drawing a cable by a drag or by two clicks, lifting a
// cable out of its input to move or unplug it, cancelling, the colour
// counter, the jack highlights, and the cable layer that shows it all.

#include "support/Offscreen.h"
#include "support/RackFixture.h"

#include "ui/rack/Drawing.h"
#include "ui/rack/RackGeometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace ovn;
using namespace ovn::test;

namespace
{
    // A point in the empty rack, far from every panel of the fixtures below.
    const juce::Point<float> emptyRack { 600.0f, 1000.0f };

    juce::Point<float> centreOf (const RackFixture& f, const JackComponent& jack)
    {
        return f.view->jackCentre (jack.getModuleId(), jack.isOutputJack(), jack.getPortIndex());
    }

    // Presses a jack at its centre.
    void pressJack (RackFixture& f, JackComponent& jack)
    {
        f.press (jack, jack.getLocalPoint (f.view.get(), centreOf (f, jack)));
    }

    // Presses a jack, drags the mouse to a point of the view and lets go.
    void dragFrom (RackFixture& f, JackComponent& jack, juce::Point<float> to)
    {
        pressJack (f, jack);
        f.dragBy (to - centreOf (f, jack));
        f.release();
    }

    void dragBetween (RackFixture& f, JackComponent& from, JackComponent& to)
    {
        dragFrom (f, from, centreOf (f, to));
    }

    void clickJack (RackFixture& f, JackComponent& jack)
    {
        f.click (jack, jack.getLocalPoint (f.view.get(), centreOf (f, jack)));
    }

    // The cable list as text, in list order: "from:port>to:port/colour ...".
    std::string cablesOf (const Rack& rack)
    {
        std::ostringstream text;
        for (const auto& c : rack.copyCables())
            text << c.from << ':' << c.fromPort << '>' << c.to << ':' << c.toPort << '/' << c.colour << ' ';
        return text.str();
    }

    std::string cableText (int from, int fromPort, int to, int toPort, int colour)
    {
        std::ostringstream text;
        text << from << ':' << fromPort << '>' << to << ':' << toPort << '/' << colour << ' ';
        return text.str();
    }

    // A point of a cable's curve at slack 1 (t from 0 at the source to 1).
    juce::Point<float> pointOnCable (juce::Point<float> from, juce::Point<float> to, float t)
    {
        const float sag = from.getDistanceFrom (to) * 0.32f + 24.0f;
        const auto c1 = (from + (to - from) * 0.22f).translated (0.0f, sag);
        const auto c2 = (from + (to - from) * 0.78f).translated (0.0f, sag);
        const float u = 1.0f - t;
        return from * (u * u * u) + c1 * (3.0f * u * u * t) + c2 * (3.0f * u * t * t) + to * (t * t * t);
    }

    // The colour at the middle of a plug's cap.
    juce::Colour lidOf (juce::Colour c)
    {
        return c.brighter (0.55f).interpolatedWith (c.darker (0.35f), 0.5f);
    }

    // A module with three inputs patched from one VCO.
    struct Patched
    {
        Patched()
        {
            vco = f.idOf ("vco");
            vcf = f.idOf ("vcf");
            vca = f.idOf ("vca");
            f.rack.connect (vco, 2, vcf, 0, 5);   // saw > filter in
            f.rack.connect (vco, 0, vcf, 1, 1);   // sin > filter cv
            f.rack.connect (vco, 3, vca, 1, 3);   // square > vca in
            f.rack.clearHistory();
            f.view->rebuild (true);
        }

        RackFixture f { "vco", "vcf", "vca" };
        int vco = 0, vcf = 0, vca = 0;
    };
}

//==============================================================================
TEST (CableEditing, ADragFromAnOutputToAnInputConnectsThemInOneStep)
{
    RackFixture f { "vco", "vcf" };
    auto& saw = f.jack ("vco", true, "saw");
    auto& in = f.jack ("vcf", false, "in");

    pressJack (f, saw);
    EXPECT_TRUE (f.view->isCablePending());
    EXPECT_FALSE (f.view->isPendingCableShown());   // nothing to see before it moves
    f.dragBy (centreOf (f, in) - centreOf (f, saw));
    EXPECT_TRUE (f.view->getPendingCable().dragged);
    EXPECT_TRUE (f.view->isPendingCableShown());
    f.release();

    EXPECT_FALSE (f.view->isCablePending());
    EXPECT_EQ (cablesOf (f.rack), cableText (f.idOf ("vco"), 2, f.idOf ("vcf"), 0, 0));
    EXPECT_EQ (f.rack.getCableCounter(), 1);
    EXPECT_EQ (f.undoSteps(), 1);

    // From an empty input to an output works the other way round.
    dragBetween (f, f.jack ("vcf", false, "cv"), f.jack ("vco", true, "sin"));
    EXPECT_EQ (cablesOf (f.rack), cableText (f.idOf ("vco"), 2, f.idOf ("vcf"), 0, 0)
                                      + cableText (f.idOf ("vco"), 0, f.idOf ("vcf"), 1, 1));
}

TEST (CableEditing, TwoClicksConnectAndTheLooseEndFollowsTheMouseBetween)
{
    RackFixture f { "vco", "vcf" };
    auto& saw = f.jack ("vco", true, "saw");
    auto& in = f.jack ("vcf", false, "in");

    clickJack (f, saw);
    ASSERT_TRUE (f.view->isCablePending());
    EXPECT_TRUE (f.view->getPendingCable().clickMode);
    EXPECT_TRUE (f.view->isPendingCableShown());

    // The loose end follows the mouse, but not for half a pixel of jitter.
    f.view->followMouse ({ 300.0f, 300.0f });
    EXPECT_EQ (f.view->getPendingCable().looseEnd, juce::Point<float> (300.0f, 300.0f));
    f.view->followMouse ({ 300.4f, 300.0f });
    EXPECT_EQ (f.view->getPendingCable().looseEnd, juce::Point<float> (300.0f, 300.0f));
    // The timer feeds it the pointer.
    f.tick();
    const auto pointer = f.view->getMouseXYRelative().toFloat();
    if (pointer.getDistanceFrom ({ 300.0f, 300.0f }) > 0.5f)
    {
        EXPECT_EQ (f.view->getPendingCable().looseEnd, pointer);
    }

    clickJack (f, in);
    EXPECT_FALSE (f.view->isCablePending());
    EXPECT_EQ (cablesOf (f.rack), cableText (f.idOf ("vco"), 2, f.idOf ("vcf"), 0, 0));
    EXPECT_EQ (f.undoSteps(), 1);

    // An output may feed an input of its own module.
    clickJack (f, f.jack ("vco", true, "sin"));
    clickJack (f, f.jack ("vco", false, "fm"));
    EXPECT_EQ (f.rack.findCableInto (f.idOf ("vco"), 1), 1);
}

TEST (CableEditing, FourCablesTakeTheFirstFourColoursAndTheCounterFour)
{
    RackFixture f { "vco", "mixer" };
    const juce::StringArray inputs { "in1", "in2", "in3", "in4" };
    for (const auto& input : inputs)
        dragBetween (f, f.jack ("vco", true, "saw"), f.jack ("mixer", false, input));

    const auto cables = f.rack.copyCables();
    ASSERT_EQ (cables.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (cables[(size_t) i].colour, i);
    EXPECT_EQ (f.rack.getCableCounter(), 4);
    EXPECT_EQ (f.undoSteps(), 4);

    // The next cable shows the next colour while it is drawn; the counter
    // moves only when it is connected, and not at all when it is cancelled.
    clickJack (f, f.jack ("vco", true, "sin"));
    EXPECT_EQ (f.view->getPendingCable().colour, 4);
    EXPECT_EQ (f.rack.getCableCounter(), 4);
    f.view->cancelPendingCable();
    EXPECT_EQ (f.rack.getCableCounter(), 4);
    EXPECT_EQ (f.undoSteps(), 4);
}

TEST (CableEditing, AnInputThatIsPatchedAlreadyTakesTheNewCableInstead)
{
    Patched p;
    dragBetween (p.f, p.f.jack ("vca", true, "out"), p.f.jack ("vcf", false, "in"));
    EXPECT_EQ (p.f.rack.copyCables().size(), 3u);
    const int into = p.f.rack.findCableInto (p.vcf, 0);
    ASSERT_GE (into, 0);
    EXPECT_EQ (p.f.rack.copyCables()[(size_t) into].from, p.vca);
    EXPECT_EQ (p.f.undoSteps(), 1);
}

TEST (CableEditing, ReRoutingKeepsColourAndCounterInOneUndoStep)
{
    Patched p;
    const auto before = cablesOf (p.f.rack);
    const int counter = p.f.rack.getCableCounter();

    auto& in = p.f.jack ("vcf", false, "in");
    pressJack (p.f, in);
    {
        const auto& cable = p.f.view->getPendingCable();
        EXPECT_EQ (cable.pickedCable, 0);
        EXPECT_TRUE (cable.fromOutput);
        EXPECT_EQ (cable.fixedModule, p.vco);
        EXPECT_EQ (cable.fixedPort, 2);
        EXPECT_EQ (cable.colour, 5);
        EXPECT_EQ (p.f.view->draggedCableIndex(), 0);
        EXPECT_TRUE (p.f.view->isPendingCableShown());   // a lifted cable shows at once
    }
    p.f.dragBy (centreOf (p.f, p.f.jack ("vca", false, "cv")) - centreOf (p.f, in));
    p.f.release();

    EXPECT_LT (p.f.rack.findCableInto (p.vcf, 0), 0);
    const int moved = p.f.rack.findCableInto (p.vca, 0);
    ASSERT_GE (moved, 0);
    const auto cable = p.f.rack.copyCables()[(size_t) moved];
    EXPECT_EQ (cable.from, p.vco);
    EXPECT_EQ (cable.fromPort, 2);
    EXPECT_EQ (cable.colour, 5);
    EXPECT_EQ (p.f.rack.copyCables().size(), 3u);
    EXPECT_EQ (p.f.rack.getCableCounter(), counter);
    EXPECT_EQ (p.f.undoSteps(), 1);

    p.f.rack.undo();
    EXPECT_EQ (cablesOf (p.f.rack), before);
}

TEST (CableEditing, ALiftedCableLetGoOverNoJackIsUnplugged)
{
    Patched p;
    dragFrom (p.f, p.f.jack ("vcf", false, "cv"), emptyRack);
    EXPECT_LT (p.f.rack.findCableInto (p.vcf, 1), 0);
    EXPECT_EQ (p.f.rack.copyCables().size(), 2u);
    EXPECT_EQ (p.f.undoSteps(), 1);

    // A new cable let go over no jack is simply forgotten.
    dragFrom (p.f, p.f.jack ("vco", true, "tri"), emptyRack);
    EXPECT_FALSE (p.f.view->isCablePending());
    EXPECT_EQ (p.f.rack.copyCables().size(), 2u);
    EXPECT_EQ (p.f.undoSteps(), 1);
}

TEST (CableEditing, ALiftedCableLetGoWhereItCannotEndStaysWhereItWas)
{
    // Back into its own input (after a trip), onto an output, onto its own
    // plug without moving: the cable list keeps its order and no step is left.
    struct Case { const char* name; bool output; const char* jack; bool away; };
    const Case cases[] { { "own input", false, "in", true },
                         { "an output", true, "lp", false },
                         { "own input, clicked twice", false, "in", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Patched p;
        const auto before = cablesOf (p.f.rack);
        auto& in = p.f.jack ("vcf", false, "in");
        auto& target = p.f.jack ("vcf", c.output, c.jack);

        if (juce::String (c.name).endsWith ("twice"))
        {
            clickJack (p.f, in);
            EXPECT_TRUE (p.f.view->getPendingCable().clickMode);
            clickJack (p.f, in);
        }
        else
        {
            pressJack (p.f, in);
            if (c.away)
                p.f.dragBy (emptyRack - centreOf (p.f, in));
            p.f.dragBy (centreOf (p.f, target) - centreOf (p.f, in));
            p.f.release();
        }

        EXPECT_FALSE (p.f.view->isCablePending());
        EXPECT_EQ (cablesOf (p.f.rack), before);
        EXPECT_EQ (p.f.undoSteps(), 0);
        EXPECT_FALSE (p.f.rack.canUndo());
    }
}

TEST (CableEditing, ACableChangedWhileLiftedIsNoLongerTheOneToMove)
{
    Patched p;
    auto& in = p.f.jack ("vcf", false, "in");
    pressJack (p.f, in);
    p.f.dragBy ({ 0.0f, 80.0f });

    // Another edit replaces the cable in that input meanwhile.
    p.f.rack.connect (p.vca, 0, p.vcf, 0, 6);
    EXPECT_EQ (p.f.view->draggedCableIndex(), -1);

    // Finishing adds the drawn cable and removes nothing.
    p.f.dragBy (centreOf (p.f, p.f.jack ("vca", false, "cv")) - centreOf (p.f, in));
    p.f.release();
    EXPECT_EQ (p.f.rack.copyCables().size(), 4u);
    EXPECT_GE (p.f.rack.findCableInto (p.vcf, 0), 0);
    EXPECT_GE (p.f.rack.findCableInto (p.vca, 0), 0);
}

//==============================================================================
TEST (CableEditing, EscapeCancelsButNotWithAModifierHeld)
{
    RackFixture f { "vco", "vcf" };
    clickJack (f, f.jack ("vco", true, "saw"));
    ASSERT_TRUE (f.view->isCablePending());

    for (auto modifier : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::shiftModifier,
                           juce::ModifierKeys::altModifier })
    {
        EXPECT_FALSE (f.view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, modifier, 0)));
        EXPECT_TRUE (f.view->isCablePending());
    }

    EXPECT_TRUE (f.view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (f.view->isCablePending());

    // A click on an input after that starts a cable of its own, connects nothing.
    clickJack (f, f.jack ("vcf", false, "in"));
    EXPECT_TRUE (f.view->isCablePending());
    EXPECT_TRUE (f.rack.copyCables().empty());
    EXPECT_EQ (f.undoSteps(), 0);
}

// A cable in hand after a click: a press on the empty rack or anywhere on a
// panel, its controls included, lets go of it and does nothing else.
TEST (CableEditing, APressOnTheRackOrAnywhereOnAPanelOnlyLetsGoOfTheCable)
{
    struct Case
    {
        const char* name;
        std::function<void (RackFixture&)> press;
    };
    const Case cases[] {
        { "the empty rack", [] (RackFixture& f) { f.click (*f.view, emptyRack); } },
        { "a panel", [] (RackFixture& f) { f.drag (f.panel ("vcf"), { 20.0f, 20.0f }, { 200.0f, 0.0f }); } },
        { "a knob", [] (RackFixture& f) { f.drag (f.knob ("vcf", "res"), { 10.0f, 10.0f }, { 0.0f, -60.0f }); } },
        { "a knob, right button", [] (RackFixture& f) { f.click (f.knob ("vcf", "res"), RackFixture::right); } },
        { "a selector's outer third", [] (RackFixture& f) { f.click (f.selector ("vcf", "type"), { 2.0f, 9.0f }); } },
        { "a selector's middle", [] (RackFixture& f) { f.click (f.selector ("vcf", "type")); } },
        { "a switch", [] (RackFixture& f) { f.click (f.toggle ("vcf", "slope")); } },
        { "a step pad", [] (RackFixture& f) { f.click (f.stepButton ("seq16", "gate03")); } },
        { "a die", [] (RackFixture& f) { f.click (f.dice ("seq16", 0)); } },
    };
    RackFixture f { "vco", "vcf", "seq16" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clickJack (f, f.jack ("vco", true, "saw"));
        ASSERT_TRUE (f.view->isCablePending());
        ASSERT_TRUE (f.view->getPendingCable().clickMode);
        const auto before = f.rack.savePatch (true);

        c.press (f);
        EXPECT_FALSE (f.view->isCablePending());
        EXPECT_TRUE (f.rack.savePatch (true).isEquivalentTo (before)) << "the press changed the rack";
        EXPECT_EQ (f.undoSteps(), 0);
        EXPECT_EQ (f.view->getDraggedPanel(), nullptr);
        EXPECT_FALSE (RackFixture::closeMenus()) << "the press opened a menu";
        EXPECT_FALSE (f.dice ("seq16", 0).isRolling());
    }
}

TEST (CableEditing, ARightClickOnAJackForgetsTheCableBeingDrawn)
{
    RackFixture f { "vco", "vcf" };
    clickJack (f, f.jack ("vco", true, "saw"));
    auto& in = f.jack ("vcf", false, "in");
    f.press (in, in.getLocalBounds().toFloat().getCentre(), RackFixture::right);
    f.release (RackFixture::right);
    RackFixture::closeMenus();
    EXPECT_FALSE (f.view->isCablePending());
    EXPECT_TRUE (f.rack.copyCables().empty());
}

TEST (CableEditing, TheCableGoesWhenItsFixedModuleGoes)
{
    RackFixture f { "vco", "vcf" };
    clickJack (f, f.jack ("vco", true, "saw"));
    f.rack.removeModule (f.idOf ("vco"));
    f.tick();
    EXPECT_FALSE (f.view->isCablePending());
}

//==============================================================================
TEST (CableEditing, JacksGlowWhereTheCableCanEnd)
{
    RackFixture f { "vco", "vcf" };
    auto& saw = f.jack ("vco", true, "saw");
    auto& sin = f.jack ("vco", true, "sin");
    auto& in = f.jack ("vcf", false, "in");
    auto& cv = f.jack ("vcf", false, "cv");
    auto& lp = f.jack ("vcf", true, "lp");

    pressJack (f, saw);
    f.dragBy (centreOf (f, in) - centreOf (f, saw) + juce::Point<float> (9.0f, 9.0f));   // 12.7 px off

    struct Case { const JackComponent* jack; bool hovered; float glow; };
    const Case whileDrawing[] { { &in, false, 1.0f }, { &cv, false, 0.3f }, { &cv, true, 0.3f },
                                { &saw, false, 0.0f }, { &sin, true, 0.0f }, { &lp, false, 0.0f } };
    for (const auto& c : whileDrawing)
        EXPECT_FLOAT_EQ (f.view->jackGlow (*c.jack, c.hovered), c.glow) << c.jack->getTitle();

    // Just out of reach: every input is a candidate again.
    f.dragBy (centreOf (f, in) - centreOf (f, saw) + juce::Point<float> (10.0f, 10.0f));   // 14.1 px off
    EXPECT_FLOAT_EQ (f.view->jackGlow (in, false), 0.3f);
    f.release();

    // Drawn from an input, the outputs light.
    clickJack (f, cv);
    EXPECT_FLOAT_EQ (f.view->jackGlow (lp, false), 0.3f);
    EXPECT_FLOAT_EQ (f.view->jackGlow (in, false), 0.0f);
    f.view->cancelPendingCable();

    // Without a cable only the hovered jack glows.
    EXPECT_FLOAT_EQ (f.view->jackGlow (in, true), 0.45f);
    EXPECT_FLOAT_EQ (f.view->jackGlow (in, false), 0.0f);
}

TEST (CableEditing, ADragRepaintsAroundTheCableAndTheJacksItPasses)
{
    RackFixture f { "vco", "vcf" };
    f.render();
    auto& saw = f.jack ("vco", true, "saw");
    pressJack (f, saw);
    f.dragBy ({ 40.0f, 10.0f });

    // Record what the next move asks to repaint.
    struct Recorder final : public juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { all = true; return true; }
        bool invalidate (const juce::Rectangle<int>& r) override { area = area.isEmpty() ? r : area.getUnion (r); return true; }
        void releaseResources() override {}
        juce::Rectangle<int> area;
        bool all = false;
    };
    auto* recorder = new Recorder();
    f.view->setCachedComponentImage (recorder);
    recorder->area = {};
    recorder->all = false;
    const auto before = f.view->updateDragCable();
    f.dragBy ({ 60.0f, 14.0f }, RackFixture::left, 1);
    const auto after = f.view->updateDragCable();
    const auto area = recorder->area;
    const bool all = recorder->all;
    f.view->setCachedComponentImage (nullptr);

    EXPECT_FALSE (all);
    EXPECT_TRUE (area.contains (before.getUnion (after)));
    EXPECT_LT (area.getWidth() * area.getHeight(), f.view->getWidth() * f.view->getHeight() / 8);

    // The covered area: the curve's bounds grown by 18 px, and 12 more below.
    const auto curve = cablePath (centreOf (f, saw), f.view->getPendingCable().looseEnd, f.view->cableSlack).getBounds();
    EXPECT_EQ (after, curve.withSizeKeepingCentre (curve.getWidth() + 36.0f, curve.getHeight() + 36.0f)
                          .withTrimmedBottom (-12.0f).getSmallestIntegerContainer());
    f.release();
    EXPECT_TRUE (f.view->updateDragCable().isEmpty());
}

//==============================================================================
TEST (CableLayer, TheCableBeingDrawnShowsAboveAndTheLiftedOneLeavesItsPlace)
{
    Patched p;
    auto& f = p.f;
    f.view->cableOpacity = 1.0f;
    auto& in = f.jack ("vca", false, "in");
    const auto home = centreOf (f, in);
    const auto square = lidOf (cableColour (3));
    const juce::Point<float> away { 700.0f, 300.0f };
    const auto before = f.render();
    EXPECT_TRUE (pixelNear (before, home.x, home.y, square, 40));

    pressJack (f, in);
    f.dragBy (away - home);
    const auto during = f.render();
    // The input it left shows its empty socket; the plug hangs at the loose end.
    EXPECT_GT (channelDistance (pixelAt (during, home.x, home.y), square), 100);
    EXPECT_TRUE (pixelNear (during, away.x, away.y, square, 40));

    // However faint the cables are set, the one in hand shows at 0.85.
    f.view->cableOpacity = 0.3f;
    const auto faint = f.render();
    const auto rack = pixelAt (before, away.x, away.y);
    EXPECT_TRUE (pixelNear (faint, away.x, away.y, square.interpolatedWith (rack, 0.15f), 12));

    // Cancelled, the cable is back in its input.
    f.view->cancelPendingCable();
    f.release();
    f.view->cableOpacity = 1.0f;
    EXPECT_EQ (imageHash (f.render()), imageHash (before));
}

TEST (CableLayer, AModuleDragDrawsOnlyItsOwnCablesAgain)
{
    RackFixture f;
    f.loadStarterPatch();
    const juce::Rectangle<int> window { 0, 0, 1400, 860 };
    f.render (1.0f, window);
    const auto& cache = f.view->getCableLayer().getCache();

    // The first vcf of row 1 has four cables; others cross the window.
    const int vcf = f.idOf ("vcf");
    auto& panel = f.panel (vcf);
    const auto home = f.view->jackCentre (vcf, false, 0);
    const int source = f.rack.copyCables()[(size_t) f.rack.findCableInto (vcf, 0)].colour;
    f.press (panel, { 20.0f, 200.0f });
    f.dragBy ({ 3.0f, 0.0f }, RackFixture::left, 1);
    f.render (1.0f, window);
    const int afterJoin = cache.tilesRendered();

    // Moving on within the same set of modules renders no tile again, yet
    // the plug follows its panel.
    for (int step = 1; step <= 4; ++step)
    {
        f.dragBy ({ 3.0f, 30.0f * (float) step }, RackFixture::left, 1);
        const auto image = f.render (1.0f, window);
        EXPECT_EQ (cache.tilesRendered(), afterJoin) << step;
        const auto plug = f.view->jackCentre (vcf, false, 0);
        EXPECT_NEAR (plug.y - home.y, 30.0f * (float) step, 1.0f);
        EXPECT_TRUE (pixelNear (image, plug.x, plug.y, lidOf (cableColour (source)).interpolatedWith (juce::Colours::black, 0.1f), 60)) << step;
    }

    // The drop puts everything back into the tiles, drawn as before the drag.
    f.release();
    const auto dropped = f.render (1.0f, window);
    EXPECT_GT (cache.tilesRendered(), afterJoin);
    const auto fresh = [&]
    {
        RackView other (f.rack, {});
        other.setVisible (true);
        return renderOffscreen (window.getWidth(), window.getHeight(), 1.0f,
                                [&] (juce::Graphics& g) { other.paintEntireComponent (g, true); });
    }();
    EXPECT_EQ (imageHash (dropped), imageHash (fresh));
}

TEST (CableLayer, TheStarterPatchShowsItsFortyCablesSaggingInPaletteColoursWithPlugs)
{
    RackFixture f;
    f.loadStarterPatch();
    f.view->cableOpacity = 1.0f;
    const auto cables = f.rack.copyCables();
    ASSERT_EQ (cables.size(), 40u);
    const auto image = f.render();

    int plugs = 0, sagging = 0, belowView = 0;
    for (size_t i = 0; i < cables.size(); ++i)
    {
        const auto& cable = cables[i];
        const auto colour = cableColour (cable.colour);
        const auto from = f.view->jackCentre (cable.from, true, cable.fromPort);
        const auto to = f.view->jackCentre (cable.to, false, cable.toPort);

        // The plug in the input: its cap, between the cap's light and dark ends.
        plugs += pixelNear (image, to.x, to.y, lidOf (colour), 40) ? 1 : 0;

        // The body hangs below the straight line: somewhere along the middle
        // of the curve it shows its colour, well below the chord. In the
        // bottom row a long cable may hang below the rack, out of the view.
        bool seen = false, inView = false;
        for (float t = 0.35f; t <= 0.65f && ! seen; t += 0.01f)
        {
            const auto onCurve = pointOnCable (from, to, t);
            if (! image.getBounds().toFloat().contains (onCurve))
                continue;
            inView = true;
            const auto chord = from + (to - from) * t;
            seen = onCurve.y > chord.y + 12.0f && pixelNear (image, onCurve.x, onCurve.y, colour, 40);
        }
        sagging += seen ? 1 : 0;
        belowView += inView ? 0 : 1;
        if (inView && ! seen)
            ADD_FAILURE() << "cable " << i << " from " << from.toString() << " to " << to.toString() << " not seen sagging";
    }
    // A plug may hide under a later cable that crosses it.
    EXPECT_GE (plugs, 36);
    EXPECT_EQ (sagging + belowView, 40);
    EXPECT_LE (belowView, 2);
}

TEST (CableLayer, TheCacheKeepsToItsLimitOnABigRack)
{
    RackFixture f;
    ASSERT_TRUE (f.resize (8, 200));
    // Cables from corner to corner cross every part of the rack.
    const int a = f.add ("vco", 0, 0), b = f.add ("vcf", 7, 190), c = f.add ("vco", 7, 0), d = f.add ("vcf", 0, 190);
    f.rack.connect (a, 0, b, 0, 0);
    f.rack.connect (c, 0, d, 0, 1);
    f.rack.connect (a, 1, d, 1, 2);
    f.rack.connect (c, 1, b, 1, 3);
    f.view->rebuild (true);

    const float scale = 2.5f;
    for (int y = 0; y < 3177; y += 688)
        for (int x = 0; x < 3114; x += 1120)
            f.render (scale, { x, y, 1120, 688 });
    const auto& cache = f.view->getCableLayer().getCache();
    EXPECT_GT (cache.tilesRendered(), 20);
    EXPECT_LE (cache.bytesHeld(), TiledImageCache::rackLayerLimit);
}

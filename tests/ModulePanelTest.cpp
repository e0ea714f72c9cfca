// Module panels: built from the descriptor alone for every type, the face
// cache, file drops and wavetable loading, jacks and dice.

#include "support/Offscreen.h"
#include "support/MessageBoxes.h"
#include "support/RackFixture.h"
#include "support/WavetableFiles.h"

#include "engine/ModuleRegistry.h"
#include "ui/rack/PanelArt.h"
#include "ui/rack/PanelLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovn;
using namespace ovn::test;

//==============================================================================
TEST (PanelLayout, SizesAndBoundsFromMillimetres)
{
    // Widths grow by 30 px for 2 HP, 15 px per HP, so 8 HP gives 122 and 10 HP gives 152.
    EXPECT_EQ (panelWidth (8), 122);
    EXPECT_EQ (panelWidth (10), 152);

    // controlBounds takes the panel width in HP as well as the spec, and the rectangle is compared
    // exactly, so any change to the millimetre scale or to knob sizes shows here.
    ParamSpec knob ("k", "K", Range (0.0f, 1.0f), 0.0f, unitPercent, knobLarge, 20.0f, 30.0f);
    EXPECT_EQ (controlBounds (knob, 10), juce::Rectangle<int> (34, 64, 53, 53));

    ParamSpec narrow (kindSelector, "s", "S", { "ABC", "D" }, 0, 10.0f, 10.0f);
    EXPECT_EQ (controlBounds (narrow, 4).getWidth(), 37);    // 3 x min(15.9, 12.32)
    ParamSpec wide (kindSelector, "s", "S", { "ABCDEFGHIJ", "B" }, 0, 30.0f, 10.0f);
    EXPECT_EQ (controlBounds (wide, 20).getWidth(), 96);     // 3 x 32
    // The wide selector's box is 96 by 18 px.
    EXPECT_EQ (controlBounds (wide, 20).getHeight(), 18);

    ParamSpec toggle (kindToggle, "t", "T", { "A", "B" }, 0, 10.0f, 10.0f);
    // The toggle and the step pad are both placed at 10 mm by 10 mm, yet get different boxes: 24
    // by 19 px and 26 by 17 px.
    EXPECT_EQ (controlBounds (toggle, 10), juce::Rectangle<int> (18, 20, 24, 19));
    ParamSpec pad (kindStepButton, "p", "", { "OFF", "ON" }, 0, 10.0f, 10.0f);
    EXPECT_EQ (controlBounds (pad, 10), juce::Rectangle<int> (17, 22, 26, 17));

    // A jack is placed from its own millimetre position without a panel width and gets a 25 px
    // socket square.
    EXPECT_EQ (jackBounds ({ "j", "J", 10.0f, 50.0f }), juce::Rectangle<int> (18, 138, 25, 25));
    // Room around a 25 px socket for the jack's glow of 19.8 px, and around an
    // 18 px lamp for its glow of 10.56 px, each with a pixel to spare.
    EXPECT_EQ (glowBounds ({ 18, 138, 25, 25 }, 19.8f), juce::Rectangle<int> (9, 129, 43, 43));
    // Traced: the lamp's centre is (103, 54) and 10.56 + 1 = 11.56, so it spans 91.44 to 114.56,
    // widened to whole pixels 91 to 115, 24 px. The socket above works the same way: 30.5 ∓ 20.8
    // gives 9 to 52, 43 px.
    EXPECT_EQ (glowBounds ({ 94, 45, 18, 18 }, 10.56f), juce::Rectangle<int> (91, 42, 24, 24));
    // Here the glow's reach of 11 px from the centre (20, 20) stays inside the 40 px square, and
    // the square itself comes back unchanged.
    EXPECT_EQ (glowBounds ({ 0, 0, 40, 40 }, 10.0f), juce::Rectangle<int> (0, 0, 40, 40));
    // A die at the same millimetre point as the jack above gets a 24 px square at the same corner.
    EXPECT_EQ (diceBounds ({ "d", "D", 10.0f, 50.0f, {} }), juce::Rectangle<int> (18, 138, 24, 24));
    // Display bounds convert both position and size from millimetres: 40 by 20.05 mm gives 120 by
    // 60 px.
    EXPECT_EQ (displayBounds ({ displayScope, 2.2f, 10.1f, 40.0f, 20.05f }), juce::Rectangle<int> (7, 30, 120, 60));
}

TEST (ModulePanel, EveryTypeIsBuiltFromItsDescriptor)
{
    RackFixture fixture;
    // resize is asserted, so a failure stops the test before any module is added.
    ASSERT_TRUE (fixture.resize (8, 200));
    for (const auto* info : moduleCatalogue())
    {
        SCOPED_TRACE (info->typeId);
        // addModuleNear returns a positive id on success. rebuild then makes the view create the
        // panel before fixture.panel looks it up.
        const int id = fixture.rack.addModuleNear (info->typeId, 0, 0);
        ASSERT_GT (id, 0);
        fixture.view->rebuild (true);
        auto& panel = fixture.panel (id);

        EXPECT_EQ (panel.getWidth(), panelWidth (info->widthHP));
        // Every catalogue type gets the same panel height of 386 px, whatever its width.
        EXPECT_EQ (panel.getHeight(), 386);
        ASSERT_EQ (panel.getControls().size(), info->params.size());
        ASSERT_EQ (panel.getDice().size(), info->dice.size());
        ASSERT_EQ (panel.getDisplays().size(), info->displays.size());
        // Inputs and outputs share one jack list, so its size is their sum.
        ASSERT_EQ (panel.getJacks().size(), info->inputs.size() + info->outputs.size());

        for (size_t i = 0; i < info->params.size(); ++i)
        {
            const auto& spec = info->params[i];
            auto* control = panel.getControls()[i].get();
            EXPECT_EQ (control->getParamIndex(), (int) i);
            EXPECT_EQ (control->getBounds(), controlBounds (spec, info->widthHP)) << spec.id;
            // Each param kind maps to one component class. Any kind other than knob, selector or
            // step button is expected to be a toggle.
            const bool kindMatches = spec.kind == kindKnob ? dynamic_cast<KnobComponent*> (control) != nullptr
                                   : spec.kind == kindSelector ? dynamic_cast<SelectorComponent*> (control) != nullptr
                                   : spec.kind == kindStepButton ? dynamic_cast<StepButtonComponent*> (control) != nullptr
                                   : dynamic_cast<ToggleComponent*> (control) != nullptr;
            EXPECT_TRUE (kindMatches) << spec.id;
        }
        for (size_t i = 0; i < info->displays.size(); ++i)
        {
            // A single lamp gets room for its glow around its square.
            const auto& spec = info->displays[i];
            const auto square = displayBounds (spec);
            EXPECT_EQ (panel.getDisplays()[i]->getBounds(),
                       spec.kind == displayLamp ? glowBounds (square, lampGlowReach * singleLampRadius) : square);
            EXPECT_EQ (panel.getDisplays()[i]->getKind(), spec.kind);
        }
        // A jack takes the mouse on its socket and paints its glow around it.
        const auto checkJack = [] (const JackComponent& jack, const JackSpec& spec)
        {
            EXPECT_EQ (jack.getSocketBounds(), jackBounds (spec)) << spec.id;
            // getBounds covers the glow as well, which is why the socket bounds are checked on
            // their own.
            EXPECT_EQ (jack.getBounds(), glowBounds (jackBounds (spec), jackGlowRadius)) << spec.id;
            EXPECT_EQ (jack.getTitle(), spec.label);
        };
        for (size_t i = 0; i < info->inputs.size(); ++i)
        {
            // findJack takes false for an input and true for an output, plus the index within that
            // list.
            auto* jack = panel.findJack (false, (int) i);
            ASSERT_NE (jack, nullptr);
            EXPECT_EQ (jack, panel.getJacks()[i].get()) << "inputs come first";
            checkJack (*jack, info->inputs[i]);
        }
        for (size_t i = 0; i < info->outputs.size(); ++i)
            checkJack (*panel.findJack (true, (int) i), info->outputs[i]);

        // Children paint in the order displays, controls, dice, jacks.
        if (! info->displays.empty() && ! info->params.empty())
        {
            EXPECT_LT (panel.getIndexOfChildComponent (panel.getDisplays().front().get()),
                       panel.getIndexOfChildComponent (panel.getControls().front().get()));
        }
        if (! info->params.empty() && ! panel.getJacks().empty())
        {
            EXPECT_LT (panel.getIndexOfChildComponent (panel.getControls().back().get()),
                       panel.getIndexOfChildComponent (panel.getJacks().front().get()));
        }

        // It paints: the faceplate fills the panel.
        const auto image = RackFixture::renderComponent (panel);
        // Full alpha 2 px from the left at mid-height, and 3 px from the right near the bottom,
        // shows the faceplate reaches close to both edges.
        EXPECT_EQ (image.getPixelAt (2, 193).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (panel.getWidth() - 3, 380).getAlpha(), 255);
    }
}

// A lit lamp's glow reaches 3.2 lens radii, past the 6 mm square it is
// placed by: it comes out round at every display scale.
TEST (ModulePanel, ALitLampGlowsRound)
{
    // At scale 2 the same panel is rendered with twice the pixels. pixelAt takes panel coordinates
    // and the scale, so the same distances are sampled at both resolutions.
    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        RackFixture fixture { "lfo" };
        auto& panel = fixture.panel ("lfo");
        auto& lamp = *panel.getDisplays().front();
        // The LFO's first display must be a lamp; this is asserted before the lamp is lit.
        ASSERT_EQ (lamp.getKind(), displayLamp);
        const auto centre = lamp.getBounds().toFloat().getCentre();
        const auto dark = RackFixture::renderComponent (panel, scale);

        // Storing 1 in the module's first panel value and calling refresh lights the lamp; the
        // render taken beforehand is the dark baseline.
        panel.getModule().panelValues[0].store (1.0f);
        panel.refresh();
        const auto lit = RackFixture::renderComponent (panel, scale);

        const auto tint = [&] (float distance, float angle)
        {
            const auto p = centre.getPointOnCircumference (distance, angle);
            // tint is the colour difference between the lit and dark renders at one point, so it
            // measures the glow alone, not the faceplate under it.
            return channelDistance (pixelAt (lit, p.x, p.y, scale), pixelAt (dark, p.x, p.y, scale));
        };
        int weakest = 255, strongest = 0;
        for (int i = 0; i < 8; ++i)
        {
            // There are eight directions 45° apart, turned by 0.2 rad so that no sample falls
            // exactly on an axis or a diagonal.
            const float angle = (float) i * juce::MathConstants<float>::pi / 4.0f + 0.2f;
            weakest = std::min (weakest, tint (9.5f, angle));
            strongest = std::max (strongest, tint (9.5f, angle));
            // At 12 px a difference of at most 1 is allowed.
            EXPECT_LE (tint (12.0f, angle), 1) << "glow beyond its reach, direction " << i;
        }
        // At 9.5 px the glow must show in every direction with a difference of at least 3, and the
        // brightest direction may be at most three times the dimmest.
        EXPECT_GE (weakest, 3) << "cut off somewhere beyond the lamp's square";
        EXPECT_LE (strongest, 3 * weakest) << "not round";
    }
}

TEST (ModulePanel, ThePictureIsRenderedOncePerDisplayScale)
{
    RackFixture fixture { "vco" };
    auto& panel = fixture.panel ("vco");
    // No picture exists until the panel is first painted.
    EXPECT_FALSE (panel.getPicture().isValid());

    // The view paints the panel through its picture, face and controls in one.
    fixture.render (1.0f);
    // Comparing pixel data pointers shows whether the cached image was rebuilt. The same pointer
    // after a second render at scale 1 means it was reused; a new one at scale 2 means it was
    // replaced by an image twice as wide.
    const auto* first = panel.getPicture().getPixelData();
    EXPECT_EQ (panel.getPicture().getWidth(), panel.getWidth());
    fixture.render (1.0f);
    EXPECT_EQ (panel.getPicture().getPixelData(), first);

    fixture.render (2.0f);
    EXPECT_NE (panel.getPicture().getPixelData(), first);
    EXPECT_EQ (panel.getPicture().getWidth(), 2 * panel.getWidth());
    const auto* second = panel.getPicture().getPixelData();
    fixture.render (2.0f);
    EXPECT_EQ (panel.getPicture().getPixelData(), second);
}

//==============================================================================
TEST (ModulePanel, OnlyTheWavetableTakesMatchingFilesWhateverTheCase)
{
    // Both modules share one rack, so the same paths are offered to a panel that takes files and
    // to one that does not.
    RackFixture fixture { "wavetable", "vco" };
    auto& wavetable = fixture.panel ("wavetable");
    auto& vco = fixture.panel ("vco");

    struct Case { const char* path; bool wanted; };
    // Extensions match whatever their case. "/tmp/a/wav" has no extension at all, so it is turned
    // down.
    const Case cases[] { { "/tmp/a/TABLE.WAV", true }, { "/tmp/a/t.aiff", true }, { "/tmp/a/t.Aif", true },
                         { "/tmp/a/notes.txt", false }, { "/tmp/a/wav", false } };
    for (auto c : cases)
    {
        EXPECT_EQ (wavetable.isInterestedInFileDrag ({ c.path }), c.wanted) << c.path;
        EXPECT_FALSE (vco.isInterestedInFileDrag ({ c.path })) << c.path;
    }
    // A drag is taken when at least one of its files matches, here the .wav next to a .txt.
    EXPECT_TRUE (wavetable.isInterestedInFileDrag ({ "/tmp/a/notes.txt", "/tmp/a/x.wav" }));
    EXPECT_TRUE (matchesFilePatterns ("X.WAV", "*.wav;*.aif"));
    // The whole name must match a pattern: "x.wav.txt" ends in .txt and fails.
    EXPECT_FALSE (matchesFilePatterns ("x.wav.txt", "*.wav;*.aif"));

    // Entering with a matching file turns on the drop highlight, drawn as an outline in the module
    // colour near the left edge; leaving turns it off.
    wavetable.fileDragEnter ({ "/tmp/a/x.wav" }, 10, 10);
    EXPECT_TRUE (wavetable.isDropHighlighted());
    const auto lit = RackFixture::renderComponent (wavetable);
    EXPECT_TRUE (pixelNear (lit, 1.0f, 200.0f, wavetable.getColour(), 3)) << "outlined in the module colour";
    wavetable.fileDragExit ({ "/tmp/a/x.wav" });
    EXPECT_FALSE (wavetable.isDropHighlighted());
}

TEST (ModulePanel, ADroppedFileLoadsTheFirstAsOneUndoStep)
{
    TempFolder folder;
    const auto first = sineWavetableFile (folder, "first.wav");
    const auto second = sineWavetableFile (folder, "second.wav");
    RackFixture fixture { "wavetable" };
    auto& panel = fixture.panel ("wavetable");
    auto& module = panel.getModule();
    const int tableParam = panel.getInfo().findParam ("table");
    const int edits = fixture.rack.getEditCounter();

    // Two files are dropped and only the first loads, named FIRST: upper case, without its
    // extension.
    panel.fileDragEnter ({ first.getFullPathName() }, 5, 5);
    panel.filesDropped ({ first.getFullPathName(), second.getFullPathName() }, 5, 5);
    EXPECT_FALSE (panel.isDropHighlighted());
    EXPECT_EQ (module.getUserFileName (tableParam), "FIRST");
    // The load is one undo step and raises the edit counter once.
    EXPECT_EQ (fixture.undoSteps(), 1);
    EXPECT_EQ (fixture.rack.getEditCounter(), edits + 1);

    // The selector names the file and ticks no bank.
    auto& table = fixture.selector ("wavetable", "table");
    bool anyTicked = false, fileShown = false;
    // Positive item ids are the banks, and none is ticked while a user file is loaded. The file
    // shows as a disabled item with the id loadedFileItem.
    const auto menu = table.buildMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        anyTicked = anyTicked || (it.getItem().isTicked && it.getItem().itemID > 0);
        fileShown = fileShown || (it.getItem().itemID == SelectorComponent::loadedFileItem
                                  && it.getItem().text == "FIRST" && ! it.getItem().isEnabled);
    }
    EXPECT_FALSE (anyTicked);
    EXPECT_TRUE (fileShown);

    fixture.rack.undo();
    EXPECT_TRUE (module.getUserFileName (tableParam).isEmpty());
    // No message box was raised by the load or the undo.
    EXPECT_TRUE (closeMessageBoxes().isEmpty());
}

TEST (ModulePanel, AFileThatCannotLoadIsNamedInAWarning)
{
    TempFolder folder;
    // A WAV of just two float samples, which the loader refuses.
    const auto bad = folder.write ("tiny.wav", floatWav ({ 0.1f, 0.2f }));
    RackFixture fixture { "wavetable" };
    auto module = fixture.panel ("wavetable").getModulePtr();

    // loadWavetable reports failure by returning false and leaves the table param without a user
    // file. The warning's title names the file.
    EXPECT_FALSE (fixture.view->loadWavetable (module, bad));
    EXPECT_TRUE (module->getUserFileName (module->info.findParam ("table")).isEmpty());
    const auto titles = closeMessageBoxes();
    EXPECT_TRUE (titles.contains ("Couldn't load tiny.wav")) << titles.joinIntoString (", ");
}

TEST (ModulePanel, TheTableListsLoadItemOpensTheFileChooserWithoutWaiting)
{
    RackFixture fixture { "wavetable" };
    auto& table = fixture.selector ("wavetable", "table");
    const int before = juce::ModalComponentManager::getInstance()->getNumModalComponents();

    // loadFileItem opens the chooser asynchronously, so the count of modal components has already
    // risen when menuChosen returns.
    table.menuChosen (SelectorComponent::loadFileItem);   // returns at once: no modal loop
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), before);

    // Cancelled (here after the view has gone): nothing loads, nothing breaks.
    fixture.view.reset();
    closeMessageBoxes();
    EXPECT_TRUE (fixture.module (fixture.idOf ("wavetable"))->getUserFileName (0).isEmpty());
}

//==============================================================================
TEST (Dice, ARollIsOneUndoStepAndTumblesEightFaces)
{
    RackFixture fixture { "seq16" };
    auto& notes = fixture.dice ("seq16", 0);
    auto& steps = fixture.dice ("seq16", 1);
    // A fresh seq16 shows face 5 on its notes die and 3 on its steps die, and the notes die starts
    // tilted by -0.12.
    EXPECT_EQ (notes.getFace(), 5);
    EXPECT_EQ (steps.getFace(), 3);
    EXPECT_FLOAT_EQ (notes.getTilt(), -0.12f);
    EXPECT_EQ (notes.getTitle(), "NOTES");
    EXPECT_EQ (notes.getBounds(), diceBounds (fixture.panel ("seq16").getInfo().dice[0]));

    auto& module = fixture.panel ("seq16").getModule();
    // savePatch(true) snapshots the rack, so the roll and its undo are compared as a whole.
    const auto before = fixture.rack.savePatch (true);
    const int edits = fixture.rack.getEditCounter();
    // A click rolls the notes die: the patch changes, one undo step is recorded and the tumble
    // starts.
    fixture.click (notes);
    EXPECT_FALSE (fixture.rack.savePatch (true).isEquivalentTo (before)) << "the notes changed";
    EXPECT_EQ (fixture.undoSteps(), 1);
    EXPECT_EQ (fixture.rack.getEditCounter(), edits + 1);
    EXPECT_TRUE (notes.isRolling());

    // Each advanceTumble is one animation tick. Throughout the tumble the face stays from 1 to 6
    // and the tilt within ±0.3; after tumbleTicks ticks the die stops rolling.
    for (int i = 0; i < DiceComponent::tumbleTicks; ++i)
    {
        notes.advanceTumble();
        EXPECT_GE (notes.getFace(), 1);
        EXPECT_LE (notes.getFace(), 6);
        EXPECT_LE (std::abs (notes.getTilt()), 0.3f);
    }
    EXPECT_FALSE (notes.isRolling());

    fixture.rack.undo();
    EXPECT_TRUE (fixture.rack.savePatch (true).isEquivalentTo (before));
    juce::ignoreUnused (module);
}

TEST (Dice, TheOutlineShowsExactlyWhileTheMouseRestsOnTheDie)
{
    RackFixture fixture { "seq16" };
    auto& die = fixture.dice ("seq16", 0);
    const auto colour = fixture.panel ("seq16").getColour();
    // Counts the pixels within a tolerance of 40 of the module colour at scale 2, so the outline
    // appears as more than 30 extra matches.
    const auto outlinePixels = [&]
    {
        const auto image = RackFixture::renderComponent (die, 2.0f);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += colourNear (image.getPixelAt (x, y), colour, 40) ? 1 : 0;
        return n;
    };
    const int plain = outlinePixels();

    // Entering and leaving each repaint the die, so the outline comes and goes.
    EXPECT_GT (fixture.repaintsDuring ([&] { fixture.enter (die); }), 0);
    EXPECT_TRUE (die.isHovered());
    EXPECT_GT (outlinePixels(), plain + 30);

    // A full roll runs between entering and leaving, so the last check covers the outline after a
    // roll.
    fixture.click (die);
    for (int i = 0; i < DiceComponent::tumbleTicks; ++i)
        die.advanceTumble();
    EXPECT_GT (fixture.repaintsDuring ([&] { fixture.exit (die); }), 0);
    EXPECT_FALSE (die.isHovered());
    EXPECT_EQ (outlinePixels(), plain) << "no outline is left after a roll once the mouse has gone";
}

TEST (Dice, TheMenuOffersTheModesAndAChoiceRollsWithIt)
{
    RackFixture fixture { "seq16" };
    auto& steps = fixture.dice ("seq16", 1);
    const auto& spec = fixture.panel ("seq16").getInfo().dice[1];

    // The menu opens with a section header naming the module and the die, followed by one item per
    // menu label in the same order.
    const auto menu = steps.buildMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSectionHeader);
    EXPECT_EQ (it.getItem().text, "SEQ 16  STEPS DICE");
    int items = 0;
    while (it.next())
        EXPECT_EQ (it.getItem().text, spec.menuLabels[items++]);
    EXPECT_EQ (items, spec.menuLabels.size());

    // Item ids are the label index plus 1, so 0 stands for a dismissed menu.
    steps.menuChosen (0);
    EXPECT_EQ (fixture.undoSteps(), 0) << "a dismissed menu changes nothing";

    // "All steps on" sets every gate pad.
    steps.menuChosen (spec.menuLabels.indexOf ("All steps on") + 1);
    for (int s = 1; s <= 16; ++s)
        EXPECT_FLOAT_EQ (fixture.stepButton ("seq16", "gate" + juce::String (s).paddedLeft ('0', 2)).value(), 1.0f);
    EXPECT_EQ (fixture.undoSteps(), 0) << "they were all on already: nothing to undo";
}

TEST (Dice, LinkedParametersMoveTheirMacrosAsCompleteTouches)
{
    RackFixture fixture { "seq16" };
    const int id = fixture.idOf ("seq16");
    auto& panel = fixture.panel (id);
    const int step1 = panel.getInfo().findParam ("step01");
    // Macro 20 is assigned to step01 before the event log is cleared, so only the events from
    // randomise are recorded.
    fixture.rack.setParamMacro (id, step1, 20);
    fixture.macroEvents.clear();

    // Randomising moves the linked param as one complete touch: begin, one value and end, all on
    // macro 20, with the normalised value the module now holds.
    panel.randomise (0, 1);
    ASSERT_EQ (fixture.macroEvents.size(), 3u);
    EXPECT_EQ (fixture.macroEvents[0].kind, RackFixture::MacroEvent::begin);
    EXPECT_EQ (fixture.macroEvents[1].kind, RackFixture::MacroEvent::value);
    EXPECT_EQ (fixture.macroEvents[2].kind, RackFixture::MacroEvent::end);
    EXPECT_EQ (fixture.macroEvents[1].macro, 20);
    EXPECT_NEAR (fixture.macroEvents[1].normalised, panel.getModule().getParamNormalised (step1), 1.0e-4f);
}

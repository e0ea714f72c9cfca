#include "engine/AppFolders.h"
#include "engine/NameLength.h"
#include "engine/PluginProcessor.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/PatchFiles.h"
#include "ui/editor/PresetBar.h"
#include "ui/editor/SettingsFiles.h"
#include "ui/rack/Drawing.h"

#include "support/AllocationCounter.h"
#include "support/MouseEvents.h"
#include "support/Offscreen.h"
#include "support/AppFolderScope.h"
#include "support/ChildProcess.h"
#include "support/RepaintCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace ovn::test;

namespace
{

constexpr int barWidth = 450, barHeight = 32;

const juce::String star = juce::String::charToString ((juce::juce_wchar) 0x2605);

// Everything that leaves the bar: loads announced, dialogs asked for, menus
// shown and folders revealed.
struct Calls
{
    int patchLoaded = 0, save = 0, open = 0;
    juce::Array<juce::File> revealed;
    int menusShown = 0;
    juce::PopupMenu lastMenu;
    std::function<void (int)> answer;
};

// A library of four patches on a folder of its own, a processor and a bar
// 450 x 32 with every outside effect recorded.
class PresetBarTest : public ::testing::Test
{
protected:
    PresetBarTest()
    {
        writePatch ("Bass", "Acid");
        writePatch ("Bass", "Reese");
        writePatch ("Leads", "Saw");
        writePatch ({}, "Mine");

        bar = std::make_unique<PresetBar> (processor);
        bar->setBounds (0, 0, barWidth, barHeight);
        bar->stopTimer();   // tests tick it themselves
        bar->onPatchLoaded = [this] { ++calls.patchLoaded; };
        bar->onSave = [this] { ++calls.save; };
        bar->onOpen = [this] { ++calls.open; };
        bar->revealFolder = [this] (const juce::File& f) { calls.revealed.add (f); };
        bar->launchMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> answer)
        {
            ++calls.menusShown;
            calls.lastMenu = menu;
            calls.answer = std::move (answer);
        };
    }

    // A patch file in a category folder, or directly in the patch folder
    // ("My Patches") when the category is empty.
    juce::File writePatch (const juce::String& category, const juce::String& name)
    {
        const auto root = ovn::patchFolder();
        const auto folder = category.isEmpty() ? root : root.getChildFile (category);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".ovnpatch");
        EXPECT_TRUE (juce::XmlElement ("PATCH").writeTo (file));
        return file;
    }

    void load (const juce::String& category, const juce::String& name)
    {
        const auto root = ovn::patchFolder();
        const auto folder = category == "My Patches" ? root : root.getChildFile (category);
        ASSERT_TRUE (processor.loadPatchFile (folder.getChildFile (name + ".ovnpatch")));
        bar->timerCallback();
    }

    juce::String preset() const
    {
        return processor.getPresetCategory() + "/" + processor.getPresetName();
    }

    juce::Point<float> starCentre() const   { return { (float) barWidth - 41.0f, barHeight * 0.5f }; }
    juce::Point<float> leftArrow() const    { return { 12.0f, 16.0f }; }
    juce::Point<float> rightArrow() const   { return { (float) barWidth - 12.0f, 16.0f }; }
    juce::Point<float> middle() const       { return { barWidth * 0.5f, 16.0f }; }

    juce::Image render() const
    {
        return renderOffscreen (barWidth, barHeight, 1.0f, [this] (juce::Graphics& g) { bar->paintEntireComponent (g, false); },
                                ovn::palette::background);
    }

    AppFolderScope appFolder;
    OrvaneAudioProcessor processor;
    std::unique_ptr<PresetBar> bar;
    Calls calls;
};

// The brightest pixel in a region, for strokes too thin to hit with one probe.
juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best = juce::Colours::black;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (luminance (image.getPixelAt (x, y)) > luminance (best))
                best = image.getPixelAt (x, y);
    return best;
}

// How many pixels in a region lie near a colour.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++n;
    return n;
}

// One line per menu item, submenu items indented: "id text" with " [ticked]",
// " [disabled]" or " >" (a submenu) after it; separators as "--".
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.add (indent + "--");
            continue;
        }

        auto line = indent + juce::String (item.itemID) + " " + item.text;
        if (item.isTicked)        line << " [ticked]";
        if (! item.isEnabled)     line << " [disabled]";
        if (item.subMenu != nullptr)
        {
            lines.add (line + " >");
            lines.addArray (describe (*item.subMenu, indent + "  "));
        }
        else
        {
            lines.add (line);
        }
    }
    return lines;
}

const juce::StringArray builtInsAndFileCommands {
    "--", "1 Starter Patch", "6 Basic Polysynth", "2 Empty Rack", "--",
    "3 Save patch...", "4 Open a patch file...", "5 Show the patch folder",
};

} // namespace

//==============================================================================
TEST_F (PresetBarTest, ArrowsWrapAtBothEndsAndFromOutsideTheLibrary)
{
    struct Case { const char* category; const char* name; bool right; const char* expected; };
    const Case cases[] {
        { "My Patches", "Mine", true,  "Bass/Acid" },         // last -> first
        { "Bass", "Acid", false,       "My Patches/Mine" },   // first -> last
        { "Bass", "Acid", true,        "Bass/Reese" },
        { "Leads", "Saw", false,       "Bass/Reese" },
        { nullptr, "Starter Patch", true,  "Bass/Acid" },     // not in the library
        { nullptr, "Empty Rack", false,    "My Patches/Mine" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (c.right ? " right" : " left"));
        if (c.category != nullptr)
            load (c.category, c.name);
        else if (juce::String (c.name) == "Empty Rack")
            processor.loadEmptyRack();
        else
            processor.loadStarterPatch();

        calls.patchLoaded = 0;
        clickAt (*bar, c.right ? rightArrow() : leftArrow());
        EXPECT_EQ (preset(), c.expected);
        EXPECT_EQ (calls.patchLoaded, 1);
        EXPECT_EQ (calls.menusShown, 0);
    }
}

TEST_F (PresetBarTest, EmptyLibraryArrowsDoNothingAndTheMenuKeepsItsFixedItems)
{
    ovn::patchFolder().deleteRecursively();
    processor.loadStarterPatch();

    clickAt (*bar, leftArrow());
    clickAt (*bar, rightArrow());
    EXPECT_EQ (processor.getPresetName(), "Starter Patch");
    EXPECT_EQ (calls.patchLoaded, 0);

    juce::StringArray expected { "0 " + star + " FAVORITES >",
                                 "  -1 Click the star next to a patch name to add it here [disabled]" };
    expected.addArray (builtInsAndFileCommands);
    EXPECT_EQ (describe (bar->buildPresetMenu().menu), expected);
}

TEST_F (PresetBarTest, MenuListsFavouritesThenCategoriesThenBuiltInsAndFileCommands)
{
    ovn::toggleFavourite ("Bass", "Reese");
    ovn::toggleFavourite ("Leads", "Gone");   // its file no longer exists
    ovn::toggleFavourite ("My Patches", "Mine");
    load ("Bass", "Reese");

    juce::StringArray expected {
        "0 " + star + " FAVORITES >",
        "  1001 Reese   (Bass) [ticked]",
        "  1003 Mine   (My Patches)",
        "--",
        "0 Bass [ticked] >",
        "  1000 Acid",
        "  1001 " + star + " Reese [ticked]",
        "0 Leads >",
        "  1002 Saw",
        "0 My Patches >",
        "  1003 " + star + " Mine",
    };
    expected.addArray (builtInsAndFileCommands);
    EXPECT_EQ (describe (bar->buildPresetMenu().menu), expected);
}

TEST_F (PresetBarTest, AClickOutsideStarAndArrowsShowsTheMenuAndItsAnswersAreCarriedOut)
{
    clickAt (*bar, middle());
    ASSERT_EQ (calls.menusShown, 1);
    EXPECT_EQ (describe (calls.lastMenu), describe (bar->buildPresetMenu().menu));

    // The answer resolves ids against the library the menu showed, even when
    // a new patch sorted in front of them since.
    writePatch ("Bass", "Aaa");
    calls.answer (1002);
    EXPECT_EQ (preset(), "Leads/Saw");
    EXPECT_EQ (calls.patchLoaded, 1);

    struct Case { int id; const char* preset; int loaded, save, open, revealed; };
    const Case cases[] {
        { 1, "/Starter Patch", 1, 0, 0, 0 },
        { 6, "/Basic Polysynth", 1, 0, 0, 0 },
        { 2, "/Empty Rack", 1, 0, 0, 0 },
        { 3, "/Empty Rack", 0, 1, 0, 0 },
        { 4, "/Empty Rack", 0, 0, 1, 0 },
        { 5, "/Empty Rack", 0, 0, 0, 1 },
        { 0, "/Empty Rack", 0, 0, 0, 0 },      // dismissed
        { -1, "/Empty Rack", 0, 0, 0, 0 },     // the favourites hint
        { 7, "/Empty Rack", 0, 0, 0, 0 },
        { 1005, "/Empty Rack", 0, 0, 0, 0 },   // past the end of the menu's list
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        calls = {};
        clickAt (*bar, middle());
        calls.answer (c.id);
        EXPECT_EQ (preset(), c.preset);
        EXPECT_EQ (calls.patchLoaded, c.loaded);
        EXPECT_EQ (calls.save, c.save);
        EXPECT_EQ (calls.open, c.open);
        EXPECT_EQ (calls.revealed.size(), c.revealed);
    }
    calls = {};
    clickAt (*bar, middle());
    calls.answer (5);
    EXPECT_EQ (calls.revealed[0], ovn::patchFolder());
}

TEST_F (PresetBarTest, UnsetCallbacksAreSkipped)
{
    bar->onSave = nullptr;
    bar->onOpen = nullptr;
    bar->onPatchLoaded = nullptr;
    for (int id : { 3, 4, 1, 1000 })
        bar->presetMenuChosen (id, ovn::scanPatchLibrary());
    EXPECT_EQ (preset(), "Bass/Acid");
}

TEST_F (PresetBarTest, AnAnswerAfterTheBarIsGoneIsIgnored)
{
    clickAt (*bar, middle());
    bar.reset();
    calls.answer (1000);
    EXPECT_EQ (processor.getPresetName(), "Starter Patch");
    EXPECT_EQ (calls.patchLoaded, 0);
}

TEST_F (PresetBarTest, AVanishedOrBrokenPatchIsNotLoaded)
{
    clickAt (*bar, middle());
    ovn::patchFolder().getChildFile ("Bass").getChildFile ("Acid.ovnpatch").deleteFile();
    ovn::patchFolder().getChildFile ("Bass").getChildFile ("Reese.ovnpatch").replaceWithText ("not a patch");

    calls.answer (1000);
    EXPECT_EQ (processor.getPresetName(), "Starter Patch");
    clickAt (*bar, middle());
    calls.answer (1000);   // now Reese, which holds no patch
    EXPECT_EQ (processor.getPresetName(), "Starter Patch");
    EXPECT_EQ (calls.patchLoaded, 0);
}

//==============================================================================
TEST_F (PresetBarTest, StarTogglesTheFavourite)
{
    load ("Bass", "Reese");
    ASSERT_TRUE (bar->hasStar());
    EXPECT_FALSE (bar->showsFavourite());

    clickAt (*bar, starCentre());
    EXPECT_TRUE (bar->showsFavourite());
    EXPECT_TRUE (ovn::isFavourite ("Bass", "Reese"));
    EXPECT_EQ (calls.menusShown, 0);
    EXPECT_EQ (calls.patchLoaded, 0);
    {
        // Upright: a point at the top, none straight to the left.
        const auto image = render();
        EXPECT_TRUE (pixelNear (image, starCentre().x, starCentre().y, ovn::palette::accent, 8));
        EXPECT_TRUE (pixelNear (image, starCentre().x, starCentre().y - 4.0f, ovn::palette::accent, 40));
        EXPECT_FALSE (pixelNear (image, starCentre().x - 6.0f, starCentre().y, ovn::palette::accent, 40));
    }

    // The hit box reaches 4 pixels past the star's box on every side.
    clickAt (*bar, starCentre() + juce::Point<float> (-11.5f, 11.0f));
    EXPECT_FALSE (bar->showsFavourite());
    EXPECT_FALSE (ovn::isFavourite ("Bass", "Reese"));
    EXPECT_EQ (calls.menusShown, 0);

    clickAt (*bar, starCentre() + juce::Point<float> (11.5f, 0.0f));   // just past the right edge
    EXPECT_EQ (calls.menusShown, 1);
    EXPECT_FALSE (ovn::isFavourite ("Bass", "Reese"));
}

#if OVN_TEST_HAS_CHILD_LIMITS
// A favourites file that cannot be opened for a moment (the process is out of
// file handles) is not replaced: the click is lost as any failed write's is,
// and the star stays unset.
TEST_F (PresetBarTest, AStarClickThatCannotOpenTheFavouritesLeavesThemAndTheStarUnset)
{
    ASSERT_TRUE (ovn::toggleFavourite ("Bass", "Acid"));
    const auto before = ovn::favouritesFile().loadFileAsString();
    load ("Bass", "Reese");
    ASSERT_TRUE (bar->hasStar());   // the library is listed now, while it can be

    {
        const FileHandlesTaken noHandles;
        ASSERT_FALSE (FileHandlesTaken::canOpenAFile());
        clickAt (*bar, starCentre());
    }
    EXPECT_FALSE (bar->showsFavourite());
    EXPECT_EQ (calls.menusShown, 0);
    EXPECT_EQ (ovn::favouritesFile().loadFileAsString(), before);
    EXPECT_EQ (appFolder.get().findChildFiles (juce::File::findFiles, false, "*unreadable*").size(), 0);

    clickAt (*bar, starCentre());   // with handles to spare it is stored
    EXPECT_TRUE (bar->showsFavourite());
    EXPECT_EQ (ovn::loadFavourites(), juce::StringArray ({ "Bass/Acid", "Bass/Reese" }));
}
#endif

// The star promises a place in the FAVORITES menu, which lists library
// patches only: a built-in patch (no category) and a patch saved or opened
// outside the library get a faint star that does nothing.
TEST_F (PresetBarTest, StarIsInertAndFaintForAPatchTheLibraryDoesNotList)
{
    const auto outside = appFolder.get().getChildFile ("Elsewhere");
    outside.createDirectory();
    juce::XmlElement named ("PATCH");
    named.setAttribute ("name", "Acid");
    named.setAttribute ("category", "Bass");   // as a library patch would be named, but elsewhere
    ASSERT_TRUE (named.writeTo (outside.getChildFile ("Copy.ovnpatch")));
    ASSERT_TRUE (juce::XmlElement ("PATCH").writeTo (outside.getChildFile ("Loose.ovnpatch")));
    const auto oldFactory = writePatch ("Old factory presets (v2)", "Retired");

    struct Case { const char* name; std::function<void()> load; bool starred; };
    const Case cases[] {
        { "a built-in patch", [this] { processor.loadStarterPatch(); }, false },
        { "saved outside the patch folder", [this]
          {
              ovn::PatchFiles files (processor);
              files.showMessage = {};
              ASSERT_EQ (files.savePatchFile (ovn::patchFolder().getChildFile ("../Outside"), ovn::patchFolder().getFullPathName()),
                         ovn::PatchFiles::Outcome::done);
          }, false },
        { "opened from elsewhere", [&] { ASSERT_TRUE (processor.loadPatchFile (outside.getChildFile ("Loose.ovnpatch"))); }, false },
        { "a backup of an old factory patch", [&] { ASSERT_TRUE (processor.loadPatchFile (oldFactory)); }, false },
        { "opened from elsewhere, named as a library patch", [&]
          {
              ASSERT_TRUE (processor.loadPatchFile (outside.getChildFile ("Copy.ovnpatch")));
          }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ovn::favouritesFile().deleteFile();
        calls = {};
        c.load();
        bar->timerCallback();
        EXPECT_EQ (bar->hasStar(), c.starred);
        if (c.starred)
            continue;   // its key names a patch the library lists: FAVORITES shows that one

        clickAt (*bar, starCentre());
        EXPECT_FALSE (ovn::favouritesFile().exists());
        EXPECT_FALSE (bar->showsFavourite());
        EXPECT_EQ (calls.menusShown, 0);
        EXPECT_EQ (calls.patchLoaded, 0);

        bar->mouseMove (mouseEventAt (*bar, starCentre()));
        EXPECT_TRUE (bar->getTooltip().isEmpty());

        const auto starBox = juce::Rectangle<int> (barWidth - 50, 7, 18, 18);
        const auto faint = brightestIn (render(), starBox);
        EXPECT_LT (luminance (faint), luminance (ovn::palette::dim) * 0.5f);
        bar->mouseMove (mouseEventAt (*bar, middle()));
    }

    // Starred while the library listed it, then gone from there: the same
    // name loaded from elsewhere is drawn faint, not filled.
    load ("Bass", "Acid");
    clickAt (*bar, starCentre());
    ASSERT_TRUE (bar->showsFavourite());
    ASSERT_TRUE (ovn::patchFolder().getChildFile ("Bass").getChildFile ("Acid.ovnpatch").deleteFile());
    ASSERT_TRUE (processor.loadPatchFile (outside.getChildFile ("Copy.ovnpatch")));
    bar->timerCallback();
    EXPECT_EQ (preset(), "Bass/Acid");
    EXPECT_FALSE (bar->hasStar());
    EXPECT_FALSE (bar->showsFavourite());
}

TEST_F (PresetBarTest, HoveringTheStarLightsItAndExplainsIt)
{
    load ("Bass", "Acid");
    const auto starBox = juce::Rectangle<int> (barWidth - 50, 7, 18, 18);
    EXPECT_TRUE (colourNear (brightestIn (render(), starBox), ovn::palette::dim, 24));

    bar->mouseMove (mouseEventAt (*bar, starCentre()));
    EXPECT_EQ (bar->getTooltip(), "Add to favourites (listed under FAVORITES)");
    const auto lit = brightestIn (render(), starBox);
    EXPECT_GT (lit.getRed() - lit.getBlue(), 120);   // the accent's orange, not the grey

    bar->mouseMove (mouseEventAt (*bar, middle()));
    EXPECT_TRUE (bar->getTooltip().isEmpty());

    clickAt (*bar, starCentre());
    bar->mouseMove (mouseEventAt (*bar, middle()));
    bar->mouseMove (mouseEventAt (*bar, starCentre()));
    EXPECT_EQ (bar->getTooltip(), "Remove from favourites");

    bar->mouseExit (mouseEventAt (*bar, { -5.0f, 16.0f }));
    EXPECT_EQ (bar->getTooltip(), "Remove from favourites");   // exit keeps the text
}

TEST_F (PresetBarTest, AnUnreadableFavouritesFileSurvivesAStarClick)
{
    const auto file = ovn::favouritesFile();
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<ORVANE_FAVORITES>\n"
                                       "  <FAVORITE preset=\"Leads/Saw\"/>\n  <FAVORITE pre"));
    juce::MemoryBlock broken;
    ASSERT_TRUE (file.loadFileAsData (broken));

    load ("Leads", "Saw");
    EXPECT_TRUE (bar->showsFavourite());   // recovered from the broken text
    load ("Bass", "Acid");
    EXPECT_FALSE (bar->showsFavourite());

    clickAt (*bar, starCentre());
    EXPECT_TRUE (bar->showsFavourite());
    EXPECT_EQ (ovn::loadFavourites(), juce::StringArray ({ "Leads/Saw", "Bass/Acid" }));

    const auto aside = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Favorites (unreadable)*");
    ASSERT_EQ (aside.size(), 1);
    juce::MemoryBlock kept;
    EXPECT_TRUE (aside[0].loadFileAsData (kept));
    EXPECT_EQ (kept, broken);

    load ("Leads", "Saw");
    EXPECT_TRUE (bar->showsFavourite());
}

TEST_F (PresetBarTest, AStarClickThatCannotBeStoredLeavesTheStarAsItWas)
{
    // A folder in the file's place, with something in it, cannot be replaced.
    const auto file = ovn::favouritesFile();
    ASSERT_TRUE (file.getChildFile ("keep").create());

    load ("Bass", "Acid");
    clickAt (*bar, starCentre());
    EXPECT_FALSE (bar->showsFavourite());
    EXPECT_TRUE (file.getChildFile ("keep").existsAsFile());
}

//==============================================================================
TEST_F (PresetBarTest, EditedMarkAppearsOnTheNextTickAndGoesWithALoad)
{
    load ("Bass", "Acid");
    EXPECT_EQ (bar->displayedName(), "Acid");

    RepaintCounter* counter = new RepaintCounter();
    bar->setCachedComponentImage (counter);
    bar->setVisible (true);
    counter->count = 0;

    bar->timerCallback();
    EXPECT_EQ (counter->count, 0);   // nothing changed: the idle tick paints nothing

    processor.rack.countEdit();      // a panel changed a value
    EXPECT_EQ (bar->displayedName(), "Acid  *");
    bar->timerCallback();
    EXPECT_EQ (counter->count, 1);
    bar->timerCallback();
    EXPECT_EQ (counter->count, 1);

    clickAt (*bar, rightArrow());
    EXPECT_EQ (bar->displayedName(), "Reese");
    EXPECT_GE (counter->count, 2);
    const long afterLoad = counter->count;
    bar->timerCallback();
    EXPECT_EQ (counter->count, afterLoad);   // the bar's own load already refreshed it

    // A load elsewhere (the open dialog) shows on the next tick.
    processor.rack.countEdit();
    bar->timerCallback();
    processor.loadEmptyRack();
    const long beforeTick = counter->count;
    bar->timerCallback();
    EXPECT_EQ (counter->count, beforeTick + 1);
    EXPECT_EQ (bar->displayedName(), "Empty Rack");

    bar->setCachedComponentImage (nullptr);
}

TEST_F (PresetBarTest, TheTickReadsTheStarOfANewPreset)
{
    ovn::toggleFavourite ("Leads", "Saw");
    load ("Bass", "Acid");
    EXPECT_FALSE (bar->showsFavourite());

    ASSERT_TRUE (processor.loadPatchFile (ovn::patchFolder().getChildFile ("Leads").getChildFile ("Saw.ovnpatch")));
    EXPECT_FALSE (bar->showsFavourite());
    bar->timerCallback();
    EXPECT_TRUE (bar->showsFavourite());
}

//==============================================================================
TEST_F (PresetBarTest, PaintsGlassCategoryNameAndArrows)
{
    load ("Bass", "Reese");
    const auto image = render();

    // The two arrows, filled in dim, and dark glass between the texts and them.
    EXPECT_TRUE (pixelNear (image, 15.5f, 16.0f, ovn::palette::dim, 10));
    EXPECT_TRUE (pixelNear (image, (float) barWidth - 14.8f, 16.0f, ovn::palette::dim, 10));
    EXPECT_LT (luminance (pixelAt (image, 35.0f, 20.0f)), 30.0f);

    // Category in accent left of the name in ink, together centred.
    const auto textRow = juce::Rectangle<int> (50, 6, barWidth - 100, 20);
    int accentLeft = barWidth, accentRight = 0, inkLeft = barWidth, inkRight = 0;
    for (int y = textRow.getY(); y < textRow.getBottom(); ++y)
        for (int x = textRow.getX(); x < textRow.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (channelDistance (c, ovn::palette::accent) < 30) { accentLeft = std::min (accentLeft, x); accentRight = std::max (accentRight, x); }
            if (channelDistance (c, ovn::palette::ink) < 30)    { inkLeft = std::min (inkLeft, x); inkRight = std::max (inkRight, x); }
        }
    ASSERT_LT (accentLeft, accentRight);
    ASSERT_LT (inkLeft, inkRight);
    EXPECT_LT (accentRight, inkLeft);
    EXPECT_NEAR ((accentLeft + inkRight) * 0.5f, barWidth * 0.5f, 4.0f);
}

TEST_F (PresetBarTest, AnOverlongCategoryIsCutAtTheTextAreaAndLeavesTheNameNoRoom)
{
    writePatch ("An Extraordinarily Long Category Name", "Hidden");
    load ("An Extraordinarily Long Category Name", "Hidden");
    constexpr int narrow = 160;
    bar->setSize (narrow, barHeight);
    const auto image = renderOffscreen (narrow, barHeight, 1.0f, [this] (juce::Graphics& g) { bar->paintEntireComponent (g, false); },
                                        ovn::palette::background);

    const auto textArea = juce::Rectangle<int> (50, 4, narrow - 100, 24);
    EXPECT_GT (pixelsNear (image, textArea, ovn::palette::accent, 40), 10);
    EXPECT_EQ (pixelsNear (image, { narrow - 49, 4, 8, 24 }, ovn::palette::accent, 60), 0);
    EXPECT_EQ (pixelsNear (image, { 0, 0, narrow, barHeight }, ovn::palette::ink, 40), 0);
}

// Runs of bright columns (text on the dark glass) in a part of the bar's
// row, left to right, in the bar's own pixels: where each starts and ends and
// how far its brightest pixels reach up and down.
struct InkRun
{
    float left, right, top, bottom;
    float width() const  { return right - left + 1.0f; }
    float height() const { return bottom - top + 1.0f; }
};

std::vector<InkRun> inkRuns (const juce::Image& image, float scale, juce::Range<float> columns)
{
    std::vector<InkRun> runs;
    int previous = -2;
    for (int x = (int) std::floor (columns.getStart() * scale); x < (int) std::ceil (columns.getEnd() * scale); ++x)
    {
        int top = -1, bottom = -1;
        for (int y = (int) (2.0f * scale); y < (int) (30.0f * scale); ++y)
            if (luminance (image.getPixelAt (x, y)) > 100.0f)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
        if (top < 0)
            continue;
        if (x == previous + 1 && ! runs.empty())
        {
            auto& run = runs.back();
            run.right = (float) x / scale;
            run.top = std::min (run.top, (float) top / scale);
            run.bottom = std::max (run.bottom, (float) bottom / scale);
        }
        else
        {
            runs.push_back ({ (float) x / scale, (float) x / scale, (float) top / scale, (float) bottom / scale });
        }
        previous = x;
    }
    return runs;
}

// The editor at its narrowest leaves the bar 160 pixels, 59 of them for the
// text: a row that does not fit ends in "..." inside that room, whichever of
// the two texts is cut, and nothing of it reaches the star.
TEST_F (PresetBarTest, InTheNarrowestEditorARowThatDoesNotFitEndsInAnEllipsisClearOfTheStar)
{
    namespace layout = ovn::editorLayout;
    const int narrow = layout::header (layout::minWidth, layout::minHeight).presetBar.getWidth();
    ASSERT_GT (narrow, 100);
    bar->setSize (narrow, barHeight);
    const auto room = bar->textRoom();
    ASSERT_FLOAT_EQ (room.getEnd(), (float) narrow - 50.5f);

    struct Case
    {
        const char* category;
        const char* name;
        bool edited;
        const char* categoryShown;   // "" when none
        const char* nameStart;       // the name shown starts so (before its ellipsis)
        bool cut;
    };
    const Case cases[] {
        { "Bass", "Acid Line", false, "BASS", "", true },
        { "Sequences", "Berlin School", false, "SEQ", nullptr, true },   // the category cut, no name
        { "", "Analog Sweep", false, "", "Anal", true },
        { "Keys", "Clav", true, "KEYS", "", true },                        // "Clav  *" no longer fits
        { "", "Clav", true, "", "Clav  *", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.category) + "/" + c.name);
        processor.setPresetInfo (c.category, c.name);
        if (c.edited)
            processor.rack.countEdit();
        bar->timerCallback();

        // The texts the bar decides to draw.
        const auto row = bar->textRow();
        const auto shown = row.category + row.name;
        EXPECT_EQ (shown.endsWith ("..."), c.cut) << shown;
        if (c.nameStart == nullptr)
        {
            EXPECT_TRUE (row.category.startsWith (c.categoryShown)) << row.category;
            EXPECT_TRUE (row.name.isEmpty()) << row.name;
        }
        else
        {
            EXPECT_EQ (row.category, juce::String (c.categoryShown));
            EXPECT_TRUE (row.name.startsWith (c.nameStart)) << row.name;
        }
        EXPECT_GE (row.x, room.getStart());
        EXPECT_LE (row.x + row.categoryWidth + row.nameWidth, room.getEnd() + 1.0e-3f);

        // As drawn at both scales: the text inside its room, three dots at its
        // end where it was cut, and nothing bright between the room and the
        // arrow but the star, in dim.
        for (float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (scale);
            const auto image = renderOffscreen (narrow, barHeight, scale,
                                                [this] (juce::Graphics& g) { bar->paintEntireComponent (g, false); },
                                                ovn::palette::background);
            const auto runs = inkRuns (image, scale, room);
            ASSERT_GE (runs.size(), 3u);
            EXPECT_LT (runs.back().right, room.getEnd());

            const auto dots = std::vector<InkRun> (runs.end() - 3, runs.end());
            const bool threeDots = std::all_of (dots.begin(), dots.end(), [] (const InkRun& r)
                                                { return r.width() <= 3.5f && r.height() <= 3.0f; })
                                && dots[0].bottom == dots[2].bottom;
            EXPECT_EQ (threeDots, c.cut);

            const auto starSide = juce::Rectangle<int> ((int) std::ceil (room.getEnd() * scale), 0,
                                                        (int) ((float) narrow * scale) - (int) std::ceil (room.getEnd() * scale),
                                                        (int) (barHeight * scale));
            EXPECT_EQ (pixelsNear (image, starSide, ovn::palette::ink, 60), 0);
            EXPECT_EQ (pixelsNear (image, starSide, ovn::palette::accent, 60), 0);
        }
    }
}

//==============================================================================
// A name or category may come from a host state or a patch file's attributes
// at any length; laying out all of a 10 MB name once took one 503 MB block.
TEST_F (PresetBarTest, AHugeNameOrCategoryIsDrawnFromItsStartWithinABoundedAllocation)
{
    const auto huge = juce::String ("Night Drive ") + juce::String::repeatedString ("Long ", 2 * 1024 * 1024);
    ASSERT_GE (huge.getNumBytesAsUTF8(), (size_t) 10 * 1024 * 1024);

    // The bar as it looks with only the start of the name, drawn the way any
    // too-long name is: from the left of the text area, shortened to end in
    // an ellipsis inside it.
    processor.setPresetInfo ({}, {});
    auto expected = render();
    {
        juce::Graphics g (expected);
        g.setColour (ovn::palette::ink);
        g.setFont (ovn::uiFont (15.0f));
        const float room = barWidth - 101.0f;
        ovn::drawTextLine (g, ovn::shortenedToFit (huge.substring (0, 300), g.getCurrentFont(), room),
                           { 50.5f, 1.5f, room, barHeight - 1.0f }, juce::Justification::centredLeft);
    }

    struct Case { const char* what; juce::String category, name; bool edited; };
    const Case cases[] {
        { "huge name", {}, huge, false },
        { "huge name, edited", {}, huge, true },   // the mark is cut off with the rest
        { "huge category", huge, "Acid", false },
        { "both huge", huge, huge, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.setPresetInfo (c.category, c.name);
        if (c.edited)
            processor.rack.countEdit();
        bar->timerCallback();

        juce::Image image;
        {
            const AllocationCounter counter;
            image = render();
            bar->timerCallback();   // an idle tick: nothing changed, nothing copied
            if (AllocationCounter::available())
            {
                EXPECT_LT (counter.largest(), (size_t) 1 << 20);
            }
        }

        if (c.category.isEmpty())
        {
            EXPECT_EQ (imageHash (image), imageHash (expected));
        }
        else
        {
            // The category fills the text area from its left end, leaving the name no room.
            EXPECT_GT (pixelsNear (image, { 50, 8, 10, 16 }, ovn::palette::accent, 60), 0);
            EXPECT_GT (pixelsNear (image, { barWidth - 70, 8, 20, 16 }, ovn::palette::accent, 60), 0);
            EXPECT_EQ (pixelsNear (image, { 0, 0, barWidth, barHeight }, ovn::palette::ink, 40), 0);
        }

        // What is stored is as long as a file name can be, and travels so with the state.
        EXPECT_EQ (processor.getPresetName(), c.name.substring (0, ovn::kMaxFileNameChars));
        EXPECT_EQ (processor.getPresetCategory(), c.category.substring (0, ovn::kMaxFileNameChars));
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        OrvaneAudioProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.getPresetName(), processor.getPresetName());
        EXPECT_EQ (restored.getPresetCategory(), processor.getPresetCategory());
    }
}

TEST_F (PresetBarTest, TheMenuShortensLongNamesAndCategoriesButLoadsAndStarsByTheWholeName)
{
    const auto longCategory = juce::String::repeatedString ("Category ", 22).trimEnd();
    const auto longName = juce::String ("Night Drive ") + juce::String::repeatedString ("Long ", 40).trimEnd();
    ASSERT_TRUE (writePatch (longCategory, longName).existsAsFile());
    ovn::toggleFavourite (longCategory, longName);

    const auto built = bar->buildPresetMenu();
    const int index = ovn::findPatchEntry (built.list, longCategory, longName);
    ASSERT_GE (index, 0);
    const int id = PresetBar::libraryIdBase + index;

    // Every text of the menu with its id, sub-menu titles with id 0.
    std::vector<std::pair<int, juce::String>> items;
    std::function<void (const juce::PopupMenu&)> collect = [&] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            items.emplace_back (it.getItem().itemID, it.getItem().text);
            if (it.getItem().subMenu != nullptr)
                collect (*it.getItem().subMenu);
        }
    };
    collect (built.menu);

    const auto menuFont = bar->getLookAndFeel().getPopupMenuFont();
    const auto shortenedStart = [&menuFont] (const juce::String& text, const juce::String& start)
    {
        return ::testing::AssertionResult (text.startsWith (start) && text.endsWith ("...")
                                           && menuFont.getStringWidthFloat (text) <= 360.0f)
               << "\"" << text << "\"";
    };

    std::vector<juce::String> texts;
    for (const auto& [itemId, text] : items)
        if (itemId == id || text.startsWith ("Category"))
            texts.push_back (text);
    ASSERT_EQ (texts.size(), 3u);

    // Favourites: the name, then the category in parentheses, each shortened.
    EXPECT_TRUE (shortenedStart (texts[0].upToFirstOccurrenceOf ("   (", false, false), "Night Drive Long"));
    EXPECT_TRUE (shortenedStart (texts[0].fromFirstOccurrenceOf ("   (", false, false).dropLastCharacters (1), "Category Category"));
    EXPECT_TRUE (texts[0].endsWith (")"));
    // The category's sub-menu and the starred name in it.
    EXPECT_TRUE (shortenedStart (texts[1], "Category Category"));
    EXPECT_TRUE (shortenedStart (texts[2].fromFirstOccurrenceOf (star + " ", false, false), "Night Drive Long"));

    // Loading, the star and the stored name go by the whole text.
    bar->presetMenuChosen (id, built.list);
    EXPECT_EQ (processor.getPresetName(), longName);
    EXPECT_EQ (processor.getPresetCategory(), longCategory);
    EXPECT_TRUE (bar->showsFavourite());
}

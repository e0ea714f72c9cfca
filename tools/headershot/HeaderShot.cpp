// Renders the preset bar in its states and the update notice offscreen, for
// looking at them without the editor: a built-in patch (faint star), a
// starred patch, an edited patch with the pointer on the star, an overlong
// category, names that do not fit and a short edited one in the bar of the
// narrowest editor, and the notice of a newer release.
//
//   ovn_header_shot OUT_FOLDER     writes header@1x.png and header@2x.png
//
// The patches and favourites live in a temporary application folder that is
// removed afterwards; the user's own files are never read.

#include "engine/AppFolders.h"
#include "engine/PluginProcessor.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/LookAndFeel.h"
#include "ui/editor/PresetBar.h"
#include "ui/editor/SettingsFiles.h"
#include "ui/rack/Drawing.h"
#include "updates/Notice.h"
#include "tools/common/ImageFiles.h"
#include "tests/support/AppFolderScope.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/RenderOffscreen.h"

#include <iostream>

namespace
{

constexpr float margin = 14.0f, gap = 12.0f, barHeight = 32.0f, noticeWidth = 1000.0f, noticeHeight = 34.0f;

struct BarState
{
    const char* category;   // nullptr: the Starter Patch
    const char* name;
    int width;
    bool edited, hoverStar;
};

// The bar as wide as the editor at its minimum width makes it.
const int narrowest = ovn::editorLayout::header (ovn::editorLayout::minWidth, ovn::editorLayout::minHeight).presetBar.getWidth();

const BarState states[] {
    { nullptr, nullptr, 450, false, false },
    { "Bass", "Reese", 450, false, false },
    { "Leads", "Saw Lead", 450, true, true },
    { "An Extraordinarily Long Category", "Hidden", narrowest, false, false },
    { "Bass", "Acid Line", narrowest, false, false },
    { "Sequences", "Berlin School", narrowest, false, false },
    { "Keys", "Clav", narrowest, true, false },
};

juce::File writePatch (const juce::String& category, const juce::String& name)
{
    const auto folder = ovn::patchFolder().getChildFile (category);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".ovnpatch");
    juce::XmlElement ("PATCH").writeTo (file);
    return file;
}

void drawBar (juce::Graphics& g, OrvaneAudioProcessor& processor, const BarState& state)
{
    if (state.category == nullptr)
        processor.loadStarterPatch();
    else
        processor.loadPatchFile (writePatch (state.category, state.name));
    if (state.edited)
        processor.rack.countEdit();

    PresetBar bar (processor);
    bar.setSize (state.width, (int) barHeight);
    bar.timerCallback();
    if (state.hoverStar)
        bar.mouseMove (ovn::test::mouseEventAt (bar, bar.starHitBox().getCentre()));
    bar.paintEntireComponent (g, false);
}

void drawScene (juce::Graphics& g, OrvaneAudioProcessor& processor)
{
    g.fillAll (ovn::palette::background);
    float y = margin;
    for (const auto& state : states)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (margin, y));
        g.reduceClipRegion (0, 0, state.width, (int) barHeight);
        drawBar (g, processor, state);
        y += barHeight + gap;
    }

    OvnLookAndFeel lookAndFeel;
    UpdateNotice notice;
    notice.setLookAndFeel (&lookAndFeel);
    notice.setSize ((int) noticeWidth, (int) noticeHeight);
    notice.setRelease ({ "1.0.1", "https://www.mirefold.example/orvane-1-0-1", {}, {} });
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (0.0f, y));
        g.reduceClipRegion (notice.getLocalBounds());
        notice.paintEntireComponent (g, false);
    }
    notice.setLookAndFeel (nullptr);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: ovn_header_shot OUT_FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    out.createDirectory();

    // Hidden first, so that not even the end of the run reaches the user's folder.
    ovn::setMissingApplicationFolderForTesting();
    const ovn::test::AppFolderScope appFolder;
    ovn::toggleFavourite ("Bass", "Reese");

    OrvaneAudioProcessor processor;
    const float height = margin + (float) std::size (states) * (barHeight + gap) + noticeHeight;
    for (float scale : { 1.0f, 2.0f })
    {
        const auto file = out.getChildFile ("header@" + juce::String ((int) scale) + "x.png");
        const auto image = ovn::test::renderOffscreen ((int) noticeWidth, juce::roundToInt (height), scale,
                                                      [&processor] (juce::Graphics& g) { drawScene (g, processor); });
        if (! ovn::tools::writePng (image, file))
            return 1;
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}

// The standalone program's window as the user meets it on a (virtual)
// display: where it opens, what its options menu does with state files, and
// that the editor's keys work as soon as the window is active. Run under
// xvfb-run.

#include "engine/PluginProcessor.h"
#include "engine/StandaloneStateFile.h"
#include "support/AppFolderScope.h"
#include "support/ChildProcess.h"
#include "support/EditorRig.h"
#include "support/HostileFiles.h"
#include "support/MessagePump.h"
#include "support/ProcessorState.h"
#include "support/StandaloneStart.h"
#include "support/WindowActivation.h"
#include "ui/editor/Editor.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/SettingsFiles.h"
#include "ui/editor/StandaloneWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace ovn
{
namespace
{

using namespace test;

const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::commandModifier, 'z');
const juce::KeyPress ctrlShiftZ ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z');

//==============================================================================
// Logical pixels, as the framework gives a display's user area: a 1920 x 1200
// screen at scale 2 is 960 x 600. The window at the editor's default size is
// the editor with the window's title bar and frame.
TEST (StandaloneWindowPlacement, TheWholeWindowLiesInsideTheUserArea)
{
    using R = juce::Rectangle<int>;
    struct Case { const char* name; R window, userArea, placed; };
    const Case cases[] {
        { "fits: stays centred", { 259, 153, 1402, 894 }, { 0, 0, 1920, 1200 }, { 259, 153, 1402, 894 } },
        { "1920 x 1200 at scale 2", { -221, -147, 1402, 894 }, { 0, 0, 960, 600 }, { 0, 0, 960, 600 } },
        { "2560 x 1440 at scale 2", { -61, -87, 1402, 894 }, { 0, 0, 1280, 720 }, { 0, 0, 1280, 720 } },
        { "a panel along the top", { -221, -131, 1402, 894 }, { 0, 32, 960, 568 }, { 0, 32, 960, 568 } },
        { "too wide only", { -100, 40, 1402, 600 }, { 0, 0, 1280, 720 }, { 0, 40, 1280, 600 } },
        { "stored place off the right", { 1000, 100, 1402, 894 }, { 0, 0, 1920, 1200 }, { 518, 100, 1402, 894 } },
        { "stored place above the top", { 300, -500, 1402, 894 }, { 0, 0, 1920, 1200 }, { 300, 0, 1402, 894 } },
        { "second display", { 1800, -50, 800, 600 }, { 1920, 0, 1280, 720 }, { 1920, 0, 800, 600 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (placeInside (c.window, c.userArea), c.placed);
    }
}

//==============================================================================
class StandaloneWindowTest : public ::testing::Test
{
protected:
    StandaloneWindowTest()
    {
        folder.createDirectory();
        // No update check leaves the test machine.
        setSettings ({ { settingKeys::autoUpdateCheck, "0" } });
    }

    ~StandaloneWindowTest() override
    {
        window.reset();
        closeMessageBoxes();
        folder.deleteRecursively();
    }

    StandaloneWindow& open()
    {
        const WrapperTypeScope wrapperType;
        window = std::make_unique<StandaloneWindow> ("Orvane", new StandaloneStateFile (folder.getChildFile ("Orvane.settings")));
        window->showMessage = [this] (const juce::String& title, const juce::String& text) { messages.add (title + ": " + text); };
        return *window;
    }

    OrvaneAudioProcessor& processor() const { return *dynamic_cast<OrvaneAudioProcessor*> (window->getAudioProcessor()); }
    OrvaneAudioProcessorEditor* editor() const { return dynamic_cast<OrvaneAudioProcessorEditor*> (processor().getActiveEditor()); }

    static juce::StringArray closeMessageBoxes()
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return {};
    }

    // Answers the next save or load dialog with this file.
    void answerDialogsWith (const juce::File& chosen)
    {
        window->launchChooser = [this, chosen] (const StandaloneWindow::StateRequest& request, std::function<void (const juce::File&)> answer)
        {
            requests.add (juce::String (request.save ? "save: " : "load: ") + request.title);
            answer (chosen);
        };
    }

    AppFolderScope app;
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("ovn-standalone-window-" + juce::Uuid().toString());
    std::unique_ptr<StandaloneWindow> window;
    juce::StringArray messages, requests;
};

// A display scale for the whole process while it lives: the framework's
// displays then report their areas in units that large.
struct DisplayScale
{
    explicit DisplayScale (float scale) { juce::Desktop::getInstance().setGlobalScaleFactor (scale); }
    ~DisplayScale() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
};

TEST_F (StandaloneWindowTest, OpensInsideTheDisplayAtScaleOneAndAtScaleTwo)
{
    {
        auto& w = open();
        const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect (w.getBounds())->userArea;
        ASSERT_GE (area.getWidth(), 1500) << "the virtual display is smaller than the test expects";
        EXPECT_EQ (editor()->getWidth(), editorLayout::defaultWidth);
        EXPECT_EQ (editor()->getHeight(), editorLayout::defaultHeight);
        EXPECT_TRUE (area.contains (w.getBounds()));
        EXPECT_NEAR (w.getBounds().getCentreX(), area.getCentreX(), 8);
        EXPECT_NEAR (w.getBounds().getCentreY(), area.getCentreY(), 8);
        std::printf ("window at scale 1 on %s: %s\n", area.toString().toRawUTF8(), w.getBounds().toString().toRawUTF8());
        window.reset();
    }

    const DisplayScale twice (2.0f);
    auto& w = open();
    w.setVisible (true);
    pumpMessagesUntil ([] { return false; }, 100);
    const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect (w.getBounds())->userArea;
    std::printf ("window at scale 2 on %s: %s, editor %d x %d\n", area.toString().toRawUTF8(),
                 w.getBounds().toString().toRawUTF8(), editor()->getWidth(), editor()->getHeight());

    // All of the window is on the display, its title bar and header at the
    // top-left of the user area; on 1920 x 1200 the display wins over the
    // editor's minimum width.
    ASSERT_LT (area.getWidth(), 1400) << "the default window fits: the test shows nothing";
    EXPECT_EQ (w.getBounds(), area);
    if (area.getWidth() < editorLayout::minWidth)
    {
        EXPECT_LT (editor()->getWidth(), editorLayout::minWidth);
    }
    EXPECT_TRUE (area.contains (editor()->getScreenBounds()));
    EXPECT_LE (editor()->getScreenPosition().y, area.getY() + w.getTitleBarHeight() + 8);
    EXPECT_TRUE (area.contains (editor()->getPanicButton().getScreenBounds()));
    EXPECT_TRUE (area.contains (editor()->getSaveButton().getScreenBounds()));

    // The smaller size is what the editor keeps for the next start.
    EXPECT_EQ ((int) processor().uiState.getProperty ("width"), editor()->getWidth());
}

//==============================================================================
TEST_F (StandaloneWindowTest, OptionsMenuHasTheFrameworksItemsAndItsButtonOpensIt)
{
    const auto lines = menuLines (StandaloneWindow::buildOptionsMenu());
    struct Line { const char* text; int id; bool separator; };
    const Line expected[] {
        { "Audio/MIDI Settings...", 1, false }, { "", 0, true },
        { "Save current state...", 2, false }, { "Load a saved state...", 3, false }, { "", 0, true },
        { "Reset to default state", 4, false },
    };
    ASSERT_EQ (lines.size(), std::size (expected));
    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (lines[i].text, expected[i].text);
        EXPECT_EQ (lines[i].id, expected[i].id);
        EXPECT_EQ (lines[i].separator, expected[i].separator);
    }

    // The window's own Options button opens this menu, not the framework's.
    auto& w = open();
    int shown = 0;
    w.launchMenu = [&shown] (juce::PopupMenu menu, std::function<void (int)>) { shown += (int) menuLines (menu).size(); };
    juce::Button* options = nullptr;
    for (auto* child : w.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
            options = button;
    ASSERT_NE (options, nullptr);
    options->triggerClick();
    EXPECT_TRUE (pumpMessagesUntil ([&shown] { return shown > 0; }, 2000));
    EXPECT_EQ (shown, (int) std::size (expected));
}

TEST_F (StandaloneWindowTest, SaveAndLoadAStateFileThroughTheMenu)
{
    open();
    processor().loadBasicPolysynth();
    processor().setPresetInfo ("Pads", "Saved Here");
    const auto stateFile = folder.getChildFile ("mine.state");

    answerDialogsWith (stateFile);
    window->optionsMenuChosen (StandaloneWindow::saveStateId);
    EXPECT_EQ (requests, juce::StringArray ("save: Save current state"));
    ASSERT_TRUE (stateFile.existsAsFile());
    EXPECT_TRUE (messages.isEmpty());

    // The dialog opens next time where the last file was.
    processor().loadEmptyRack();
    window->launchChooser = [&] (const StandaloneWindow::StateRequest& request, std::function<void (const juce::File&)> answer)
    {
        EXPECT_EQ (request.title, "Load a saved state");
        EXPECT_EQ (request.initialFile, stateFile);
        answer (stateFile);
    };
    window->optionsMenuChosen (StandaloneWindow::loadStateId);
    EXPECT_EQ (processor().getPresetName(), "Saved Here");
    EXPECT_EQ (processor().rack.copyModules().size(), [] { Rack r; r.buildBasicPolysynth(); return r.copyModules().size(); }());

    // Cancelled dialogs do nothing.
    answerDialogsWith ({});
    window->optionsMenuChosen (StandaloneWindow::saveStateId);
    window->optionsMenuChosen (StandaloneWindow::loadStateId);
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (processor().getPresetName(), "Saved Here");
}

#if OVN_TEST_HAS_CHILD_LIMITS
// The file-size limit a full disk sets, for this process while it lives
// (a child process cannot share the window's connection to the display).
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        auto lowered = previous;
        lowered.rlim_cur = bytes;
        limited = setrlimit (RLIMIT_FSIZE, &lowered) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool limited = false;

private:
    struct rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

// Saving over a 9 KB state with 4 KB left on the disk: the framework's writer
// left a file of 0 or 4,096 bytes and said nothing. Here the old file stays
// whole and the framework's own message says the save failed.
TEST_F (StandaloneWindowTest, ASaveThatCannotBeWrittenWholeKeepsTheOldFileAndSaysSo)
{
    open();
    const auto stateFile = folder.getChildFile ("big.state");
    processor().loadBasicPolysynth();
    processor().setPresetInfo ("Pads", "Old State");
    answerDialogsWith (stateFile);
    window->optionsMenuChosen (StandaloneWindow::saveStateId);
    const auto before = stateFile.loadFileAsString();

    // Less room than the new state takes.
    processor().setPresetInfo ("Pads", "New State");
    {
        const FileSizeLimit fullDisk ((rlim_t) stateFile.getSize() / 2);
        ASSERT_TRUE (fullDisk.limited);
        window->optionsMenuChosen (StandaloneWindow::saveStateId);
    }
    EXPECT_EQ (messages, juce::StringArray ("Error whilst saving: Couldn't write to the specified file!"));
    EXPECT_EQ (stateFile.loadFileAsString(), before);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.state").size(), 1);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*").size(),
               folder.findChildFiles (juce::File::findFiles, false, "*").size());   // no temporary file left
}
#endif

TEST_F (StandaloneWindowTest, AStateFileThatIsNoRegularFileOfBoundedSizeIsReportedNotRead)
{
    open();
    processor().setPresetInfo ("Pads", "Untouched");

    struct Row { const char* name; std::function<bool (const juce::File&)> make; };
    std::vector<Row> rows {
        { "missing", [] (const juce::File&) { return true; } },
        { "larger than any state", [] (const juce::File& f) { return makeSparseFile (f, StandaloneStateFile::maxPluginStateBytes() + 1); } },
    };
   #if OVN_TEST_HAS_FIFOS
    rows.push_back ({ "FIFO", [] (const juce::File& f) { return makeFifo (f); } });
    rows.push_back ({ "link to /dev/zero", [] (const juce::File& f) { return makeSymlink (f, "/dev/zero"); } });
   #endif

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = folder.getChildFile (juce::String ("chosen-") + juce::String (messages.size()) + ".state");
        ASSERT_TRUE (row.make (file));
        const Watchdog watchdog (row.name, 5, [file]
        {
           #if OVN_TEST_HAS_FIFOS
            releaseFifoReader (file);
           #endif
        });
        messages.clear();
        answerDialogsWith (file);
        window->optionsMenuChosen (StandaloneWindow::loadStateId);
        EXPECT_EQ (messages, juce::StringArray ("Error whilst loading: Couldn't read from the specified file!"));
        EXPECT_EQ (processor().getPresetName(), "Untouched");
        EXPECT_FALSE (watchdog.fired());
    }
}

TEST_F (StandaloneWindowTest, ResetGoesBackToTheStarterPatchAndStaysOnTheScreen)
{
    open();
    processor().loadEmptyRack();
    window->optionsMenuChosen (StandaloneWindow::resetId);
    EXPECT_EQ (processor().getPresetName(), "Starter Patch");
    ASSERT_NE (editor(), nullptr);
    const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getBounds())->userArea;
    EXPECT_TRUE (area.contains (window->getBounds()));
}

//==============================================================================
bool activate (juce::Component& window)
{
    return activateLikeAWindowManager (window);
}

// A key as the system delivers it to the window: to whatever has the focus.
bool press (juce::Component& window, const juce::KeyPress& key)
{
    return window.getPeer()->handleKeyPress (key);
}

TEST_F (StandaloneWindowTest, UndoAndRedoKeysWorkAsSoonAsTheWindowIsActive)
{
    auto& w = open();
    const auto modules = processor().rack.copyModules().size();
    processor().loadEmptyRack();
    w.setVisible (true);
    ASSERT_TRUE (activate (w));

    EXPECT_TRUE (pumpMessagesUntil ([this] { return editor()->hasKeyboardFocus (true); }, 2000));
    EXPECT_TRUE (press (w, ctrlZ));
    EXPECT_EQ (processor().rack.copyModules().size(), modules);
    EXPECT_TRUE (press (w, ctrlShiftZ));
    EXPECT_TRUE (processor().rack.copyModules().empty());

    // A new editor in the active window (after a reset) takes the keys too.
    w.optionsMenuChosen (StandaloneWindow::resetId);
    processor().loadEmptyRack();
    EXPECT_TRUE (pumpMessagesUntil ([this] { return editor()->hasKeyboardFocus (true); }, 2000));
    EXPECT_TRUE (press (w, ctrlZ));
    EXPECT_EQ (processor().rack.copyModules().size(), modules);
}

// Hosts show the editor in a window of their own around it (as the
// standalone window does), or on a window of its own inside theirs (as the
// VST3 client does): either way the keys reach it once that window is active.
TEST (EditorKeyboardFocus, TheEditorTakesTheKeysWhenItsHostWindowIsActive)
{
    setSettings ({ { settingKeys::autoUpdateCheck, "0" } });
    for (const bool onItsOwnWindow : { false, true })
    {
        SCOPED_TRACE (onItsOwnWindow ? "its own window" : "in the host's window");
        EditorRig rig;
        auto& editor = *rig.editor;
        const auto modules = rig.processor.rack.copyModules().size();
        rig.processor.loadEmptyRack();

        std::unique_ptr<juce::DocumentWindow> hostWindow;
        juce::Component* shown = &editor;
        if (onItsOwnWindow)
        {
            editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor.setVisible (true);
        }
        else
        {
            hostWindow = std::make_unique<juce::DocumentWindow> ("Host", juce::Colours::black, juce::DocumentWindow::closeButton);
            hostWindow->setContentNonOwned (&editor, true);
            hostWindow->setVisible (true);
            shown = hostWindow.get();
        }

        ASSERT_TRUE (activate (*shown));
        if (! onItsOwnWindow)
        {
            EXPECT_TRUE (pumpMessagesUntil ([&editor] { return editor.hasKeyboardFocus (true); }, 2000));
        }
        EXPECT_TRUE (press (*shown, ctrlZ));
        EXPECT_EQ (rig.processor.rack.copyModules().size(), modules);

        // A component inside the editor that has the focus keeps it.
        editor.getSaveButton().grabKeyboardFocus();
        pumpMessagesUntil ([] { return false; }, 50);
        EXPECT_TRUE (editor.getSaveButton().hasKeyboardFocus (false));

        if (hostWindow != nullptr)
            hostWindow->clearContentComponent();
        else
            editor.removeFromDesktop();
    }
}

} // namespace
} // namespace ovn

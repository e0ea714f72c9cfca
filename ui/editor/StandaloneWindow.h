#pragma once

// The standalone program's window: the framework's standalone window around
// the processor and its editor, with the framework's options menu and state
// file, and three things of the program's own:
// - the options menu's four items, in the framework's order and words, save
//   a state through the program's verified write (the framework's writer
//   reported a cut-off file on a full disk as saved) and read one through a
//   single handle of a regular file of bounded size;
// - the window opens inside the user area of its display: at its size where
//   it fits, else as large as fits, the rack then scrolling (at display
//   scale 2 the default size centred on a 1920 x 1200 screen put the title
//   bar and the header above it). Where even the editor's minimum size does
//   not fit, the display wins;
// - the editor takes the keyboard focus when the window is activated (the
//   editor's own doing, see KeyboardFocus.h).

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>

namespace ovn
{

// The place and size of a window on a display with this user area: as large
// as it is where it fits, else as large as fits; then moved as little as
// needed for all of it to lie inside the area, so its top-left corner (the
// title bar and the header) is on the screen whatever the size.
juce::Rectangle<int> placeInside (juce::Rectangle<int> window, juce::Rectangle<int> userArea);

class StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    // Takes the settings (the state file) over, as the framework's window does.
    StandaloneWindow (const juce::String& title, juce::PropertySet* settingsToOwn);

    // Fits the window into the user area of the display it is on (placeInside);
    // the editor shrinks with it. Done as the window opens and after a reset.
    void fitOnScreen();

    //==== The options menu ====
    enum OptionsId { audioSettingsId = 1, saveStateId = 2, loadStateId = 3, resetId = 4 };

    static juce::PopupMenu buildOptionsMenu();
    // What an answer of the menu does; 0 (dismissed) does nothing.
    void optionsMenuChosen (int id);

    // Writes the processor's state to file; on failure the file is as it was
    // and the user is told, in the framework's words.
    bool saveStateTo (const juce::File& file);

    // Reads a state from file (a regular file of at most the largest state
    // the processor restores) and hands it to the processor; a file that
    // cannot be read is reported in the framework's words.
    bool loadStateFrom (const juce::File& file);

    //==== How the window reaches outside itself; tests put their own here ====
    // Shows the options menu; answer gets the chosen id (0: dismissed).
    std::function<void (juce::PopupMenu, std::function<void (int)> answer)> launchMenu;

    // The save or load dialog, answered with the chosen file (none: cancelled).
    struct StateRequest
    {
        bool save = false;
        juce::String title;
        juce::File initialFile;
    };
    std::function<void (const StateRequest&, std::function<void (const juce::File&)> answer)> launchChooser;

    // An asynchronous warning box with one button.
    std::function<void (const juce::String& title, const juce::String& message)> showMessage;

private:
    void buttonClicked (juce::Button*) override;
    void askForStateFile (bool save);

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE (StandaloneWindow)
};

} // namespace ovn

/*
 * Builds the standalone window on the framework's filter window, sending its options button
 * through three replaceable hooks (menu, file dialog, warning box) that the constructor fills with
 * the real asynchronous dialogs. A click builds the menu and shows it through launchMenu; the
 * chosen id reaches optionsMenuChosen, which opens the audio settings, resets, or asks for a state
 * file. A chosen file's path is stored in the owned settings, then handed to saveStateTo or
 * loadStateFrom. fitOnScreen runs at construction and after a reset, shrinking the editor until
 * the window lies inside its display's user area.
 */
#include "StandaloneWindow.h"

#include "engine/StandaloneStateFile.h"
#include "engine/UserFileWrite.h"
#include "engine/XmlGate.h"

namespace ovn
{
namespace
{
    // The framework's texts.
    const char* const saveTitle = "Save current state";
    const char* const loadTitle = "Load a saved state";
    // The chosen state file's full path is stored under this key in the window's property set.
    const char* const lastFileKey = "lastStateFile";
}

juce::Rectangle<int> placeInside (juce::Rectangle<int> window, juce::Rectangle<int> userArea)
{
    // The inner jmax keeps the upper bound of jlimit from falling below zero on an area with a
    // negative size. For example, a 1600 x 1000 window in a 1440 x 900 area becomes 1440 x 900.
    const int width = juce::jlimit (0, juce::jmax (0, userArea.getWidth()), window.getWidth());
    const int height = juce::jlimit (0, juce::jmax (0, userArea.getHeight()), window.getHeight());
    // Each corner is clamped into the range where the whole rectangle still fits. For example, an
    // 800 x 600 window at (1000, 500) in a 1440 x 900 area at the origin may lie at x 0 to 640 and
    // y 0 to 300, so it moves to (640, 300).
    const int x = juce::jlimit (userArea.getX(), userArea.getRight() - width, window.getX());
    const int y = juce::jlimit (userArea.getY(), userArea.getBottom() - height, window.getY());
    return { x, y, width, height };
}

StandaloneWindow::StandaloneWindow (const juce::String& title, juce::PropertySet* settingsToOwn)
    : juce::StandaloneFilterWindow (title,
                                    juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                    settingsToOwn, true)
{
    // The menu answers later, possibly after the window is gone; the safe pointer then drops the
    // answer.
    launchMenu = [safe = juce::Component::SafePointer<StandaloneWindow> (this)] (juce::PopupMenu menu, std::function<void (int)> answer)
    {
        menu.showMenuAsync (juce::PopupMenu::Options(), [safe, answer = std::move (answer)] (int id)
        {
            if (safe != nullptr)
                answer (id);
        });
    };

    launchChooser = [this] (const StateRequest& request, std::function<void (const juce::File&)> answer)
    {
        using Browser = juce::FileBrowserComponent;
        const int chooserFlags = request.save ? Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting
                                              : Browser::openMode | Browser::canSelectFiles;

        // One chooser at a time; it must outlive its dialog's answer.
        chooser = std::make_unique<juce::FileChooser> (TRANS (request.title), request.initialFile, juce::String());
        chooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<StandaloneWindow> (this),
                                             answer = std::move (answer)] (const juce::FileChooser& fc)
        {
            if (safe != nullptr)
                answer (fc.getResult());
        });
    };

    showMessage = [] (const juce::String& boxTitle, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, boxTitle, message);
    };

    // The window is fitted as soon as it is built, so it opens inside its display.
    fitOnScreen();
}

//==============================================================================
void StandaloneWindow::fitOnScreen()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds());
    // A window on no known display is left where it is.
    if (display == nullptr)
        return;

    auto placed = placeInside (getBounds(), display->userArea);
    auto* processor = getAudioProcessor();
    auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr;

    // The editor shrinks only when placing actually cut the width or the height. An empty
    // placement (an empty user area) leaves the editor's size alone.
    if (editor != nullptr && ! placed.isEmpty()
        && (placed.getWidth() < getWidth() || placed.getHeight() < getHeight()))
    {
        // The window's title bar and frame stay; the editor gives up the rest.
        const int width = juce::jmax (1, editor->getWidth() - (getWidth() - placed.getWidth()));
        const int height = juce::jmax (1, editor->getHeight() - (getHeight() - placed.getHeight()));

        if (auto* limits = editor->getConstrainer();
            limits != nullptr && (width < limits->getMinimumWidth() || height < limits->getMinimumHeight()))
        {
            // The minimum is lowered to the new size first, and the maximum kept, so the
            // constrainer does not push setSize back over the display.
            editor->setResizeLimits (juce::jmin (width, limits->getMinimumWidth()),
                                     juce::jmin (height, limits->getMinimumHeight()),
                                     limits->getMaximumWidth(), limits->getMaximumHeight());
        }

        // The window follows its editor's size.
        editor->setSize (width, height);
        // The window's bounds have changed with the editor, so it is placed again from its new
        // size.
        placed = placeInside (getBounds(), display->userArea);
    }

    // Only the position is set here; any change of size came through the editor.
    setTopLeftPosition (placed.getPosition());
}

//==============================================================================
juce::PopupMenu StandaloneWindow::buildOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsId, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateId, TRANS ("Save current state..."));
    menu.addItem (loadStateId, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetId, TRANS ("Reset to default state"));
    return menu;
}

void StandaloneWindow::buttonClicked (juce::Button*)
{
    // The answer is routed through launchMenu so a replacement hook can answer without a real
    // menu.
    launchMenu (buildOptionsMenu(), [this] (int id) { optionsMenuChosen (id); });
}

void StandaloneWindow::optionsMenuChosen (int id)
{
    switch (id)
    {
        case audioSettingsId:  pluginHolder->showAudioSettingsDialog(); break;
        case saveStateId:      askForStateFile (true); break;
        case loadStateId:      askForStateFile (false); break;
        // A reset can give the editor a new size, so the window is fitted again afterwards.
        case resetId:          resetToDefaultState(); fitOnScreen(); break;
        default:               break;
    }
}

void StandaloneWindow::askForStateFile (bool save)
{
    // The dialog opens at the holder's last file.
    const StateRequest request { save, save ? saveTitle : loadTitle, pluginHolder->getLastFile() };
    launchChooser (request, [this, save] (const juce::File& chosen)
    {
        // An empty file means the dialog was cancelled: nothing is stored, saved or loaded.
        if (chosen == juce::File())
            return;

        // The path is remembered before the save or load, so a failing one still remembers it;
        // without settings it is simply not stored.
        if (auto* settings = pluginHolder->settings.get())
            settings->setValue (lastFileKey, chosen.getFullPathName());

        if (save)
            saveStateTo (chosen);
        else
            loadStateFrom (chosen);
    });
}

bool StandaloneWindow::saveStateTo (const juce::File& file)
{
    auto* processor = getAudioProcessor();
    if (processor == nullptr)
        return false;

    juce::MemoryBlock data;
    processor->getStateInformation (data);

    if (replaceFileWithBytes (file, data.getData(), data.getSize()))
        return true;

    showMessage (TRANS ("Error whilst saving"), TRANS ("Couldn't write to the specified file!"));
    return false;
}

bool StandaloneWindow::loadStateFrom (const juce::File& file)
{
    auto* processor = getAudioProcessor();
    if (processor == nullptr)
        return false;

    // One handle of a regular file of bounded size: a FIFO or a device
    // chosen here is refused at once, never waited on or read without end.
    juce::MemoryBlock data;
    // The size limit is the largest state the processor restores.
    if (! readRegularFile (file, StandaloneStateFile::maxPluginStateBytes(), data))
    {
        showMessage (TRANS ("Error whilst loading"), TRANS ("Couldn't read from the specified file!"));
        return false;
    }

    // The processor's own reader takes only its own states, and ignores the rest.
    processor->setStateInformation (data.getData(), (int) data.getSize());
    return true;
}

} // namespace ovn

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class OrvaneAudioProcessor;

namespace ovn
{

// The editor's "Open patch" and "Save patch" dialogs. The editor owns one of
// these; it holds the one file chooser, which must outlive the dialog's
// answer, and the answers arrive later on the message thread.
class PatchFiles
{
public:
    explicit PatchFiles (OrvaneAudioProcessor& processor);
    ~PatchFiles();

    // Called after a patch file was loaded: the editor rebuilds the rack view,
    // lays itself out and repaints the preset bar.
    std::function<void()> onPatchLoaded;

    // Called after the current patch was saved: the preset bar shows the new
    // name and category without the edited mark.
    std::function<void()> onSaved;

    // Tells the user what went wrong. An asynchronous alert window; tests put
    // their own here.
    std::function<void (const juce::String& title, const juce::String& message)> showMessage;

    // What a dialog asks for.
    struct Request
    {
        bool save = false;
        juce::String title;
        juce::File initialFile;          // the folder to open in, or the file name to offer
        juce::String patchFolderPath;    // a save's category is taken against this folder
    };

    // Shows a dialog and passes its answer to loadPatchFile or savePatchFile.
    // The framework's chooser; tests put their own here to answer without a desktop.
    std::function<void (const Request&)> launch;

    void openPatchDialog();
    void savePatchDialog();

    enum class Outcome
    {
        nothing,      // cancelled, or not a file: nothing changed
        done,         // loaded, or written
        refused,      // not a patch, or the write failed: nothing changed, the user was told
        askedAgain    // the save dialog comes back, rather than replacing another file
    };

    // The open dialog's answer: loads the chosen patch file.
    Outcome loadPatchFile (const juce::File& chosen);

    // The save dialog's answer: writes the current patch to the chosen file
    // (made a ".ovnpatch"), named after the file and filed under the category
    // of its folder ("My Patches" for the patch folder itself).
    Outcome savePatchFile (const juce::File& chosen, const juce::String& patchFolderPath);

private:
    void launchChooser (const Request& request);

    OrvaneAudioProcessor& processor;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PatchFiles)
    JUCE_DECLARE_NON_COPYABLE (PatchFiles)
};

} // namespace ovn

#include "PatchFiles.h"

#include "PatchLibrary.h"
#include "engine/AppFolders.h"
#include "engine/PatchFile.h"
#include "engine/PluginProcessor.h"

namespace ovn
{
namespace
{
    const juce::String patchWildcard ("*.ovnpatch");

    // Without an application folder the dialogs start where users keep documents;
    // nothing is created for them.
    juce::File dialogFolder (const juce::File& patchFolder)
    {
        return patchFolder != juce::File() ? patchFolder
                                           : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    // The category's folder when it exists, else the patch folder, and the preset's
    // name as the file to offer. Both come from a patch file's attributes, so they
    // are made legal names first and can never point outside the patch folder.
    juce::File saveStartFile (const juce::String& category, const juce::String& name, const juce::File& patchFolder)
    {
        auto start = dialogFolder (patchFolder);
        const auto folderName = legalPatchFileName (category);
        if (folderName.isNotEmpty() && start.getChildFile (folderName).isDirectory())
            start = start.getChildFile (folderName);

        auto fileName = legalPatchFileName (name);
        if (fileName.isEmpty())
            fileName = "Untitled";
        return start.getChildFile (fileName + ".ovnpatch");
    }

    void showAlert (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK");
    }
}

PatchFiles::PatchFiles (OrvaneAudioProcessor& p)
    : showMessage (showAlert),
      launch ([this] (const Request& request) { launchChooser (request); }),
      processor (p)
{
}

PatchFiles::~PatchFiles() = default;

void PatchFiles::openPatchDialog()
{
    launch ({ false, "Open patch", dialogFolder (patchFolder()), {} });
}

void PatchFiles::savePatchDialog()
{
    const auto folder = patchFolder();
    launch ({ true, "Save patch",
              saveStartFile (processor.getPresetCategory(), processor.getPresetName(), folder),
              folder.getFullPathName() });
}

void PatchFiles::launchChooser (const Request& request)
{
    // A new chooser replaces the old one, so at most one dialog is pending.
    chooser = std::make_unique<juce::FileChooser> (request.title, request.initialFile, patchWildcard);

    using Browser = juce::FileBrowserComponent;
    const int flags = request.save ? Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting
                                   : Browser::openMode | Browser::canSelectFiles;

    chooser->launchAsync (flags, [weak = juce::WeakReference<PatchFiles> (this), request] (const juce::FileChooser& c)
    {
        if (auto* self = weak.get())
        {
            if (request.save)
                self->savePatchFile (c.getResult(), request.patchFolderPath);
            else
                self->loadPatchFile (c.getResult());
        }
    });
}

PatchFiles::Outcome PatchFiles::loadPatchFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty() || ! chosen.existsAsFile())
        return Outcome::nothing;

    PatchFileRead read = PatchFileRead::notAPatch;
    if (! processor.loadPatchFile (chosen, read))
    {
        // A file that cannot be opened at this moment may be a good patch,
        // and one past the bounds of a patch is not read at all, whatever it
        // holds: neither is called no patch.
        const auto name = "\"" + chosen.getFileName() + "\"";
        if (showMessage)
        {
            if (read == PatchFileRead::notRead)
                showMessage ("Patch not opened", name + " could not be opened. Nothing was changed.");
            else if (read == PatchFileRead::tooLarge)
                showMessage ("Patch too large", name + " is too large to open. Nothing was changed.");
            else
                showMessage ("Not a patch file", name + " holds no Orvane patch. Nothing was changed.");
        }
        return Outcome::refused;
    }

    if (onPatchLoaded)
        onPatchLoaded();
    return Outcome::done;
}

PatchFiles::Outcome PatchFiles::savePatchFile (const juce::File& chosen, const juce::String& patchFolderPath)
{
    if (chosen.getFullPathName().isEmpty())
        return Outcome::nothing;

    const auto file = chosen.withFileExtension ("ovnpatch");

    // The dialog asked about the name the user typed, not about the one the
    // extension makes of it: another file of that name is not replaced unasked.
    // The dialog comes back with that name, and asks itself when saved again.
    // It is launched from the message loop, since this may run inside the old
    // chooser's own callback.
    if (file != chosen && file.exists())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<PatchFiles> (this),
                                          request = Request { true, "Save patch", file, patchFolderPath }]
        {
            if (auto* self = weak.get())
                self->launch (request);
        });
        return Outcome::askedAgain;
    }

    const auto category = patchFolderCategory (file.getParentDirectory(), patchFolderPath);
    const auto name = file.getFileNameWithoutExtension();

    if (! writePatchFile (file, patchFileDocument (processor.rack, name, category)))
    {
        if (showMessage)
            showMessage ("Patch not saved",
                         "\"" + file.getFileName() + "\" could not be written in "
                             + file.getParentDirectory().getFullPathName()
                             + "; nothing on the disk was changed. Check that the disk has room, that the folder"
                             " exists and that you may write to it.");
        return Outcome::refused;
    }

    processor.setPresetInfo (category, name);
    if (onSaved)
        onSaved();
    return Outcome::done;
}

} // namespace ovn

// Loading a user file (a wavetable) into a module: from the file chooser that
// the module's menus open, or from a file dropped on its panel.

#include "RackView.h"

#include "ModulePanel.h"

namespace ovn
{

void RackView::chooseWavetable (ModulePtr module)
{
    if (module == nullptr)
        return;

    fileChooser = std::make_unique<juce::FileChooser> ("Load a wavetable",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       module->getUserFileWildcard());
    const auto mode = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    fileChooser->launchAsync (mode, [safe = juce::Component::SafePointer<RackView> (this), module] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();
        if (safe != nullptr && file.existsAsFile())
            safe->loadWavetable (module, file);
    });
}

bool RackView::loadWavetable (ModulePtr module, const juce::File& file)
{
    if (module == nullptr)
        return false;

    // The state before the load stays restorable, whether or not it works.
    rack.pushUndoSnapshot();

    juce::String error;
    if (! module->loadUserFile (file, error))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                "Couldn't load " + file.getFileName(), error);
        return false;
    }

    rack.countEdit();
    rebuild (true);
    for (const auto& panel : panels)
        if (&panel->getModule() == module.get())
            panel->repaint();
    return true;
}

} // namespace ovn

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

bool RackView::loadWavetable (ModulePtr chosenFor, const juce::File& file)
{
    // The chooser stays open while the rack still works: an undo may have
    // replaced its module (the file goes to the one in its place), or the
    // module may have gone (nothing to load into), as for the module menu.
    const auto module = chosenFor != nullptr ? moduleInRack (*chosenFor) : nullptr;
    if (module == nullptr)
        return false;

    // One step when the table changes; a file that would not load leaves
    // no step behind (a scope that changed nothing records none).
    bool loaded = false;
    juce::String error;
    {
        const Rack::EditScope edit (rack);
        loaded = module->loadUserFile (file, error);
    }

    if (! loaded)
    {
        if (showMessage)
            showMessage (juce::MessageBoxIconType::WarningIcon, "Couldn't load " + file.getFileName(), error);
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

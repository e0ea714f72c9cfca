// The rack view's popup menus (add-module, module, jack), the jack tips and
// the module help.
//
// Not built yet: the menus open nothing, jacks show no tip and there is no
// help bubble. Everything that leads here (right-clicks, the hover delay)
// already calls these members.

#include "RackView.h"

#include "JackMenuModel.h"
#include "engine/ModuleRegistry.h"

namespace ovn
{

void RackView::showAsyncMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                    const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, "OK");
}

int RackView::addModule (const juce::String& typeId, int row, int hp, bool exact)
{
    const auto* info = findModuleInfo (typeId);
    if (info == nullptr)
        return 0;

    int id = 0;
    {
        // The free-space test and the add see the same rack.
        const juce::ScopedLock sl (rack.getLock());
        id = exact && rack.isSpaceFree (row, hp, info->widthHP) ? rack.addModule (typeId, row, hp)
                                                                : rack.addModuleNear (typeId, row, hp);
    }

    if (id == 0 && showMessage)
        showMessage (juce::MessageBoxIconType::InfoIcon, rackFullTitle(),
                     "There's no room for the " + info->shortName + " (" + juce::String (info->widthHP)
                         + " HP). Make the rack bigger in the RACK menu, or remove a module.");
    rebuild (true);
    return id;
}

void RackView::showModuleMenu (ModulePanel&)              {}
void RackView::showAddModuleMenu (juce::Point<int>)       {}
void RackView::showJackMenu (JackComponent&)              {}
void RackView::jackTip (JackComponent&)                   {}
bool RackView::isHelpBubbleShowing() const                { return false; }
void RackView::hideHelpBubble()                           {}

} // namespace ovn

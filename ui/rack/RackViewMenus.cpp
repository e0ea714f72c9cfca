// The rack view's popup menus (add-module, module, jack), the jack tips and
// the module help.
//
// Not built yet: the menus open nothing, jacks show no tip and there is no
// help bubble. Everything that leads here (right-clicks, the hover delay)
// already calls these members.

#include "RackView.h"

namespace ovn
{

void RackView::showModuleMenu (ModulePanel&)              {}
void RackView::showAddModuleMenu (juce::Point<int>)       {}
void RackView::showJackMenu (JackComponent&)              {}
void RackView::jackTip (JackComponent&)                   {}
bool RackView::isHelpBubbleShowing() const                { return false; }
void RackView::hideHelpBubble()                           {}

} // namespace ovn

// Drawing cables by hand with the mouse.
//
// Not built yet: a left press on a jack starts no cable, so the pending
// cable never begins and jackDragged / jackReleased have nothing to carry on.
// What a press does before the cable logic (focus, bubbles, the right-click
// jack menu) is here already, so the jacks behave as they will.

#include "RackView.h"

#include "ModulePanel.h"
#include "UiClock.h"

namespace ovn
{

void RackView::jackPressed (JackComponent& jack, const juce::MouseEvent& e)
{
    takeFocus();
    hideValueBubble();
    hideHelpBubble();
    // No hover tip until the mouse enters a jack again.
    hoverStart = uiMillis() + 1.0e9;

    if (e.mods.isPopupMenu())
    {
        cancelPendingCable();
        showJackMenu (jack);
    }
}

void RackView::jackDragged (JackComponent&, const juce::MouseEvent&)
{
}

void RackView::jackReleased (const juce::MouseEvent&)
{
}

void RackView::updatePendingCable()
{
}

} // namespace ovn

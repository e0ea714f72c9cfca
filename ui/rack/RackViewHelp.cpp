// The rack explains itself: a jack's tip in the help bubble after the mouse
// has rested on it, and a module's description in a message box.

#include "RackView.h"

#include "JackTips.h"
#include "ModulePanel.h"

namespace ovn
{

void RackView::jackTip (JackComponent& jack)
{
    const auto tip = jackTipText (rack, { jack.getModuleId(), jack.isOutputJack(), jack.getPortIndex() });
    if (! tip.has_value())
        return;

    // Anchored on the jack's centre: the bubble sits above it, or below when
    // the jack is too near the top.
    const auto centre = jackCentre (jack).roundToInt();
    helpBubble.show (tip->title, tip->body, tip->footer, { centre.x, centre.y, 0, 0 }, jackTipWidth);
}

bool RackView::isHelpBubbleShowing() const
{
    return helpBubble.isVisible();
}

void RackView::hideHelpBubble()
{
    helpBubble.hide();
}

void RackView::showModuleHelp (const ModulePanel& panel)
{
    if (const auto box = moduleHelpBox (panel.getInfo()); box.has_value() && showMessage)
        showMessage (juce::MessageBoxIconType::InfoIcon, box->title, box->message);
}

} // namespace ovn

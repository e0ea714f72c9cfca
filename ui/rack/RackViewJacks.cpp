// Jack hover and highlight.

#include "RackView.h"

#include "ModulePanel.h"
#include "UiClock.h"

namespace ovn
{

JackComponent* RackView::getHoveredJack() const noexcept
{
    return hoveredJack.getComponent();
}

void RackView::setHoveredJack (JackComponent* jack)
{
    hoverStart = uiMillis();
    if (jack != nullptr)
    {
        hoveredJack = jack;
        jack->repaint();
        return;
    }

    if (auto* previous = hoveredJack.getComponent())
        previous->repaint();
    hoveredJack = nullptr;
    hideHelpBubble();
}

float RackView::jackGlow (const JackComponent& jack, bool hovered) const
{
    if (! pendingCable.pending)
        return hovered ? 0.45f : 0.0f;

    // A cable can only end on a jack of the other kind; the one under its
    // loose end lights fully.
    if (jack.isOutputJack() == pendingCable.fromOutput)
        return 0.0f;
    return jackCentre (jack).getDistanceFrom (pendingCable.looseEnd) < jackHitRadius ? 1.0f : 0.3f;
}

} // namespace ovn

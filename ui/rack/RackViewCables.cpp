// Drawing cables by hand. A press on a jack fixes one end of a new cable (an
// output, or an input with no cable) or lifts a cable's plug out of its input
// (the source stays as the fixed end). The loose end then follows a drag and
// drops where the mouse lets go, or, after a plain click, follows the mouse
// until the next press on a jack. Escape, or a press on the rack or a panel,
// forgets it.

#include "RackView.h"

#include "Drawing.h"
#include "ModulePanel.h"

namespace ovn
{
namespace
{
    // A press becomes a drag once the mouse moved further than this.
    constexpr int dragThreshold = 4;
    // Click mode moves the loose end only for movements beyond this.
    constexpr float followThreshold = 0.5f;
    // How far around a panel the loose end can light one of its jacks.
    constexpr int jackReach = 24;
    // The covered area around the cable's curve: the stroke, the plugs, and
    // the shadows below.
    constexpr float coverMargin = 18.0f;
    constexpr float coverShadowBelow = 12.0f;

    // The lifted cable as the rack holds it now: the cable into the input it
    // came from, while that still runs from the fixed end. Anything else
    // (an undo, another edit) means the lifted cable is gone: -1.
    int liftedCableIndex (const Rack& rack, const RackView::PendingCable& cable)
    {
        if (! cable.pending || cable.pickedCable < 0)
            return -1;

        const juce::ScopedLock sl (rack.getLock());
        const int index = rack.findCableInto (cable.pickedInputModule, cable.pickedInputPort);
        if (index < 0)
            return -1;
        const auto& found = rack.getCables()[(size_t) index];
        return found.from == cable.fixedModule && found.fromPort == cable.fixedPort ? index : -1;
    }
}

void RackView::jackPressed (JackComponent& jack, const juce::MouseEvent& e)
{
    takeFocus();
    hideValueBubble();
    hideHelpBubble();
    holdHoverTip();

    if (e.mods.isPopupMenu())
    {
        cancelPendingCable();
        showJackMenu (jack);
        return;
    }

    if (pendingCable.pending && pendingCable.clickMode)
    {
        connectJacks (&jack, false);
        return;
    }

    const auto previousArea = updateDragCable();
    const int moduleId = jack.getModuleId(), port = jack.getPortIndex();

    PendingCable cable;
    cable.pending = true;
    {
        const juce::ScopedLock sl (rack.getLock());
        const int patched = jack.isOutputJack() ? -1 : rack.findCableInto (moduleId, port);
        if (patched < 0)
        {
            // Outputs keep their other cables: a press there always starts a new one.
            cable.fromOutput = jack.isOutputJack();
            cable.fixedModule = moduleId;
            cable.fixedPort = port;
            cable.colour = rack.getCableCounter() % kCableColours;
        }
        else
        {
            const auto& lifted = rack.getCables()[(size_t) patched];
            cable.fromOutput = true;
            cable.fixedModule = lifted.from;
            cable.fixedPort = lifted.fromPort;
            cable.colour = lifted.colour;
            cable.pickedCable = patched;
            cable.pickedInputModule = moduleId;
            cable.pickedInputPort = port;
        }
    }
    cable.looseEnd = jackCentre (jack);
    pendingCable = cable;

    // Every jack the cable could end on lights up; a lifted cable shows at once.
    repaintJacks();
    const auto area = updateDragCable();
    cableLayer.repaint (previousArea.isEmpty() ? area : previousArea.getUnion (area));
}

void RackView::jackDragged (JackComponent&, const juce::MouseEvent& e)
{
    if (! pendingCable.pending || pendingCable.clickMode)
        return;

    if (e.getDistanceFromDragStart() > dragThreshold)
        pendingCable.dragged = true;
    moveLooseEnd (getLocalPoint (e.eventComponent, e.position));
}

void RackView::jackReleased (const juce::MouseEvent& e)
{
    if (! pendingCable.pending || pendingCable.clickMode)
        return;

    if (pendingCable.dragged)
    {
        connectJacks (jackAt (getLocalPoint (e.eventComponent, e.position)), true);
        return;
    }

    // A click: the loose end follows the mouse until the next press.
    pendingCable.clickMode = true;
    cableLayer.repaint (updateDragCable());
}

void RackView::connectJacks (JackComponent* target, bool drop)
{
    const auto cable = pendingCable;
    pendingCable = {};

    if (target != nullptr && target->isOutputJack() != cable.fromOutput)
    {
        const int targetModule = target->getModuleId(), targetPort = target->getPortIndex();
        const int fromModule = cable.fromOutput ? cable.fixedModule : targetModule;
        const int fromPort = cable.fromOutput ? cable.fixedPort : targetPort;
        const int toModule = cable.fromOutput ? targetModule : cable.fixedModule;
        const int toPort = cable.fromOutput ? targetPort : cable.fixedPort;

        // Under one hold of the lock the lifted cable's index cannot go stale
        // between finding and removing it.
        const juce::ScopedLock sl (rack.getLock());
        if (cable.pickedCable < 0)
        {
            // Only a cable that can be made takes a colour from the counter.
            if (rack.getModule (fromModule) != nullptr && rack.getModule (toModule) != nullptr)
                rack.connect (fromModule, fromPort, toModule, toPort, rack.takeNextCableColour());
        }
        else
        {
            const int lifted = liftedCableIndex (rack, cable);
            const bool backHome = lifted >= 0 && toModule == cable.pickedInputModule && toPort == cable.pickedInputPort;
            if (! backHome)
            {
                // Moving a cable is one step, and it keeps its colour.
                const Rack::EditScope edit (rack);
                if (lifted >= 0)
                    rack.removeCable (lifted);
                rack.connect (fromModule, fromPort, toModule, toPort, cable.colour);
            }
        }
    }
    else if (cable.pickedCable >= 0 && drop && target == nullptr)
    {
        // A plug pulled out and let go over no jack: the cable is unplugged.
        const juce::ScopedLock sl (rack.getLock());
        if (const int lifted = liftedCableIndex (rack, cable); lifted >= 0)
            rack.removeCable (lifted);
    }

    // The rack's version moves with any edit; the layer shows a lifted cable
    // that stayed where it was again, and the jacks go dark.
    rebuild (false);
    cableLayer.repaint();
    repaintJacks();
}

void RackView::cancelPendingCable()
{
    if (! pendingCable.pending)
        return;
    pendingCable = {};
    // Jacks go dark; a cable that was lifted shows in its place again.
    cableLayer.repaint();
    repaintJacks();
}

bool RackView::isPendingCableShown() const noexcept
{
    return pendingCable.pending && (pendingCable.dragged || pendingCable.clickMode || pendingCable.pickedCable >= 0);
}

int RackView::draggedCableIndex() const
{
    return liftedCableIndex (rack, pendingCable);
}

juce::Rectangle<int> RackView::updateDragCable() const
{
    if (! pendingCable.pending)
        return {};

    const auto from = jackCentre (pendingCable.fixedModule, pendingCable.fromOutput, pendingCable.fixedPort);
    const auto curve = cablePath (from, pendingCable.looseEnd, cableSlack).getBounds();
    return juce::Rectangle<float> (curve.getX() - coverMargin, curve.getY() - coverMargin,
                                   juce::jmax (0.0f, curve.getWidth() + 2.0f * coverMargin),
                                   juce::jmax (0.0f, curve.getHeight() + 2.0f * coverMargin + coverShadowBelow))
        .getSmallestIntegerContainer();
}

void RackView::followMouse (juce::Point<float> position)
{
    if (pendingCable.pending && pendingCable.clickMode
        && position.getDistanceFrom (pendingCable.looseEnd) > followThreshold)
        moveLooseEnd (position);
}

void RackView::updatePendingCable()
{
    if (pendingCable.pending && pendingCable.clickMode)
        followMouse (getMouseXYRelative().toFloat());
}

void RackView::moveLooseEnd (juce::Point<float> position)
{
    const auto oldArea = updateDragCable();
    const auto oldEnd = pendingCable.looseEnd;
    pendingCable.looseEnd = position;

    // The jack under the loose end lights fully, the one it left dims again.
    repaintJacksNear (oldEnd);
    repaintJacksNear (position);

    const auto newArea = updateDragCable();
    cableLayer.repaint (oldArea.isEmpty() ? newArea : oldArea.getUnion (newArea));
}

void RackView::repaintJacks()
{
    for (const auto& panel : panels)
        for (const auto& jack : panel->getJacks())
            jack->repaint();
}

void RackView::repaintJacksNear (juce::Point<float> point)
{
    for (const auto& panel : panels)
        if (panel->getBounds().expanded (jackReach).toFloat().contains (point))
            for (const auto& jack : panel->getJacks())
                jack->repaint();
}

} // namespace ovn

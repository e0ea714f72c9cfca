// Moving modules by their panels: the panel follows the mouse, the rack plans
// where it and the neighbours it pushes aside would go, the neighbours show
// that at once, and the drop applies the plan as one undo step.

#include "RackView.h"

#include "ModulePanel.h"

#include <algorithm>

namespace ovn
{
namespace
{
    // Whether applying a plan would move anything at all.
    bool movesSomething (const std::vector<ModuleMove>& plan, const Rack& rack)
    {
        const juce::ScopedLock sl (rack.getLock());
        for (const auto& move : plan)
        {
            const auto* slot = findSlot (rack.getModules(), move.id);
            if (slot == nullptr || slot->row != move.row || slot->hp != move.hp)
                return true;
        }
        return false;
    }
}

void RackView::panelMouseDown (ModulePanel& panel, const juce::MouseEvent& e)
{
    takeFocus();
    if (pendingCable.pending)
    {
        cancelPendingCable();
        return;
    }
    if (e.mods.isPopupMenu())
    {
        showModuleMenu (panel);
        return;
    }

    const auto mouse = getLocalPoint (e.eventComponent, e.position);
    forgetModuleDrag();
    draggedPanel = &panel;
    grabOffset = mouse.toInt() - panel.getPosition();
    dragStartMouse = mouse;

    panel.toFront (false);
    bringOverlaysToFront();
    panel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void RackView::dragModule (ModulePanel& panel, const juce::MouseEvent& e)
{
    if (&panel != draggedPanel)
        return;

    // Only what moves is repainted: the panels (with their shadows) where
    // they were and where they are now, the drop highlight, and the cables
    // that hang on the moving panels.
    juce::RectangleList<int> dirty;
    const auto moveTo = [&] (ModulePanel& p, juce::Point<int> position)
    {
        if (p.getPosition() == position)
            return;
        dirty.add (panelFootprint (p.getBounds()));
        p.setTopLeftPosition (position);
        dirty.add (panelFootprint (p.getBounds()));
    };
    const auto highlightBefore = dropHighlightArea();
    const bool allowedBefore = isDropAllowed();

    const auto mouse = getLocalPoint (e.eventComponent, e.position);
    const auto wanted = mouse.toInt() - grabOffset;
    moveTo (panel, { juce::jlimit (0, juce::jmax (0, getWidth() - panel.getWidth()), wanted.x),
                     juce::jlimit (0, juce::jmax (0, getHeight() - panel.getHeight()), wanted.y) });

    const auto contents = rack.copyContents();
    const auto& modules = contents.modules;
    const int id = panel.getModule().id;
    const auto* own = findSlot (modules, id);
    if (own == nullptr)
    {
        repaintArea (dirty);
        return;
    }

    // The target is the module's own cell moved by the pointer's travel in
    // whole cells: a click with a pixel of jitter stays where it is.
    const auto target = dragTarget ({ own->row, own->hp }, mouse - dragStartMouse, contents.rows, contents.width,
                                    panel.getInfo().widthHP);
    plan = rack.planModuleMove (id, target.row, target.hp);
    dropTarget = plan.empty() ? target : Cell { plan.front().row, plan.front().hp };

    // The neighbours show at once where the drop would put them.
    for (const auto& slot : modules)
    {
        if (slot.module->id == id)
            continue;
        auto* other = panelFor (slot.module->id);
        if (other == nullptr || other == draggedPanel)
            continue;
        Cell cell { slot.row, slot.hp };
        for (const auto& move : plan)
            if (move.id == slot.module->id)
                cell = { move.row, move.hp };
        moveTo (*other, cellOrigin (cell).roundToInt());
    }

    const auto highlightAfter = dropHighlightArea();
    if (highlightAfter != highlightBefore || isDropAllowed() != allowedBefore)
    {
        dirty.add (highlightBefore);
        dirty.add (highlightAfter);
    }

    // The cables of the dragged panel and those it pushes follow live; all
    // others stay in the cable layer's tiles.
    std::vector<int> moving { id };
    for (const auto& move : plan)
        moving.push_back (move.id);
    addPieces (dirty, cableLayer.followModules (moving));
    repaintArea (dirty);
}

void RackView::endModuleDrag (ModulePanel& panel)
{
    if (&panel != draggedPanel)
        return;

    panel.setMouseCursor (juce::MouseCursor::NormalCursor);
    const auto chosen = std::move (plan);
    forgetModuleDrag();

    if (! chosen.empty() && movesSomething (chosen, rack))
        rack.moveModules (chosen);
    panelBounds();
}

void RackView::forgetModuleDrag()
{
    draggedPanel = nullptr;
    dropTarget = { -1, -1 };
    plan.clear();
}

} // namespace ovn

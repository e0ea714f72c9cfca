#include "RackView.h"

#include "Drawing.h"
#include "ModulePanel.h"
#include "UiClock.h"

#include <algorithm>
#include <cmath>

namespace ovn
{
namespace
{
    constexpr int timerMillis = 33;
    constexpr double hoverTipMillis = 450.0;
}

RackView::RackView (Rack& r, MacroParameterGetter getter)
    : getMacroParameter (std::move (getter)), rack (r)
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (cableLayer);
    addChildComponent (valueBubble);
    addChildComponent (helpBubble);
    rebuild (true);
    startTimer (timerMillis);
}

RackView::~RackView()
{
    stopTimer();
    // Panels go first, while the view they call back into is whole: a
    // control with a gesture open ends the host's gesture as it goes.
    draggedPanel = nullptr;
    panels.clear();
}

//==============================================================================
void RackView::rebuild (bool force)
{
    if (! force && rack.getGraphVersion() == lastVersion)
        return;

    const auto layout = rack.copyContents();
    lastVersion = layout.graphVersion;
    startCheeks (layout.rows, layout.width);

    // Panels go with their module objects, not their ids: a module that an
    // undo made anew under the same id gets a fresh panel, never one bound
    // to the object that is gone.
    for (auto it = panels.begin(); it != panels.end();)
    {
        const auto* shown = &(*it)->getModule();
        const bool present = std::any_of (layout.modules.begin(), layout.modules.end(),
                                          [shown] (const RackSlot& s) { return s.module.get() == shown; });
        if (present)
        {
            ++it;
            continue;
        }
        if (draggedPanel == it->get())
            forgetModuleDrag();
        it = panels.erase (it);
    }

    for (const auto& slot : layout.modules)
        if (panelFor (slot.module->id) == nullptr)
        {
            panels.push_back (std::make_unique<ModulePanel> (*this, slot.module));
            addAndMakeVisible (*panels.back());
        }

    bringOverlaysToFront();

    if (layout.rows != lastRows || layout.width != lastWidth)
    {
        lastRows = layout.rows;
        lastWidth = layout.width;
        background.clear();
    }

    layoutPanels (layout.modules);

    if (pendingCable.pending && panelFor (pendingCable.fixedModule) == nullptr)
        cancelPendingCable();
}

void RackView::panelBounds()
{
    layoutPanels (rack.copyModules());
}

void RackView::layoutPanels (const std::vector<RackSlot>& modules)
{
    for (const auto& slot : modules)
        if (auto* panel = panelFor (slot.module->id); panel != nullptr && panel != draggedPanel)
            panel->setTopLeftPosition (cellOrigin ({ slot.row, slot.hp }).roundToInt());

    cableDepth = lowestCablePoint();
    fitSize();
    // A drag that ended puts the cables it moved back into the layer's tiles.
    if (draggedPanel == nullptr)
        cableLayer.stopFollowing();
    cableLayer.invalidate();
    repaint();
}

int RackView::lowestCablePoint() const
{
    // Cables are measured at their polyphonic thickness, so the view does
    // not change its height as voices come and go.
    float lowest = 0.0f;
    for (const auto& cable : rack.copyCables())
        lowest = juce::jmax (lowest, cableBottom (jackCentre (cable.from, true, cable.fromPort),
                                                  jackCentre (cable.to, false, cable.toPort),
                                                  cableSlack, CableLayer::polyThickness));
    return (int) std::ceil (lowest);
}

void RackView::fitSize()
{
    const auto size = viewSize();
    if (getWidth() == size.getWidth() && getHeight() == size.getHeight())
        return;
    setBounds (getX(), getY(), size.getWidth(), size.getHeight());
    if (onSizeChanged)
        onSizeChanged();
}

void RackView::bringOverlaysToFront()
{
    cableLayer.toFront (false);
    valueBubble.toFront (false);
    helpBubble.toFront (false);
}

//==============================================================================
Cell RackView::cellAt (juce::Point<float> point, int moduleWidth) const
{
    return ovn::cellAt (point, lastRows, lastWidth, moduleWidth);
}

juce::Rectangle<int> RackView::rackPixelSize() const
{
    return ovn::rackPixelSize (lastRows, lastWidth);
}

juce::Rectangle<int> RackView::viewSize() const
{
    const auto rackSize = rackPixelSize();
    return rackSize.withHeight (juce::jmax (rackSize.getHeight(), cableDepth));
}

ModulePanel* RackView::panelFor (int moduleId) const
{
    for (const auto& panel : panels)
        if (panel->getModule().id == moduleId)
            return panel.get();
    return nullptr;
}

JackComponent* RackView::jackAt (juce::Point<float> point) const
{
    for (const auto& panel : panels)
    {
        if (! panel->getBounds().toFloat().contains (point))
            continue;

        const auto& info = panel->getInfo();
        for (bool isOutput : { false, true })
        {
            const int count = (int) (isOutput ? info.outputs : info.inputs).size();
            for (int i = 0; i < count; ++i)
                if (panel->jackCentre (isOutput, i).getDistanceFrom (point) < jackHitRadius)
                    return panel->findJack (isOutput, i);
        }
    }
    return nullptr;
}

juce::Point<float> RackView::jackCentre (int moduleId, bool isOutput, int port) const
{
    if (const auto* panel = panelFor (moduleId))
        return panel->jackCentre (isOutput, port);
    return {};
}

juce::Point<float> RackView::jackCentre (const JackComponent& jack)
{
    return jack.getPanel().jackCentre (jack.isOutputJack(), jack.getPortIndex());
}

//==============================================================================
void RackView::showValueBubble (const juce::Component& knob, const juce::String& text)
{
    valueBubble.showAbove (getLocalArea (&knob, knob.getLocalBounds()), text, getLocalBounds());
}

void RackView::hideValueBubble()
{
    valueBubble.setVisible (false);
}

//==============================================================================
void RackView::resized()
{
    cableLayer.setBounds (getLocalBounds());
}

void RackView::takeFocus()
{
    if (isShowing())
        grabKeyboardFocus();
}

bool RackView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && pendingCable.pending
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        cancelPendingCable();
        return true;
    }
    return false;
}

void RackView::mouseDown (const juce::MouseEvent& e)
{
    takeFocus();
    if (pendingCable.pending)
    {
        cancelPendingCable();
        return;
    }
    if (e.mods.isPopupMenu())
        showAddModuleMenu (getLocalPoint (e.eventComponent, e.position).roundToInt());
}

void RackView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Whatever reaches the view scrolls the rack (the viewport above takes
    // it); knobs ask how long before their own event that was.
    lastScrollWheel = e.eventTime.toMilliseconds();
    juce::Component::mouseWheelMove (e, wheel);
}

bool RackView::isWheelScrolling (juce::Time eventTime) const
{
    // Events come in the order the wheel turned. One stamped long before the
    // last scroll means the stamps' clock was reset: nothing to compare with.
    return lastScrollWheel.has_value()
        && std::abs ((double) (eventTime.toMilliseconds() - *lastScrollWheel)) < wheelRestMillis;
}

//==============================================================================
void RackView::timerCallback()
{
    rebuild (false);
    updateHoverTip();
    for (auto& panel : panels)
        panel->refresh();
    updatePendingCable();
    checkCableThickness();
}

void RackView::updateHoverTip()
{
    // No tip over a cable being drawn or a module being moved, nor with hover
    // help turned off.
    auto* jack = hoveredJack.getComponent();
    if (jack == nullptr || ! hoverHelp || pendingCable.pending || draggedPanel != nullptr)
    {
        if (isHelpBubbleShowing())
            hideHelpBubble();
        return;
    }

    if (! isHelpBubbleShowing() && uiMillis() - hoverStart > hoverTipMillis)
    {
        jackTip (*jack);
        // A jack without help is not asked again until the mouse comes back.
        if (! isHelpBubbleShowing())
            holdHoverTip();
    }
}

void RackView::holdHoverTip()
{
    hoverStart = uiMillis() + 1.0e9;
}

void RackView::checkCableThickness()
{
    // Cables thicken and thin as their sources turn polyphonic or mono. The
    // panels hold their modules, so every output is watched without the rack
    // lock; a change in the cables themselves comes with a rebuild anyway.
    juce::uint32 hash = 0;
    for (const auto& panel : panels)
        for (int port = 0; port < (int) panel->getInfo().outputs.size(); ++port)
            hash = hash * 31u + (CableLayer::isPolyphonic (panel->getModule(), port) ? 1u : 0u);

    if (hash != thicknessHash)
    {
        thicknessHash = hash;
        cableLayer.invalidate();
    }
}

} // namespace ovn

#include "Controls.h"

#include "ModulePanel.h"
#include "PanelArt.h"
#include "RackView.h"

#include <cmath>

namespace ovn
{
namespace
{
    enum KnobMenuIds
    {
        resetItem = 1,
        unfollowItem = 2,
        firstMacroItem = 100,   // 100..163: Macro 1..64
    };

    constexpr int macrosPerGroup = 16;
}

juce::Rectangle<float> macroBadgeArea (juce::Point<float> centre, float radius, juce::Rectangle<float> bounds)
{
    // At the knob's lower right; moved in where it would reach past the
    // component (every knob size would lose its right edge, a small knob
    // most of the number), with room for the outline.
    constexpr float w = 16.8f, h = 7.5f, outline = 0.5f;
    const float x = juce::jmin (centre.x + 0.9f * radius - w / 2.0f, bounds.getRight() - w - outline);
    const float y = juce::jmin (centre.y + 0.95f * radius - h / 2.0f, bounds.getBottom() - h - outline);
    return { x, y, w, h };
}

KnobComponent::KnobComponent (ModulePanel& p, int index)
    : ControlComponent (p, index)
{
}

juce::String KnobComponent::bubbleText() const
{
    return spec().label + "  " + formatParamValue (spec(), value());
}

void KnobComponent::showBubble()
{
    panel.getRackView().showValueBubble (*this, bubbleText());
}

void KnobComponent::resetToDefault()
{
    const auto& range = spec().range;
    setNormalisedFromUser (range.convertTo0to1 (range.snapToLegalValue (spec().defaultValue)));
}

//==============================================================================
void KnobComponent::mouseEnter (const juce::MouseEvent&)
{
    showBubble();
}

void KnobComponent::mouseExit (const juce::MouseEvent&)
{
    if (! dragging)
        panel.getRackView().hideValueBubble();
}

void KnobComponent::mouseDown (const juce::MouseEvent& e)
{
    if (panel.pressLetsGoOfCable())
        return;
    if (e.mods.isPopupMenu())
    {
        showOwnMenuAsync (*this);
        return;
    }
    dragStartValue = normalised();
    dragAnchor = lastDragOffset = {};
    dragFine = e.mods.isShiftDown();
    dragging = true;
    beginGesture();
    showBubble();
}

void KnobComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Shift pressed or let go: the new rate applies from where the knob
    // stands, not from the press, so the value does not jump.
    const juce::Point<int> offset (e.getDistanceFromDragStartX(), e.getDistanceFromDragStartY());
    if (e.mods.isShiftDown() != dragFine)
    {
        dragFine = e.mods.isShiftDown();
        dragStartValue = normalised();
        dragAnchor = lastDragOffset;
    }
    lastDragOffset = offset;

    // Up raises the value; right raises it at 0.3 of the vertical rate.
    const auto moved = (offset - dragAnchor).toFloat();
    const float travel = dragFine ? fineTravel : coarseTravel;
    setNormalisedFromUser (dragStartValue + (0.3f * moved.x - moved.y) / travel);
    showBubble();
}

void KnobComponent::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    endGesture();
    panel.getRackView().hideValueBubble();
}

void KnobComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    // The framework reports a double-click after its second mouse-up, but a
    // gesture that is somehow still open is not opened twice.
    const bool ownGesture = ! gestureOpen;
    if (ownGesture)
        beginGesture();
    resetToDefault();
    if (ownGesture)
        endGesture();
    showBubble();
}

void KnobComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A scroll of the rack that brings the knob under the pointer goes on
    // scrolling: the knob turns only for a wheel gesture that starts on it.
    if (panel.getRackView().isWheelScrolling (e.eventTime))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // One unit of a stepped parameter, one percent of the travel otherwise;
    // only the wheel's direction counts, not how far it turned.
    const auto& range = spec().range;
    const float step = range.interval >= 1.0f ? 1.0f / juce::jmax (range.end - range.start, 1.0f) : 0.01f;
    float direction = wheel.deltaX + wheel.deltaY;
    if (wheel.isReversed)
        direction = -direction;
    if (std::abs (direction) < 1.0e-4f)
        return;

    // Not a gesture: a swipe's many small events on one knob run together
    // into one undo step, as clicks on a switch do, instead of each taking a
    // step (and a snapshot of the whole rack) of the hundred the history keeps.
    setNormalisedFromUser (normalised() + (direction > 0.0f ? step : -step));
    showBubble();
}

//==============================================================================
juce::PopupMenu KnobComponent::buildMenu() const
{
    const int current = macroLink();
    juce::PopupMenu menu;
    menu.addSectionHeader (module().info.shortName + "  " + spec().label);
    menu.addItem (resetItem, "Reset to " + formatParamValue (spec(), spec().defaultValue));
    menu.addSeparator();

    juce::PopupMenu follow;
    for (int first = 0; first < kMacroCount; first += macrosPerGroup)
    {
        juce::PopupMenu group;
        for (int i = first; i < first + macrosPerGroup; ++i)
            group.addItem (firstMacroItem + i, "Macro " + juce::String (i + 1), true, i == current);
        follow.addSubMenu ("Macro " + juce::String (first + 1) + "-" + juce::String (first + macrosPerGroup), group);
    }
    menu.addSubMenu ("Follow a macro (for Live automation)", follow);

    if (current >= 0)
        menu.addItem (unfollowItem, "Stop following Macro " + juce::String (current + 1));
    return menu;
}

void KnobComponent::menuChosen (int result)
{
    if (result <= 0)
        return;

    auto& rack = panel.getRack();
    if (result == resetItem)
    {
        beginGesture();
        resetToDefault();
        endGesture();
    }
    else if (result == unfollowItem)
    {
        rack.setParamMacro (module().id, paramIndex, -1);
    }
    else if (result >= firstMacroItem && result < firstMacroItem + kMacroCount)
    {
        // The macro first jumps to where the knob stands, so linking does not
        // move the sound.
        const int macro = result - firstMacroItem;
        if (auto* parameter = macroParameter (macro))
            setHostParameterAsGesture (*parameter, normalised());
        rack.setParamMacro (module().id, paramIndex, macro);
    }
    refreshIfChanged();
}

//==============================================================================
void KnobComponent::paint (juce::Graphics& g)
{
    rememberPainted();

    const float r = knobRadius (spec().size);
    const auto c = juce::Point<float> ((float) getWidth() / 2.0f, (float) getHeight() / 2.0f);
    drawKnob (g, c, r, spec().size, normalised(), moduleColour(), isBipolarRange (spec().range));

    if (lastMacro < 0)
        return;

    g.setFont (uiFont (5.4f));
    const auto badge = macroBadgeArea (c, r, getLocalBounds().toFloat());
    g.setColour (juce::Colour (0xFF111113));
    g.fillRoundedRectangle (badge, 3.6f);
    g.setColour (palette::accent);
    g.drawRoundedRectangle (badge, 3.6f, 1.0f);
    drawTextLine (g, "M" + juce::String (lastMacro + 1), badge.translated (0.0f, 0.3f), juce::Justification::centred);
}

} // namespace ovn

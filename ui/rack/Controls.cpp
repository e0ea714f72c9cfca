#include "Controls.h"

#include "ModulePanel.h"
#include "RackView.h"
#include "UiClock.h"

#include <cmath>

namespace ovn
{
namespace
{
    // The control that last changed a value outside a gesture, and when. A
    // run of changes of one control, each within this time of the last, is
    // one undo step; touching another control starts a new one, and so does
    // any other edit in between (a gesture on any control, a reset, a dice
    // roll, a cable, an undo), which the rack's counters show: merging across
    // it would let one undo take back that edit together with this control's
    // change.
    const ControlComponent* lastChangedControl = nullptr;
    double lastChangeTime = 0.0;
    int editsAfterLastChange = 0;
    int versionAfterLastChange = 0;
    constexpr double coalesceMillis = 800.0;
}

void setHostParameterAsGesture (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

ControlComponent::ControlComponent (ModulePanel& p, int index)
    : panel (p), paramIndex (index)
{
}

ControlComponent::~ControlComponent()
{
    // A panel removed in the middle of a drag still ends the host's gesture.
    if (gestureOpen)
        endGesture();

    // A control made later at the same address must not count as this one.
    if (lastChangedControl == this)
        lastChangedControl = nullptr;
}

Module& ControlComponent::module() const              { return panel.getModule(); }
juce::Colour ControlComponent::moduleColour() const   { return panel.getColour(); }
const ParamSpec& ControlComponent::spec() const       { return module().info.params[(size_t) paramIndex]; }
float ControlComponent::value() const                 { return module().getParam (paramIndex); }
float ControlComponent::normalised() const            { return spec().range.convertTo0to1 (value()); }
int ControlComponent::macroLink() const               { return module().macroMap[(size_t) paramIndex]; }

juce::RangedAudioParameter* ControlComponent::macroParameter (int macro) const
{
    const auto& getter = panel.getRackView().getMacroParameter;
    return macro >= 0 && getter ? getter (macro) : nullptr;
}

juce::RangedAudioParameter* ControlComponent::followedMacro() const
{
    return macroParameter (macroLink());
}

void ControlComponent::setNormalisedFromUser (float x)
{
    auto& rack = panel.getRack();
    if (! gestureOpen)
    {
        const double now = uiMillis();
        const bool sameRun = lastChangedControl == this && now - lastChangeTime <= coalesceMillis
                          && rack.getEditCounter() == editsAfterLastChange
                          && rack.getGraphVersion() == versionAfterLastChange;
        if (! sameRun)
            rack.pushUndoSnapshot();
        lastChangeTime = now;
        lastChangedControl = this;
    }

    module().setParamNormalised (paramIndex, juce::jlimit (0.0f, 1.0f, x));
    module().paramEdited (paramIndex);

    if (auto* macro = followedMacro())
    {
        // Inside a gesture the host already has the touch open; a single
        // change (a click on a switch) is a touch of its own.
        if (gestureOpen)
            macro->setValueNotifyingHost (normalised());
        else
            setHostParameterAsGesture (*macro, normalised());
    }

    rack.countEdit();
    editsAfterLastChange = rack.getEditCounter();
    versionAfterLastChange = rack.getGraphVersion();
    refreshIfChanged();
}

void ControlComponent::setValueFromUser (float v)
{
    const auto& range = spec().range;
    setNormalisedFromUser (range.convertTo0to1 (range.snapToLegalValue (v)));
}

void ControlComponent::beginGesture()
{
    panel.getRack().pushUndoSnapshot();
    // A gesture is a step of its own: no change before it or after it joins it.
    lastChangedControl = nullptr;
    gestureOpen = true;
    if (auto* macro = followedMacro())
        macro->beginChangeGesture();
}

void ControlComponent::endGesture()
{
    gestureOpen = false;
    if (auto* macro = followedMacro())
        macro->endChangeGesture();
}

void ControlComponent::refreshIfChanged()
{
    // Remembered at the request, not only at the paint: a control scrolled
    // out of sight never paints, and must not ask again on every tick.
    if (std::abs (value() - lastValue) > 1.0e-6f || macroLink() != lastMacro)
    {
        rememberPainted();
        repaint();
    }
}

void ControlComponent::rememberPainted()
{
    lastValue = value();
    lastMacro = macroLink();
}

} // namespace ovn

#pragma once

// The parameter controls of a module panel: the shared base with the one way
// a user change reaches the engine, and the four kinds: knob, selector
// (list), toggle (bat-handle lever) and step button (sequencer gate pad).
//
// Controls never take the rack lock: parameter values are atomics that they
// write directly. A change pushes an undo snapshot unless the same control
// was the last one changed, at most 800 ms before, with no other edit in
// between; clicks and wheel steps run together so. A knob drag or reset is
// one undo step of its own (a gesture).
//
// While a cable is in hand, a press on a control only lets go of the cable.

#include "engine/Rack.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

class ModulePanel;

// Moves a host parameter as one automation gesture (begin, value, end), so
// hosts that record automation see a complete touch.
void setHostParameterAsGesture (juce::RangedAudioParameter& parameter, float normalised);

// Opens a panel component's own menu (its buildMenu()) at the component and
// hands the choice to its menuChosen, unless the component is gone by then.
template <typename Owner>
void showOwnMenuAsync (Owner& owner)
{
    owner.buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&owner),
                                     [safe = juce::Component::SafePointer<Owner> (&owner)] (int result)
                                     {
                                         if (safe != nullptr)
                                             safe->menuChosen (result);
                                     });
}

class ControlComponent : public juce::Component
{
public:
    ControlComponent (ModulePanel& panel, int paramIndex);
    ~ControlComponent() override;

    // The user-change protocol: undo step (coalesced), the value, the
    // module's notice, the host macro that follows the value, the edit count.
    void setNormalisedFromUser (float normalised);
    // The same with a value in the parameter's own units (snapped first).
    void setValueFromUser (float value);

    // A continuous change: one undo step for all of it, and the host macro's
    // gesture open meanwhile.
    void beginGesture();
    void endGesture();
    bool isGestureOpen() const noexcept { return gestureOpen; }

    // Repaints when the value or the macro link changed since the last paint.
    virtual void refreshIfChanged();

    float value() const;
    float normalised() const;
    const ParamSpec& spec() const;
    int getParamIndex() const noexcept { return paramIndex; }
    // The macro 0..63 the parameter follows, or -1.
    int macroLink() const;

protected:
    Module& module() const;
    juce::Colour moduleColour() const;
    // The host parameter of a macro 0..63, or null (also for -1).
    juce::RangedAudioParameter* macroParameter (int macro) const;
    // The host parameter the value follows, or null.
    juce::RangedAudioParameter* followedMacro() const;
    // Every paint stores what it showed, so refreshIfChanged can compare.
    void rememberPainted();

    ModulePanel& panel;
    const int paramIndex;
    float lastValue = -1.0e9f;
    int lastMacro = -2;
    bool gestureOpen = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlComponent)
};

// Where a knob of this radius shows the macro it follows, inside its bounds.
juce::Rectangle<float> macroBadgeArea (juce::Point<float> centre, float radius, juce::Rectangle<float> bounds);

//==============================================================================
class KnobComponent final : public ControlComponent
{
public:
    KnobComponent (ModulePanel& panel, int paramIndex);

    // "LABEL  value", as the value bubble shows it.
    juce::String bubbleText() const;

    // The knob's popup menu: reset, follow a macro, stop following.
    juce::PopupMenu buildMenu() const;
    void menuChosen (int result);

    bool isDragging() const noexcept { return dragging; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    // Pixels of upward travel that sweep the whole range.
    static constexpr float coarseTravel = 260.0f;
    static constexpr float fineTravel = 1500.0f;

private:
    void resetToDefault();
    void showBubble();

    // The drag runs from an anchor: the value and the pointer's offset from
    // the press where it last changed rate (the press itself, or where Shift
    // went down or up), so a change of rate moves on from where the knob is.
    float dragStartValue = 0.0f;
    juce::Point<int> dragAnchor, lastDragOffset;
    bool dragFine = false;
    bool dragging = false;
};

//==============================================================================
class SelectorComponent final : public ControlComponent
{
public:
    using ControlComponent::ControlComponent;

    // The list: one item per choice (ids 1..n), and for a parameter that
    // takes a user file the loaded file (disabled) and "Load your own (.wav)...".
    juce::PopupMenu buildMenu() const;
    void menuChosen (int result);

    static constexpr int loadFileItem = 1000;
    static constexpr int loadedFileItem = -2;

    // What it shows: the name of the user file the module plays for this
    // parameter, else the current choice.
    juce::String shownText() const;

    // Also repaints when the user file changes (loaded, dropped, or replaced
    // by a choice of the bank that is already selected), which the value
    // alone does not show.
    void refreshIfChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    juce::String lastUserFile;
};

//==============================================================================
class ToggleComponent final : public ControlComponent
{
public:
    using ControlComponent::ControlComponent;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
};

//==============================================================================
class StepButtonComponent final : public ControlComponent
{
public:
    using ControlComponent::ControlComponent;

    // Lit while the sequencer plays this pad's step.
    bool isLit() const noexcept { return lit; }

    void refreshIfChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    bool lit = false;
};

} // namespace ovn

#pragma once

// A rack view over a real processor's rack, without a window: modules placed
// by type, the panels' children found by descriptor ids, mouse gestures
// synthesised as the framework would deliver them, a clock the test steps,
// the host's macro gestures recorded, offscreen renders and a repaint count.
//
// Mouse positions of a gesture are followed in the view's coordinates, so a
// panel that moves under the mouse during a drag gets its events relative to
// where it is at each step, as from a real mouse. The events need the
// framework's desktop: run the tests under xvfb-run.

#include "engine/PluginProcessor.h"
#include "ui/rack/ModulePanel.h"
#include "ui/rack/RackView.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace ovn::test
{

class RackFixture
{
public:
    // An empty rack of 4 x 84 HP holding these module types left to right,
    // row after row, with an empty undo history.
    RackFixture (std::initializer_list<const char*> types = {});
    ~RackFixture();

    // Replaces the rack with the Starter Patch (empty undo history).
    void loadStarterPatch();
    // Resizes the rack and rebuilds the view.
    bool resize (int rows, int widthHP);
    // Adds a module at a place and rebuilds the view; its id, or 0.
    int add (const juce::String& type, int row, int hp);

    //==== Finding things ====
    // The id of the nth module of a type, in rack order (0 when none).
    int idOf (const juce::String& type, int nth = 0) const;
    Cell cellOf (int moduleId) const;
    ModulePtr module (int moduleId) const;

    ModulePanel& panel (int moduleId) const;
    ModulePanel& panel (const juce::String& type, int nth = 0) const;
    ControlComponent& control (int moduleId, const juce::String& paramId) const;
    KnobComponent& knob (const juce::String& type, const juce::String& paramId) const;
    SelectorComponent& selector (const juce::String& type, const juce::String& paramId) const;
    ToggleComponent& toggle (const juce::String& type, const juce::String& paramId) const;
    StepButtonComponent& stepButton (const juce::String& type, const juce::String& paramId) const;
    JackComponent& jack (const juce::String& type, bool isOutput, const juce::String& jackId) const;
    DiceComponent& dice (const juce::String& type, int part) const;

    juce::RangedAudioParameter& macro (int index) const;

    //==== Mouse (positions in the component's own coordinates at mouse-down) ====
    static constexpr juce::ModifierKeys::Flags left = juce::ModifierKeys::leftButtonModifier;
    static constexpr juce::ModifierKeys::Flags right = juce::ModifierKeys::rightButtonModifier;

    void press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = left);
    // Drags the pressed component's mouse by an offset from the press (in steps).
    void dragBy (juce::Point<float> offset, juce::ModifierKeys mods = left, int steps = 4);
    void release (juce::ModifierKeys mods = left);
    // Press, drag by the offset, release.
    void drag (juce::Component& c, juce::Point<float> at, juce::Point<float> offset, juce::ModifierKeys mods = left);
    void click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = left);
    void click (juce::Component& c, juce::ModifierKeys mods = left);   // at its centre
    void doubleClick (juce::Component& c);
    void wheel (juce::Component& c, float deltaX, float deltaY, bool reversed = false);
    // A wheel event that the program handles now, though the wheel turned
    // at `stamp` (the clock's milliseconds): one that waited while the
    // program was busy.
    void wheelStampedAt (double stamp, juce::Component& c, float deltaY);
    void enter (juce::Component& c);
    void exit (juce::Component& c);

    // Closes any popup menu that is open; whether there was one.
    static bool closeMenus();

    //==== Time, ticks, history ====
    // The interface's clock, which also stamps the events the fixture makes.
    void advanceClock (double ms) { now += ms; }
    double clockNow() const { return now; }
    void tick() { view->timerCallback(); }
    int undoSteps() const { return rack.undoSize(); }

    // How many repaints the view or any child asked for while `action` ran.
    int repaintsDuring (const std::function<void()>& action);

    //==== Pictures ====
    // The view and all its children in an area of the view (all of it when empty).
    juce::Image render (float scale = 1.0f, juce::Rectangle<int> area = {});
    // One component and its children.
    static juce::Image renderComponent (juce::Component& c, float scale = 1.0f);

    //==== The host's side of the macros ====
    struct MacroEvent
    {
        enum Kind { begin, value, end };
        int macro;
        Kind kind;
        float normalised;
    };
    std::vector<MacroEvent> macroEvents;

    OrvaneAudioProcessor processor;
    Rack& rack;
    std::unique_ptr<RackView> view;

private:
    struct MacroListener;
    juce::MouseEvent event (juce::Component& c, juce::Point<float> viewPos, juce::ModifierKeys mods,
                            int clicks = 1, bool dragged = false) const;
    juce::MouseEvent stampedEvent (juce::Component& c, juce::Point<float> viewPos, juce::ModifierKeys mods,
                                   int clicks, bool dragged, double stamp) const;
    void wheelEvent (juce::Component& c, const juce::MouseWheelDetails& details, double stamp);
    void placeInRow (const juce::String& type, int& row, int& hp);

    double now = 1.0e6;
    std::unique_ptr<MacroListener> macroListener;

    // The gesture under way.
    juce::Component::SafePointer<juce::Component> pressed;
    juce::Point<float> downAt;    // view coordinates
    juce::Point<float> mouseAt;   // view coordinates
};

} // namespace ovn::test

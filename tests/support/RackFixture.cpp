/*
 * Drives a real processor's rack through a windowless RackView for interface tests. The
 * constructor fills an empty rack with module types, clears the undo history, then builds the view
 * and attaches a listener that records every macro value and gesture into macroEvents. Lookups run
 * from type to id (idOf), to panel, to control or jack, and throw std::runtime_error when
 * something is missing. A mouse gesture keeps its press and current positions in view coordinates
 * and converts them into the target component's coordinates for each synthesised event, stamped
 * with the fixture's clock `now`.
 */
#include "RackFixture.h"

#include "engine/ModuleRegistry.h"
#include "ui/rack/UiClock.h"
#include "MouseEvents.h"
#include "RenderOffscreen.h"
#include "RepaintCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn::test
{

// Listens to every macro parameter from construction to destruction, so it must be gone before the
// processor; the fixture's destructor resets it explicitly.
struct RackFixture::MacroListener final : public juce::AudioProcessorParameter::Listener
{
    explicit MacroListener (RackFixture& f) : fixture (f)
    {
        for (int i = 0; i < kMacroCount; ++i)
            fixture.macro (i).addListener (this);
    }

    ~MacroListener() override
    {
        for (int i = 0; i < kMacroCount; ++i)
            fixture.macro (i).removeListener (this);
    }

    // Linear search mapping a processor parameter index back to its macro number; -1 when the
    // index is not a macro's.
    int macroOf (int parameterIndex) const
    {
        for (int i = 0; i < kMacroCount; ++i)
            if (fixture.macro (i).getParameterIndex() == parameterIndex)
                return i;
        return -1;
    }

    void parameterValueChanged (int index, float value) override
    {
        fixture.macroEvents.push_back ({ macroOf (index), MacroEvent::value, value });
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        // Gesture events carry no value, so 0 is stored.
        fixture.macroEvents.push_back ({ macroOf (index), starting ? MacroEvent::begin : MacroEvent::end, 0.0f });
    }

    RackFixture& fixture;
};

RackFixture::RackFixture (std::initializer_list<const char*> types)
    : rack (processor.rack)
{
    // The interface reads time from the fixture, so advanceClock() moves the clock the UI sees;
    // the destructor restores the default with an empty function.
    setUiClockForTesting ([this] { return now; });

    rack.loadEmpty();
    // placeInRow advances row and hp through references. Example with an 84 HP rack and widths 40,
    // 40 and 10: the third module would end at 90 > 84, so it goes to row 1 at hp 0.
    int row = 0, hp = 0;
    for (const char* type : types)
        placeInRow (type, row, hp);
    // Placing the initial modules must not count as undo steps.
    rack.clearHistory();

    // Built after the modules are placed so its first layout includes them; macro indices resolve
    // through this fixture's processor parameters.
    view = std::make_unique<RackView> (rack, [this] (int index) { return &macro (index); });
    view->setVisible (true);
    macroListener = std::make_unique<MacroListener> (*this);
}

RackFixture::~RackFixture()
{
    // Dismissed menus are flushed through the message loop first; the listener is then removed,
    // the view destroyed, and the clock restored last.
    closeMenus();
    macroListener.reset();
    view.reset();
    setUiClockForTesting ({});
}

void RackFixture::placeInRow (const juce::String& type, int& row, int& hp)
{
    const auto* info = findModuleInfo (type);
    // An unknown type records a non-fatal test failure and leaves row and hp unchanged.
    if (info == nullptr)
    {
        ADD_FAILURE() << "no module type " << type;
        return;
    }
    // Wraps to the next row when the module would pass the rack's width; a module wider than the
    // whole rack is still tried at hp 0.
    if (hp + info->widthHP > rack.getWidth())
    {
        ++row;
        hp = 0;
    }
    // addModule returns 0 on failure; hp still advances, so later modules keep their planned
    // places.
    if (rack.addModule (type, row, hp) == 0)
        ADD_FAILURE() << "no room for " << type << " at " << row << ", " << hp;
    hp += info->widthHP;
}

void RackFixture::loadStarterPatch()
{
    processor.loadStarterPatch();
    rack.clearHistory();
    // The view is rebuilt so that panel lookups see the new modules.
    view->rebuild (true);
}

bool RackFixture::resize (int rows, int widthHP)
{
    const bool resized = rack.resize (rows, widthHP);
    view->rebuild (true);
    return resized;
}

int RackFixture::add (const juce::String& type, int row, int hp)
{
    const int id = rack.addModule (type, row, hp);
    view->rebuild (true);
    return id;
}

//==============================================================================
int RackFixture::idOf (const juce::String& type, int nth) const
{
    // Holds the rack's lock while walking its module list.
    const juce::ScopedLock sl (rack.getLock());
    for (const auto& slot : rack.getModules())
        if (slot.module->info.typeId == type && nth-- == 0)
            return slot.module->id;
    return 0;
}

Cell RackFixture::cellOf (int moduleId) const
{
    const juce::ScopedLock sl (rack.getLock());
    for (const auto& slot : rack.getModules())
        if (slot.module->id == moduleId)
            return { slot.row, slot.hp };
    return { -1, -1 };
}

ModulePtr RackFixture::module (int moduleId) const
{
    return rack.getModule (moduleId);
}

ModulePanel& RackFixture::panel (int moduleId) const
{
    auto* p = view->panelFor (moduleId);
    // Throws instead of returning null so that a test stops with a message naming the module.
    if (p == nullptr)
        throw std::runtime_error ("no panel for module " + std::to_string (moduleId));
    return *p;
}

ModulePanel& RackFixture::panel (const juce::String& type, int nth) const
{
    return panel (idOf (type, nth));
}

ControlComponent& RackFixture::control (int moduleId, const juce::String& paramId) const
{
    auto& p = panel (moduleId);
    const int index = p.getInfo().findParam (paramId);
    if (index < 0)
        throw std::runtime_error ("no parameter " + paramId.toStdString());
    // The parameter's descriptor index doubles as the index into the panel's controls.
    return *p.getControls()[(size_t) index];
}

namespace
{
    // Checks the control's concrete kind, throwing with the parameter id when it differs.
    template <typename Kind>
    Kind& as (ControlComponent& c, const juce::String& paramId)
    {
        auto* typed = dynamic_cast<Kind*> (&c);
        if (typed == nullptr)
            throw std::runtime_error ("parameter " + paramId.toStdString() + " has another kind of control");
        return *typed;
    }
}

KnobComponent& RackFixture::knob (const juce::String& type, const juce::String& paramId) const
{
    // These typed lookups always use the first module of the type.
    return as<KnobComponent> (control (idOf (type), paramId), paramId);
}

SelectorComponent& RackFixture::selector (const juce::String& type, const juce::String& paramId) const
{
    return as<SelectorComponent> (control (idOf (type), paramId), paramId);
}

ToggleComponent& RackFixture::toggle (const juce::String& type, const juce::String& paramId) const
{
    return as<ToggleComponent> (control (idOf (type), paramId), paramId);
}

StepButtonComponent& RackFixture::stepButton (const juce::String& type, const juce::String& paramId) const
{
    return as<StepButtonComponent> (control (idOf (type), paramId), paramId);
}

JackComponent& RackFixture::jack (const juce::String& type, bool isOutput, const juce::String& jackId) const
{
    auto& p = panel (type);
    const int index = isOutput ? p.getInfo().findOutput (jackId) : p.getInfo().findInput (jackId);
    // findJack also receives the index when the descriptor lookup failed; a null result throws.
    auto* j = p.findJack (isOutput, index);
    if (j == nullptr)
        throw std::runtime_error ("no jack " + jackId.toStdString());
    return *j;
}

DiceComponent& RackFixture::dice (const juce::String& type, int part) const
{
    // at() throws std::out_of_range for a part the panel lacks.
    return *panel (type).getDice().at ((size_t) part);
}

juce::RangedAudioParameter& RackFixture::macro (int index) const
{
    return *processor.parameters.getParameter (OrvaneAudioProcessor::macroParameterId (index));
}

//==============================================================================
juce::MouseEvent RackFixture::event (juce::Component& c, juce::Point<float> viewPos, juce::ModifierKeys mods,
                                     int clicks, bool dragged) const
{
    return stampedEvent (c, viewPos, mods, clicks, dragged, now);
}

juce::MouseEvent RackFixture::stampedEvent (juce::Component& c, juce::Point<float> viewPos, juce::ModifierKeys mods,
                                            int clicks, bool dragged, double stamp) const
{
    // Both the current and the press positions are converted to the component's present
    // coordinates, so a panel that moved during a drag gets positions relative to where it is now;
    // the stamp is rounded to whole milliseconds.
    return mouseEvent (c, c.getLocalPoint (view.get(), viewPos), mods, c.getLocalPoint (view.get(), downAt), clicks, dragged,
                       juce::Time ((juce::int64) std::llround (stamp)));
}

void RackFixture::press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    // A SafePointer becomes null if the component is deleted mid-gesture, which ends dragBy's loop
    // and makes release send nothing.
    pressed = &c;
    downAt = mouseAt = view->getLocalPoint (&c, at);
    c.mouseDown (event (c, mouseAt, mods));
}

void RackFixture::dragBy (juce::Point<float> offset, juce::ModifierKeys mods, int steps)
{
    const auto start = mouseAt;
    for (int i = 1; i <= steps && pressed != nullptr; ++i)
    {
        // Interpolates from the current position towards press + offset. Example: press at
        // (10,10), offset (40,0), 4 steps gives x = 20, 30, 40, 50; a repeated dragBy with the
        // same offset does not move further.
        mouseAt = start + (downAt + offset - start) * ((float) i / (float) steps);
        pressed->mouseDrag (event (*pressed, mouseAt, mods, 1, true));
    }
}

void RackFixture::release (juce::ModifierKeys mods)
{
    if (auto* c = pressed.getComponent())
        c->mouseUp (event (*c, mouseAt, mods.withoutMouseButtons(), 1, mouseAt != downAt));
    pressed = nullptr;
}

void RackFixture::drag (juce::Component& c, juce::Point<float> at, juce::Point<float> offset, juce::ModifierKeys mods)
{
    press (c, at, mods);
    dragBy (offset, mods);
    release (mods);
}

void RackFixture::click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    press (c, at, mods);
    release (mods);
}

void RackFixture::click (juce::Component& c, juce::ModifierKeys mods)
{
    click (c, c.getLocalBounds().toFloat().getCentre(), mods);
}

void RackFixture::doubleClick (juce::Component& c)
{
    // A first click, then a second down and up with a click count of 2, then mouseDoubleClick, all
    // at the same clock time.
    click (c);
    const auto at = view->getLocalPoint (&c, c.getLocalBounds().toFloat().getCentre());
    downAt = mouseAt = at;
    c.mouseDown (event (c, at, left, 2));
    c.mouseUp (event (c, at, {}, 2));
    c.mouseDoubleClick (event (c, at, {}, 2));
}

void RackFixture::wheel (juce::Component& c, float deltaX, float deltaY, bool reversed)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = reversed;
    details.isSmooth = false;
    details.isInertial = false;
    wheelEvent (c, details, now);
}

void RackFixture::wheelStampedAt (double stamp, juce::Component& c, float deltaY)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    wheelEvent (c, details, stamp);
}

void RackFixture::wheelEvent (juce::Component& c, const juce::MouseWheelDetails& details, double stamp)
{
    const auto at = view->getLocalPoint (&c, c.getLocalBounds().toFloat().getCentre());
    // The press position is set to the wheel point so that the event's mouse-down position lies
    // inside the component.
    downAt = at;
    c.mouseWheelMove (stampedEvent (c, at, {}, 1, false, stamp), details);
}

void RackFixture::enter (juce::Component& c)
{
    const auto at = view->getLocalPoint (&c, c.getLocalBounds().toFloat().getCentre());
    downAt = at;
    c.mouseEnter (event (c, at, {}));
}

void RackFixture::exit (juce::Component& c)
{
    const auto at = view->getLocalPoint (&c, c.getLocalBounds().toFloat().getCentre());
    downAt = at;
    c.mouseExit (event (c, at, {}));
}

bool RackFixture::closeMenus()
{
    // A dismissed menu's window goes on the message loop.
    const bool open = juce::PopupMenu::dismissAllActiveMenus();
    // Gives the message loop 20 ms so the dismissed menu windows are deleted.
    if (open)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return open;
}

//==============================================================================
int RackFixture::repaintsDuring (const std::function<void()>& action)
{
    // The view takes ownership of the counter; it is built without an owner, so only its count is
    // used.
    auto* counter = new RepaintCounter();
    view->setCachedComponentImage (counter);
    // Installing the counter itself asks for a repaint, which is not counted.
    counter->count = 0;
    action();
    // Read before uninstalling, because uninstalling deletes the counter.
    const int count = (int) counter->count;
    view->setCachedComponentImage (nullptr);
    return count;
}

juce::Image RackFixture::render (float scale, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        area = view->getLocalBounds();
    return renderOffscreen (area.getWidth(), area.getHeight(), scale, [this, area] (juce::Graphics& g)
    {
        // Moves the area's corner to the image origin in logical pixels, applied after the scale.
        // Example: area (100,50,200,80) at scale 2 gives a 400 x 160 image with view point
        // (100,50) at (0,0).
        g.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
        view->paintEntireComponent (g, true);
    });
}

juce::Image RackFixture::renderComponent (juce::Component& c, float scale)
{
    return renderOffscreen (c.getWidth(), c.getHeight(), scale, [&c] (juce::Graphics& g) { c.paintEntireComponent (g, true); });
}

} // namespace ovn::test

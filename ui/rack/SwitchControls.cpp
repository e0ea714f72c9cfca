// The click-driven controls: selector, toggle and step button. Each change
// goes through setValueFromUser; none opens a gesture, so a run of clicks on
// one control within 800 ms is one undo step.

#include "Controls.h"

#include "ModulePanel.h"
#include "PanelArt.h"
#include "RackView.h"

#include <cmath>

namespace ovn
{
namespace
{
    // A filled triangle of half-size 2.7 pointing left or right from (x, y).
    void addArrow (juce::Path& path, float x, float y, bool pointsRight)
    {
        // The base is vertical, 5.4 tall, on the side away from the point, and the tip lies 2.7
        // past x, so a single x serves both directions.
        const float back = pointsRight ? x - 2.7f : x + 2.7f;
        const float tip = pointsRight ? x + 2.7f : x - 2.7f;
        path.addTriangle (back, y - 2.7f, back, y + 2.7f, tip, y);
    }
}

//==============================================================================
// Selector

void SelectorComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press that pressLetsGoOfCable claims returns before any value changes or menu opens.
    if (panel.pressLetsGoOfCable())
        return;

    // Held to at least 1, so the modulo steps below never divide by zero when a spec has no
    // choices.
    const int n = juce::jmax (1, spec().choices.size());
    const int current = juce::roundToInt (value());

    // The outer thirds step through the choices, wrapping; the middle third
    // (and a right-click anywhere) opens the list.
    if (! e.mods.isPopupMenu())
    {
        const int w = getWidth(), x = e.x;
        if (x <= w / 3)
        {
            // Adding n before subtracting keeps the index non-negative: at choice 0 of 4 this
            // gives 3, wrapping to the last.
            setValueFromUser ((float) ((current + n - 1) % n));
            return;
        }
        // With a width of 60, x up to 20 steps back, x from 40 steps forward, and 21 to 39 falls
        // through to the menu.
        if (x >= 2 * w / 3)
        {
            setValueFromUser ((float) ((current + 1) % n));
            return;
        }
    }

    showOwnMenuAsync (*this);
}

juce::PopupMenu SelectorComponent::buildMenu() const
{
    const auto& s = spec();
    const int n = juce::jmax (1, s.choices.size());
    const int current = juce::roundToInt (value());
    const auto userFile = module().getUserFileName (paramIndex);
    // The menu labels are used only when there is exactly one per choice; otherwise the choice
    // names are used.
    const auto& texts = s.menuLabels.size() == n ? s.menuLabels : s.choices;

    juce::PopupMenu menu;
    for (int i = 0; i < n; ++i)
        menu.addItem (i + 1, texts[i], true, userFile.isEmpty() && i == current);

    if (s.flag != 0)
    {
        menu.addSeparator();
        // The loaded file's name is shown ticked but disabled.
        if (userFile.isNotEmpty())
            menu.addItem (loadedFileItem, userFile, false, true);
        menu.addItem (loadFileItem, "Load your own (.wav)...");
    }
    return menu;
}

void SelectorComponent::menuChosen (int result)
{
    if (result <= 0)
        return;
    if (result == loadFileItem)
        panel.getRackView().chooseWavetable (panel.getModulePtr());
    else
        setValueFromUser ((float) (result - 1));
}

juce::String SelectorComponent::shownText() const
{
    const auto file = module().getUserFileName (paramIndex);
    return file.isNotEmpty() ? file : formatParamValue (spec(), value());
}

void SelectorComponent::refreshIfChanged()
{
    // Comparing the file name makes loading or clearing a file repaint even when the parameter
    // value stays the same.
    if (const auto file = module().getUserFileName (paramIndex); file != lastUserFile)
    {
        lastUserFile = file;
        repaint();
    }
    ControlComponent::refreshIfChanged();
}

void SelectorComponent::paint (juce::Graphics& g)
{
    rememberPainted();
    // Recording the name drawn here is what refreshIfChanged compares against.
    lastUserFile = module().getUserFileName (paramIndex);

    const float w = (float) getWidth(), h = (float) getHeight();
    drawDisplayBackground (g, { 0.0f, 0.0f, w, h }, 3.0f);

    const auto text = shownText();

    const auto colour = moduleColour();
    g.setFont (uiFont (7.8f).withExtraKerningFactor (0.08f));
    // A faint copy, shifted up and slightly widened, sits under the brighter text drawn next.
    g.setColour (colour.withAlpha ((juce::uint8) 0x40));
    drawTextLine (g, text, { -0.6f, 0.15f, juce::jmax (w + 1.2f, 0.0f), juce::jmax (h + 1.2f, 0.0f) },
                  juce::Justification::centred);
    g.setColour (colour.brighter (0.2f));
    drawTextLine (g, text, { 0.0f, 0.75f, w, h }, juce::Justification::centred);

    juce::Path arrows;
    // The arrows sit 6 px in from each edge, on the sides whose thirds step the choice.
    addArrow (arrows, 6.0f, h / 2.0f, false);
    addArrow (arrows, w - 6.0f, h / 2.0f, true);
    g.setColour (colour.withAlpha ((juce::uint8) 0x8C));
    g.fillPath (arrows);
}

//==============================================================================
// Toggle

void ToggleComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! panel.pressLetsGoOfCable() && ! e.mods.isPopupMenu())
        setValueFromUser (value() > 0.5f ? 0.0f : 1.0f);
}

void ToggleComponent::paint (juce::Graphics& g)
{
    rememberPainted();

    // A bat-handle switch seen from the front: nut, bushing, lever, ball.
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    g.setColour (blackWithAlpha (0x66));
    g.fillEllipse (cx - 6.9f + 0.6f, cy - 6.9f + 1.4f, 13.8f, 13.8f);
    g.setGradientFill ({ juce::Colour (0xFFEEEEF0), cx - 6.9f, cy - 6.9f, juce::Colour (0xFF66676C), cx + 6.9f, cy + 6.9f, false });
    g.fillEllipse (cx - 6.9f, cy - 6.9f, 13.8f, 13.8f);
    g.setColour (juce::Colour (0xFF2A2A2E));
    g.fillEllipse (cx - 3.9f, cy - 3.9f, 7.8f, 7.8f);

    // The lever leans one radian left or right: sin (1) times 8.7 puts the tip about 7.3 px
    // sideways, and cos (1) times 8.7 times 0.55 puts it about 2.6 px up.
    const float angle = value() > 0.5f ? 1.0f : -1.0f;
    const juce::Point<float> tip { cx + std::sin (angle) * 8.7f, cy - std::cos (angle) * 8.7f * 0.55f };
    juce::Path lever;
    lever.startNewSubPath (cx, cy);
    lever.lineTo (tip);

    g.setColour (blackWithAlpha (0x59));
    // The shadow stroke is the same lever path moved 0.8 right and 2 down.
    g.strokePath (lever, roundedStroke (3.9f), juce::AffineTransform::translation (0.8f, 2.0f));
    g.setGradientFill ({ juce::Colour (0xFFF7F7F9), cx, cy - 6.0f, juce::Colour (0xFF7A7B80), cx, cy + 3.0f, false });
    g.strokePath (lever, roundedStroke (3.45f));
    g.setGradientFill ({ juce::Colours::white, tip.x - 2.85f, tip.y - 2.85f,
                         juce::Colour (0xFF8A8B90), tip.x + 2.85f, tip.y + 2.85f, false });
    g.fillEllipse (tip.x - 2.85f, tip.y - 2.85f, 5.7f, 5.7f);
}

//==============================================================================
// Step button

void StepButtonComponent::refreshIfChanged()
{
    // The sequencer publishes whether it runs (panel value 1) and its step (0).
    const auto& values = module().panelValues;
    // Lit only while the sequencer runs and its published step equals this button's group; a
    // change repaints once, not on every refresh.
    const bool playing = values[1].load (std::memory_order_relaxed) > 0.5f
                      && spec().group == juce::roundToInt (values[0].load (std::memory_order_relaxed));
    if (playing != lit)
    {
        lit = playing;
        repaint();
    }
    ControlComponent::refreshIfChanged();
}

void StepButtonComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! panel.pressLetsGoOfCable() && ! e.mods.isPopupMenu())
        setValueFromUser (value() > 0.5f ? 0.0f : 1.0f);
}

void StepButtonComponent::paint (juce::Graphics& g)
{
    rememberPainted();

    const auto body = getLocalBounds().toFloat().reduced (1.0f);
    const auto lens = body.reduced (2.7f);   // sizes stop at 0
    const bool on = value() > 0.5f;
    const auto colour = moduleColour();

    g.setColour (blackWithAlpha (0x80));
    g.fillRoundedRectangle (body.translated (0.0f, 1.5f), 2.7f);
    g.setGradientFill ({ juce::Colour (0xFF3A3A40), 0.0f, body.getY(), juce::Colour (0xFF17171A), 0.0f, body.getBottom(), false });
    g.fillRoundedRectangle (body, 2.7f);

    if (on)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x59));
        // When on, a translucent glow 2.1 px wider than the lens is drawn under it.
        g.fillRoundedRectangle (lens.expanded (2.1f), 2.4f);
    }

    // Off, the lens keeps the module colour at 18% and 10% brightness, so it is still tinted.
    const auto top = on ? colour.brighter (0.5f) : colour.withMultipliedBrightness (0.18f);
    const auto bottom = on ? colour : colour.withMultipliedBrightness (0.1f);
    g.setGradientFill ({ top, 0.0f, lens.getY(), bottom, 0.0f, lens.getBottom(), false });
    g.fillRoundedRectangle (lens, 1.5f);

    // The lit outline is brightest and 1.8 thick when the step is also on; unlit, it is a faint
    // 1.0 line.
    if (lit)
        g.setColour (whiteWithAlpha (on ? 0xF2 : 0x99));
    else
        g.setColour (whiteWithAlpha (0x1F));
    g.drawRoundedRectangle (body.reduced (0.5f), 2.7f, lit ? 1.8f : 1.0f);
}

} // namespace ovn

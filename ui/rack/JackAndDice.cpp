/*
 * Implements the panel's jack socket and dice button. A JackComponent is sized to cover the glow
 * around its socket but answers the mouse only inside the socket. It hands hover, press, drag and
 * release to the rack view, which also sets how brightly the socket glows. A DiceComponent asks
 * its panel to randomise one part, on a plain click or from a chosen menu mode. It then runs its
 * own timer for tumbleTicks steps of tumbleMillis each, drawing a random face and tilt at every
 * step. The face and tilt are only drawn and never reach the module.
 */
#include "JackAndDice.h"

#include "Controls.h"
#include "ModulePanel.h"
#include "PanelArt.h"
#include "PanelLayout.h"
#include "RackView.h"

#include <cmath>

namespace ovn
{

// portIndex indexes the module info's outputs or inputs, so it must be below that list's size. The
// socket rectangle stays in the panel's coordinates, and the component's bounds grow around it by
// the glow radius.
JackComponent::JackComponent (ModulePanel& p, bool output, int index)
    : panel (p), isOutput (output), portIndex (index)
{
    const auto& info = panel.getInfo();
    const auto& spec = (isOutput ? info.outputs : info.inputs)[(size_t) index];
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    socketArea = jackBounds (spec);
    setBounds (glowBounds (socketArea, jackGlowRadius));
    setTitle (spec.label);
}

int JackComponent::getModuleId() const noexcept
{
    return panel.getModule().id;
}

// hitTest receives local coordinates while socketArea is in the parent's. Adding the component's
// position converts the point, so a press in the glow margin passes to whatever lies beneath.
bool JackComponent::hitTest (int x, int y)
{
    return socketArea.contains (getPosition() + juce::Point<int> (x, y));
}

void JackComponent::mouseEnter (const juce::MouseEvent&)
{
    // The repaint is only queued, so it is drawn after setHoveredJack below has recorded this jack
    // as hovered.
    repaint();
    panel.getRackView().setHoveredJack (this);
}

void JackComponent::mouseExit (const juce::MouseEvent&)
{
    repaint();
    panel.getRackView().setHoveredJack (nullptr);
}

void JackComponent::mouseDown (const juce::MouseEvent& e)  { panel.getRackView().jackPressed (*this, e); }
void JackComponent::mouseDrag (const juce::MouseEvent& e)  { panel.getRackView().jackDragged (*this, e); }
void JackComponent::mouseUp (const juce::MouseEvent& e)    { panel.getRackView().jackReleased (e); }

void JackComponent::paint (juce::Graphics& g)
{
    const juce::Point<float> centre ((float) getWidth() / 2.0f, (float) getHeight() / 2.0f);
    // The rack view supplies the glow level. Above 0.01 the socket is drawn live at that level,
    // because a glowing socket differs from the resting image.
    const float level = panel.getRackView().jackGlow (*this, panel.getRackView().getHoveredJack() == this);
    if (level > 0.01f)
    {
        drawJack (g, centre, level);
        return;
    }

    // Every socket at rest shares one image per display scale.
    const float scale = physicalScale (g);
    const auto socket = ovn::cachedImage ("jack", 27.0f, scale,
                                     [] (juce::Graphics& ig, juce::Point<float> c) { drawJack (ig, c, 0.0f); });
    drawCachedImage (g, socket, centre, 27.0f, scale);
}

//==============================================================================
namespace
{
    // The tumble only changes the picture, never what the module chose, so it
    // has a generator of its own.
    juce::Random& tumbleRandom()
    {
        // The generator is thread_local and seeded randomly once, on first use, so each thread has
        // its own and none is shared with the module's randomisation.
        thread_local juce::Random random = []
        {
            juce::Random r;
            r.setSeedRandomly();
            return r;
        }();
        return random;
    }

    // Pip positions in units of 4.536 px from the centre, and the faces that show each.
    struct Pip
    {
        float u, v;
        const char* faces;
    };

    constexpr Pip pips[] {
        { -1.0f, -1.0f, "23456" }, { 1.0f, -1.0f, "456" }, { -1.0f, 0.0f, "6" }, { 0.0f, 0.0f, "135" },
        { 1.0f, 0.0f, "6" },       { -1.0f, 1.0f, "456" }, { 1.0f, 1.0f, "23456" },
    };

    // A pip shows when the face's digit appears in its string. Face 5 matches the four corners
    // ("23456" twice, "456" twice) and the centre ("135"), which makes five pips.
    bool pipShows (const Pip& pip, int face)
    {
        for (const char* f = pip.faces; *f != 0; ++f)
            if (*f - '0' == face)
                return true;
        return false;
    }
}

// The starting face alternates by parity: part 0 shows 5, part 1 shows 3, and part 2 shows 5
// again.
DiceComponent::DiceComponent (ModulePanel& p, int partIndex)
    : panel (p), part (partIndex), face (partIndex % 2 == 0 ? 5 : 3)
{
    const auto& spec = panel.getInfo().dice[(size_t) part];
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle (spec.label);
    setBounds (diceBounds (spec));
}

// Rolling during a tumble resets ticksLeft to 8 and restarts the timer, so the tumble lasts a full
// 8 × 25 ms = 200 ms from the latest roll.
void DiceComponent::roll (int mode)
{
    panel.randomise (part, mode);
    ticksLeft = tumbleTicks;
    startTimer (tumbleMillis);
}

void DiceComponent::advanceTumble()
{
    auto& random = tumbleRandom();
    face = 1 + random.nextInt (6);
    --ticksLeft;
    // nextFloat lies in [0, 1) and the clamp keeps it below 1, so the tilt spans -0.3 up to just
    // under 0.3 radians. After the eighth step the timer stops, and that face and tilt stay on
    // screen.
    tilt = (juce::jmin (random.nextFloat(), 0.9999999f) - 0.5f) * 0.6f;
    if (ticksLeft <= 0)
        stopTimer();
    repaint();
}

juce::PopupMenu DiceComponent::buildMenu() const
{
    const auto& spec = panel.getInfo().dice[(size_t) part];
    juce::PopupMenu menu;
    menu.addSectionHeader (panel.getInfo().shortName + "  " + spec.label + " DICE");
    for (int i = 0; i < spec.menuLabels.size(); ++i)
        menu.addItem (i + 1, spec.menuLabels[i]);
    return menu;
}

// Menu ids start at 1, so id 3 rolls mode 2. A result of 0 is a dismissed menu and does nothing.
void DiceComponent::menuChosen (int result)
{
    if (result > 0)
        roll (result - 1);
}

void DiceComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void DiceComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void DiceComponent::mouseDown (const juce::MouseEvent& e)
{
    // When the panel reports that this press let go of a cable, the press ends here and nothing is
    // rolled.
    if (panel.pressLetsGoOfCable())
        return;
    if (! e.mods.isPopupMenu())
    {
        roll (0);
        return;
    }
    // A popup-menu click opens the mode menu asynchronously, while a plain click has already
    // rolled mode 0.
    showOwnMenuAsync (*this);
}

void DiceComponent::paint (juce::Graphics& g)
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    const auto rotation = juce::AffineTransform::rotation (tilt, cx, cy);

    juce::Path body;
    // The body is a 16.8 px square centred in the component. The shadow is the same path moved 1.5
    // px down, and both are drawn under the tilt rotation.
    body.addRoundedRectangle (cx - 8.4f, cy - 8.4f, 16.8f, 16.8f, 3.6f);

    g.setColour (blackWithAlpha (0x80));
    g.fillPath (body, rotation.translated (0.0f, 1.5f));
    g.setGradientFill ({ juce::Colour (0xFFF1EDE4), cx - 8.4f, cy - 8.4f, juce::Colour (0xFFBCB9B2), cx + 8.4f, cy + 8.4f, false });
    g.fillPath (body, rotation);

    if (hovered)
    {
        g.setColour (panel.getColour());
        g.strokePath (body, { 1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt }, rotation);
    }

    g.setColour (juce::Colour (0xFF1C1C20));
    for (const auto& pip : pips)
        if (pipShows (pip, face))
        {
            // Each pip's offset is placed in the untilted square and then rotated, so the pips
            // turn together with the body.
            const auto c = juce::Point<float> (cx + 4.536f * pip.u, cy + 4.536f * pip.v).transformedBy (rotation);
            g.fillEllipse (c.x - 1.596f, c.y - 1.596f, 3.192f, 3.192f);
        }
}

} // namespace ovn

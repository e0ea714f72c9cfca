/*
 * Computes where the value pill sits and paints it: showAbove measures the text with the bubble
 * font and applies the bounds valueBubbleBounds gives.
 */
#include "ValueBubble.h"

#include "Drawing.h"

namespace ovn
{

juce::Rectangle<int> valueBubbleBounds (juce::Rectangle<int> knob, int textWidth, juce::Rectangle<int> view)
{
    const int w = textWidth + 25, h = ValueBubble::height;
    // Centred on the knob, then clamped into the view; e.g. knob x 100, width 40, text width 35
    // gives w 60 and x 100 + 20 - 30 = 90.
    const int x = juce::jlimit (0, juce::jmax (view.getWidth() - w, 0), knob.getX() + knob.getWidth() / 2 - w / 2);
    const int above = knob.getY() - 18;
    // A knob too near the top pins the bubble at y 0.
    const int y = above < 0 ? 0 : juce::jmin (above, juce::jmax (view.getHeight() - h, 0));
    return { x, y, juce::jmin (view.getWidth(), w), juce::jmin (view.getHeight(), h) };
}

ValueBubble::ValueBubble()
{
    setInterceptsMouseClicks (false, false);
}

void ValueBubble::showAbove (juce::Rectangle<int> knob, const juce::String& newText, juce::Rectangle<int> view)
{
    text = newText;
    const int textWidth = juce::roundToInt (uiFont (8.5f).getStringWidthFloat (text));
    setBounds (valueBubbleBounds (knob, textWidth, view));
    setVisible (true);
    repaint();
}

void ValueBubble::paint (juce::Graphics& g)
{
    // Inset by a pixel so the 1.2 px outline stays inside the bounds.
    const float w = (float) juce::jmax (getWidth() - 2, 0), h = (float) juce::jmax (getHeight() - 2, 0);
    const float r = h / 2.0f;

    g.setColour (blackWithAlpha (0x66));
    g.fillRoundedRectangle (1.0f, 3.0f, w, h, r);
    g.setColour (juce::Colour (0xF0101012));
    g.fillRoundedRectangle (1.0f, 1.0f, w, h, r);
    g.setColour (palette::accent.withAlpha ((juce::uint8) 0xCC));
    g.drawRoundedRectangle (1.0f, 1.0f, w, h, r, 1.2f);

    g.setColour (palette::ink);
    // Font height is half the pill's inner height.
    g.setFont (uiFont (r));
    drawTextLine (g, text, { 1.0f, 2.0f, w, h }, juce::Justification::centred);
}

} // namespace ovn

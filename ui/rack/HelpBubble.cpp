/*
 * Lays out, places and paints the rack's help bubble. setTexts stores the three strings, wraps the
 * body once into a TextLayout and sizes the component from that layout's height. show calls
 * setTexts, then places the bubble around an anchor inside the parent. paint draws from the stored
 * strings and the cached layout without wrapping again, so new texts must go through setTexts
 * first.
 */
#include "HelpBubble.h"

#include "Drawing.h"

namespace ovn
{

namespace
{
    constexpr float textLeft = 10.6f;
    constexpr float textMargins = 19.2f;   // left and right together
    constexpr float bodyTop = 23.2f;
    constexpr float corner = 5.4f;

    const juce::Colour bubbleBody { 0xF4141417 };
}

HelpBubble::HelpBubble()
{
    // Passing false for children as well lets every click and hover over the bubble reach whatever
    // lies beneath it.
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void HelpBubble::setTexts (const juce::String& newTitle, const juce::String& newBody, const juce::String& newFooter,
                           int width)
{
    title = newTitle;
    body = newBody;
    footer = newFooter;

    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (bodyLineSpacing);
    text.append (body, uiFont (bodyFontHeight), palette::ink);
    // Unbounded in height: the layout's height becomes the text's own.
    bodyLayout.createLayout (text, (float) width - textMargins, 1.0e7f);

    // Height is the wrapped body plus heightAroundBody (42.96): a body laid out 30 px tall gives
    // 72.96, rounded to 73.
    setSize (width, juce::roundToInt (bodyLayout.getHeight() + heightAroundBody));
    repaint();
}

void HelpBubble::show (const juce::String& newTitle, const juce::String& newBody, const juce::String& newFooter,
                       juce::Rectangle<int> anchor, int width)
{
    setTexts (newTitle, newBody, newFooter, width);

    const int w = getWidth(), h = getHeight();
    int x = anchor.getCentreX() - w / 2;
    // Example: anchor (100, 200, 40, 20) and a 200 × 73 bubble give x = 120 − 100 = 20 and y = 200
    // − 73 − 18 = 109; with the anchor at y 50, y would be −41, so the bubble goes below at 70 +
    // 18 = 88.
    int y = anchor.getY() - h - anchorGap;
    if (y < 0)
        y = anchor.getBottom() + anchorGap;

    auto bounds = juce::Rectangle<int> (x, y, w, h);
    if (const auto* parent = getParentComponent())
    {
        const int pw = parent->getWidth(), ph = parent->getHeight();
        // std::max keeps jlimit's range valid when the parent is narrower than the bubble: a 150
        // px parent clamps x to 0 and the width to 150.
        x = juce::jlimit (0, std::max (pw - w, 0), x);
        y = juce::jlimit (0, std::max (ph - h, 0), y);
        bounds = { x, y, std::min (pw, w), std::min (ph, h) };
    }
    setBounds (bounds);
    setVisible (true);
    toFront (false);
}

void HelpBubble::hide()
{
    setVisible (false);
}

void HelpBubble::paint (juce::Graphics& g)
{
    // Inset by one pixel per side so the 1.4 px border stays inside the component.
    const float w = std::max ((float) getWidth() - 2.0f, 0.0f), h = std::max ((float) getHeight() - 2.0f, 0.0f);
    const float textWidth = w - textMargins;

    g.setColour (blackWithAlpha (0x73));
    g.fillRoundedRectangle (1.0f, 4.0f, w, h, corner);
    g.setColour (bubbleBody);
    g.fillRoundedRectangle (1.0f, 1.0f, w, h, corner);
    g.setColour (palette::accent.withAlpha ((juce::uint8) 0xD9));
    g.drawRoundedRectangle (1.0f, 1.0f, w, h, corner, 1.4f);

    g.setColour (palette::accent);
    g.setFont (uiFont (8.7f).withExtraKerningFactor (0.05f));
    g.drawText (title, juce::Rectangle<float> (textLeft, 8.68f, textWidth, 10.8f), juce::Justification::centredLeft, true);

    bodyLayout.draw (g, { textLeft, bodyTop, textWidth, bodyLayout.getHeight() });

    g.setColour (palette::dim);
    g.setFont (uiFont (6.9f));
    g.drawText (footer, juce::Rectangle<float> (textLeft, h + 1.0f - 5.76f - 10.2f, textWidth, 9.0f),
                juce::Justification::centredLeft, true);
}

} // namespace ovn

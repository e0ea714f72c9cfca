#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

// The help bubble over the rack: a title, a wrapped body and a footer in a
// dark rounded box with an accent border. The rack view owns it as a child,
// shows it next to the thing it explains and hides it again; it never takes
// the mouse (nor would any child) and starts hidden. Message thread only.
//
// The rack view times the hover itself (it knows when a cable is being drawn
// or a panel moved) and calls show() and hide().
class HelpBubble final : public juce::Component
{
public:
    // Distance kept between the anchor and the bubble, above it or below.
    static constexpr int anchorGap = 18;

    // Fixed parts of the height around the body: title band, the space after
    // the body, the footer band.
    static constexpr float heightAroundBody = 22.2f + 15.0f + 5.76f;

    // Extra pixels between two body lines (the framework's line spacing is
    // added to each line's height, it is not a factor).
    static constexpr float bodyLineSpacing = 1.8f;
    static constexpr float bodyFontHeight = 8.25f;

    HelpBubble();

    // Lays the texts out for a bubble `width` pixels wide and sizes the bubble
    // to them, keeping its position; repaints. The body wraps at words, "\n"
    // starts a new line.
    void setTexts (const juce::String& title, const juce::String& body, const juce::String& footer, int width);

    // Sets the texts, then places the bubble above `anchor` (in the parent's
    // coordinates), centred on it, anchorGap pixels clear; below it when there
    // is no room above. The bubble is then kept inside the parent (shrunk when
    // the parent is smaller than it), made visible and brought to the front
    // without focus. For a jack tip pass the jack's centre as an empty
    // rectangle: the bubble then sits 18 px above or below that centre.
    void show (const juce::String& title, const juce::String& body, const juce::String& footer,
               juce::Rectangle<int> anchor, int width);

    void hide();

    const juce::String& getTitle() const noexcept   { return title; }
    const juce::String& getBody() const noexcept    { return body; }
    const juce::String& getFooter() const noexcept  { return footer; }

    // The body as laid out: its lines and their glyphs, its height.
    const juce::TextLayout& getBodyLayout() const noexcept { return bodyLayout; }

    void paint (juce::Graphics& g) override;

private:
    juce::String title, body, footer;
    juce::TextLayout bodyLayout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpBubble)
};

} // namespace ovn

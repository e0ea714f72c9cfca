#pragma once

// The look of the widgets the framework draws for the editor: text buttons
// as shadowed gradient pills (accent-coloured when marked primary), popup
// menus with an outline and accent section headers, alert windows, all in
// the interface font. The editor installs it on itself and as the process's
// default look-and-feel, so every popup menu and message box uses it.
// Also here: the circular undo and redo buttons, and the maker's logo.

#include <juce_gui_basics/juce_gui_basics.h>

class OvnLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // A text button whose component property "primary" is true is drawn in
    // the accent style (dark text on the orange pill).
    static constexpr const char* primaryProperty = "primary";

    OvnLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    // Each menu window (a submenu's too) has what it uncovers repainted at
    // once when it closes or moves (see UncoveredAreas.h).
    void preparePopupMenuWindow (juce::Component& window) override;
};

// A round header button with a drawn arc arrow: anticlockwise for undo,
// mirrored for redo; dimmed while disabled.
class UndoArrowButton : public juce::Button
{
public:
    // Named "Redo" when redo is set, else "Undo".
    explicit UndoArrowButton (bool redo);
    ~UndoArrowButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    const bool redo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoArrowButton)
};

namespace ovn
{

// The maker's logo (square, with transparency), decoded once from the
// embedded "MirefoldLogo.png" and kept until the framework shuts down, so
// every editor shares the same pixels. A null image when the data cannot be
// decoded. Message thread only.
juce::Image loadLogoImage();

} // namespace ovn

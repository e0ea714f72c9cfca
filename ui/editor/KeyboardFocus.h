#pragma once

// A window that is shown and activated gives the keyboard focus to itself,
// not to the editor inside it, and the editor's keys (Ctrl+Z, Ctrl+Shift+Z)
// then did nothing until the user clicked into it. The editor holds one of
// these: whenever the window around it has the focus for itself, or the
// editor appears in a window that has it, the focus passes to the editor.
// A component inside the editor that holds the focus keeps it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

class KeyboardFocusFromWindow final : private juce::FocusChangeListener,
                                      private juce::ComponentListener
{
public:
    explicit KeyboardFocusFromWindow (juce::Component& target);
    ~KeyboardFocusFromWindow() override;

private:
    void globalFocusChanged (juce::Component* focused) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void takeFocusIfItsWindowHasIt();

    juce::Component& target;

    JUCE_DECLARE_NON_COPYABLE (KeyboardFocusFromWindow)
};

} // namespace ovn

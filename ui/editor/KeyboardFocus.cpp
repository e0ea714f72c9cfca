#include "KeyboardFocus.h"

namespace ovn
{

KeyboardFocusFromWindow::KeyboardFocusFromWindow (juce::Component& t)
    : target (t)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    target.addComponentListener (this);
}

KeyboardFocusFromWindow::~KeyboardFocusFromWindow()
{
    target.removeComponentListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void KeyboardFocusFromWindow::globalFocusChanged (juce::Component* focused)
{
    // Only the focus that one of the editor's own parents took: the focus
    // that another window or a component inside the editor has stays there.
    if (focused != nullptr && focused->isParentOf (&target))
        takeFocusIfItsWindowHasIt();
}

void KeyboardFocusFromWindow::componentVisibilityChanged (juce::Component&)
{
    takeFocusIfItsWindowHasIt();
}

void KeyboardFocusFromWindow::componentParentHierarchyChanged (juce::Component&)
{
    takeFocusIfItsWindowHasIt();
}

void KeyboardFocusFromWindow::takeFocusIfItsWindowHasIt()
{
    if (! target.isShowing() || target.hasKeyboardFocus (true)
        || target.isCurrentlyBlockedByAnotherModalComponent())
        return;

    auto* peer = target.getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return;

    // What has the focus now is one of the editor's parents, or nothing.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || focused->isParentOf (&target))
        target.grabKeyboardFocus();
}

} // namespace ovn

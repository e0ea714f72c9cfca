#pragma once

// The framework's asynchronous message boxes that a test opened: closed, and
// their titles handed back. They need the desktop: run under xvfb-run.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn::test
{

inline juce::StringArray closeMessageBoxes()
{
    juce::StringArray titles;
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            titles.add (box->getName());
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return titles;
}

} // namespace ovn::test

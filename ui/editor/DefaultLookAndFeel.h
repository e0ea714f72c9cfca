#pragma once

// While an editor is open its look-and-feel is the framework's process-wide
// default, so popup menus and message boxes use it. A host may open several
// editors in one process (several plug-in instances): the newest editor still
// open serves as the default, and closing one hands the default on to another
// instead of resetting it under them. With the last one closed the framework
// falls back to its own. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovn
{

class DefaultLookAndFeelScope
{
public:
    explicit DefaultLookAndFeelScope (juce::LookAndFeel& lookAndFeel);
    ~DefaultLookAndFeelScope();

private:
    juce::LookAndFeel& lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (DefaultLookAndFeelScope)
};

} // namespace ovn

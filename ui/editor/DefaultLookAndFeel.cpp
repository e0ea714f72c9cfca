#include "DefaultLookAndFeel.h"

#include <algorithm>
#include <vector>

namespace ovn
{
namespace
{
    // The look-and-feels of the open editors, oldest first. Plain pointers:
    // each scope removes its own before its look-and-feel goes.
    std::vector<juce::LookAndFeel*>& openEditors()
    {
        static std::vector<juce::LookAndFeel*> list;
        return list;
    }
}

DefaultLookAndFeelScope::DefaultLookAndFeelScope (juce::LookAndFeel& lf) : lookAndFeel (lf)
{
    openEditors().push_back (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

DefaultLookAndFeelScope::~DefaultLookAndFeelScope()
{
    auto& list = openEditors();
    list.erase (std::remove (list.begin(), list.end(), &lookAndFeel), list.end());

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (list.empty() ? nullptr : list.back());
}

} // namespace ovn

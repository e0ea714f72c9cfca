#pragma once

// Runs the test thread's message loop (it plays the message thread) until a
// condition holds: for answers that arrive asynchronously, without sleeping
// longer than they take.

#include <juce_events/juce_events.h>

namespace ovn::test
{

// Whether done() came true before the time-out.
template <typename Condition>
bool pumpMessagesUntil (Condition done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

} // namespace ovn::test

#include "UiClock.h"

#include <juce_core/juce_core.h>

namespace ovn
{
namespace
{
    // Message thread only, like everything that reads it.
    std::function<double()>& testClock()
    {
        static std::function<double()> clock;
        return clock;
    }
}

double uiMillis()
{
    if (auto& clock = testClock())
        return clock();
    return juce::Time::getMillisecondCounterHiRes();
}

void setUiClockForTesting (std::function<double()> clock)
{
    testClock() = std::move (clock);
}

} // namespace ovn

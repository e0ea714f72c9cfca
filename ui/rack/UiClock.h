#pragma once

// The interface's clock: milliseconds of the high-resolution counter. Undo
// coalescing and the hover-tip delay read it, so tests can step time instead
// of sleeping.

#include <functional>

namespace ovn
{

double uiMillis();

// Replaces the clock until called again with an empty function (tests only).
void setUiClockForTesting (std::function<double()> clock);

} // namespace ovn

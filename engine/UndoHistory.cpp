// Placeholder until the undo history lands: edit scopes only count their depth.
#include "Rack.h"

namespace ovn
{

void Rack::beginEdit() { const juce::ScopedLock sl (lock); ++undoDepth; }
void Rack::endEdit()   { const juce::ScopedLock sl (lock); --undoDepth; }

} // namespace ovn

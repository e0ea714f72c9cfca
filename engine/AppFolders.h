#pragma once

#include <juce_core/juce_core.h>

namespace ovn
{

// "Mirefold"/"Orvane" inside the user's application-data folder; created by
// nobody here: writers create what they need.
juce::File applicationFolder();

// The patch folder, created (with its parents) when missing.
juce::File patchFolder();

} // namespace ovn

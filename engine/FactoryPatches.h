#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ovn
{

// One of the factory patches that ship inside the program.
struct FactoryPatch
{
    const char* category;
    const char* name;
};

// The fifty factory patches in install order: by category (Bass, Keys, Leads,
// Pads, Sequences), then by name. Each one's document is embedded under
// `factoryResourceName`.
const std::vector<FactoryPatch>& factoryPatches();

// The embedded resource that holds a factory patch: its name with blanks made
// underscores, then "_ovnpatch" ("Acid Line" is "Acid_Line_ovnpatch").
juce::String factoryResourceName (const juce::String& patchName);

} // namespace ovn

#pragma once

#include "Module.h"

#include <memory>
#include <vector>

namespace ovn
{

// The module types in the add-module menu's order, built once, kept until exit.
const std::vector<const ModuleInfo*>& moduleCatalogue();
const std::vector<const ModuleInfo*>& allModuleInfos();

// The descriptor with exactly this type id, or null.
const ModuleInfo* findModuleInfo (const juce::String& typeId);

// A new module of that type in its constructed state, or null for an unknown id.
std::unique_ptr<Module> createModule (const juce::String& typeId);

} // namespace ovn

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

// Does ahead, for a patch document's "MODULE" element, the slow part of its
// type's loadExtraState, so that loading the patch under the rack lock is quick.
void prepareModuleExtraState (const juce::ValueTree& element);

// A new module of that type in its constructed state, or null for an unknown id.
std::unique_ptr<Module> createModule (const juce::String& typeId);

struct ModuleType;

// Types the lookup and the factory consult before the catalogue, without ever
// listing them in it: the unit tests' probe modules, which may also stand in
// for a real type id. The program never sets any; pass nullptr, 0 to remove them.
void setExtraModuleTypes (const ModuleType* types, size_t count) noexcept;

} // namespace ovn

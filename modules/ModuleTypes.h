#pragma once

// Each module family's source file ends with the hooks the registry calls:
// the type's descriptor and a factory for a new instance.

#include "engine/Module.h"

#include <memory>

namespace ovn
{

struct ModuleType
{
    const char* typeId;
    const ModuleInfo& (*info)();
    std::unique_ptr<Module> (*create)();
};

const ModuleInfo& wavetableModuleInfo();
std::unique_ptr<Module> createWavetableModule();

const ModuleInfo& noiseModuleInfo();
std::unique_ptr<Module> createNoiseModule();

const ModuleInfo& mixerModuleInfo();
std::unique_ptr<Module> createMixerModule();

const ModuleInfo& outputModuleInfo();
std::unique_ptr<Module> createOutputModule();

} // namespace ovn

#include "ModuleRegistry.h"

#include "modules/ModuleTypes.h"

namespace ovn
{
namespace
{

// The catalogue: every type in menu order. The factory searches it by id.
const ModuleType moduleTypes[] = {
    { "midi_in", midiInModuleInfo, createMidiInModule },
    { "clock", clockModuleInfo, createClockModule },
    { "vco", vcoModuleInfo, createVcoModule },
    { "noise", noiseModuleInfo, createNoiseModule },
    { "mixer", mixerModuleInfo, createMixerModule },
    { "offset", offsetModuleInfo, createOffsetModule },
    { "slew", slewModuleInfo, createSlewModule },
    { "quantizer", quantizerModuleInfo, createQuantizerModule },
    { "logic", logicModuleInfo, createLogicModule },
    { "output", outputModuleInfo, createOutputModule },
};

} // namespace

const std::vector<const ModuleInfo*>& moduleCatalogue()
{
    static const std::vector<const ModuleInfo*> catalogue = []
    {
        std::vector<const ModuleInfo*> list;
        for (const auto& type : moduleTypes)
            list.push_back (&type.info());
        return list;
    }();
    return catalogue;
}

const std::vector<const ModuleInfo*>& allModuleInfos()
{
    return moduleCatalogue();
}

const ModuleInfo* findModuleInfo (const juce::String& typeId)
{
    for (const auto* info : moduleCatalogue())
        if (info->typeId == typeId)
            return info;
    return nullptr;
}

std::unique_ptr<Module> createModule (const juce::String& typeId)
{
    for (const auto& type : moduleTypes)
        if (typeId == type.typeId)
            return type.create();
    return nullptr;
}

} // namespace ovn

/*
 * Maps module type ids to descriptors and factories. A fixed table holds the built-in types in
 * menu order. An optional list of extra types, set only through setExtraModuleTypes, is searched
 * before it by every lookup, so an extra type can shadow a built-in id without appearing in the
 * catalogue. The catalogue vector is built once from the table on first use.
 */
#include "ModuleRegistry.h"

#include "modules/ModuleTypes.h"

namespace ovn
{
namespace
{

// The catalogue: every type in menu order. The factory searches it by id.
const ModuleType moduleTypes[] = {
    { "midi_in", midiInModuleInfo, createMidiInModule },
    { "seq16", sequencerModuleInfo, createSequencerModule },
    { "clock", clockModuleInfo, createClockModule },
    { "vco", vcoModuleInfo, createVcoModule },
    { "osc3", tripleOscModuleInfo, createTripleOscModule },
    { "wavetable", wavetableModuleInfo, createWavetableModule, prepareWavetableExtraState },
    { "noise", noiseModuleInfo, createNoiseModule },
    { "vcf", vcfModuleInfo, createVcfModule },
    { "wavefolder", wavefolderModuleInfo, createWavefolderModule },
    { "adsr", adsrModuleInfo, createAdsrModule },
    { "lfo", lfoModuleInfo, createLfoModule },
    { "random", randomModuleInfo, createRandomModule },
    { "vca", vcaModuleInfo, createVcaModule },
    { "mixer", mixerModuleInfo, createMixerModule },
    { "offset", offsetModuleInfo, createOffsetModule },
    { "slew", slewModuleInfo, createSlewModule },
    { "quantizer", quantizerModuleInfo, createQuantizerModule },
    { "logic", logicModuleInfo, createLogicModule },
    { "scope", scopeModuleInfo, createScopeModule },
    { "drive", driveModuleInfo, createDriveModule },
    { "crush", crushModuleInfo, createCrushModule },
    { "chorus", chorusModuleInfo, createChorusModule },
    { "flanger", flangerModuleInfo, createFlangerModule },
    { "phaser", phaserModuleInfo, createPhaserModule },
    { "ringmod", ringModModuleInfo, createRingModModule },
    { "delay", delayModuleInfo, createDelayModule },
    { "reverb", reverbModuleInfo, createReverbModule },
    { "stutter", stutterModuleInfo, createStutterModule },
    { "grain", grainModuleInfo, createGrainModule },
    { "output", outputModuleInfo, createOutputModule },
};

// A view of the caller's array that stores only its pointer, so the array must outlive every
// lookup until it is replaced.
struct ExtraTypes
{
    const ModuleType* types = nullptr;
    size_t count = 0;
};

ExtraTypes extraTypes;

const ModuleType* findExtraType (const juce::String& typeId) noexcept
{
    for (size_t i = 0; i < extraTypes.count; ++i)
        if (typeId == extraTypes.types[i].typeId)
            return extraTypes.types + i;
    return nullptr;
}

} // namespace

void setExtraModuleTypes (const ModuleType* types, size_t count) noexcept
{
    // A null array counts as empty, so the search loop never reads through it.
    extraTypes = { types, types != nullptr ? count : 0 };
}

const std::vector<const ModuleInfo*>& moduleCatalogue()
{
    // A function-local static: the list is built on the first call, and the same vector is
    // returned afterwards.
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
    // Extra types are searched first, so a probe registered under a real id answers instead of the
    // built-in type.
    if (const auto* extra = findExtraType (typeId))
        return &extra->info();
    for (const auto* info : moduleCatalogue())
        if (info->typeId == typeId)
            return info;
    return nullptr;
}

void prepareModuleExtraState (const juce::ValueTree& element)
{
    const auto typeId = element.getProperty ("type").toString();
    const auto* type = findExtraType (typeId);
    // Falls back to the built-in table only when no extra type matched, and stops at the first
    // match.
    for (size_t i = 0; type == nullptr && i < std::size (moduleTypes); ++i)
        if (typeId == moduleTypes[i].typeId)
            type = moduleTypes + i;
    // Types without a preparation step are skipped, as are unknown ids.
    if (type != nullptr && type->prepareExtraState != nullptr)
        type->prepareExtraState (element);
}

std::unique_ptr<Module> createModule (const juce::String& typeId)
{
    if (const auto* extra = findExtraType (typeId))
        return extra->create();
    for (const auto& type : moduleTypes)
        if (typeId == type.typeId)
            return type.create();
    return nullptr;
}

} // namespace ovn

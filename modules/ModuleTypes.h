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
    // Slow work that loading a module element's extra state needs but no
    // module does (building a user table from stored samples), run before a
    // patch load takes the rack lock. None for most types.
    void (*prepareExtraState) (const juce::ValueTree& element) = nullptr;
};

const ModuleInfo& midiInModuleInfo();
std::unique_ptr<Module> createMidiInModule();

const ModuleInfo& vcoModuleInfo();
std::unique_ptr<Module> createVcoModule();

const ModuleInfo& tripleOscModuleInfo();
std::unique_ptr<Module> createTripleOscModule();

const ModuleInfo& vcfModuleInfo();
std::unique_ptr<Module> createVcfModule();

const ModuleInfo& wavetableModuleInfo();
std::unique_ptr<Module> createWavetableModule();
void prepareWavetableExtraState (const juce::ValueTree& element);

const ModuleInfo& noiseModuleInfo();
std::unique_ptr<Module> createNoiseModule();

const ModuleInfo& wavefolderModuleInfo();
std::unique_ptr<Module> createWavefolderModule();

const ModuleInfo& randomModuleInfo();
std::unique_ptr<Module> createRandomModule();

const ModuleInfo& mixerModuleInfo();
std::unique_ptr<Module> createMixerModule();

const ModuleInfo& adsrModuleInfo();
std::unique_ptr<Module> createAdsrModule();

const ModuleInfo& offsetModuleInfo();
std::unique_ptr<Module> createOffsetModule();

const ModuleInfo& slewModuleInfo();
std::unique_ptr<Module> createSlewModule();

const ModuleInfo& logicModuleInfo();
std::unique_ptr<Module> createLogicModule();

const ModuleInfo& scopeModuleInfo();
std::unique_ptr<Module> createScopeModule();

const ModuleInfo& vcaModuleInfo();
std::unique_ptr<Module> createVcaModule();

const ModuleInfo& outputModuleInfo();
std::unique_ptr<Module> createOutputModule();

const ModuleInfo& sequencerModuleInfo();
std::unique_ptr<Module> createSequencerModule();

const ModuleInfo& clockModuleInfo();
std::unique_ptr<Module> createClockModule();

const ModuleInfo& lfoModuleInfo();
std::unique_ptr<Module> createLfoModule();

const ModuleInfo& quantizerModuleInfo();
std::unique_ptr<Module> createQuantizerModule();

const ModuleInfo& driveModuleInfo();
std::unique_ptr<Module> createDriveModule();
const ModuleInfo& crushModuleInfo();
std::unique_ptr<Module> createCrushModule();
const ModuleInfo& chorusModuleInfo();
std::unique_ptr<Module> createChorusModule();
const ModuleInfo& flangerModuleInfo();
std::unique_ptr<Module> createFlangerModule();
const ModuleInfo& phaserModuleInfo();
std::unique_ptr<Module> createPhaserModule();
const ModuleInfo& ringModModuleInfo();
std::unique_ptr<Module> createRingModModule();
const ModuleInfo& delayModuleInfo();
std::unique_ptr<Module> createDelayModule();
const ModuleInfo& reverbModuleInfo();
std::unique_ptr<Module> createReverbModule();
const ModuleInfo& stutterModuleInfo();
std::unique_ptr<Module> createStutterModule();
const ModuleInfo& grainModuleInfo();
std::unique_ptr<Module> createGrainModule();

} // namespace ovn

/*
 * Defines a polyphonic morphing wavetable oscillator: a static panel description, and a module
 * that gathers each voice's inputs, pitch drift and the shared parameters into one job per block
 * and hands it to a lane kernel. The table it plays is either a user table, held in an atomic
 * pointer that the message thread swaps, or the bank the selector names. The process registry owns
 * both kinds and frees neither before exit, so a pointer read by the audio thread stays valid.
 * Patches store a user table's key and name, and in full saves also its 16-bit samples.
 * prepareWavetableExtraState builds that table before the rack locks, so loadExtraState only has
 * to look it up.
 */
#include "simd/lanes/LaneKernels.h"
#include "ModuleTypes.h"
#include "dsp/PitchDrift.h"
#include "WavetableData.h"
#include "WavetableRegistry.h"
#include "WavetableSource.h"

#include <array>
#include <cmath>

namespace ovn
{
namespace
{

enum Param { tableParam, positionParam, octaveParam, tuneParam, fineParam, posCvParam, fmParam, unisonParam, driftParam };
enum Input { voctIn, posIn, fmIn, syncIn };
enum Output { mainOut, subOut };

// Sizes unisonRatios; the kernel reads as many of them as job.partners says.
constexpr int partners = 6;
constexpr float volts = 5.0f;

ModuleInfo buildWavetableInfo()
{
    ModuleInfo i;
    i.typeId = "wavetable";
    i.shortName = "WAVETABLE";
    i.title = "MORPHING OSCILLATOR";
    i.category = "Sound sources";
    i.widthHP = 12;
    i.scheme = 0;
    i.colour = 0xFF5CE1FF;

    ParamSpec table (kindSelector, "table", "", wavetableBanks().names, 0, 30.48f, 44.0f);
    table.flag = 1;   // the selector also offers loading a user file
    i.params = {
        table,
        { "position", "POS", Range (0.0f, 1.0f), 0.0f, unitPercent, knobLarge, 15.0f, 62.0f },
        { "octave", "OCT", Range (-4.0f, 4.0f, 1.0f), 0.0f, unitOctaves, knobMedium, 36.5f, 62.0f },
        { "tune", "TUNE", Range (-12.0f, 12.0f), 0.0f, unitSemitones, knobMedium, 52.0f, 62.0f },
        { "fine", "FINE", Range (-50.0f, 50.0f), 0.0f, unitCents, knobSmall, 8.5f, 80.0f },
        { "poscv", "POS CV", Range (-1.0f, 1.0f), 0.0f, unitSignedPercent, knobSmall, 19.5f, 80.0f },
        { "fm", "FM", Range (0.0f, 1.0f), 0.0f, unitPercent, knobSmall, 30.5f, 80.0f },
        { "unison", "UNI", Range (0.0f, 1.0f), 0.0f, unitPercent, knobSmall, 41.5f, 80.0f },
        { "drift", "DRIFT", Range (0.0f, 1.0f), 0.0f, unitPercent, knobSmall, 52.5f, 80.0f },
    };
    i.inputs = { { "voct", "V/OCT", 9.0f, 96.0f }, { "pos", "POS", 23.0f, 96.0f },
                 { "fm", "FM", 37.0f, 96.0f }, { "sync", "SYNC", 51.0f, 96.0f } };
    i.outputs = { { "out", "OUT", 23.0f, 111.0f }, { "sub", "SUB", 38.0f, 111.0f } };
    i.displays = { { displayWavetable, 5.0f, 15.5f, 50.96f, 21.5f } };
    return i;
}

const ModuleInfo& wavetableInfo()
{
    // A function-local static is built on the first call only, and C++ makes that first build
    // thread-safe.
    static const ModuleInfo info = buildWavetableInfo();
    return info;
}

// -25, -16.7, -8.3, +8.3, +16.7 and +25 cents around the voice; computed
// when the program loads, so no audio thread ever initialises them.
const std::array<float, partners> unisonRatios {
    std::exp2 (-1.0f / 48.0f), std::exp2 (-1.0f / 72.0f), std::exp2 (-1.0f / 144.0f),
    std::exp2 (1.0f / 144.0f), std::exp2 (1.0f / 72.0f), std::exp2 (1.0f / 48.0f)
};

// The user table a module element names: the registered one with its key,
// else the one built from its stored samples; none when it names none.
const BandLimitedTable* storedUserTable (WavetableRegistry& registry, const juce::ValueTree& tree)
{
    // An element with no key means the module was playing a bank.
    const auto key = tree.getProperty ("tableKey").toString();
    if (key.isEmpty())
        return nullptr;
    if (const auto* table = registry.findUserTable (key))
        return table;
    juce::MemoryBlock bytes;
    // A light save stores no tableData, so its table can only come from the registry lookup above.
    if (! decodeTableData (tree.getProperty ("tableData").toString(), bytes))
        return nullptr;
    return registry.tableFromStoredData (tree.getProperty ("tableName").toString(), bytes);
}

class WavetableModule final : public Module, public WavetableSource
{
public:
    WavetableModule()
        : Module (wavetableInfo()), kernels (laneKernels()), registry (wavetableBanks()), random (nextModuleSeed())
    {
        // Random starting phases keep a voice's detuned copies from starting in step with each
        // other.
        for (auto& voice : voices)
            for (auto& p : voice.unisonPhase)
                p = random.nextFloat();
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int n = voiceCountFromInputs();
        setOutputChannels (n);
        const bool mainOn = outputs[mainOut].connected;
        const bool subOn = outputs[subOut].connected;

        // The message thread swaps the pointer with a sequentially consistent exchange, so this
        // acquire load also sees the table's contents complete.
        const BandLimitedTable* user = userTable.load (std::memory_order_acquire);
        const BandLimitedTable& table = user != nullptr ? *user : registry.bank (getChoice (tableParam));

        positionRamp.begin (getParam (positionParam), frames);
        // frames must not exceed kSubBlockFrames, since both this array and driftFrames hold only
        // that many frames.
        alignas (32) float ramp[kSubBlockFrames];
        for (int j = 0; j < frames; ++j)
            ramp[j] = positionRamp.at (j);

        WavetableJob job {};
        job.frames = frames;
        job.voices = n;
        const float drift = getParam (driftParam);
        bool anySounding = false;
        for (int v = 0; v < n; ++v)
        {
            // An idle voice gets its bit in job.idle and silence on every output, and its drift is
            // not advanced.
            if (context.isVoiceIdle (v, n))
            {
                job.idle |= 1u << v;
                for (auto& out : outputs)
                    std::fill (out.channel (v), out.channel (v) + frames, 0.0f);
                continue;
            }
            anySounding = true;
            job.voct[v] = inputs[voctIn].read (v);
            job.fm[v] = inputs[fmIn].read (v);
            job.pos[v] = inputs[posIn].read (v);
            job.sync[v] = inputs[syncIn].read (v);
            job.out[v] = outputs[mainOut].channel (v);
            job.sub[v] = outputs[subOut].channel (v);
            auto& voiceDrift = drifts[(size_t) v];
            voiceDrift.advance (random, drift, frames);
            for (int j = 0; j < frames; ++j)
                driftFrames[v][j] = voiceDrift.offset.at (j);
        }
        job.drift = driftFrames;
        job.positionRamp = ramp;
        // This is the base pitch in octaves. For example, octave 1, tune 7 and fine 50 give 1 + (7
        // + 0.5) / 12 = 1.625.
        job.base = getParam (octaveParam) + (getParam (tuneParam) + getParam (fineParam) / 100.0f) / 12.0f;
        // At either end of the POS CV knob, the position input is scaled by ±0.1.
        job.posDepth = 0.1f * getParam (posCvParam);
        job.fmDepth = getParam (fmParam);
        job.unison = getParam (unisonParam);
        // Below 0.001, unison counts as off and the kernel is given no partner voices at all.
        job.partners = job.unison > 0.001f ? wavetablePartners : 0;
        // The gain keeps the level steady as unison adds partners. At unison 0 the peak is 5 V; at
        // unison 1 the gain is 5 / sqrt(7), about 1.89.
        job.gain = volts / std::sqrt (1.0f + 6.0f * job.unison * job.unison);
        job.inverseRate = 1.0f / (float) sampleRate;
        job.frameCount = table.frameCount;
        job.posConnected = inputs[posIn].isConnected();
        job.syncConnected = inputs[syncIn].isConnected();
        job.mainOn = mainOn;
        job.subOn = subOn;
        // Only tables that were built with spline steps have them; for the others the kernel gets
        // a null pointer.
        job.table = { table.samples.data(), table.levelOffset.data(), table.steps.empty() ? nullptr : table.steps.data() };
        job.unisonRatios = unisonRatios.data();
        job.voiceState = voices.data();
        job.scratch = &scratch;
        // The kernel fills this in. If no voice sounds, it stays zero.
        float lastPosition[kMaxVoices] {};
        job.lastPosition = lastPosition;
        if (anySounding)
            kernels.wavetable (job);
        // The display needs only this single float, so a relaxed store matches its relaxed load in
        // getPosition.
        panelValues[0].store (n > 0 ? lastPosition[0] : 0.0f, std::memory_order_relaxed);
    }

    void saveExtraState (juce::ValueTree& tree, bool light) const override
    {
        const auto* table = userTable.load();
        if (table == nullptr)
            return;
        tree.setProperty ("tableKey", table->key, nullptr);
        tree.setProperty ("tableName", table->name, nullptr);
        // A full save also writes the samples, so a patch can rebuild the table in a process that
        // has never loaded it.
        if (! light)
            tree.setProperty ("tableData", encodeTableData (tableToInt16 (*table)), nullptr);
    }

    void loadExtraState (const juce::ValueTree& tree) override
    {
        // When the element names no table, or its data can't be decoded, this stores null and the
        // module returns to the selected bank.
        userTable.exchange (storedUserTable (registry, tree));
    }

    juce::String getUserFileName (int paramIndex) const override
    {
        const auto* table = userTable.load();
        if (paramIndex != tableParam || table == nullptr)
            return {};
        // The name is cut to its first 12 characters, in upper case.
        return table->name.toUpperCase().substring (0, 12);
    }

    void paramEdited (int paramIndex) override
    {
        // Choosing a bank replaces a loaded user table.
        if (paramIndex == tableParam)
            userTable.exchange (nullptr);
    }

    juce::String getUserFileWildcard() const override { return "*.wav;*.aif;*.aiff"; }

    bool loadUserFile (const juce::File& file, juce::String& error) override
    {
        // Importing runs on the calling thread. The registry returns an already registered table
        // when one has the same content.
        const auto* table = importWavetable (registry, file, error);
        if (table == nullptr)
            return false;
        userTable.exchange (table);
        return true;
    }

    const BandLimitedTable* getTable() const override
    {
        const auto* table = userTable.load();
        // registry.bank clamps its index, so this never returns null.
        return table != nullptr ? table : &registry.bank (getChoice (tableParam));
    }

    float getPosition() const override { return panelValues[0].load (std::memory_order_relaxed); }

private:
    const LaneKernels& kernels;
    WavetableRegistry& registry;
    // Null means the selected bank plays.
    std::atomic<const BandLimitedTable*> userTable { nullptr };
    ParamRamp positionRamp;
    juce::Random random;
    std::array<WavetableVoice, kMaxVoices> voices {};
    std::array<PitchDrift, kMaxVoices> drifts {};
    alignas (32) float driftFrames[kMaxVoices][kSubBlockFrames] {};
    WavetableScratch scratch {};
};

} // namespace

const ModuleInfo& wavetableModuleInfo()           { return wavetableInfo(); }
std::unique_ptr<Module> createWavetableModule()    { return std::make_unique<WavetableModule>(); }

// A patch's stored user table is built here, before the rack takes its lock
// to load the patch; the module's loadExtraState then only finds it.
void prepareWavetableExtraState (const juce::ValueTree& element)
{
    // The result is discarded on purpose: the call registers the table, so the later findUserTable
    // by its key succeeds.
    storedUserTable (wavetableBanks(), element);
}

} // namespace ovn

#include "dsp/FloatVec.h"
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

constexpr int partners = 6;
constexpr float middleC = 261.6256f;
constexpr float maxIncrement = 0.45f;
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
    static const ModuleInfo info = buildWavetableInfo();
    return info;
}

// -25, -16.7, -8.3, +8.3, +16.7 and +25 cents around the voice; computed
// when the program loads, so no audio thread ever initialises them.
const std::array<float, partners> unisonRatios {
    std::exp2 (-1.0f / 48.0f), std::exp2 (-1.0f / 72.0f), std::exp2 (-1.0f / 144.0f),
    std::exp2 (1.0f / 144.0f), std::exp2 (1.0f / 72.0f), std::exp2 (1.0f / 48.0f)
};

struct WavetableVoice
{
    float phase = 0.0f;
    float subPhase = 0.0f;
    PitchDrift drift;
    float lastSync = 0.0f;
    std::array<float, partners> unisonPhase {};
};

// Where a morph position falls between two neighbouring frames.
struct FramePair
{
    int lower = 0, upper = 0;
    float t = 0.0f;

    FramePair (int frameCount, float position) noexcept
    {
        const float f = (float) (frameCount - 1) * position;
        lower = std::min ((int) f, std::max (frameCount - 2, 0));
        upper = std::min (lower + 1, frameCount - 1);
        t = f - (float) lower;
    }
};

// One sub-block of two-frame table reads, split in two passes: the index
// work and the gathers, frame by frame, then the cubic and the morph blend
// four frames per register. A position sitting on a frame (the knob at 0 or
// 1, a one-frame table) gives the upper frame no weight: its reads are skipped.
struct TableReads
{
    alignas (32) int lower[kSubBlockFrames], upper[kSubBlockFrames];
    alignas (32) float t[kSubBlockFrames];
    bool blends = false;

    void setPositions (int frameCount, const float* position, int frames) noexcept
    {
        blends = false;
        for (int j = 0; j < frames; ++j)
        {
            const FramePair pair (frameCount, position[j]);
            lower[j] = pair.lower;
            upper[j] = pair.upper;
            t[j] = pair.t;
            blends = blends || pair.t != 0.0f;
        }
    }

    // y[j] = the blended read of frame j at increment inc[j] and phase[j].
    void read (const BandLimitedTable& table, const float* inc, const float* phase, int frames, float* y) noexcept
    {
        for (int j = 0; j < frames; ++j)
        {
            const int level = mipLevelFor (inc[j]);
            const int len = mipLevelLength (level);
            const int mask = len - 1;
            const float* levelBase = table.samples.data() + table.levelOffset[(size_t) level];
            const float x = (float) len * phase[j];
            const int i = (int) x;
            f[j] = x - (float) i;
            const int i0 = (i - 1) & mask, i1 = i & mask, i2 = (i + 1) & mask, i3 = (i + 2) & mask;
            const float* a = levelBase + (std::int64_t) lower[j] * len;
            a0[j] = a[i0]; a1[j] = a[i1]; a2[j] = a[i2]; a3[j] = a[i3];
            if (blends)
            {
                const float* b = levelBase + (std::int64_t) upper[j] * len;
                b0[j] = b[i0]; b1[j] = b[i1]; b2[j] = b[i2]; b3[j] = b[i3];
            }
        }

        int j = 0;
        for (; j + floatVecLanes <= frames; j += floatVecLanes)
            storeVec (y + j, shape (j, [] (const float* x, int k) { return loadVec (x + k); }));
        for (; j < frames; ++j)
            y[j] = shape (j, [] (const float* x, int k) { return x[k]; });
    }

private:
    // a + (b - a) t, as FramePair reads did, or a alone when nothing blends.
    template <typename Load>
    auto shape (int j, Load load) const noexcept -> decltype (load (t, 0))
    {
        using T = decltype (load (t, 0));
        const auto a = SplineStep<T>::through (load (a0, j), load (a1, j), load (a2, j), load (a3, j)).at (load (f, j));
        if (! blends)
            return a;
        const auto b = SplineStep<T>::through (load (b0, j), load (b1, j), load (b2, j), load (b3, j)).at (load (f, j));
        return a + (b - a) * load (t, j);
    }

    alignas (32) float f[kSubBlockFrames];
    alignas (32) float a0[kSubBlockFrames], a1[kSubBlockFrames], a2[kSubBlockFrames], a3[kSubBlockFrames];
    alignas (32) float b0[kSubBlockFrames], b1[kSubBlockFrames], b2[kSubBlockFrames], b3[kSubBlockFrames];
};

inline float wrap (float phase) noexcept { return phase >= 1.0f ? phase - 1.0f : phase; }

// The user table a module element names: the registered one with its key,
// else the one built from its stored samples; none when it names none.
const BandLimitedTable* storedUserTable (WavetableRegistry& registry, const juce::ValueTree& tree)
{
    const auto key = tree.getProperty ("tableKey").toString();
    if (key.isEmpty())
        return nullptr;
    if (const auto* table = registry.findUserTable (key))
        return table;
    juce::MemoryBlock bytes;
    if (! decodeTableData (tree.getProperty ("tableData").toString(), bytes))
        return nullptr;
    return registry.tableFromStoredData (tree.getProperty ("tableName").toString(), bytes);
}

class WavetableModule final : public Module, public WavetableSource
{
public:
    WavetableModule()
        : Module (wavetableInfo()), registry (wavetableBanks()), random (nextModuleSeed())
    {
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

        const BandLimitedTable* user = userTable.load (std::memory_order_acquire);
        const BandLimitedTable& table = user != nullptr ? *user : registry.bank (getChoice (tableParam));

        positionRamp.begin (getParam (positionParam), frames);

        Settings s;
        s.frameCount = table.frameCount;
        s.base = getParam (octaveParam) + (getParam (tuneParam) + getParam (fineParam) / 100.0f) / 12.0f;
        s.posDepth = 0.1f * getParam (posCvParam);
        s.fmDepth = getParam (fmParam);
        s.unison = getParam (unisonParam);
        s.partners = s.unison > 0.001f ? partners : 0;
        s.gain = volts / std::sqrt (1.0f + 6.0f * s.unison * s.unison);
        s.drift = getParam (driftParam);
        s.inverseRate = 1.0f / (float) sampleRate;
        s.posConnected = inputs[posIn].isConnected();
        s.syncConnected = inputs[syncIn].isConnected();
        s.mainOn = mainOn;
        s.subOn = subOn;

        float voice0Position = 0.0f;
        for (int v = 0; v < n; ++v)
        {
            float* out = outputs[mainOut].channel (v);
            float* sub = outputs[subOut].channel (v);
            if (context.isVoiceIdle (v, n))
            {
                std::fill (out, out + frames, 0.0f);
                std::fill (sub, sub + frames, 0.0f);
                continue;
            }
            const float last = renderVoice (table, s, v, frames, out, sub);
            if (v == 0)
                voice0Position = last;
        }
        panelValues[0].store (voice0Position, std::memory_order_relaxed);
    }

    void saveExtraState (juce::ValueTree& tree, bool light) const override
    {
        const auto* table = userTable.load();
        if (table == nullptr)
            return;
        tree.setProperty ("tableKey", table->key, nullptr);
        tree.setProperty ("tableName", table->name, nullptr);
        if (! light)
            tree.setProperty ("tableData", encodeTableData (tableToInt16 (*table)), nullptr);
    }

    void loadExtraState (const juce::ValueTree& tree) override
    {
        userTable.exchange (storedUserTable (registry, tree));
    }

    juce::String getUserFileName (int paramIndex) const override
    {
        const auto* table = userTable.load();
        if (paramIndex != tableParam || table == nullptr)
            return {};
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
        const auto* table = importWavetable (registry, file, error);
        if (table == nullptr)
            return false;
        userTable.exchange (table);
        return true;
    }

    const BandLimitedTable* getTable() const override
    {
        const auto* table = userTable.load();
        return table != nullptr ? table : &registry.bank (getChoice (tableParam));
    }

    float getPosition() const override { return panelValues[0].load (std::memory_order_relaxed); }

private:
    struct Settings
    {
        int frameCount = 1;
        float base = 0.0f, posDepth = 0.0f, fmDepth = 0.0f, unison = 0.0f, gain = 0.0f, drift = 0.0f;
        float inverseRate = 0.0f;
        int partners = 0;
        bool posConnected = false, syncConnected = false, mainOn = false, subOn = false;
    };

    // Renders one voice for a sub-block; returns its last morph position.
    // Frame-wise values go through small arrays in passes: pitch and morph
    // (vectorisable), the phase accumulators (short serial chains), then the
    // table reads and the sub's sine, so no pass carries another's branches.
    float renderVoice (const BandLimitedTable& table, const Settings& s, int v, int frames, float* out, float* sub) noexcept
    {
        auto& voice = voices[(size_t) v];
        const float* voct = inputs[voctIn].read (v);
        const float* fm = inputs[fmIn].read (v);
        const float* posCv = inputs[posIn].read (v);
        const float* sync = inputs[syncIn].read (v);

        voice.drift.advance (random, s.drift, frames);

        alignas (32) float inc[kSubBlockFrames];
        for (int j = 0; j < frames; ++j)
        {
            const float pitch = voice.drift.offset.at (j) + s.base + voct[j] + s.fmDepth * fm[j];
            inc[j] = juce::jlimit (0.0f, maxIncrement, fastExp2 (pitch) * middleC * s.inverseRate);
        }

        alignas (32) float position[kSubBlockFrames];
        for (int j = 0; j < frames; ++j)
            position[j] = positionRamp.at (j);
        if (s.posConnected)
            for (int j = 0; j < frames; ++j)
                position[j] += s.posDepth * posCv[j];
        for (int j = 0; j < frames; ++j)
            position[j] = juce::jlimit (0.0f, 1.0f, position[j]);

        // Hard sync on a rising zero crossing only, not on a held high level.
        bool restart[kSubBlockFrames] {};
        bool restarted = false;
        if (s.syncConnected)
            for (int j = 0; j < frames; ++j)
            {
                restart[j] = voice.lastSync <= 0.0f && sync[j] > 0.0f;
                restarted = restarted || restart[j];
                voice.lastSync = sync[j];
            }

        alignas (32) float phase[kSubBlockFrames];
        alignas (32) float subPhase[kSubBlockFrames];
        for (int j = 0; j < frames; ++j)
        {
            if (restart[j])
                voice.phase = voice.subPhase = 0.0f;
            phase[j] = voice.phase;
            subPhase[j] = voice.subPhase;
            voice.phase = wrap (voice.phase + inc[j]);
            voice.subPhase = wrap (voice.subPhase + inc[j] * 0.5f);
        }

        const bool partnersRun = s.mainOn && s.partners > 0;
        if (restarted && ! partnersRun)
            voice.unisonPhase.fill (0.0f);   // resting partners still restart with the voice
        if (s.mainOn)
            renderMain (table, s, voice, frames, inc, position, phase, restart, out);

        if (s.subOn)
            renderSub (subPhase, frames, sub);

        return position[frames - 1];
    }

    void renderMain (const BandLimitedTable& table, const Settings& s, WavetableVoice& voice, int frames, const float* inc,
                     const float* position, const float* phase, const bool* restart, float* out) noexcept
    {
        TableReads reads;
        reads.setPositions (s.frameCount, position, frames);

        alignas (32) float y[kSubBlockFrames];
        reads.read (table, inc, phase, frames, y);

        // Partner by partner, over the whole sub-block: its increments, its
        // phase chain, then its reads.
        const auto& ratios = unisonRatios;
        for (int k = 0; k < s.partners; ++k)
        {
            alignas (32) float partnerInc[kSubBlockFrames];
            alignas (32) float partnerPhase[kSubBlockFrames];
            alignas (32) float partner[kSubBlockFrames];
            const float ratio = ratios[(size_t) k];
            for (int j = 0; j < frames; ++j)
                partnerInc[j] = std::min (inc[j] * ratio, maxIncrement);

            float p = voice.unisonPhase[(size_t) k];
            for (int j = 0; j < frames; ++j)
            {
                p = restart[j] ? 0.0f : p;
                partnerPhase[j] = p;
                p = wrap (p + partnerInc[j]);
            }
            voice.unisonPhase[(size_t) k] = p;

            reads.read (table, partnerInc, partnerPhase, frames, partner);
            for (int j = 0; j < frames; ++j)
                y[j] += s.unison * partner[j];
        }

        for (int j = 0; j < frames; ++j)
            out[j] = y[j] * s.gain;
    }

    static void renderSub (const float* subPhase, int frames, float* sub) noexcept
    {
        int j = 0;
        for (; j + floatVecLanes <= frames; j += floatVecLanes)
            storeVec (sub + j, sinCycle (loadVec (subPhase + j)) * volts);
        for (; j < frames; ++j)
            sub[j] = volts * sinCycle (subPhase[j]);
    }

    WavetableRegistry& registry;
    std::atomic<const BandLimitedTable*> userTable { nullptr };
    ParamRamp positionRamp;
    juce::Random random;
    std::array<WavetableVoice, kMaxVoices> voices {};
};

} // namespace

const ModuleInfo& wavetableModuleInfo()           { return wavetableInfo(); }
std::unique_ptr<Module> createWavetableModule()    { return std::make_unique<WavetableModule>(); }

// A patch's stored user table is built here, before the rack takes its lock
// to load the patch; the module's loadExtraState then only finds it.
void prepareWavetableExtraState (const juce::ValueTree& element)
{
    storedUserTable (wavetableBanks(), element);
}

} // namespace ovn

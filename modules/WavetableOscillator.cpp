#include "FloatVec.h"
#include "ModuleTypes.h"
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

// -25, -16.7, -8.3, +8.3, +16.7 and +25 cents around the voice.
const std::array<float, partners>& unisonRatios()
{
    static const std::array<float, partners> ratios {
        std::exp2 (-1.0f / 48.0f), std::exp2 (-1.0f / 72.0f), std::exp2 (-1.0f / 144.0f),
        std::exp2 (1.0f / 144.0f), std::exp2 (1.0f / 72.0f), std::exp2 (1.0f / 48.0f)
    };
    return ratios;
}

struct WavetableVoice
{
    float phase = 0.0f;
    float subPhase = 0.0f;
    float driftOffset = 0.0f;     // octaves
    float driftWalk = 0.0f;       // -1..1
    float lastSync = 0.0f;
    std::array<float, partners> unisonPhase {};
};

// Where a morph position falls between two neighbouring frames.
struct FramePair
{
    int lower = 0, upper = 0;
    float t = 0.0f;

    FramePair() = default;

    FramePair (int frameCount, float position) noexcept
    {
        const float f = (float) (frameCount - 1) * position;
        lower = std::min ((int) f, std::max (frameCount - 2, 0));
        upper = std::min (lower + 1, frameCount - 1);
        t = f - (float) lower;
    }

    // The two frames' bandLimitedLookup at one phase, sharing the index work:
    // the same arithmetic, so the same values as two separate reads.
    float read (const BandLimitedTable& table, int level, float phase) const noexcept
    {
        const int len = mipLevelLength (level);
        const int mask = len - 1;
        const float* levelBase = table.samples.data() + table.levelOffset[(size_t) level];
        const float x = (float) len * phase;
        const int i = (int) x;
        const float f = x - (float) i;
        const int i0 = (i - 1) & mask, i1 = i & mask, i2 = (i + 1) & mask, i3 = (i + 2) & mask;
        const auto curve = [f] (const float* base, int k0, int k1, int k2, int k3) noexcept
        {
            const float p0 = base[k0], p1 = base[k1], p2 = base[k2], p3 = base[k3];
            return p1 + f * ((p2 - p0) * 0.5f
                             + f * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                                    + f * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
        };
        const float a = curve (levelBase + (std::int64_t) lower * len, i0, i1, i2, i3);
        const float b = curve (levelBase + (std::int64_t) upper * len, i0, i1, i2, i3);
        return a + (b - a) * t;
    }
};

// The frame pairs of a sub-block and whether any of them blends: a position
// that sits on a frame (the knob at 0 or 1, a one-frame table) gives the
// upper frame no weight, so its read can be left out.
struct FramePairs
{
    FramePair pair[kSubBlockFrames];
    bool blends = false;

    void set (int frameCount, const float* position, int frames) noexcept
    {
        blends = false;
        for (int j = 0; j < frames; ++j)
        {
            pair[j] = FramePair (frameCount, position[j]);
            blends = blends || pair[j].t != 0.0f;
        }
    }

    float read (int j, const BandLimitedTable& table, int level, float phase) const noexcept
    {
        return blends ? pair[j].read (table, level, phase) : bandLimitedLookup (table, pair[j].lower, level, phase);
    }
};

inline float wrap (float phase) noexcept { return phase >= 1.0f ? phase - 1.0f : phase; }

class WavetableModule final : public Module, public WavetableSource
{
public:
    WavetableModule()
        : Module (wavetableInfo()), registry (wavetableBanks()), random (nextModuleSeed())
    {
        for (auto& voice : voices)
            for (auto& p : voice.unisonPhase)
                p = random.nextFloat();
        unisonRatios();   // built here, never on the audio thread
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
        const auto key = tree.getProperty ("tableKey").toString();
        const BandLimitedTable* table = nullptr;
        if (key.isNotEmpty())
        {
            table = registry.findUserTable (key);
            juce::MemoryBlock bytes;
            if (table == nullptr && decodeTableData (tree.getProperty ("tableData").toString(), bytes))
                table = registry.registerUserTable (tableFromInt16 (tree.getProperty ("tableName").toString(), bytes));
        }
        userTable.exchange (table);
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

        // A slow random walk per voice, at most 12 cents, reached by the sub-block's end.
        const float walk = juce::jlimit (-1.0f, 1.0f, voice.driftWalk * 0.9995f + (random.nextFloat() - 0.5f) * 0.03f);
        voice.driftWalk = walk;
        const float driftStep = (walk * s.drift * 12.0f / 1200.0f - voice.driftOffset) / (float) frames;

        alignas (32) float drift[kSubBlockFrames];
        for (int j = 0; j < frames; ++j)
        {
            voice.driftOffset += driftStep;
            drift[j] = voice.driftOffset;
        }

        alignas (32) float inc[kSubBlockFrames];
        for (int j = 0; j < frames; ++j)
        {
            const float pitch = drift[j] + s.base + voct[j] + s.fmDepth * fm[j];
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
        FramePairs pairs;
        pairs.set (s.frameCount, position, frames);

        alignas (32) float y[kSubBlockFrames];
        for (int j = 0; j < frames; ++j)
            y[j] = pairs.read (j, table, mipLevelFor (inc[j]), phase[j]);

        // Partner by partner, over the whole sub-block: its increments and mip
        // levels in one pass, then its phase chain and its reads.
        const auto& ratios = unisonRatios();
        for (int k = 0; k < s.partners; ++k)
        {
            alignas (32) float partnerInc[kSubBlockFrames];
            const float ratio = ratios[(size_t) k];
            for (int j = 0; j < frames; ++j)
                partnerInc[j] = std::min (inc[j] * ratio, maxIncrement);

            float p = voice.unisonPhase[(size_t) k];
            for (int j = 0; j < frames; ++j)
            {
                p = restart[j] ? 0.0f : p;
                y[j] += s.unison * pairs.read (j, table, mipLevelFor (partnerInc[j]), p);
                p = wrap (p + partnerInc[j]);
            }
            voice.unisonPhase[(size_t) k] = p;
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

} // namespace ovn

#include "ModuleTypes.h"
#include "dsp/PitchDrift.h"
#include "dsp/BandLimitedTables.h"
#include "dsp/BandLimitedSteps.h"
#include "dsp/FastMath.h"
#include "dsp/FloatVec.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Param { octave, tune, fine, pw, drift, fm, pwm, unison };
enum Input { voctIn, fmIn, pwmIn, syncIn };
enum Wave { sinWave, triWave, sawWave, sqrWave, waveCount };

constexpr float referenceHz = 261.6256f;        // MIDI note 60 at 0 V
constexpr float maxIncrement = 0.45f;
constexpr int partners = 6;
constexpr int lanes = 8;                         // the oscillator, its six partners, one spare lane

ModuleInfo buildVcoInfo()
{
    ModuleInfo i;
    i.typeId = "vco";
    i.shortName = "VCO";
    i.title = "OSCILLATOR";
    i.category = "Sound sources";
    i.widthHP = 10;
    i.scheme = 1;
    i.colour = 0xFFE8552F;
    i.params = {
        { "octave", "OCT",   Range (-4.0f, 4.0f, 1.0f), 0.0f, unitOctaves,   knobMedium, 12.0f, 27.0f },
        { "tune",   "TUNE",  Range (-12.0f, 12.0f),     0.0f, unitSemitones, knobLarge,  35.0f, 29.0f },
        { "fine",   "FINE",  Range (-50.0f, 50.0f),     0.0f, unitCents,     knobSmall,  9.0f,  50.0f },
        { "pw",     "PW",    Range (0.05f, 0.95f),      0.5f, unitPercent,   knobSmall,  25.4f, 50.0f },
        { "drift",  "DRIFT", Range (0.0f, 1.0f),        0.0f, unitPercent,   knobSmall,  41.8f, 50.0f },
        { "fm",     "FM",    Range (0.0f, 1.0f),        0.0f, unitPercent,   knobSmall,  19.5f, 69.0f },
        { "pwm",    "PWM",   Range (0.0f, 1.0f),        0.0f, unitPercent,   knobSmall,  31.3f, 69.0f },
        { "unison", "UNI",   Range (0.0f, 1.0f),        0.0f, unitPercent,   knobSmall,  43.1f, 69.0f },
    };
    i.inputs = { { "voct", "V/OCT", 7.7f, 89.0f }, { "fm", "FM", 19.5f, 89.0f },
                 { "pwm", "PWM", 31.3f, 89.0f },   { "sync", "SYNC", 43.1f, 89.0f } };
    i.outputs = { { "sin", "SIN", 7.7f, 108.0f },  { "tri", "TRI", 19.5f, 108.0f },
                  { "saw", "SAW", 31.3f, 108.0f }, { "sqr", "SQR", 43.1f, 108.0f } };
    return i;
}

// Frequency ratios of the lanes: the oscillator itself, then detunes of
// -25, -16.7, -8.3, +8.3, +16.7 and +25 cents; the spare lane idles along.
// Computed when the program loads, so no audio thread ever initialises them.
const std::array<float, lanes> laneRatios {
    1.0f, std::exp2 (-1.0f / 48.0f), std::exp2 (-1.0f / 72.0f), std::exp2 (-1.0f / 144.0f),
    std::exp2 (1.0f / 144.0f), std::exp2 (1.0f / 72.0f), std::exp2 (1.0f / 48.0f), 1.0f
};

class VcoModule final : public Module
{
public:
    VcoModule() : Module (info()), random (nextModuleSeed())
    {
        for (auto& voice : voices)
            for (int u = 1; u <= partners; ++u)
                voice.phases[(size_t) u] = random.nextFloat();
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildVcoInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int n = voiceCountFromInputs();
        setOutputChannels (n);

        pitchRamp.begin (getParam (octave) + (getParam (tune) + getParam (fine) / 100.0f) / 12.0f, frames);

        Block block;
        block.frames = frames;
        block.pulseWidth = getParam (pw);
        block.fmAmount = getParam (fm);
        block.pwmAmount = getParam (pwm) * 0.1f;
        block.incrementScale = referenceHz / (float) context.sampleRate;
        block.driftAmount = getParam (drift);
        const float u = getParam (unison);
        block.unison = u > 0.001f;
        block.oscillators = block.unison ? partners + 1 : 1;
        block.norm = block.unison ? 1.0f / std::sqrt ((float) partners * u * u + 1.0f) : 1.0f;
        block.weights.fill (block.unison ? u : 0.0f);
        block.weights[0] = 1.0f;
        block.weights[lanes - 1] = 0.0f;
        block.syncConnected = inputs[syncIn].isConnected();

        // Three passes over the voices that sound: pitch, width and sync
        // frame by frame, then the phases, then the waves. Between them every
        // voice's frames sit in plain arrays, so the phases of oscillators
        // without partners or resets run side by side instead of one serial
        // sum per voice.
        int busyCount = 0, lonelyCount = 0;
        for (int v = 0; v < n; ++v)
        {
            auto& voice = voices[(size_t) v];
            if (context.isVoiceIdle (v, n))
            {
                for (auto& out : outputs)
                    std::fill (out.channel (v), out.channel (v) + frames, 0.0f);
                voice.pending.fill (0.0f);
                owed[(size_t) v].clear();
                continue;
            }
            busy[busyCount++] = v;
            if (block.syncConnected)
                std::copy (voice.phases.begin(), voice.phases.end(), lone.startPhase[v]);
            computeIncrements (block, v, voice);
            findSyncResets (block, v, voice);
            if (! block.unison && lone.resetCount[v] == 0)
                lonely[lonelyCount++] = v;
        }

        advanceLonePhases (block, lonelyCount);

        for (int b = 0; b < busyCount; ++b)
        {
            const int v = busy[b];
            auto& voice = voices[(size_t) v];
            pointRowsAt (v);
            if (block.unison || s.resetCount > 0)
                advancePartnersAndResets (block, voice);
            renderWaves (block, v, voice);
        }
    }

private:
    // What a sub-block's parameters say, read once for all voices.
    struct Block
    {
        int frames = 0;
        float pulseWidth = 0.5f, fmAmount = 0.0f, pwmAmount = 0.0f, driftAmount = 0.0f;
        float incrementScale = 0.0f, norm = 1.0f;
        bool unison = false, syncConnected = false;
        int oscillators = 1;
        std::array<float, lanes> weights {};
    };

    struct Voice
    {
        std::array<float, lanes> phases {};    // lane 0 is the oscillator, 1..6 its partners
        PitchDrift drift;
        float lastSync = 0.0f;
        std::array<float, waveCount> pending {};
    };

    // A synced voice's band-limited steps and corners still owed to the
    // coming frames, per wave: frame j of the next sub-block takes wave[w][j].
    // Apart from the voices, so that a VCO without SYNC keeps them out of its way.
    struct OwedSteps
    {
        alignas (16) float wave[waveCount][kStepFrames] {};
        bool any = false;

        void clear() noexcept
        {
            if (any)
                for (auto& w : wave)
                    std::fill (std::begin (w), std::end (w), 0.0f);
            any = false;
        }
    };

    // Lane 0 of every voice for one sub-block: what the passes hand on.
    struct VoiceFrames
    {
        alignas (32) float increment[kMaxVoices][kSubBlockFrames] {};
        alignas (32) float phase[kMaxVoices][kSubBlockFrames] {};
        alignas (32) int level[kMaxVoices][kSubBlockFrames] {};
        alignas (32) float width[kMaxVoices][kSubBlockFrames] {};
        int sharedLevel[kMaxVoices] {};        // the level of every frame, or -1 when they differ
        // Hard-sync resets: frame, fraction after the crossing.
        int resetCount[kMaxVoices] {};
        int resetFrame[kMaxVoices][kSubBlockFrames] {};
        float resetFraction[kMaxVoices][kSubBlockFrames] {};
        // Every lane's phase before the sub-block (kept while SYNC is patched).
        float startPhase[kMaxVoices][lanes] {};
    };

    // Per-frame working arrays of the voice being rendered, lane by lane so
    // the per-frame loops run over contiguous frames. Lane 0's rows live in
    // VoiceFrames; the rows below hold the partners.
    struct Scratch
    {
        alignas (32) float laneIncrement[lanes][kSubBlockFrames] {};
        alignas (32) float phase[lanes][kSubBlockFrames] {};
        alignas (32) int level[lanes][kSubBlockFrames] {};
        alignas (32) float raw[kSubBlockFrames] {};
        // Every lane's rows for the voice being rendered.
        float* incrementRow[lanes] {};
        float* phaseRow[lanes] {};
        int* levelRow[lanes] {};
        const float* width = nullptr;
        int sharedLevel = -1;
        // The voice's hard-sync resets, and every lane's phase before the sub-block.
        int resetCount = 0;
        const int* resetFrame = nullptr;
        const float* resetFraction = nullptr;
        const float* startPhase = nullptr;
        // Band-limited steps and corners of a synced wave, from the sub-block's
        // first frame on, and past its end by the longest residual.
        alignas (32) float corrections[kSubBlockFrames + kStepFrames] {};
        // A lane's phase and width at the frame before each frame.
        alignas (32) float before[kSubBlockFrames + floatVecLanes] {};
        alignas (32) float widthBefore[kSubBlockFrames + floatVecLanes] {};
    };

    // Lane 0's increments, levels and (for a plugged pulse) widths of voice v.
    void computeIncrements (const Block& block, int v, Voice& voice) noexcept
    {
        const int frames = block.frames;
        const float* voct = inputs[voctIn].read (v);

        voice.drift.advance (random, block.driftAmount, frames);

        float* increment = lone.increment[v];
        alignas (32) float e[kSubBlockFrames];
        for (int k = 0; k < frames; ++k)
            e[k] = pitchRamp.at (k) + voice.drift.offset.at (k) + voct[k];
        // An unplugged FM input reads zeros: adding fm * 0 would change nothing.
        if (inputs[fmIn].isConnected())
        {
            const float* fmSignal = inputs[fmIn].read (v);
            for (int k = 0; k < frames; ++k)
                e[k] += block.fmAmount * fmSignal[k];
        }
        for (int k = 0; k < frames; ++k)
        {
            // 2^e is never negative, so only the upper limit can bind.
            const float inc = fastExp2 (e[k]) * block.incrementScale;
            increment[k] = inc > maxIncrement ? maxIncrement : inc;
        }
        int* level = lone.level[v];
        for (int k = 0; k < frames; ++k)
            level[k] = mipLevelFor (increment[k]);
        const int first = level[0];
        int differing = 0;
        for (int k = 0; k < frames; ++k)
            differing |= level[k] ^ first;
        lone.sharedLevel[v] = differing == 0 ? first : -1;

        if (outputs[(size_t) sqrWave].connected)   // only the pulse has a width
        {
            const float* pwmSignal = inputs[pwmIn].read (v);
            for (int k = 0; k < frames; ++k)
            {
                const float w = block.pulseWidth + block.pwmAmount * pwmSignal[k];
                lone.width[v][k] = w < 0.03f ? 0.03f : (w > 0.97f ? 0.97f : w);
            }
        }
    }

    // Lane 0 of the first count voices of lonely (no partners, no resets): four
    // voices per register and every register's serial sum in flight at once,
    // frame by frame with the very sums and wraps of the one-voice loop, so
    // the same phases.
    void advanceLonePhases (const Block& block, int count) noexcept
    {
        constexpr int groupsMax = kMaxVoices / floatVecLanes;
        const int groups = (count + floatVecLanes - 1) / floatVecLanes;
        // A short last group repeats its first voice in the spare lanes.
        int voiceOf[groupsMax][floatVecLanes];
        FloatVec p[groupsMax];
        for (int g = 0; g < groups; ++g)
        {
            alignas (16) float start[floatVecLanes];
            for (int j = 0; j < floatVecLanes; ++j)
            {
                const int b = g * floatVecLanes + j;
                voiceOf[g][j] = lonely[b < count ? b : g * floatVecLanes];
                start[j] = voices[(size_t) voiceOf[g][j]].phases[0];
            }
            p[g] = loadVec (start);
        }

        const FloatVec one = splat (1.0f);
        for (int k = 0; k < block.frames; k += floatVecLanes)
        {
            // Frames past the sub-block's end must not move the phases on.
            const int last = std::min (block.frames - 1 - k, floatVecLanes - 1);
            for (int g = 0; g < groups; ++g)
            {
                FloatVec x[floatVecLanes];
                for (int j = 0; j < floatVecLanes; ++j)
                    x[j] = loadVec (lone.increment[voiceOf[g][j]] + k);
                transpose (x[0], x[1], x[2], x[3]);
                FloatVec phase = p[g];
                for (int j = 0; j < floatVecLanes; ++j)
                {
                    phase = phase + x[j];
                    phase = select (FloatVec::greaterThanOrEqual (phase, one), phase - one, phase);
                    x[j] = phase;
                }
                p[g] = x[last];
                transpose (x[0], x[1], x[2], x[3]);
                for (int j = 0; j < floatVecLanes; ++j)
                    storeVec (lone.phase[voiceOf[g][j]] + k, x[j]);
            }
        }

        for (int g = 0; g < groups; ++g)
        {
            alignas (16) float end[floatVecLanes];
            storeVec (end, p[g]);
            for (int j = 0; j < floatVecLanes && g * floatVecLanes + j < count; ++j)
                voices[(size_t) voiceOf[g][j]].phases[0] = end[j];
        }
    }

    void pointRowsAt (int v) noexcept
    {
        s.incrementRow[0] = lone.increment[v];
        s.phaseRow[0] = lone.phase[v];
        s.levelRow[0] = lone.level[v];
        for (int u = 1; u < lanes; ++u)
        {
            s.incrementRow[u] = s.laneIncrement[u];
            s.phaseRow[u] = s.phase[u];
            s.levelRow[u] = s.level[u];
        }
        s.width = lone.width[v];
        s.sharedLevel = lone.sharedLevel[v];
        s.resetCount = lone.resetCount[v];
        s.resetFrame = lone.resetFrame[v];
        s.resetFraction = lone.resetFraction[v];
        s.startPhase = lone.startPhase[v];
    }

    // The partners' pitches, the sync resets and every lane's phases of one voice.
    void advancePartnersAndResets (const Block& block, Voice& voice) noexcept
    {
        const int frames = block.frames;
        // Without unison only lane 0 runs.
        const int used = block.unison ? lanes : 1;
        const auto& ratios = laneRatios;
        const float* increment = s.incrementRow[0];
        for (int u = 1; u < used; ++u)
        {
            const float ratio = ratios[(size_t) u];
            for (int k = 0; k < frames; ++k)
            {
                const float inc = increment[k] * ratio;
                s.laneIncrement[u][k] = inc > maxIncrement ? maxIncrement : inc;
            }
            for (int k = 0; k < frames; ++k)
                s.level[u][k] = mipLevelFor (s.laneIncrement[u][k]);
        }

        if (block.unison)
            advancePhases<lanes> (block, voice);
        else
            advancePhases<1> (block, voice);
    }

    void renderWaves (const Block& block, int v, Voice& voice) noexcept
    {
        const int frames = block.frames;
        auto& owedSteps = owed[(size_t) v];
        for (int w = 0; w < waveCount; ++w)
        {
            auto& out = outputs[(size_t) w];
            if (! out.connected)
            {
                voice.pending[(size_t) w] = 0.0f;
                if (owedSteps.any)
                    std::fill (std::begin (owedSteps.wave[w]), std::end (owedSteps.wave[w]), 0.0f);
                continue;
            }
            float& pending = voice.pending[(size_t) w];
            if (block.syncConnected)
            {
                switch (w)
                {
                    case sinWave: renderSyncedWave<sinWave> (block, owedSteps.wave[w]); break;
                    case triWave: renderSyncedWave<triWave> (block, owedSteps.wave[w]); break;
                    case sawWave: renderSyncedWave<sawWave> (block, owedSteps.wave[w]); break;
                    default:      renderSyncedWave<sqrWave> (block, owedSteps.wave[w]); break;
                }
            }
            else
            {
                switch (w)
                {
                    case sinWave: renderWave<sinWave> (block); break;
                    case triWave: renderWave<triWave> (block); break;
                    case sawWave: renderWave<sawWave> (block); break;
                    default:      renderWave<sqrWave> (block); break;
                }
                // What a synced wave still owed when SYNC was unplugged.
                if (owedSteps.any)
                    for (int k = 0; k < std::min (frames, kStepFrames); ++k)
                        s.raw[k] += owedSteps.wave[w][k];
            }

            // Every output runs one frame late.
            float* dest = out.channel (v);
            dest[0] = pending * 5.0f;
            for (int k = 1; k < frames; ++k)
                dest[k] = s.raw[k - 1] * 5.0f;
            pending = s.raw[frames - 1];
        }
        if (block.syncConnected)
            owedSteps.any = true;
        else
            owedSteps.clear();
    }

    void findSyncResets (const Block& block, int v, Voice& voice) noexcept
    {
        int& count = lone.resetCount[v];
        count = 0;
        if (! block.syncConnected)
            return;
        const float* sync = inputs[syncIn].read (v);
        for (int k = 0; k < block.frames; ++k)
        {
            const float x = sync[k];
            if (voice.lastSync <= 0.0f && x > 0.0f)
            {
                lone.resetFrame[v][count] = k;
                lone.resetFraction[v][count] = x / std::max (x - voice.lastSync, 1.0e-9f);
                ++count;
            }
            voice.lastSync = x;
        }
    }

    // All lanes advance together; partners keep their phases while unison is off.
    template <int Used>
    void advancePhases (const Block& block, Voice& voice) noexcept
    {
        alignas (32) float current[lanes];
        std::copy (voice.phases.begin(), voice.phases.end(), current);
        // Runs of frames up to each reset, so the loop between them has no test.
        for (int k = 0, nextReset = 0; k < block.frames; ++nextReset)
        {
            const bool reset = nextReset < s.resetCount;
            const int end = reset ? s.resetFrame[nextReset] + 1 : block.frames;
            for (; k < end; ++k)
                for (int u = 0; u < Used; ++u)
                {
                    const float p = current[u] + s.incrementRow[u][k];
                    current[u] = p >= 1.0f ? p - 1.0f : p;
                    s.phaseRow[u][k] = current[u];
                }
            if (reset)
            {
                const float d = s.resetFraction[nextReset];
                for (int u = 0; u < Used; ++u)
                {
                    current[u] = std::min (d * s.incrementRow[u][end - 1], 0.999f);
                    s.phaseRow[u][end - 1] = current[u];
                }
            }
        }

        std::copy (current, current + Used, voice.phases.begin());
    }

    // The table read of lane u for floatVecLanes frames from k on;
    // levels is one level for every frame (int) or one per frame (const int*).
    template <int W, typename Levels>
    FloatVec wavesAt (int u, int k, Levels levels) const noexcept
    {
        const FloatVec phase = loadVec (s.phaseRow[u] + k);
        if constexpr (W == sinWave)
            return sinUnitCycle (phase);     // phases stay in [0, 1)
        else if constexpr (W == triWave)
            return bandLimitedLookupLanes (triangle, levels, phase);
        else if constexpr (W == sawWave)
            return bandLimitedLookupLanes (ramp, levels, phase);
        else
            return bandLimitedPulseLanes (ramp, phase, loadVec (s.width + k), levels);
    }

    template <int W>
    void renderWave (const Block& block) noexcept
    {
        // Whole registers: the frames past the sub-block's end read the
        // arrays' stale (valid) phases and levels, and nobody reads them back.
        const int oscillators = block.oscillators;
        if (oscillators == 1 && s.sharedLevel >= 0)
        {
            // The oscillator alone at one level all through: weight 1, norm 1,
            // one table length and start for every read.
            for (int k = 0; k < block.frames; k += floatVecLanes)
                storeVec (s.raw + k, wavesAt<W> (0, k, s.sharedLevel));
        }
        else if (oscillators == 1)
        {
            for (int k = 0; k < block.frames; k += floatVecLanes)
                storeVec (s.raw + k, wavesAt<W> (0, k, s.levelRow[0] + k));
        }
        else
        {
            for (int k = 0; k < block.frames; k += floatVecLanes)
            {
                FloatVec sum = splat (0.0f);
                for (int u = 0; u < oscillators; ++u)
                    sum = sum + wavesAt<W> (u, k, s.levelRow[u] + k) * block.weights[(size_t) u];
                storeVec (s.raw + k, sum * block.norm);
            }
        }
    }

    // The plain shapes a synced wave is drawn from, their straight stretches
    // read as they were steps.delay frames earlier (see BandLimitedSteps.h):
    // the saw rises from -1 to +1, the pulse is +1 below its width and -1
    // above, the triangle falls from +1 at phase 0 to -1 at one half and
    // rises again. The sine is read as it is, and only its jumps at resets
    // are band-limited: its bends there would want the same lag, and a lag
    // taken as a slope holds only for sines far below it, where the reset's
    // bend matters least.
    template <int W>
    FloatVec shapesAt (int u, int k) const noexcept
    {
        const FloatVec phase = loadVec (s.phaseRow[u] + k);
        if constexpr (W == sinWave)
            return sinUnitCycle (phase);      // phases stay in [0, 1)

        const FloatVec lag = loadVec (s.incrementRow[u] + k) * steps.delay;    // in cycles
        if constexpr (W == triWave)
        {
            const FloatVec falling = splat (1.0f) - (phase - lag) * 4.0f;
            const FloatVec rising = (phase - lag) * 4.0f - 3.0f;
            return select (FloatVec::lessThan (phase, splat (0.5f)), falling, rising);
        }
        else if constexpr (W == sawWave)
        {
            return (phase - lag) * 2.0f - 1.0f;
        }
        else
        {
            return select (FloatVec::lessThan (phase, loadVec (s.width + k)), splat (1.0f), splat (-1.0f));
        }
    }

    // A synced wave: the plain shapes of its lanes, plus a band-limited step
    // or corner for every jump or bend of theirs, the lanes' own and the
    // resets'. Residuals that run past the sub-block wait in `carried`.
    template <int W>
    void renderSyncedWave (const Block& block, float (&carried)[kStepFrames]) noexcept
    {
        const int frames = block.frames;
        const int oscillators = block.oscillators;
        if (oscillators == 1)
        {
            for (int k = 0; k < frames; k += floatVecLanes)
                storeVec (s.raw + k, shapesAt<W> (0, k));
        }
        else
        {
            for (int k = 0; k < frames; k += floatVecLanes)
            {
                FloatVec sum = splat (0.0f);
                for (int u = 0; u < oscillators; ++u)
                    sum = sum + shapesAt<W> (u, k) * block.weights[(size_t) u];
                storeVec (s.raw + k, sum * block.norm);
            }
        }

        std::copy (carried, carried + kStepFrames, s.corrections);
        std::fill (s.corrections + kStepFrames, s.corrections + frames + kStepFrames, 0.0f);
        // The sine bends only where it is reset.
        if (W != sinWave || s.resetCount > 0)
            for (int u = 0; u < oscillators; ++u)
                addLaneEdges<W> (block, u, block.weights[(size_t) u] * block.norm);
        for (int k = 0; k < frames; ++k)
            s.raw[k] += s.corrections[k];
        std::copy (s.corrections + frames, s.corrections + frames + kStepFrames, carried);
    }

    // The frames of lane u where wave W may jump or bend, bit k for frame k:
    // where the phase wraps, passes one half (the triangle's lower corner) or
    // lands on the other side of the width (the pulse), and every reset.
    // Also leaves every frame's phase and width before it in s.before and
    // s.widthBefore.
    template <int W>
    std::uint32_t edgeFrames (const Block& block, int u) noexcept
    {
        const int frames = block.frames;
        const float* phase = s.phaseRow[u];
        s.before[0] = s.startPhase[u];
        std::copy (phase, phase + frames, s.before + 1);
        if constexpr (W == sqrWave)
        {
            s.widthBefore[0] = s.width[0];
            std::copy (s.width, s.width + frames, s.widthBefore + 1);
        }

        std::uint32_t bits = 0;
        if constexpr (W != sinWave)
            for (int k = 0; k < frames; k += floatVecLanes)
            {
                const FloatVec now = loadVec (phase + k), before = loadVec (s.before + k);
                auto edge = FloatVec::lessThan (now, before);
                if constexpr (W == triWave)
                    edge = edge | (FloatVec::lessThan (before, splat (0.5f)) & FloatVec::greaterThanOrEqual (now, splat (0.5f)));
                if constexpr (W == sqrWave)
                    edge = edge | (FloatVec::lessThan (before, loadVec (s.widthBefore + k)) ^ FloatVec::lessThan (now, loadVec (s.width + k)));
                bits |= maskBits (edge) << k;
            }
        if (frames < 32)
            bits &= (1u << frames) - 1u;
        for (int r = 0; r < s.resetCount; ++r)
            bits |= 1u << s.resetFrame[r];
        return bits;
    }

    // The jumps and bends of lane u over the sub-block, each added to
    // s.corrections as a band-limited step or corner, scaled by the lane's
    // share of the output. Frame k's stretch runs from the phase before it
    // to that phase plus the increment, or on a reset to the crossing and
    // then from 0 to the new phase. Slopes and slope changes are per cycle;
    // a corner's size is per frame, so times the increment.
    template <int W>
    void addLaneEdges (const Block& block, int u, float scale) noexcept
    {
        static_assert (kSubBlockFrames <= 32);
        const float* phase = s.phaseRow[u];
        const float* increment = s.incrementRow[u];
        std::uint32_t bits = edgeFrames<W> (block, u);
        for (int nextReset = 0; bits != 0; bits &= bits - 1u)
        {
            const int k = juce::findHighestSetBit (bits & (~bits + 1u));
            while (nextReset < s.resetCount && s.resetFrame[nextReset] < k)
                ++nextReset;
            const bool reset = nextReset < s.resetCount && s.resetFrame[nextReset] == k;
            const float d = reset ? s.resetFraction[nextReset] : 0.0f;
            const float inc = increment[k];
            const float previous = s.before[k];
            const float width = W == sqrWave ? s.width[k] : 0.5f;
            const float end = previous + inc;                         // unwrapped, as if no reset
            const float to = reset ? previous + (1.0f - d) * inc : end;
            float* dest = s.corrections + k;
            float jumps = 0.0f;

            const auto after = [inc] (float distance) { return juce::jlimit (0.0f, 1.0f, distance / juce::jmax (inc, 1.0e-9f)); };
            const auto step = [&] (float size, float at) { addStep (steps, dest, at, size * scale); jumps += size; };
            const auto corner = [&] (float slopeChange, float at) { addCorner (steps, dest, at, slopeChange * inc * scale); };

            // The lane's own edges up to the crossing (or the frame's end).
            if constexpr (W == sawWave)
            {
                if (to >= 1.0f)
                    step (-2.0f, after (end - 1.0f));
            }
            else if constexpr (W == sqrWave)
            {
                if (previous < width && to >= width)
                    step (-2.0f, after (end - width));
                if (to >= 1.0f)
                {
                    step (2.0f, after (end - 1.0f));
                    if (to - 1.0f >= width)
                        step (-2.0f, after (end - 1.0f - width));
                }
            }
            else if constexpr (W == triWave)
            {
                if (previous < 0.5f && to >= 0.5f)
                    corner (8.0f, after (end - 0.5f));
                if (to >= 1.0f)
                {
                    corner (-8.0f, after (end - 1.0f));
                    if (to - 1.0f >= 0.5f)
                        corner (8.0f, after (end - 1.5f));
                }
            }

            if (reset)
            {
                // From the phase at the crossing to phase 0, where the saw
                // starts at its bottom, the pulse high, the triangle at its
                // top falling and the sine at 0.
                const float crossing = to >= 1.0f ? to - 1.0f : to;
                if constexpr (W == sinWave)
                {
                    step (-sinCycle (crossing), d);
                }
                else if constexpr (W == triWave)
                {
                    step (crossing < 0.5f ? 4.0f * crossing : 4.0f - 4.0f * crossing, d);
                    corner (crossing < 0.5f ? 0.0f : -8.0f, d);
                }
                else if constexpr (W == sawWave)
                {
                    step (-2.0f * crossing, d);
                }
                else
                {
                    step (crossing < width ? 0.0f : 2.0f, d);
                    // The new cycle may pass its width before the frame.
                    if (phase[k] >= width)
                        step (-2.0f, after (phase[k] - width));
                }
            }

            // A width that moved across the phase flips the pulse without
            // the phase passing an edge: that flip goes mid-frame.
            if constexpr (W == sqrWave)
            {
                const float flip = (phase[k] < width ? 1.0f : -1.0f) - (previous < s.widthBefore[k] ? 1.0f : -1.0f) - jumps;
                if (flip != 0.0f)
                    step (flip, 0.5f);
            }
        }
    }

    const BandLimitedTable& ramp = rampTables();
    const BandLimitedTable& triangle = triangleTables();
    const BandLimitedSteps& steps = bandLimitedSteps();
    juce::Random random;
    ParamRamp pitchRamp;
    std::array<Voice, kMaxVoices> voices {};
    int busy[kMaxVoices] {};                 // the voices that sound this sub-block
    int lonely[kMaxVoices] {};               // those of them without partners or resets
    VoiceFrames lone;
    Scratch s;
    std::array<OwedSteps, kMaxVoices> owed {};
};

} // namespace

const ModuleInfo& vcoModuleInfo()            { return VcoModule::info(); }
std::unique_ptr<Module> createVcoModule()    { return std::make_unique<VcoModule>(); }

} // namespace ovn

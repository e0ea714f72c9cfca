#include "ModuleTypes.h"
#include "simd/FloatVec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ovn
{
namespace
{

enum Param { attackParam, decayParam, sustainParam, releaseParam, shapeParam };
enum Input { gateIn, retrigIn };
enum Output { envOut, invOut };
enum Stage : int { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };
enum Panel { levelPanel = 0, stagePanel = 1, progressPanel = 2 };

constexpr float gateOnVolts = 1.0f;
constexpr float gateOffVolts = 0.5f;
constexpr float outputVolts = 10.0f;
constexpr float settled = 1.0e-4f;
// The analog attack aims past full level so it still rises steeply near the top;
// with a time constant of A / 1.466 it crosses 1 exactly after the attack time.
constexpr float analogAttackTarget = 1.3f;
constexpr double analogAttackRatio = 1.466;
// Decay and release leave about 1 % after their set time.
constexpr double analogFallRatio = 4.6;

ModuleInfo buildAdsrInfo()
{
    ModuleInfo i;
    i.typeId = "adsr";
    i.shortName = "ADSR";
    i.title = "ENVELOPE";
    i.category = "Modulation";
    i.widthHP = 10;
    i.scheme = 3;
    i.colour = 0xFF1F9E8A;
    i.params.push_back ({ "attack", "ATTACK", logRange (1.0f, 10000.0f), 5.0f, unitMs, knobMedium, 12.5f, 45.0f });
    i.params.push_back ({ "decay", "DECAY", logRange (1.0f, 10000.0f), 300.0f, unitMs, knobMedium, 38.3f, 45.0f });
    i.params.push_back ({ "sustain", "SUSTAIN", Range (0.0f, 1.0f), 0.7f, unitPercent, knobMedium, 12.5f, 66.0f });
    i.params.push_back ({ "release", "RELEASE", logRange (1.0f, 10000.0f), 400.0f, unitMs, knobMedium, 38.3f, 66.0f });
    i.params.push_back ({ kindToggle, "shape", "SHAPE", { "LIN", "ANALOG" }, 1, 25.4f, 79.0f });
    i.inputs = { { "gate", "GATE", 12.5f, 92.0f }, { "retrig", "RETRIG", 38.3f, 92.0f } };
    i.outputs = { { "env", "ENV", 12.5f, 109.0f }, { "inv", "INV", 38.3f, 109.0f } };
    i.displays = { { displayEnvelope, 5.5f, 16.0f, 39.8f, 17.0f } };
    return i;
}

const ModuleInfo& adsrInfo()
{
    static const ModuleInfo info = buildAdsrInfo();
    return info;
}

struct EnvelopeVoice
{
    float level = 0.0f;
    float releaseStep = 0.0f;
    float releaseStart = 0.0f;
    int stage = idle;
    bool gateHigh = false;
    bool retrigHigh = false;
    bool analog = true;
};

// Everything one sub-block's stage steps need, read once from the knobs.
struct Rates
{
    float attackCoef, decayCoef, releaseCoef;
    float attackInc, decayInc;
    float sustain;
    float releaseFrames;
    bool analog;
};

// The voices that step through attack, decay or release with no gate edge in
// the sub-block, gathered side by side: each voice's level is a chain of
// dependent operations, so one voice alone waits on every step, while the
// voices together fill the vector lanes with independent work. Stages and
// shapes are floats so that every select runs at the width of the level.
struct SteppingLanes
{
    static constexpr int width = floatVecLanes;

    alignas (16) float level[kMaxVoices];
    alignas (16) float stage[kMaxVoices];
    alignas (16) float analog[kMaxVoices];
    alignas (16) float releaseStep[kMaxVoices];
    int voice[kMaxVoices];
    int count = 0;

    void add (const EnvelopeVoice& v, int index) noexcept
    {
        level[count] = v.level;
        stage[count] = (float) v.stage;
        analog[count] = v.analog ? 1.0f : 0.0f;
        releaseStep[count] = v.releaseStep;
        voice[count] = index;
        ++count;
    }

    // Whole vectors: the spare lanes rest idle and are never read back.
    int padded() noexcept
    {
        const int lanesUsed = (count + width - 1) / width * width;
        for (int k = count; k < lanesUsed; ++k)
        {
            level[k] = 0.0f;
            stage[k] = (float) idle;
            analog[k] = 0.0f;
            releaseStep[k] = 0.0f;
        }
        return lanesUsed;
    }
};

float onePoleCoef (double seconds, double ratio, double rate)
{
    return (float) std::exp (-1.0 / (std::max (seconds / ratio, 1.0e-5) * rate));
}

class AdsrModule final : public Module
{
public:
    AdsrModule() : Module (adsrInfo()) {}

    void reset() override
    {
        voices.fill ({});
    }

    int activeVoices() const override { return activeMask; }

    void process (const ProcessContext& context) override
    {
        const int n = voiceCountFromInputs();
        setOutputChannels (n);

        const Rates rates = readRates();
        const bool retrigConnected = inputs[retrigIn].isConnected();
        lanes.count = 0;
        activeMask = 0;
        for (int i = 0; i < n; ++i)
        {
            // A local copy: the output stores cannot alias it, so the level
            // stays in a register from frame to frame.
            auto v = voices[(size_t) i];
            const float* gate = inputs[gateIn].read (i);
            const float* retrig = inputs[retrigIn].read (i);
            if (context.frames > 0 && noEdge (v, gate, retrig, retrigConnected, context.frames))
            {
                v.retrigHigh = retrig[context.frames - 1] >= gateOnVolts;
                if (v.stage == idle || v.stage == sustain)
                    hold (v, rates, i, context.frames);
                else
                    lanes.add (v, i);
            }
            else if (run (v, rates, gate, retrig, context.frames, i))
            {
                lastVoice = i;
            }
            voices[(size_t) i] = v;
        }

        if (lanes.count > 0)
            stepLanes (rates, context.frames);

        for (int i = 0; i < n; ++i)
            if (voices[(size_t) i].stage != idle || voices[(size_t) i].gateHigh)
                activeMask |= 1 << i;

        showVoice (voices[(size_t) std::min (n - 1, lastVoice)], rates.sustain);
    }

private:
    Rates readRates() const noexcept
    {
        const double sr = sampleRate;
        const double a = getParam (attackParam) * 0.001;
        const double d = getParam (decayParam) * 0.001;
        const double r = getParam (releaseParam) * 0.001;

        Rates rates;
        rates.sustain = juce::jlimit (0.0f, 1.0f, getParam (sustainParam));
        rates.attackCoef = onePoleCoef (a, analogAttackRatio, sr);
        rates.decayCoef = onePoleCoef (d, analogFallRatio, sr);
        rates.releaseCoef = onePoleCoef (r, analogFallRatio, sr);
        rates.attackInc = (float) (1.0 / std::max (a * sr, 1.0));
        rates.decayInc = (float) ((1.0 - rates.sustain) / std::max (d * sr, 1.0));
        rates.releaseFrames = (float) std::max (r * sr, 1.0);
        rates.analog = getParam (shapeParam) > 0.5f;
        return rates;
    }

    float* envFor (int voice) noexcept
    {
        // An output without a cable is never read: its frames go to scratch
        // that stays in cache instead of into the port.
        return outputs[envOut].connected ? outputs[envOut].channel (voice) : unread;
    }

    float* invFor (int voice) noexcept
    {
        return outputs[invOut].connected ? outputs[invOut].channel (voice) : unread;
    }

    // True when no frame of the sub-block opens, closes or retriggers the
    // voice, judged with the very comparisons the frame loop makes: then
    // only the stage steps, and it can step alongside the other voices.
    static bool noEdge (const EnvelopeVoice& v, const float* gate, const float* retrig, bool retrigConnected, int frames) noexcept
    {
        if (! v.gateHigh)
            return noneReach (gate, frames, gateOnVolts);
        return allAbove (gate, frames, gateOffVolts) && (! retrigConnected || noRisingEdge (retrig, frames, v.retrigHigh));
    }

    // A voice at rest, or holding its sustain, keeps one level for the whole
    // sub-block.
    void hold (EnvelopeVoice& v, const Rates& rates, int voice, int frames) noexcept
    {
        if (v.stage == sustain)
            v.level = rates.sustain;
        float* env = envFor (voice);
        float* inv = invFor (voice);
        std::fill (env, env + frames, outputVolts * v.level);
        std::fill (inv, inv + frames, -outputVolts * v.level);
    }

    // One voice through one sub-block that holds a gate edge; true when it
    // was triggered.
    bool run (EnvelopeVoice& v, const Rates& rates, const float* gate, const float* retrig, int frames, int voice) noexcept
    {
        float* env = envFor (voice);
        float* inv = invFor (voice);
        bool triggered = false;

        for (int j = 0; j < frames; ++j)
        {
            const bool gateNow = v.gateHigh ? gate[j] > gateOffVolts : gate[j] >= gateOnVolts;
            const bool retrigNow = retrig[j] >= gateOnVolts;

            if (gateNow)
            {
                if (! v.gateHigh || (retrigNow && ! v.retrigHigh))
                {
                    v.stage = attack;
                    v.analog = rates.analog;
                    triggered = true;
                }
            }
            else if (v.gateHigh && v.stage != idle)
            {
                v.stage = release;
                v.releaseStart = v.level;
                v.releaseStep = v.level / rates.releaseFrames;
            }
            v.retrigHigh = retrigNow;
            v.gateHigh = gateNow;

            step (v, rates);
            env[j] = outputVolts * v.level;
            inv[j] = -outputVolts * v.level;
        }
        return triggered;
    }

    // The gathered voices, frame by frame, each lane taking the same
    // arithmetic the frame loop's step takes for its stage, so every level
    // comes out bit for bit as it would one voice at a time.
    void stepLanes (const Rates& rates, int frames) noexcept
    {
        const int width = lanes.padded();
        // Most sub-blocks have every voice on one shape; then each lane
        // computes only that shape's step.
        // And no voice enters attack or release without an edge, so a
        // sub-block whose voices are all past their attack, or none yet
        // released, skips that stage's step.
        int analogLanes = 0;
        bool attacking = false, releasing = false;
        for (int k = 0; k < lanes.count; ++k)
        {
            analogLanes += lanes.analog[k] != 0.0f ? 1 : 0;
            attacking = attacking || lanes.stage[k] == (float) attack;
            releasing = releasing || lanes.stage[k] == (float) release;
        }
        const Shapes shapes = analogLanes == lanes.count ? Shapes::analog : analogLanes == 0 ? Shapes::linear : Shapes::mixed;
        const Stages stages = ! releasing ? Stages::rising : ! attacking ? Stages::falling : Stages::all;
        stepKernels[(size_t) shapes][(size_t) stages] (*this, rates, frames, width);

        for (int k = 0; k < lanes.count; ++k)
        {
            const int i = lanes.voice[k];
            float* env = envFor (i);
            float* inv = invFor (i);
            for (int j = 0; j < frames; ++j)
                env[j] = outputVolts * laneLevels[j][k];
            // Negating the product is exact, so this is -10 V times the level.
            for (int j = 0; j < frames; ++j)
                inv[j] = -env[j];
            auto& v = voices[(size_t) i];
            v.level = lanes.level[k];
            v.stage = (int) lanes.stage[k];
        }
    }

    enum class Shapes { analog, linear, mixed };
    enum class Stages { rising, falling, all };   // attack and decay; decay and release; every stage

    using StepKernel = void (*) (AdsrModule&, const Rates&, int, int) noexcept;

    template <Shapes shapes, Stages stages>
    static void stepKernel (AdsrModule& m, const Rates& rates, int frames, int width) noexcept
    {
        m.stepFrames<shapes, stages> (rates, frames, width);
    }

    template <Shapes shapes>
    static constexpr std::array<StepKernel, 3> kernelsFor { &stepKernel<shapes, Stages::rising>,
                                                            &stepKernel<shapes, Stages::falling>,
                                                            &stepKernel<shapes, Stages::all> };

    static constexpr std::array<std::array<StepKernel, 3>, 3> stepKernels { kernelsFor<Shapes::analog>,
                                                                            kernelsFor<Shapes::linear>,
                                                                            kernelsFor<Shapes::mixed> };

    template <Shapes shapes, Stages stages>
    void stepFrames (const Rates& rates, int frames, int width) noexcept
    {
        constexpr bool withAttack = stages != Stages::falling;
        constexpr bool withRelease = stages != Stages::rising;
        const float s = rates.sustain;
        const float attackGain = 1.0f - rates.attackCoef;
        float* level = lanes.level;
        float* stage = lanes.stage;
        const float* analog = lanes.analog;
        const float* releaseStep = lanes.releaseStep;

        const FloatVec sustainLevel = splat (s), attackStage = splat ((float) attack), decayStage = splat ((float) decay),
                       releaseStage = splat ((float) release), sustainStage = splat ((float) sustain),
                       idleStage = splat ((float) idle), full = splat (1.0f), zero = splat (0.0f),
                       nearlyThere = splat (settled), attackTarget = splat (analogAttackTarget), gain = splat (attackGain),
                       attackInc = splat (rates.attackInc), decayInc = splat (rates.decayInc),
                       decayCoef = splat (rates.decayCoef), releaseCoef = splat (rates.releaseCoef);

        for (int j = 0; j < frames; ++j)
        {
            for (int k = 0; k < width; k += floatVecLanes)
            {
                const FloatVec l = loadVec (level + k);
                const FloatVec st = loadVec (stage + k);

                FloatVec rise, fall, fade;
                if constexpr (shapes == Shapes::analog)
                {
                    rise = l + (attackTarget - l) * gain;
                    fall = (l - sustainLevel) * decayCoef + sustainLevel;
                    fade = l * releaseCoef;
                }
                else if constexpr (shapes == Shapes::linear)
                {
                    rise = l + attackInc;
                    fall = l - decayInc;
                    fade = l - loadVec (releaseStep + k);
                }
                else
                {
                    const auto shaped = FloatVec::greaterThan (loadVec (analog + k), zero);
                    rise = select (shaped, l + (attackTarget - l) * gain, l + attackInc);
                    fall = select (shaped, (l - sustainLevel) * decayCoef + sustainLevel, l - decayInc);
                    fade = select (shaped, l * releaseCoef, l - loadVec (releaseStep + k));
                }
                const auto peaked = FloatVec::greaterThanOrEqual (rise, full);
                const auto atSustain = FloatVec::lessThan (fall - sustainLevel, nearlyThere);
                const auto faded = FloatVec::lessThan (fade, nearlyThere);

                const auto inAttack = FloatVec::equal (st, attackStage);
                const auto inDecay = FloatVec::equal (st, decayStage);
                const auto inRelease = FloatVec::equal (st, releaseStage);
                const auto inSustain = FloatVec::equal (st, sustainStage);

                FloatVec next = select (inDecay, select (atSustain, sustainLevel, fall), select (inSustain, sustainLevel, l));
                FloatVec nextStage = select (inDecay & atSustain, sustainStage, st);
                if constexpr (withRelease)
                {
                    next = select (inRelease, select (faded, zero, fade), next);
                    nextStage = select (inRelease & faded, idleStage, nextStage);
                }
                if constexpr (withAttack)
                {
                    next = select (inAttack, select (peaked, full, rise), next);
                    nextStage = select (inAttack & peaked, decayStage, nextStage);
                }
                storeVec (level + k, next);
                storeVec (stage + k, nextStage);
                storeVec (laneLevels[j] + k, next);
            }
        }
    }

    // Counted with the very comparisons the frame loop makes, so a sub-block
    // takes the shortcut exactly when the loop would have found no edge.
    static bool noneReach (const float* x, int frames, float limit) noexcept
    {
        int reached = 0;
        for (int j = 0; j < frames; ++j)
            reached += x[j] >= limit ? 1 : 0;
        return reached == 0;
    }

    static bool noRisingEdge (const float* x, int frames, bool wasHigh) noexcept
    {
        int rising = ! wasHigh && x[0] >= gateOnVolts ? 1 : 0;
        // Products of 0/1 flags rather than &&, so no frame branches.
        for (int j = 1; j < frames; ++j)
            rising += (x[j] >= gateOnVolts ? 1 : 0) * (x[j - 1] >= gateOnVolts ? 0 : 1);
        return rising == 0;
    }

    static bool allAbove (const float* x, int frames, float limit) noexcept
    {
        int above = 0;
        for (int j = 0; j < frames; ++j)
            above += x[j] > limit ? 1 : 0;
        return above == frames;
    }

    static void step (EnvelopeVoice& v, const Rates& rates) noexcept
    {
        const float s = rates.sustain;
        switch (v.stage)
        {
            case attack:
                v.level += v.analog ? (analogAttackTarget - v.level) * (1.0f - rates.attackCoef) : rates.attackInc;
                if (v.level >= 1.0f)
                {
                    v.level = 1.0f;
                    v.stage = decay;
                }
                break;

            case decay:
                v.level = v.analog ? (v.level - s) * rates.decayCoef + s : v.level - rates.decayInc;
                if (v.level - s < settled)
                {
                    v.level = s;
                    v.stage = sustain;
                }
                break;

            case sustain:
                v.level = s;
                break;

            case release:
                v.level = v.analog ? v.level * rates.releaseCoef : v.level - v.releaseStep;
                if (v.level < settled)
                {
                    v.level = 0.0f;
                    v.stage = idle;
                }
                break;

            default:
                break;
        }
    }

    void showVoice (const EnvelopeVoice& v, float s) noexcept
    {
        float progress = 0.0f;
        switch (v.stage)
        {
            case attack:  progress = v.level; break;
            case decay:   progress = s < 0.999f ? (1.0f - v.level) / (1.0f - s) : 1.0f; break;
            case release: progress = v.releaseStart > 0.0f ? 1.0f - v.level / v.releaseStart : 1.0f; break;
            default:      break;
        }
        panelValues[levelPanel].store (v.level, std::memory_order_relaxed);
        panelValues[stagePanel].store ((float) v.stage, std::memory_order_relaxed);
        panelValues[progressPanel].store (juce::jlimit (0.0f, 1.0f, progress), std::memory_order_relaxed);
    }

    std::array<EnvelopeVoice, kMaxVoices> voices {};
    alignas (32) float unread[kSubBlockFrames] {};
    SteppingLanes lanes;
    alignas (16) float laneLevels[kSubBlockFrames][kMaxVoices] {};
    int lastVoice = 0;
    int activeMask = 0;
};

} // namespace

const ModuleInfo& adsrModuleInfo()          { return adsrInfo(); }
std::unique_ptr<Module> createAdsrModule()  { return std::make_unique<AdsrModule>(); }

} // namespace ovn

#include "ModuleTypes.h"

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
        activeMask = 0;
        for (int i = 0; i < n; ++i)
        {
            // A local copy: the output stores cannot alias it, so the level
            // stays in a register from frame to frame.
            auto v = voices[(size_t) i];
            if (run (v, rates, inputs[gateIn].read (i), inputs[retrigIn].read (i), inputs[retrigIn].isConnected(), context.frames, i))
                lastVoice = i;
            voices[(size_t) i] = v;
            if (v.stage != idle || v.gateHigh)
                activeMask |= 1 << i;
        }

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

    // One voice through one sub-block; true when it was triggered.
    bool run (EnvelopeVoice& v, const Rates& rates, const float* gate, const float* retrig, bool retrigConnected, int frames, int voice) noexcept
    {
        // An output without a cable is never read: its frames go to scratch
        // that stays in cache instead of into the port.
        float* env = outputs[envOut].connected ? outputs[envOut].channel (voice) : unread;
        float* inv = outputs[invOut].connected ? outputs[invOut].channel (voice) : unread;
        bool triggered = false;

        // A voice at rest whose gate stays low, or one holding its sustain
        // with the gate up and no retrigger, keeps one level for the whole
        // sub-block: write it without stepping frame by frame.
        const bool resting = frames > 0 && v.stage == idle && ! v.gateHigh && noneReach (gate, frames, gateOnVolts);
        const bool holding = frames > 0 && ! resting && v.stage == sustain && v.gateHigh && allAbove (gate, frames, gateOffVolts)
                             && (! retrigConnected || noRisingEdge (retrig, frames, v.retrigHigh));
        if (resting || holding)
        {
            v.retrigHigh = retrig[frames - 1] >= gateOnVolts;
            if (holding)
                v.level = rates.sustain;
            std::fill (env, env + frames, outputVolts * v.level);
            std::fill (inv, inv + frames, -outputVolts * v.level);
            return false;
        }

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
    int lastVoice = 0;
    int activeMask = 0;
};

} // namespace

const ModuleInfo& adsrModuleInfo()          { return adsrInfo(); }
std::unique_ptr<Module> createAdsrModule()  { return std::make_unique<AdsrModule>(); }

} // namespace ovn

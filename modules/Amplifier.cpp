/*
 * A voltage-controlled amplifier. Each voice's audio is multiplied by the level knob and, when CV
 * is patched, by a gain taken from the CV on a linear or exponential response. The response toggle
 * does not switch at once. It is crossfaded through expMix, which lasts between blocks. Per
 * sub-block, the level ramp and the blend are first written into per-frame arrays shared by all
 * voices. Each voice then takes one of three paths: silence, level only, or the CV response.
 */
#include "ModuleTypes.h"
#include "simd/FloatVec.h"

#include <algorithm>
#include <cmath>

namespace ovn
{
namespace
{

enum Param { levelParam, responseParam };
enum Input { cvIn, audioIn };
enum Output { audioOut };

constexpr float crossfadeSeconds = 0.01f;
// The exponential response spans 60 dB over 0..10 V: (1000^w - 1) / 999.
constexpr float expSpan = 1000.0f;

ModuleInfo buildVcaInfo()
{
    ModuleInfo i;
    i.typeId = "vca";
    i.shortName = "VCA";
    i.title = "AMP";
    i.category = "Amps & mixers";
    i.widthHP = 6;
    i.scheme = 4;
    i.colour = 0xFFF2C12E;
    i.params.push_back ({ "level", "LEVEL", Range (0.0f, 1.0f), 1.0f, unitPercent, knobLarge, 15.2f, 31.0f });
    i.params.push_back ({ kindToggle, "response", "RESPONSE", { "LIN", "EXP" }, 0, 15.2f, 53.0f });
    i.inputs = { { "cv", "CV", 15.2f, 73.0f }, { "in", "IN", 15.2f, 91.0f } };
    i.outputs = { { "out", "OUT", 15.2f, 109.0f } };
    return i;
}

const ModuleInfo& vcaInfo()
{
    // Built once on first use and shared by every VCA instance.
    static const ModuleInfo info = buildVcaInfo();
    return info;
}

class VcaModule final : public Module
{
public:
    VcaModule() : Module (vcaInfo()) {}

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        if (frames <= 0)
            return;
        const int n = voiceCountFromInputs();
        setOutputChannels (n);

        levelRamp.begin (getParam (levelParam), frames);
        const float target = getParam (responseParam) > 0.5f ? 1.0f : 0.0f;
        // expMix starts at -1, so the first block takes the toggle's position without a crossfade.
        if (expMix < 0.0f)
            expMix = target;
        // The blend moves at most 1/(sampleRate × 0.01) per frame. At 48 kHz that is 1/480, so a
        // full swing between LIN and EXP takes 480 frames. The floor of 1 keeps a tiny rate from
        // making the step exceed 1.
        const float maxStep = 1.0f / std::max ((float) sampleRate * crossfadeSeconds, 1.0f);

        // Sized for one sub-block, so frames must not exceed kSubBlockFrames.
        alignas (32) float level[kSubBlockFrames] {};
        alignas (32) float mix[kSubBlockFrames] {};
        for (int k = 0; k < frames; ++k)
        {
            expMix += juce::jlimit (-maxStep, maxStep, target - expMix);
            mix[k] = expMix;
            level[k] = levelRamp.at (k);
        }

        const auto& cv = inputs[cvIn];
        const auto& in = inputs[audioIn];
        // The blend only moves one way within a sub-block, so its ends tell
        // whether the exponential curve is needed at all.
        const bool needExp = mix[0] > 0.0f || mix[frames - 1] > 0.0f;

        for (int v = 0; v < n; ++v)
        {
            float* out = outputs[audioOut].channel (v);
            if (context.isVoiceIdle (v, n) || ! in.isConnected())
            {
                std::fill (out, out + frames, 0.0f);
                continue;
            }

            const float* audio = in.read (v);
            // With no CV patched the gain is the level alone. That matches a CV of 10 V on either
            // response, since w = 1 makes the curve 1 as well.
            if (! cv.isConnected())
            {
                for (int k = 0; k < frames; ++k)
                    out[k] = level[k] * audio[k];
                continue;
            }

            const float* control = cv.read (v);
            if (needExp)
            {
                for (int k = 0; k < frames; ++k)
                {
                    // 10 V is full gain. At 5 V, w = 0.5: the exponential curve gives (1000^0.5 −
                    // 1)/999 ≈ 0.031, about −30 dB, while the linear response gives 0.5. mix
                    // blends between the two.
                    const float w = juce::jlimit (0.0f, 1.0f, control[k] * 0.1f);
                    const float curve = (std::pow (expSpan, w) - 1.0f) / (expSpan - 1.0f);
                    out[k] = level[k] * (w + (curve - w) * mix[k]) * audio[k];
                }
            }
            else
            {
                // The linear response alone: the same sums with the curve at 0,
                // four frames per register. Whole registers may run past the
                // sub-block inside the 32-frame arrays; nobody reads those frames.
                for (int k = 0; k < frames; k += floatVecLanes)
                {
                    const FloatVec w = clampVec (loadVec (control + k) * 0.1f, 0.0f, 1.0f);
                    storeVec (out + k, loadVec (level + k) * (w + (splat (0.0f) - w) * loadVec (mix + k)) * loadVec (audio + k));
                }
            }
        }
    }

private:
    ParamRamp levelRamp;
    float expMix = -1.0f;
};

} // namespace

const ModuleInfo& vcaModuleInfo()           { return vcaInfo(); }
std::unique_ptr<Module> createVcaModule()   { return std::make_unique<VcaModule>(); }

} // namespace ovn

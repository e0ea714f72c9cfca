/*
 * Wraps juce::Reverb as a stereo effect with size, damping, width, mix and freeze controls. Each
 * block sums the voices of each input into the output buffers, then the reverb processes those
 * buffers in place. Knob values are mapped to reverb parameters and pushed to the reverb only when
 * one of them differs from the last set pushed. This happens both in prepare and at the start of
 * every block.
 */
#include "ModuleTypes.h"
#include "StereoFx.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Param { sizeParam, dampParam, widthParam, mixParam, freezeParam };
enum Port { leftPort, rightPort };

ModuleInfo buildReverbInfo()
{
    ModuleInfo i;
    i.typeId = "reverb";
    i.shortName = "REVERB";
    i.title = "SPACE";
    i.category = "Effects";
    i.widthHP = 10;
    i.scheme = 0;
    i.colour = 0xFFA98BFF;
    i.params = {
        { "size", "SIZE", Range (0.0f, 1.0f), 0.7f, unitPercent, knobMedium, 13.0f, 30.0f },
        { "damp", "DAMP", Range (0.0f, 1.0f), 0.4f, unitPercent, knobMedium, 38.0f, 30.0f },
        { "width", "WIDTH", Range (0.0f, 1.0f), 1.0f, unitPercent, knobMedium, 13.0f, 52.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 0.3f, unitPercent, knobMedium, 38.0f, 52.0f },
        { kindToggle, "freeze", "FREEZE", { "OFF", "ON" }, 0, 25.4f, 70.0f },
    };
    i.inputs = { { "left", "L", 13.0f, 89.0f }, { "right", "R", 38.0f, 89.0f } };
    i.outputs = { { "left", "L", 13.0f, 108.0f }, { "right", "R", 38.0f, 108.0f } };
    return i;
}

class ReverbModule final : public Module
{
public:
    ReverbModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildReverbInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        // Giving the knobs' values before the rate makes the reverb's gain
        // smoothers start on them rather than sweep from its own defaults.
        applyChangedParameters();
        reverb.setSampleRate (newSampleRate);
        // Clears the reverb's internal buffers, so no tail from the old rate carries over.
        reverb.reset();
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        // Both outputs are mono: every input voice is summed into one channel.
        outputs[leftPort].channels = 1;
        outputs[rightPort].channels = 1;

        float* left = outputs[leftPort].samples[0];
        float* right = outputs[rightPort].samples[0];
        // Summing straight into the output buffers lets the reverb work in place on them; with the
        // right input unpatched, the right side gets a copy of the left.
        sumStereoInputs (inputs[leftPort], inputs[rightPort], left, right, frames);

        applyChangedParameters();
        reverb.processStereo (left, right, frames);
    }

private:
    // The reverb restarts its parameter smoothing on every call, so it is told
    // only what changed.
    void applyChangedParameters() noexcept
    {
        // Mix becomes a quarter-turn angle, so sin and cos give an equal-power crossfade: at mix
        // 0.5 both are about 0.707, giving a wet level of 0.64 and a dry level of 0.35.
        const float mix = getParam (mixParam) * juce::MathConstants<float>::halfPi;
        const float values[] {
            // SIZE maps onto 0.3..0.99: 0 gives 0.3 and 1 gives 0.99.
            getParam (sizeParam) * 0.69f + 0.3f,
            getParam (dampParam),
            getParam (widthParam),
            std::sin (mix) * 0.9f,
            std::cos (mix) * 0.5f,   // the reverb doubles its dry level: 0.5 is unity
            getParam (freezeParam) > 0.5f ? 1.0f : 0.0f,
        };

        bool changed = false;
        // A single differing value sends the whole set again, because the reverb takes all its
        // parameters at once.
        for (size_t k = 0; k < std::size (values); ++k)
            changed = changed || ! (values[k] == lastApplied[k]);   // NaN always counts as a change
        if (! changed)
            return;

        juce::Reverb::Parameters p;
        p.roomSize = values[0];
        p.damping = values[1];
        p.width = values[2];
        p.wetLevel = values[3];
        p.dryLevel = values[4];
        p.freezeMode = values[5];
        reverb.setParameters (p);
        // Records what was sent, so the next call can compare against it.
        std::copy (std::begin (values), std::end (values), lastApplied);
    }

    juce::Reverb reverb;
    // No mapped value is negative for knobs within their ranges, so these -1 values make the first
    // call always push parameters.
    float lastApplied[6] { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
};

} // namespace

const ModuleInfo& reverbModuleInfo()           { return ReverbModule::info(); }
std::unique_ptr<Module> createReverbModule()   { return std::make_unique<ReverbModule>(); }

} // namespace ovn

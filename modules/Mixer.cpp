/*
 * Sums four inputs, each scaled by its LEVEL knob times MASTER, into one output whose channel
 * count comes from voiceCountFromInputs. Gains are set once per block into one ParamRamp per input
 * and read frame by frame while summing. Idle voices are written as silence, and unconnected
 * inputs add nothing, so a voice with no input connected is silent too.
 */
#include "ModuleTypes.h"

namespace ovn
{
namespace
{

constexpr int mixerInputs = 4;
// Parameter indices follow the push order in buildMixerInfo: levels 0..3, then master at 4.
enum Param { level1 = 0, master = mixerInputs };

ModuleInfo buildMixerInfo()
{
    ModuleInfo i;
    i.typeId = "mixer";
    i.shortName = "MIXER";
    i.title = "4 CHANNELS";
    i.category = "Amps & mixers";
    i.widthHP = 10;
    i.scheme = 1;
    i.colour = 0xFF2F8FE8;

    for (int k = 1; k <= mixerInputs; ++k)
    {
        // Rows sit 18 mm apart from 31 mm: 31, 49, 67 and 85.
        const float y = 31.0f + 18.0f * (float) (k - 1);
        const auto n = juce::String (k);
        i.params.push_back ({ "level" + n, "LEVEL " + n, Range (0.0f, 1.0f), 0.8f, unitPercent, knobMedium, 35.0f, y });
        i.inputs.push_back ({ "in" + n, "IN " + n, 13.0f, y });
    }
    i.params.push_back ({ "master", "MASTER", Range (0.0f, 1.0f), 1.0f, unitPercent, knobMedium, 13.0f, 107.0f });
    i.outputs = { { "out", "OUT", 37.0f, 108.0f } };
    return i;
}

// Four polyphonic inputs summed voice by voice; a mono input reaches every voice.
class MixerModule final : public Module
{
public:
    MixerModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildMixerInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int voices = voiceCountFromInputs();
        auto& out = outputs[0];
        out.channels = voices;

        const float masterLevel = getParam (master);
        for (int k = 0; k < mixerInputs; ++k)
            gains[k].begin (masterLevel * getParam (level1 + k), frames);

        for (int v = 0; v < voices; ++v)
        {
            float* dest = out.channel (v);
            if (context.isVoiceIdle (v, voices))
            {
                std::fill (dest, dest + frames, 0.0f);
                continue;
            }

            // Summed in a local row, which no input can alias, so the
            // compiler keeps the sum in registers instead of storing and
            // reloading the output for every input.
            alignas (16) float sum[kSubBlockFrames] = {};
            // The row holds kSubBlockFrames, so a block must not be longer than that.
            for (int k = 0; k < mixerInputs; ++k)
            {
                const auto& in = inputs[(size_t) k];
                if (! in.isConnected())
                    continue;
                const float* src = in.read (v);
                const auto& gain = gains[k];
                for (int j = 0; j < frames; ++j)
                    sum[j] += gain.at (j) * src[j];
            }
            std::copy (sum, sum + frames, dest);
        }
    }

private:
    // Each ramp's target already includes the master level.
    ParamRamp gains[mixerInputs];
};

} // namespace

const ModuleInfo& mixerModuleInfo()          { return MixerModule::info(); }
std::unique_ptr<Module> createMixerModule()  { return std::make_unique<MixerModule>(); }

} // namespace ovn

#include "dsp/BeatTime.h"
#include "ModuleTypes.h"
#include "dsp/Scales.h"

#include <array>
#include <cmath>

namespace ovn
{
namespace
{

enum Param { scaleParam, rootParam, transposeParam };
enum Output { noteOut, trigOut };

// No input reaches this note (inputs are limited to 1000 V), so every voice
// triggers on its first frame.
constexpr int notPlayedYet = 1 << 20;

// One scale on one root, as distances from each pitch class to the nearest
// scale note at or below it and the nearest strictly above it (each at most
// 11 away), so that a frame snaps with two lookups instead of a search.
struct ScaleSteps
{
    std::array<int, 12> down {}, up {};
    std::uint32_t mask = 0;
    int root = 0;

    void set (std::uint32_t scale, int scaleRoot) noexcept
    {
        mask = scale;
        root = scaleRoot;
        for (int pc = 0; pc < 12; ++pc)
        {
            int d = 0, u = 1;
            while (! inScale (pc - d, mask, 0)) ++d;
            while (! inScale (pc + u, mask, 0)) ++u;
            down[(size_t) pc] = d;
            up[(size_t) pc] = u;
        }
    }

    // The nearest note of the scale to a fractional pitch in semitones, the
    // lower one on a tie: of the two neighbours, the one whose distance (as
    // float) is smaller; every other scale note is at least a semitone further.
    int nearest (float pitch) const noexcept
    {
        int base = (int) pitch;
        base -= pitch < (float) base ? 1 : 0;   // floor
        const auto pc = (size_t) pitchClass (base, root);
        const int below = base - down[pc];
        const int above = base + up[pc];
        return std::abs ((float) above - pitch) < std::abs ((float) below - pitch) ? above : below;
    }
};

class QuantizerModule final : public Module
{
public:
    QuantizerModule() : Module (info())
    {
        lastNote.fill (notPlayedYet);
        trigLeft.fill (0);
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildInfo();
        return descriptor;
    }

    static ModuleInfo buildInfo()
    {
        ModuleInfo i;
        i.typeId = "quantizer";
        i.shortName = "QUANT";
        i.title = "QUANTIZER";
        i.category = "Utilities";
        i.widthHP = 6;
        i.scheme = 3;
        i.colour = 0xFF2F8F6F;
        i.params.push_back ({ kindSelector, "scale", "SCALE", scaleNames(), 2, 15.24f, 26.0f });
        i.params.push_back ({ kindSelector, "root", "ROOT", rootNames(), 0, 15.24f, 41.0f });
        i.params.push_back ({ "transpose", "TRANSP", Range (-12.0f, 12.0f, 1.0f), 0.0f, unitSemitones, knobMedium, 15.24f, 60.0f });
        i.inputs = { { "in", "IN", 15.24f, 80.0f } };
        i.outputs = { { "out", "OUT", 15.24f, 96.0f }, { "trig", "TRIG", 15.24f, 111.0f } };
        return i;
    }

    void process (const ProcessContext& context) override
    {
        const auto& in = inputs[0];
        const int voices = juce::jlimit (1, kMaxVoices, in.channels);
        setOutputChannels (voices);

        const auto mask = scaleMasks[(size_t) juce::jlimit (0, kScaleCount - 1, getChoice (scaleParam))];
        const int root = getChoice (rootParam);
        const int transpose = getChoice (transposeParam);
        const int trigLength = (int) std::lround (sampleRate * 0.001);
        if (mask != steps.mask || root != steps.root)
            steps.set (mask, root);

        for (int v = 0; v < voices; ++v)
        {
            const float* x = in.read (v);
            float* out = outputs[noteOut].channel (v);
            float* trig = outputs[trigOut].channel (v);
            int& last = lastNote[(size_t) v];
            int& left = trigLeft[(size_t) v];

            for (int j = 0; j < context.frames; ++j)
            {
                const int note = steps.nearest (12.0f * x[j]);
                left = note != last ? trigLength : left;
                last = note;
                out[j] = (float) (note + transpose) * (1.0f / 12.0f);
                trig[j] = left > 0 ? kGateVolts : 0.0f;
                left -= left > 0 ? 1 : 0;
            }
        }
    }

private:
    std::array<int, kMaxVoices> lastNote;
    std::array<int, kMaxVoices> trigLeft;
    ScaleSteps steps;
};

} // namespace

const ModuleInfo& quantizerModuleInfo()            { return QuantizerModule::info(); }
std::unique_ptr<Module> createQuantizerModule()    { return std::make_unique<QuantizerModule>(); }

} // namespace ovn

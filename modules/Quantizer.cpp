#include "BeatTime.h"
#include "ModuleTypes.h"
#include "Scales.h"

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

// The nearest note of the mask to a fractional pitch in semitones; the
// candidates are scanned upwards and only a strictly closer one replaces the
// choice, so ties go to the lower note.
int nearestNote (float pitch, std::uint32_t mask, int root) noexcept
{
    const int base = (int) std::floor (pitch);
    int best = base;
    float bestDistance = 1.0e30f;
    for (int c = base - 6; c <= base + 7; ++c)
    {
        const float distance = std::abs ((float) c - pitch);
        if (inScale (c, mask, root) && distance < bestDistance)
        {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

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

        for (int v = 0; v < voices; ++v)
        {
            const float* x = in.read (v);
            float* out = outputs[noteOut].channel (v);
            float* trig = outputs[trigOut].channel (v);
            int& last = lastNote[(size_t) v];
            int& left = trigLeft[(size_t) v];

            for (int j = 0; j < context.frames; ++j)
            {
                const int note = nearestNote (12.0f * x[j], mask, root);
                if (note != last)
                {
                    last = note;
                    left = trigLength;
                }
                out[j] = (float) (note + transpose) * (1.0f / 12.0f);
                trig[j] = left > 0 ? kGateVolts : 0.0f;
                left -= left > 0 ? 1 : 0;
            }
        }
    }

private:
    std::array<int, kMaxVoices> lastNote;
    std::array<int, kMaxVoices> trigLeft;
};

} // namespace

const ModuleInfo& quantizerModuleInfo()            { return QuantizerModule::info(); }
std::unique_ptr<Module> createQuantizerModule()    { return std::make_unique<QuantizerModule>(); }

} // namespace ovn

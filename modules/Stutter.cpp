#include "dsp/BeatTime.h"
#include "ModuleTypes.h"
#include "StereoFx.h"
#include "dsp/StereoRing.h"

#include <cmath>
#include <iterator>

namespace ovn
{
namespace
{

enum Param { sliceParam, pitchParam, decayParam, holdParam, mixParam };
constexpr int gateInput = 2;

// Quarter notes per slice for each "slice" choice.
constexpr double sliceBeats[] { 0.125, 0.25, 0.5, 1.0, 2.0, 1.0 / 3.0 };
constexpr int sliceChoices = (int) std::size (sliceBeats);

constexpr double ringSeconds = 4.5;
constexpr double fadeSeconds = 0.003;    // in and out of the effect
constexpr double edgeSeconds = 0.0015;   // at both ends of the slice

ModuleInfo buildStutterInfo()
{
    ModuleInfo i;
    initStereoFxInfo (i, "stutter", "STUTTER", "BEAT REPEAT", 8, 0, 0xFFFF4FA3);
    i.params = {
        { kindSelector, "slice", "", { "1/32", "1/16", "1/8", "1/4", "1/2", "1/8T" }, 1, 20.3f, 21.5f },
        { "pitch", "PITCH", Range (-12.0f, 12.0f), 0.0f, unitSemitones, knobMedium, 11.0f, 38.0f },
        { "decay", "DECAY", Range (0.0f, 1.0f), 0.0f, unitPercent, knobMedium, 29.6f, 38.0f },
        { kindToggle, "hold", "HOLD", { "OFF", "ON" }, 0, 20.3f, 57.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 1.0f, unitPercent, knobSmall, 31.1f, 73.0f },
    };
    i.inputs.push_back ({ "gate", "GATE", 11.0f, 74.0f });
    return i;
}

// While the gate is high (GATE input or HOLD), captures one tempo-length slice
// of the input and repeats it, each repeat pitched and quieter than the last.
class StutterModule final : public StereoFx
{
public:
    StutterModule() : StereoFx (info(), mixParam) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildStutterInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        ring.resize (ringSeconds, newSampleRate);
        active = false;
        fade = 0.0f;
    }

    void processStereo (const ProcessContext& context, float* left, float* right, int frames) override
    {
        if (! ring.ready())
            return;

        const int choice = juce::jlimit (0, sliceChoices - 1, getChoice (sliceParam));
        const double sliceFrames = sliceBeats[choice] * 60.0 / context.bpm * sampleRate;
        // A slice fits in the ring with room to spare however slow the tempo.
        const double slice = sliceFrames < 64.0 ? 64.0 : std::min (sliceFrames, 0.45 * ring.size());
        const double ratio = std::exp2 (getParam (pitchParam) / 12.0);
        const float keep = 1.0f - getParam (decayParam) * 0.5f;
        const bool hold = getParam (holdParam) > 0.5f;
        const float fadeStep = 1.0f / (float) (fadeSeconds * sampleRate);
        const double edge = edgeSeconds * sampleRate;
        const float* gateIn = cvInput (gateInput);

        for (int j = 0; j < frames; ++j)
        {
            const bool gate = hold || (gateIn != nullptr && isHigh (gateIn[j]));
            const bool rising = gate && ! gateWasHigh;
            gateWasHigh = gate;

            // The ring records all the time, except that it never writes over a
            // slice being repeated: a long hold pauses recording instead.
            const bool sliceInTheWay = active && repeats > 0 && ! rising && ring.writePosition() == captureStart;
            const int index = sliceInTheWay ? captureStart : ring.write (left[j], right[j]);

            if (rising)
            {
                active = true;
                playPos = 0.0;
                repeats = 0;
                level = 1.0f;
                captureStart = index;
            }
            fade = juce::jlimit (0.0f, 1.0f, fade + (gate ? fadeStep : -fadeStep));
            if (fade <= 0.0f)
                active = false;
            if (! active)
                continue;

            const double pos = captureStart + playPos;
            const float window = (float) juce::jlimit (0.0, 1.0, std::min (slice - playPos, playPos) / edge);
            const float g = window * level;
            const float sL = ring.readAt (0, pos) * g;
            const float sR = ring.readAt (1, pos) * g;
            left[j] += (sL - left[j]) * fade;
            right[j] += (sR - right[j]) * fade;

            // The first pass plays the slice as it is recorded; repeats are pitched.
            playPos += repeats > 0 ? ratio : 1.0;
            if (playPos >= slice)
            {
                playPos = std::fmod (playPos - slice, slice);
                ++repeats;
                level *= keep;
            }
        }
    }

private:
    StereoRing ring;
    int captureStart = 0;
    double playPos = 0.0;
    float level = 1.0f;
    float fade = 0.0f;
    int repeats = 0;
    bool active = false;
    bool gateWasHigh = false;
};

} // namespace

const ModuleInfo& stutterModuleInfo()           { return StutterModule::info(); }
std::unique_ptr<Module> createStutterModule()   { return std::make_unique<StutterModule>(); }

} // namespace ovn

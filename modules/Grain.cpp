#include "ModuleTypes.h"
#include "StereoFx.h"
#include "dsp/StereoRing.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Param { modeParam, sizeParam, densityParam, pitchParam, sprayParam, mixParam };
enum Mode { forwardMode, reverseMode, bothMode, freezeMode };
constexpr int pitchInput = 2;

constexpr double ringSeconds = 4.0;
constexpr int maxGrains = 48;
constexpr double safetyGap = 64.0;       // frames a grain stays clear of the write head
constexpr double maxSpraySeconds = 1.5;
constexpr float maxPan = 0.6f;

// Every prepared cloud starts from the same seed, so a patch renders the same each time.
constexpr juce::int64 cloudSeed = 24301;

ModuleInfo buildGrainInfo()
{
    ModuleInfo i;
    initStereoFxInfo (i, "grain", "GRAIN", "GRANULAR CLOUD", 10, 7, 0xFF59F0D2);
    i.params = {
        { kindSelector, "mode", "", { "FWD", "REV", "BOTH", "FREEZE" }, 0, 25.4f, 21.5f },
        { "size", "SIZE", logRange (10.0f, 500.0f), 90.0f, unitMs, knobMedium, 13.0f, 38.0f },
        { "density", "DENSITY", logRange (1.0f, 80.0f), 20.0f, unitPlain, knobMedium, 38.0f, 38.0f },
        { "pitch", "PITCH", Range (-24.0f, 24.0f), 0.0f, unitSemitones, knobMedium, 13.0f, 58.0f },
        { "spray", "SPRAY", Range (0.0f, 1.0f), 0.3f, unitPercent, knobMedium, 38.0f, 58.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 0.5f, unitPercent, knobSmall, 25.4f, 74.0f },
    };
    i.inputs.push_back ({ "pitch", "PITCH", 25.4f, 89.0f });
    return i;
}

struct Grain
{
    bool active = false;
    double readPos = 0.0;   // absolute ring position
    double step = 1.0;      // ring samples per frame, negative in reverse
    double age = 0.0;
    double length = 1.0;
    float gainL = 1.0f, gainR = 1.0f;
};

// Records the input into a ring and plays up to 48 overlapping Hann-windowed
// grains from it, each with its own start, pitch, direction and pan.
class GrainModule final : public StereoFx
{
public:
    GrainModule() : StereoFx (info(), mixParam), random (nextModuleSeed()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildGrainInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        ring.resize (ringSeconds, newSampleRate);
        for (auto& grain : grains)
            grain.active = false;
        countdown = 0.0;
        random.setSeed (cloudSeed);
    }

    void processStereo (const ProcessContext&, float* left, float* right, int frames) override
    {
        if (! ring.ready())
            return;

        const int mode = getChoice (modeParam);
        const double grainLen = juce::jlimit (64.0, std::max (64.0, 0.6 * sampleRate), getParam (sizeParam) * 0.001 * sampleRate);
        const double interval = sampleRate / std::max (getParam (densityParam), 0.5f);
        const float norm = 1.0f / std::sqrt ((float) std::max (grainLen / interval, 1.0));
        const float pitch = getParam (pitchParam);
        const float spray = getParam (sprayParam);
        const float* pitchCv = cvInput (pitchInput);

        for (int j = 0; j < frames; ++j)
        {
            const int index = mode == freezeMode ? frozenIndex : ring.write (left[j], right[j]);
            frozenIndex = index;

            countdown -= 1.0;
            if (countdown <= 0.0)
            {
                // Spacing jitters between 0.75 and 1.25 of the mean interval.
                countdown += (random.nextDouble() * 0.5 + 0.75) * interval;
                const float semis = juce::jlimit (-36.0f, 36.0f, (pitchCv != nullptr ? pitchCv[j] * 12.0f : 0.0f) + pitch);
                spawn (index, grainLen, std::exp2 (semis / 12.0), spray, mode);
            }

            float sumL = 0.0f, sumR = 0.0f;
            for (auto& grain : grains)
            {
                if (! grain.active)
                    continue;
                const float w = 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::twoPi * grain.age / grain.length);
                sumL += ring.readAt (0, grain.readPos) * w * grain.gainL;
                sumR += ring.readAt (1, grain.readPos) * w * grain.gainR;
                grain.readPos += grain.step;
                grain.age += 1.0;
                grain.active = grain.age < grain.length;
            }
            left[j] = sumL * norm;
            right[j] = sumR * norm;
        }
    }

private:
    void spawn (int index, double len, double ratio, float spray, int mode) noexcept
    {
        Grain* grain = nullptr;
        for (auto& g : grains)
            if (! g.active)
            {
                grain = &g;
                break;
            }
        if (grain == nullptr)
            return;

        const bool reverse = mode == reverseMode || (mode == bothMode && random.nextBool());
        const bool recording = mode != freezeMode;

        // How fast the grain's read position moves away from the write head,
        // which itself moves one frame per frame while recording.
        const double drift = reverse ? ratio + (recording ? 1.0 : 0.0)
                                     : (recording ? std::abs (ratio - 1.0) : ratio);
        // A grain must lie wholly inside the recorded ring: it may neither read
        // past the oldest sample into the newest audio nor overtake the write
        // head. A pitch pushed far up by CV gets shorter grains, and its spray
        // is limited to what room is left.
        const double room = (double) ring.size() - 4.0 - safetyGap;
        if (drift * len > room)
            len = room / drift;

        const double span = reverse || ! recording ? len * ratio : std::max ((ratio - 1.0) * len, 0.0);
        const double u = random.nextDouble();
        const double scatter = std::min (u * spray * maxSpraySeconds * sampleRate, room - drift * len);

        grain->active = true;
        grain->length = len;
        grain->age = 0.0;
        grain->step = reverse ? -ratio : ratio;
        const double back = scatter + span + safetyGap;
        grain->readPos = (double) index - (reverse ? back - span : back);

        const float p = (random.nextFloat() * 2.0f - 1.0f) * maxPan;
        grain->gainL = std::sqrt ((1.0f - p) * 0.5f) * juce::MathConstants<float>::sqrt2;
        grain->gainR = std::sqrt ((1.0f + p) * 0.5f) * juce::MathConstants<float>::sqrt2;
    }

    StereoRing ring;
    Grain grains[maxGrains];
    juce::Random random;
    double countdown = 0.0;
    int frozenIndex = 0;
};

} // namespace

const ModuleInfo& grainModuleInfo()           { return GrainModule::info(); }
std::unique_ptr<Module> createGrainModule()   { return std::make_unique<GrainModule>(); }

} // namespace ovn

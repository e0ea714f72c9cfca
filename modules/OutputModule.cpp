#include "ModuleTypes.h"
#include "StereoFx.h"
#include "dsp/DcBlocker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ovn
{
namespace
{

enum Param { level };
enum Input { leftIn, rightIn };
// What the panel's meter and clip lamp read.
enum Panel { leftPeak, rightPeak, clipFlag };

// Scales the rack's 5 V audio to the host's full scale.
constexpr float voltsToHost = 0.2f;
constexpr float clipKnee = 0.8f;

ModuleInfo buildOutputInfo()
{
    ModuleInfo i;
    i.typeId = "output";
    i.shortName = "OUTPUT";
    i.title = "TO LIVE";
    i.category = "In & out";
    i.widthHP = 8;
    i.scheme = 5;
    i.colour = 0xFFFF7A59;
    i.params.push_back ({ "level", "LEVEL", Range (-60.0f, 6.0f), -12.0f, unitDb, knobLarge, 20.3f, 70.0f });
    i.inputs = { { "left", "L", 11.0f, 98.0f }, { "right", "R", 29.6f, 98.0f } };
    i.displays = { { displayLevelMeter, 8.0f, 17.0f, 24.6f, 34.0f } };
    return i;
}

// Continuous at the knee, approaching 1.0: the host never sees more than full scale.
float softClip (float o) noexcept
{
    const float magnitude = std::abs (o);
    if (magnitude <= clipKnee)
        return o;
    const float shaped = clipKnee + 0.2f * std::tanh ((magnitude - clipKnee) / 0.2f);
    return std::copysign (shaped, o);
}

bool isSilent (const float* x, int frames) noexcept
{
    int loud = 0;
    for (int j = 0; j < frames; ++j)
        loud += x[j] != 0.0f ? 1 : 0;
    return loud == 0;
}

void raisePeak (std::atomic<float>& value, float peak) noexcept
{
    if (peak > value.load (std::memory_order_relaxed))
        value.store (peak, std::memory_order_relaxed);
}

// Where the patch leaves the rack: the rack adds left and right of every
// output module into the host channels after each sub-block.
class OutputModule final : public Module
{
public:
    OutputModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildOutputInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override;
    void process (const ProcessContext& context) override;
    HostOutput hostOutput() const noexcept override { return { left, right }; }

private:
    alignas (32) float left[kSubBlockFrames] {};
    alignas (32) float right[kSubBlockFrames] {};
    ParamRamp gainRamp;
    DcBlocker dc[2];
    float dcCoef = 0.9993f;
};


void OutputModule::prepare (double newSampleRate)
{
    Module::prepare (newSampleRate);
    dcCoef = (float) std::exp (-31.41592653589793 / newSampleRate);
    dc[0].clear();
    dc[1].clear();
}

void OutputModule::process (const ProcessContext& context)
{
    const int frames = context.frames;

    const float levelDb = getParam (level);
    float target = 0.0f;
    if (levelDb > -59.9f)
        target = levelDb < -100.0f ? 0.0f : std::pow (10.0f, levelDb / 20.0f) * voltsToHost;
    gainRamp.begin (target, frames);

    sumStereoInputs (inputs[leftIn], inputs[rightIn], left, right, frames);

    bool clipped = false;
    float* sides[2] = { left, right };
    float peaks[2] = { 0.0f, 0.0f };

    // A cable into L alone plays the same signal on both sides; while both
    // blockers hold the same state the right side would come out identical,
    // so it is copied instead of computed again.
    const bool mirrored = ! inputs[rightIn].isConnected() && std::memcmp (&dc[0], &dc[1], sizeof (DcBlocker)) == 0;

    for (int side = 0; side < (mirrored ? 1 : 2); ++side)
    {
        float* buffer = sides[side];
        auto& blocker = dc[side];

        // Silence into a blocker at rest gives silence and leaves it at rest:
        // an idle patch skips the frame-by-frame recursion.
        if (blocker.lastIn == 0.0f && blocker.lastOut == 0.0f && isSilent (buffer, frames))
        {
            std::fill (buffer, buffer + frames, 0.0f);
            blocker.clear();
            continue;
        }

        for (int j = 0; j < frames; ++j)
        {
            const float o = gainRamp.at (j) * blocker.process (buffer[j], dcCoef);
            clipped = clipped || std::abs (o) > 1.0f;
            const float shaped = softClip (o);
            buffer[j] = shaped;
            peaks[side] = std::max (peaks[side], std::abs (shaped));
        }
    }

    if (mirrored)
    {
        std::copy (left, left + frames, right);
        dc[1] = dc[0];
        peaks[1] = peaks[0];
    }

    raisePeak (panelValues[leftPeak], peaks[0]);
    raisePeak (panelValues[rightPeak], peaks[1]);
    if (clipped)
        panelValues[clipFlag].store (1.0f, std::memory_order_relaxed);
}

} // namespace

const ModuleInfo& outputModuleInfo()            { return OutputModule::info(); }
std::unique_ptr<Module> createOutputModule()    { return std::make_unique<OutputModule>(); }

} // namespace ovn

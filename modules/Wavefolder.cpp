#include "dsp/HalfBandOversampler.h"
#include "simd/lanes/LaneKernels.h"
#include "ModuleTypes.h"

#include <iterator>

namespace ovn
{
namespace
{

enum Param { foldParam, symmetryParam, cvParam };
enum Input { audioIn, cvIn };

constexpr int oversampling = 4;

ModuleInfo buildWavefolderInfo()
{
    ModuleInfo i;
    i.typeId = "wavefolder";
    i.shortName = "FOLDER";
    i.title = "WAVEFOLDER";
    i.category = "Filters & shapers";
    i.widthHP = 8;
    i.scheme = 5;
    i.colour = 0xFFFFC94A;
    i.params.push_back ({ "fold", "FOLD", Range (0.0f, 1.0f), 0.3f, unitPercent, knobLarge, 20.3f, 32.0f });
    i.params.push_back ({ "symmetry", "SYMMETRY", Range (-1.0f, 1.0f), 0.0f, unitSignedPercent, knobMedium, 11.0f, 56.0f });
    i.params.push_back ({ "cv", "CV", Range (-1.0f, 1.0f), 0.5f, unitSignedPercent, knobSmall, 29.6f, 56.0f });
    i.inputs = { { "in", "IN", 11.0f, 79.0f }, { "cv", "FOLD CV", 29.6f, 79.0f } };
    i.outputs = { { "out", "OUT", 20.3f, 104.0f } };
    return i;
}

// A sine fold: the input, driven up to ten times, goes through a sine so it
// folds back instead of clipping. The fold makes harmonics far above the
// input, so it runs at four times the rate to keep them from aliasing: the
// framework's two half-band stages, run across the voices at once
// (lanes/WavefolderLanes.inl). Voices above the highest one sounding, when
// envelopes gate the voices, cost nothing and their filter states rest.
class WavefolderModule final : public Module
{
public:
    WavefolderModule() : Module (info()), kernels (laneKernels()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildWavefolderInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        up.reset();
        down.reset();
        std::fill (std::begin (dcIn), std::end (dcIn), 0.0f);
        std::fill (std::begin (dcOut), std::end (dcOut), 0.0f);
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int voices = voiceCountFromInputs();
        auto& out = outputs[0];
        out.channels = voices;

        const int active = activeVoiceCount (context, voices);
        for (int v = active; v < voices; ++v)
            std::fill (out.channel (v), out.channel (v) + frames, 0.0f);
        if (active == 0)
            return;

        foldRamp.begin (getParam (foldParam), frames);
        alignas (32) float fold[kSubBlockFrames];
        for (int k = 0; k < frames; ++k)
            fold[k] = foldRamp.at (k);

        WavefolderJob job {};
        const bool cvPatched = inputs[cvIn].isConnected();
        job.idle = 0;
        for (int v = 0; v < kMaxVoices; ++v)
        {
            job.in[v] = inputs[audioIn].read (v);
            job.cv[v] = cvPatched ? inputs[cvIn].read (v) : nullptr;
            job.out[v] = v < active ? out.channel (v) : nullptr;
            if (v < active && context.isVoiceIdle (v, voices))
                job.idle |= 1u << v;
        }
        job.fold = fold;
        job.cvDepth = getParam (cvParam) * 0.1f;
        job.bias = 0.5f * getParam (symmetryParam);
        job.frames = frames;
        job.active = active;
        job.up = up.job();
        job.down = down.job();
        job.dry = dry;
        job.drive = drive;
        job.wide = wide;
        job.wet = wet;
        job.dcIn = dcIn;
        job.dcOut = dcOut;
        kernels.wavefolder (job);
    }

private:
    // Voices above the highest one still sounding need no computing at all when
    // envelopes gate the voices.
    static int activeVoiceCount (const ProcessContext& context, int voices) noexcept
    {
        if (! context.gateDrivesEnvelope || voices < 2)
            return voices;
        for (int v = voices; --v >= 0;)
            if ((context.voiceMask & (1 << v)) != 0)
                return v + 1;
        return 0;
    }

    const LaneKernels& kernels;
    HalfBandUpsampler up { oversampling };
    HalfBandDownsampler down { oversampling };
    ParamRamp foldRamp;
    alignas (32) float dcIn[kMaxVoices] {}, dcOut[kMaxVoices] {};
    alignas (32) float dry[kSubBlockFrames][kMaxVoices] {};
    alignas (32) float drive[kSubBlockFrames][kMaxVoices] {};
    alignas (32) float wide[kSubBlockFrames * oversampling][kMaxVoices] {};
    alignas (32) float wet[kSubBlockFrames][kMaxVoices] {};
};

} // namespace

const ModuleInfo& wavefolderModuleInfo()          { return WavefolderModule::info(); }
std::unique_ptr<Module> createWavefolderModule()  { return std::make_unique<WavefolderModule>(); }

} // namespace ovn

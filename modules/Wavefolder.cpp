#include "dsp/DcBlocker.h"
#include "dsp/FloatVec.h"
#include "ModuleTypes.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace ovn
{
namespace
{

enum Param { foldParam, symmetryParam, cvParam };
enum Input { audioIn, cvIn };

constexpr int oversampling = 4;
constexpr float dcPole = 0.999f;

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
// input, so it runs at four times the rate to keep them from aliasing.
//
// Each voice has its own oversampler: the framework's oversampler hands its
// whole internal buffer from one stage to the next, so a shared one would run
// its second stage on all sixteen channels whatever block it is given, and
// voices above the highest sounding one would not cost nothing (their filter
// state would also drift on stale samples instead of resting).
class WavefolderModule final : public Module
{
public:
    WavefolderModule() : Module (info())
    {
        using Filter = juce::dsp::Oversampling<float>;
        for (auto& oversampler : oversamplers)
        {
            oversampler = std::make_unique<Filter> (1);
            oversampler->addOversamplingStage (Filter::filterHalfBandPolyphaseIIR, 0.06f, -70.0f, 0.075f, -60.0f);
            oversampler->addOversamplingStage (Filter::filterHalfBandPolyphaseIIR, 0.12f, -62.0f, 0.15f, -52.0f);
            oversampler->initProcessing ((size_t) kSubBlockFrames);   // ready even before the first prepare
        }
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildWavefolderInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        for (auto& oversampler : oversamplers)
        {
            oversampler->initProcessing ((size_t) kSubBlockFrames);
            oversampler->reset();
        }
        for (auto& blocker : dc)
            blocker.clear();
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
        const float bias = 0.5f * getParam (symmetryParam);
        const float cvDepth = getParam (cvParam) * 0.1f;
        const bool cvPatched = inputs[cvIn].isConnected();

        for (int v = 0; v < active; ++v)
        {
            // Drive per base-rate frame, then the fold over the four samples of each.
            alignas (32) float drive[kSubBlockFrames];
            const float* cv = inputs[cvIn].read (v);
            for (int k = 0; k < frames; ++k)
            {
                float a = foldRamp.at (k) + (cvPatched ? cvDepth * cv[k] : 0.0f);
                a = juce::jlimit (0.0f, 1.0f, a);
                drive[k] = (1.0f + 9.0f * a * a) * 0.2f;
            }

            auto& oversampler = *oversamplers[(size_t) v];
            const float* in = inputs[audioIn].read (v);
            auto up = oversampler.processSamplesUp ({ &in, 1, (size_t) frames });
            foldUp (up.getChannelPointer (0), drive, frames, bias);

            float* y = out.channel (v);
            juce::dsp::AudioBlock<float> down (&y, 1, (size_t) frames);
            oversampler.processSamplesDown (down);

            if (context.isVoiceIdle (v, voices))
            {
                std::fill (y, y + frames, 0.0f);
                continue;
            }
            auto& blocker = dc[v];
            for (int j = 0; j < frames; ++j)
                y[j] = blocker.process (y[j], dcPole);
        }
    }

private:
    // x = 5 sin ((drive x + bias) pi/2) over the four samples of each frame;
    // sin (t pi/2) is sinCycle (t / 4).
    static void foldUp (float* x, const float* drive, int frames, float bias) noexcept
    {
        static_assert (oversampling == floatVecLanes, "one register per base-rate frame");
        const FloatVec offset = splat (bias);
        for (int k = 0; k < frames; ++k)
        {
            float* lane = x + k * oversampling;
            const FloatVec shaped = sinCycle ((splat (drive[k]) * FloatVec::fromRawArray (lane) + offset) * 0.25f) * 5.0f;
            shaped.copyToRawArray (lane);
        }
    }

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

    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, kMaxVoices> oversamplers;
    ParamRamp foldRamp;
    DcBlocker dc[kMaxVoices];
};

} // namespace

const ModuleInfo& wavefolderModuleInfo()          { return WavefolderModule::info(); }
std::unique_ptr<Module> createWavefolderModule()  { return std::make_unique<WavefolderModule>(); }

} // namespace ovn

#include "DcBlocker.h"
#include "FastMath.h"
#include "ModuleTypes.h"

#include <juce_dsp/juce_dsp.h>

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
class WavefolderModule final : public Module
{
public:
    WavefolderModule() : Module (info())
    {
        using Filter = juce::dsp::Oversampling<float>;
        oversampler.addOversamplingStage (Filter::filterHalfBandPolyphaseIIR, 0.06f, -70.0f, 0.075f, -60.0f);
        oversampler.addOversamplingStage (Filter::filterHalfBandPolyphaseIIR, 0.12f, -62.0f, 0.15f, -52.0f);
        oversampler.initProcessing ((size_t) kSubBlockFrames);   // ready even before the first prepare
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildWavefolderInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        oversampler.initProcessing ((size_t) kSubBlockFrames);
        oversampler.reset();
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

        const float* voiceIn[kMaxVoices];
        float* voiceOut[kMaxVoices];
        for (int v = 0; v < active; ++v)
        {
            voiceIn[v] = inputs[audioIn].read (v);
            voiceOut[v] = out.channel (v);
        }

        auto up = oversampler.processSamplesUp ({ voiceIn, (size_t) active, (size_t) frames });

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

            // sin (t * pi/2) is sinCycle (t / 4).
            float* x = up.getChannelPointer ((size_t) v);
            for (int s = 0; s < frames * oversampling; ++s)
                x[s] = 5.0f * sinCycle ((drive[s / oversampling] * x[s] + bias) * 0.25f);
        }

        juce::dsp::AudioBlock<float> down (voiceOut, (size_t) active, (size_t) frames);
        oversampler.processSamplesDown (down);

        for (int v = 0; v < active; ++v)
        {
            float* y = voiceOut[v];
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

    juce::dsp::Oversampling<float> oversampler { (size_t) kMaxVoices };
    ParamRamp foldRamp;
    DcBlocker dc[kMaxVoices];
};

} // namespace

const ModuleInfo& wavefolderModuleInfo()          { return WavefolderModule::info(); }
std::unique_ptr<Module> createWavefolderModule()  { return std::make_unique<WavefolderModule>(); }

} // namespace ovn

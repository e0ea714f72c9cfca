/*
 * Three stereo modulation effects (chorus, flanger and phaser) that share one Sweep: a sine LFO
 * whose phase advances once per frame at the RATE knob's speed, scaled exponentially by the RATE
 * CV. Left reads the LFO as sine and right as cosine, so the two sides sweep a quarter cycle
 * apart. Each module derives from StereoFx and gives it the index of its mix parameter. prepare
 * must run before processStereo: it sizes the delay lines of the chorus and flanger, and it clears
 * the feedback and filter state. Each descriptor is built once in a function-local static, and the
 * exported hooks at the end return these descriptors and create new instances.
 */
#include "dsp/DelayLine.h"
#include "ModuleTypes.h"
#include "StereoFx.h"

#include <cmath>

namespace ovn
{
namespace
{

constexpr float twoPi = juce::MathConstants<float>::twoPi;
// Index of the RATE CV input that all three effects read through cvInput.
constexpr int rateCvInput = 2;

// The three effects share their controls' shape: a rate, a depth and a rate CV.
ModuleInfo buildSweepInfo (const char* typeId, const char* shortName, const char* title, int scheme,
                           std::uint32_t colour, float cvY, std::vector<ParamSpec> params)
{
    ModuleInfo i;
    initStereoFxInfo (i, typeId, shortName, title, 8, scheme, colour);
    i.params = std::move (params);
    // The RATE CV jack is appended after the inputs that initStereoFxInfo adds; each effect places
    // it at its own height.
    i.inputs.push_back ({ "cv", "RATE CV", 20.3f, cvY });
    return i;
}

// The sine LFO and the smoothed depth of a sweep. Left and right read it a
// quarter cycle apart.
struct Sweep
{
    float phase = 0.0f;
    ParamRamp depth;

    // Advances one frame: RATE CV is exponential, 1 V per doubling, within +-10 V.
    void advance (const float* cv, int frame, float increment) noexcept
    {
        // With no cable cv is null and the rate is unchanged. A reading of +1 V doubles the rate
        // and -10 V divides it by 1024.
        const float scale = cv != nullptr ? std::exp2 (juce::jlimit (-10.0f, 10.0f, cv[frame])) : 1.0f;
        phase += scale * increment;
        // Keeps the phase in [0, 1). For example, 0.98 + 0.05 = 1.03 wraps to 0.03.
        phase -= std::floor (phase);
    }
};

// ---------------------------------------------------------------- chorus

enum ChorusParam { chorusRate, chorusDepth, chorusMix };

const ModuleInfo& chorusInfo()
{
    // The parameter order must match ChorusParam, because getParam indexes by those enum values.
    static const ModuleInfo info = buildSweepInfo ("chorus", "CHORUS", "ENSEMBLE", 2, 0xFF7FD8FF, 74.0f, {
        { "rate", "RATE", logRange (0.05f, 8.0f), 0.6f, unitHz, knobMedium, 11.0f, 31.0f },
        { "depth", "DEPTH", Range (0.0f, 1.0f), 0.5f, unitPercent, knobMedium, 29.6f, 31.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 0.5f, unitPercent, knobLarge, 20.3f, 55.0f },
    });
    return info;
}

class ChorusModule final : public StereoFx
{
public:
    ChorusModule() : StereoFx (chorusInfo(), chorusMix) {}

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        // The longest read is 12 ms of base plus 7 ms of depth, which is 19 ms, so the lines sized
        // here must hold at least that much.
        lineL.resize (0.05, newSampleRate);
        lineR.resize (0.05, newSampleRate);
    }

    void processStereo (const ProcessContext&, float* left, float* right, int frames) override
    {
        // Until prepare has sized the lines, the input passes through untouched.
        if (lineL.empty())
            return;

        // Samples per millisecond. At 48 kHz this is 48, so the base delay is 576 samples.
        const float ms = (float) (sampleRate / 1000.0);
        const float base = 12.0f * ms;   // 12 ms, swept up to 7 ms further
        // Cycles per sample. A rate of 0.6 Hz at 48 kHz gives 1.25e-5.
        const float increment = getParam (chorusRate) / (float) sampleRate;
        const float* cv = cvInput (rateCvInput);
        // The depth ramps in samples across the block. At 50 % and 48 kHz the target is 0.5 * 7 *
        // 48 = 168 samples.
        sweep.depth.begin (getParam (chorusDepth) * 7.0f * ms, frames);

        for (int j = 0; j < frames; ++j)
        {
            sweep.advance (cv, j, increment);
            const float depth = sweep.depth.at (j);
            lineL.push (left[j]);
            lineR.push (right[j]);
            const float a = twoPi * sweep.phase;
            // The sine is mapped into 0..1, so the delay stays between base and base + depth. The
            // right side uses cosine and lags by a quarter cycle.
            left[j] = lineL.read ((std::sin (a) * 0.5f + 0.5f) * depth + base);
            right[j] = lineR.read ((std::cos (a) * 0.5f + 0.5f) * depth + base);
        }
    }

private:
    DelayLine lineL, lineR;
    Sweep sweep;
};

// ---------------------------------------------------------------- flanger

enum FlangerParam { flangerRate, flangerDepth, flangerFeedback, flangerMix };

const ModuleInfo& flangerInfo()
{
    // The parameter order must match FlangerParam.
    static const ModuleInfo info = buildSweepInfo ("flanger", "FLANGER", "JET SWEEP", 1, 0xFF3D8BFF, 72.0f, {
        { "rate", "RATE", logRange (0.02f, 5.0f), 0.2f, unitHz, knobMedium, 11.0f, 30.0f },
        { "depth", "DEPTH", Range (0.0f, 1.0f), 0.7f, unitPercent, knobMedium, 29.6f, 30.0f },
        { "feedback", "FEEDBACK", Range (-0.95f, 0.95f), 0.6f, unitSignedPercent, knobMedium, 11.0f, 52.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 0.5f, unitPercent, knobMedium, 29.6f, 52.0f },
    });
    return info;
}

// Feedback saturated on the normalised scale, so it can ring near +-0.95 but
// never run away past +-5 V.
float saturatedFeedback (float feedback, float last) noexcept
{
    // The signal is scaled by 0.2 before tanh and by 5 after it, so the result always stays below
    // 5 V in magnitude. For example, a feedback of 0.6 with a last value of 5 V gives tanh(0.6) *
    // 5, about 2.69 V.
    return std::tanh (feedback * last * 0.2f) * 5.0f;
}

class FlangerModule final : public StereoFx
{
public:
    FlangerModule() : StereoFx (flangerInfo(), flangerMix) {}

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        // The longest read is 0.25 + 5 = 5.25 ms.
        lineL.resize (0.02, newSampleRate);
        lineR.resize (0.02, newSampleRate);
        // Clears the feedback memory so that no output from before a rate change is fed back.
        lastL = lastR = 0.0f;
    }

    void processStereo (const ProcessContext&, float* left, float* right, int frames) override
    {
        if (lineL.empty())
            return;

        const float ms = (float) (sampleRate / 1000.0);
        const float feedback = getParam (flangerFeedback);
        const float increment = getParam (flangerRate) / (float) sampleRate;
        const float* cv = cvInput (rateCvInput);
        // Unlike the chorus, the ramp here holds the normalised 0..1 depth, and it is turned into
        // milliseconds inside the loop.
        sweep.depth.begin (getParam (flangerDepth), frames);

        for (int j = 0; j < frames; ++j)
        {
            sweep.advance (cv, j, increment);
            // At a depth of 0.7 the span is 3.5 ms, so the delay moves between 0.25 and 3.75 ms,
            // which is 12 to 180 samples at 48 kHz.
            const float span = sweep.depth.at (j) * 5.0f;   // 0.25 ms, swept up to 5 ms further
            const float a = twoPi * sweep.phase;

            // The previous wet output, saturated, is added to the input before it enters the line.
            // This is what makes the comb resonate.
            lineL.push (saturatedFeedback (feedback, lastL) + left[j]);
            lastL = lineL.read ((span * (std::sin (a) * 0.5f + 0.5f) + 0.25f) * ms);
            // The output is fully wet. It is also kept in lastL so that the next frame can feed it
            // back.
            left[j] = lastL;

            lineR.push (saturatedFeedback (feedback, lastR) + right[j]);
            lastR = lineR.read ((span * (std::cos (a) * 0.5f + 0.5f) + 0.25f) * ms);
            right[j] = lastR;
        }
    }

private:
    DelayLine lineL, lineR;
    float lastL = 0.0f, lastR = 0.0f;
    Sweep sweep;
};

// ---------------------------------------------------------------- phaser

enum PhaserParam { phaserRate, phaserDepth, phaserFeedback, phaserMix };

const ModuleInfo& phaserInfo()
{
    // The parameter order must match PhaserParam.
    static const ModuleInfo info = buildSweepInfo ("phaser", "PHASER", "6 STAGES", 3, 0xFFE0712D, 72.0f, {
        { "rate", "RATE", logRange (0.02f, 8.0f), 0.3f, unitHz, knobMedium, 11.0f, 30.0f },
        { "depth", "DEPTH", Range (0.0f, 1.0f), 0.8f, unitPercent, knobMedium, 29.6f, 30.0f },
        { "feedback", "FEEDBACK", Range (0.0f, 0.9f), 0.5f, unitPercent, knobMedium, 11.0f, 52.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 0.5f, unitPercent, knobMedium, 29.6f, 52.0f },
    });
    return info;
}

class PhaserModule final : public StereoFx
{
public:
    PhaserModule() : StereoFx (phaserInfo(), phaserMix) {}

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        // The phaser has no delay line. Its state is the six all-pass memories and the feedback
        // value of each side, and all of them are reset here.
        for (auto& channel : stages)
            std::fill (std::begin (channel.state), std::end (channel.state), 0.0f);
        stages[0].last = stages[1].last = 0.0f;
    }

    void processStereo (const ProcessContext&, float* left, float* right, int frames) override
    {
        const float feedback = getParam (phaserFeedback);
        const float increment = getParam (phaserRate) / (float) sampleRate;
        const float* cv = cvInput (rateCvInput);
        // Caps the corner below Nyquist, so the argument of tan stays under 0.45 pi and tan stays
        // finite. At 48 kHz the cap is 21.6 kHz.
        const float maxCorner = 0.45f * (float) sampleRate;
        const float piOverRate = juce::MathConstants<float>::pi / (float) sampleRate;
        sweep.depth.begin (getParam (phaserDepth), frames);
        float* const io[] { left, right };

        for (int j = 0; j < frames; ++j)
        {
            sweep.advance (cv, j, increment);
            const float depth = sweep.depth.at (j);
            for (int side = 0; side < 2; ++side)
            {
                // The corner sweeps 200 Hz..4 kHz around its geometric centre (about 894 Hz).
                const float lfo = std::sin (twoPi * (sweep.phase + 0.25f * (float) side));
                // With an LFO value of 1 and a depth of 1 the exponent reaches logLow + logSpan,
                // which gives 4 kHz. With a depth of 0 the corner stays at the centre.
                const float corner = std::min (maxCorner, std::exp ((lfo * 0.5f * depth + 0.5f) * logSpan + logLow));
                const float t = std::tan (corner * piOverRate);
                // The bilinear first-order all-pass coefficient. A corner of a quarter of the
                // sample rate gives t = 1 and c = 0. Lower corners give c below 0, down towards
                // -1.
                io[side][j] = stages[side].process (io[side][j], (t - 1.0f) / (t + 1.0f), feedback);
            }
        }
    }

private:
    // Natural logarithms, so that std::exp maps the sweep back to hertz.
    static constexpr float logLow = 5.29831737f;   // ln 200
    static constexpr float logSpan = 2.99573227f;  // ln 4000 - ln 200

    // Six first-order all-pass sections run in series, and the output of the chain is kept in last
    // to be fed back through saturatedFeedback.
    struct AllPassChain
    {
        float state[6] {};
        float last = 0.0f;

        float process (float x, float c, float feedback) noexcept
        {
            float v = saturatedFeedback (feedback, last) + x;
            for (float& s : state)
            {
                // Each section computes y[n] = c*v[n] + v[n-1] - c*y[n-1], with s carrying the
                // delayed terms. This gives (c + z^-1) / (1 + c z^-1), which has unit gain at
                // every frequency and only shifts phase.
                const float y = c * v + s;
                s = v - c * y;
                v = y;
            }
            last = v;
            return v;
        }
    };

    // One chain for each side, indexed by side: 0 is left and 1 is right.
    AllPassChain stages[2];
    Sweep sweep;
};

} // namespace

// These exported hooks are what ModuleTypes.h declares. They forward to the functions in the
// anonymous namespace.
const ModuleInfo& chorusModuleInfo()            { return chorusInfo(); }
std::unique_ptr<Module> createChorusModule()    { return std::make_unique<ChorusModule>(); }
const ModuleInfo& flangerModuleInfo()           { return flangerInfo(); }
std::unique_ptr<Module> createFlangerModule()   { return std::make_unique<FlangerModule>(); }
const ModuleInfo& phaserModuleInfo()            { return phaserInfo(); }
std::unique_ptr<Module> createPhaserModule()    { return std::make_unique<PhaserModule>(); }

} // namespace ovn

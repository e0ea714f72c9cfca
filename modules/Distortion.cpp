/*
 * Three stereo effects built on the StereoFx base. Each fills processStereo for a sub-block of
 * left and right samples and hands its mix parameter index to the base. Drive scales volts to a ±1
 * scale and shapes the signal at eight times the rate through one of four curves while its gain in
 * dB ramps across the block. It then filters the result and scales it back to volts. Crush
 * quantises amplitude and holds samples at a rate set by knob and CV. Ring modulation multiplies
 * both channels by a patched carrier or by an internal sine.
 */
#include "dsp/DcBlocker.h"
#include "ModuleTypes.h"
#include "StereoFx.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace ovn
{
namespace
{

constexpr float twoPi = juce::MathConstants<float>::twoPi;

// ---------------------------------------------------------------- drive

enum DriveParam { driveType, driveAmount, driveTone, driveMix };
constexpr int driveCvInput = 2;

constexpr int oversamplingStages = 3;
constexpr int oversampling = 1 << oversamplingStages;

ModuleInfo buildDriveInfo()
{
    ModuleInfo i;
    initStereoFxInfo (i, "drive", "DRIVE", "DISTORTION", 8, 5, 0xFFFF6A3D);
    i.params = {
        { kindSelector, "type", "", { "SOFT", "HARD", "FOLD", "TUBE" }, 0, 20.3f, 21.5f },
        { "amount", "AMOUNT", Range (0.0f, 1.0f), 0.4f, unitPercent, knobLarge, 20.3f, 40.0f },
        { "tone", "TONE", Range (0.0f, 1.0f), 0.8f, unitPercent, knobSmall, 9.5f, 60.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 1.0f, unitPercent, knobSmall, 31.1f, 60.0f },
    };
    i.inputs.push_back ({ "cv", "AMT CV", 20.3f, 74.0f });
    return i;
}

struct SoftCurve { static float apply (float y) noexcept { return std::tanh (y); } };
struct HardCurve { static float apply (float y) noexcept { return juce::jlimit (-1.0f, 1.0f, y); } };
struct FoldCurve { static float apply (float y) noexcept { return std::sin (y * juce::MathConstants<float>::halfPi); } };

// Biased so that the curve is asymmetric (even harmonics) yet maps 0 to 0.
struct TubeCurve
{
    static constexpr float bias = 0.3f;
    static constexpr float tanhOfBias = 0.2913126f;
    // tanhOfBias is tanh(0.3), so an input of 0 still gives 0. The shift makes the positive and
    // negative halves bend differently.
    static float apply (float y) noexcept { return std::tanh (y + bias) - tanhOfBias; }
};

// Shapes 8n oversampled frames of both channels while the drive (dB) ramps by
// `step` per frame. The norm keeps 0.35 on the soft curve at 0.35 whatever the
// drive, so more drive means more saturation rather than more level.
// A settled drive, one that a step no longer moves, keeps g and norm for the
// whole sub-block, so they are worked out once instead of per oversampled frame.
template <typename Curve>
void shapeOversampled (float* left, float* right, int count, float& driveDb, float step) noexcept
{
    // True when step is zero or too small to change driveDb in float.
    if (driveDb + step == driveDb)
    {
        const float g = std::pow (10.0f, driveDb * 0.05f);
        // At g = 1, norm is 0.35/tanh(0.35) ≈ 1.04. As g grows, tanh(0.35g) nears 1 and norm falls
        // towards 0.35, so the soft curve's peak sinks to about 0.35.
        const float norm = 0.35f / std::tanh (0.35f * g);
        for (int s = 0; s < count; ++s)
        {
            left[s] = Curve::apply (g * left[s]) * norm;
            right[s] = Curve::apply (g * right[s]) * norm;
        }
        return;
    }

    for (int s = 0; s < count; ++s)
    {
        driveDb += step;
        const float g = std::pow (10.0f, driveDb * 0.05f);
        const float norm = 0.35f / std::tanh (0.35f * g);
        left[s] = Curve::apply (g * left[s]) * norm;
        right[s] = Curve::apply (g * right[s]) * norm;
    }
}

using ShapeLoop = void (*) (float*, float*, int, float&, float);
// Indexed by the type choice, in the selector's order: SOFT, HARD, FOLD, TUBE.
constexpr ShapeLoop shapeLoops[] {
    shapeOversampled<SoftCurve>, shapeOversampled<HardCurve>,
    shapeOversampled<FoldCurve>, shapeOversampled<TubeCurve>,
};
constexpr int tubeType = 3;

class DriveModule final : public StereoFx
{
public:
    // Two channels and 2^3 oversampling with equiripple half-band FIR filters. The two trailing
    // flags ask JUCE for maximum quality and a whole-sample latency.
    DriveModule()
        : StereoFx (info(), driveMix),
          oversampler (2, oversamplingStages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true)
    {
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildDriveInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        StereoFx::prepare (newSampleRate);
        // Buffers are sized for kSubBlockFrames, so processStereo must not be given more frames
        // than that.
        oversampler.initProcessing ((size_t) kSubBlockFrames);
        oversampler.reset();
        // The oversampler's own delay, rounded and clamped to 0..maxLatency, is stored in latency.
        latency = juce::jlimit (0, maxLatency, (int) std::lround (oversampler.getLatencyInSamples()));
        toneL = toneR = 0.0f;
        dcL.clear();
        dcR.clear();
    }

    void processStereo (const ProcessContext&, float* left, float* right, int frames) override
    {
        for (int j = 0; j < frames; ++j)
        {
            // To the ±1 scale: 5 V becomes 1.
            left[j] *= 0.2f;
            right[j] *= 0.2f;
        }

        const float* cv = cvInput (driveCvInput);
        // Drive in dB. The knob gives up to 36 and CV adds 3.6 per volt, read once per block from
        // its first frame. The default of 0.4 gives 14.4 dB, a gain of about 5.2. The sum is held
        // to 0..48.
        const float target = juce::jlimit (0.0f, 48.0f, (cv != nullptr ? cv[0] * 3.6f : 0.0f) + getParam (driveAmount) * 36.0f);
        // The first block starts at the target without a ramp.
        if (! driveStarted)
        {
            driveDb = target;
            driveStarted = true;
        }
        // Spread over every oversampled frame so driveDb reaches the target at the block's end.
        // For example, a rise of 8 dB over 32 frames is 8/256 dB per oversampled frame.
        const float step = (target - driveDb) / (float) (juce::jmax (frames, 1) * oversampling);

        float* channels[] { left, right };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) frames);
        auto up = oversampler.processSamplesUp (block);
        const int type = juce::jlimit (0, (int) std::size (shapeLoops) - 1, getChoice (driveType));
        shapeLoops[type] (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples(), driveDb, step);
        oversampler.processSamplesDown (block);

        const float tone = getParam (driveTone);
        // Tone sets a one-pole low-pass at 1000·20^tone Hz: 1 kHz at 0, about 11 kHz at the
        // default 0.8, and 20 kHz at 1. Above 0.995, k is 1 and the filter passes the signal
        // unchanged.
        const float k = tone > 0.995f ? 1.0f
                                      : 1.0f - (float) std::exp (-juce::MathConstants<double>::twoPi * 1000.0 * std::pow (20.0, (double) tone) / sampleRate);
        // Only the tube curve is lopsided. On a signal that swings both ways it leaves an offset,
        // which dcL and dcR take out with a pole of 0.995 before the tone filter.
        if (type == tubeType)
            for (int j = 0; j < frames; ++j)
            {
                left[j] = dcL.process (left[j], dcPole);
                right[j] = dcR.process (right[j], dcPole);
            }

        for (int j = 0; j < frames; ++j)
        {
            toneL += (left[j] - toneL) * k;
            toneR += (right[j] - toneR) * k;
            left[j] = toneL * 5.0f;
            right[j] = toneR * 5.0f;
        }
    }

private:
    static constexpr float dcPole = 0.995f;

    juce::dsp::Oversampling<float> oversampler;
    float toneL = 0.0f, toneR = 0.0f;
    DcBlocker dcL, dcR;
    float driveDb = 0.0f;
    bool driveStarted = false;
};

// ---------------------------------------------------------------- crush

enum CrushParam { crushBits, crushRate, crushMix };
constexpr int crushCvInput = 2;

ModuleInfo buildCrushInfo()
{
    ModuleInfo i;
    initStereoFxInfo (i, "crush", "CRUSH", "BITS & RATE", 8, 4, 0xFF8CFF6A);
    i.params = {
        { "bits", "BITS", Range (1.0f, 16.0f), 8.0f, unitPlain, knobLarge, 20.3f, 32.0f },
        { "rate", "RATE", logRange (100.0f, 48000.0f), 8000.0f, unitHz, knobMedium, 11.0f, 55.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 1.0f, unitPercent, knobMedium, 29.6f, 55.0f },
    };
    i.inputs.push_back ({ "cv", "RATE CV", 20.3f, 74.0f });
    return i;
}

class CrushModule final : public StereoFx
{
public:
    CrushModule() : StereoFx (info(), crushMix) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildCrushInfo();
        return descriptor;
    }

    void processStereo (const ProcessContext&, float* left, float* right, int frames) override
    {
        // Non-integer bit depths give step counts between powers of two, so the knob sweeps smoothly.
        const float levels = std::exp2 (getParam (crushBits) - 1.0f);
        // levels is the number of steps per polarity in 5 V; 8 bits gives 128. A 1.234 V sample
        // becomes round(0.2468 × 128) = 32 steps, which is 1.25 V. One bit leaves only −5, 0 and 5
        // V.
        const float toLevels = 0.2f * levels;
        const float toVolts = 5.0f / levels;
        const float rate = getParam (crushRate);
        const float maxRate = (float) sampleRate;
        const double perSample = 1.0 / sampleRate;
        const float* cv = cvInput (crushCvInput);

        for (int j = 0; j < frames; ++j)
        {
            // Each volt of CV doubles the hold rate. The result is held between 20 Hz and the
            // sample rate; at the sample rate every frame is taken.
            const float hz = cv != nullptr ? std::exp2 (cv[j]) * rate : rate;
            holdPhase += (double) juce::jlimit (20.0f, maxRate, hz) * perSample;
            // A period of a whole number of frames must hold exactly that many:
            // the phase accumulates rounding, so a hair below 1 counts as 1.
            if (holdPhase >= 1.0 - phaseTolerance)
            {
                // Subtracting 1 keeps the remainder, and the floor at 0 absorbs a phase a hair
                // below 1. At 8 kHz and 48 kHz each frame adds 1/6, so every sixth frame is taken.
                holdPhase = std::max (holdPhase - 1.0, 0.0);
                heldL = std::round (left[j] * toLevels) * toVolts;
                heldR = std::round (right[j] * toLevels) * toVolts;
            }
            left[j] = heldL;
            right[j] = heldR;
        }
    }

private:
    static constexpr double phaseTolerance = 1e-9;

    double holdPhase = 1.0;   // the first frame after construction is sampled at once
    float heldL = 0.0f, heldR = 0.0f;
};

// ---------------------------------------------------------------- ring modulator

enum RingParam { ringFreq, ringMix };
enum RingInput { carrierInput = 2, ringCvInput = 3 };

ModuleInfo buildRingModInfo()
{
    ModuleInfo i;
    initStereoFxInfo (i, "ringmod", "RING MOD", "MULTIPLIER", 8, 6, 0xFFD6FF4A);
    i.params = {
        { "freq", "FREQ", logRange (5.0f, 5000.0f), 440.0f, unitHz, knobLarge, 20.3f, 33.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 1.0f, unitPercent, knobMedium, 20.3f, 56.0f },
    };
    i.inputs.push_back ({ "carrier", "CARRIER", 11.0f, 72.0f });
    i.inputs.push_back ({ "cv", "FREQ CV", 29.6f, 72.0f });
    return i;
}

class RingModModule final : public StereoFx
{
public:
    RingModModule() : StereoFx (info(), ringMix) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildRingModInfo();
        return descriptor;
    }

    void processStereo (const ProcessContext&, float* left, float* right, int frames) override
    {
        // A patched carrier replaces the internal oscillator; the FREQ knob and its CV go unused.
        if (const float* carrier = cvInput (carrierInput))
        {
            // 5 V is a carrier of full scale.
            for (int j = 0; j < frames; ++j)
            {
                const float c = carrier[j] * 0.2f;
                left[j] *= c;
                right[j] *= c;
            }
            return;
        }

        // Phase step in cycles per frame: 440 Hz at 48 kHz is about 0.0092.
        const float increment = getParam (ringFreq) / (float) sampleRate;
        const float* cv = cvInput (ringCvInput);
        for (int j = 0; j < frames; ++j)
        {
            const float step = cv != nullptr ? std::exp2 (cv[j]) * increment : increment;
            // CV is 1 V per octave. The step is held to 0..0.45 cycles, below half the sample
            // rate, and the floor keeps the phase in 0..1 across blocks.
            carrierPhase += juce::jlimit (0.0f, 0.45f, step);
            carrierPhase -= std::floor (carrierPhase);
            const float c = std::sin (twoPi * carrierPhase);
            left[j] *= c;
            right[j] *= c;
        }
    }

private:
    float carrierPhase = 0.0f;
};

} // namespace

// Each info function returns the descriptor built once on first use; each create function returns
// a new instance.
const ModuleInfo& driveModuleInfo()             { return DriveModule::info(); }
std::unique_ptr<Module> createDriveModule()     { return std::make_unique<DriveModule>(); }
const ModuleInfo& crushModuleInfo()             { return CrushModule::info(); }
std::unique_ptr<Module> createCrushModule()     { return std::make_unique<CrushModule>(); }
const ModuleInfo& ringModModuleInfo()           { return RingModModule::info(); }
std::unique_ptr<Module> createRingModModule()   { return std::make_unique<RingModModule>(); }

} // namespace ovn

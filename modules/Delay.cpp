/*
 * A tempo-synced stereo echo. The delay time follows the chosen note value at the host tempo and
 * glides towards any new target. The echo is read from two circular buffers with linear
 * interpolation. The read signal is the wet output. It also goes back into the buffers with the
 * new input, through a one-pole low-pass and a soft limiter scaled by feedback. Ping-pong
 * cross-feeds the channels so repeats alternate sides. prepare sizes and clears the buffers, and
 * process does nothing before it.
 */
#include "ModuleTypes.h"
#include "simd/RationalTanh.h"
#include "StereoFx.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace ovn
{
namespace
{

enum Param { timeParam, feedbackParam, mixParam, toneParam, pingPongParam };
enum Port { leftPort, rightPort };

// Quarter notes per echo for each "time" choice.
constexpr double beatsPerDivision[] { 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 1.5, 2.0 };
constexpr int divisionCount = (int) std::size (beatsPerDivision);

constexpr double bufferSeconds = 4.5;

// Per-frame pull of the delay time towards a new target: about 2500 frames to
// cover 63 % of a change at 48 kHz, so a new division bends the echoes audibly
// instead of clicking.
constexpr double timeGlide = 0.0004;

ModuleInfo buildDelayInfo()
{
    ModuleInfo i;
    i.typeId = "delay";
    i.shortName = "DELAY";
    i.title = "TEMPO ECHO";
    i.category = "Effects";
    i.widthHP = 10;
    i.scheme = 6;
    i.colour = 0xFFFFB347;
    i.params = {
        { kindSelector, "time", "TIME", { "1/32", "1/16T", "1/16", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2" }, 5, 25.4f, 24.0f },
        { "feedback", "FEEDBACK", Range (0.0f, 0.95f), 0.4f, unitPercent, knobMedium, 13.0f, 44.0f },
        { "mix", "MIX", Range (0.0f, 1.0f), 0.3f, unitPercent, knobMedium, 38.0f, 44.0f },
        { "tone", "TONE", logRange (500.0f, 20000.0f), 6000.0f, unitHz, knobSmall, 13.0f, 65.0f },
        { kindToggle, "pingpong", "PING PONG", { "OFF", "ON" }, 1, 34.0f, 65.0f },
    };
    i.inputs = { { "left", "L", 13.0f, 88.0f }, { "right", "R", 38.0f, 88.0f } };
    i.outputs = { { "left", "L", 13.0f, 108.0f }, { "right", "R", 38.0f, 108.0f } };
    return i;
}

// What goes back into the line: on the normalised scale, limited, back in volts.
float saturate (float volts) noexcept
{
    // 5 V maps to 1 on that scale; the clamp at ±3 corresponds to ±15 V in.
    return rationalTanh (juce::jlimit (-3.0f, 3.0f, volts * 0.2f)) * 5.0f;
}

class DelayModule final : public Module
{
public:
    DelayModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildDelayInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        // 4.5 s of frames plus a margin of four, which is 216004 at 48 kHz.
        const size_t length = (size_t) (bufferSeconds * newSampleRate) + 4;
        bufL.assign (length, 0.0f);
        bufR.assign (length, 0.0f);
        toneL = toneR = 0.0f;
        writePos = 0;
        delaySamples = -1.0;
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        outputs[leftPort].channels = 1;
        outputs[rightPort].channels = 1;
        // Until prepare has sized the buffers, process returns without writing samples.
        if (bufL.empty())
            return;

        sumStereoInputs (inputs[leftPort], inputs[rightPort], inL, inR, frames);

        const int length = (int) bufL.size();
        const int division = juce::jlimit (0, divisionCount - 1, getChoice (timeParam));
        // Echo length in frames. The default 1/8D is 0.75 beats; at 120 bpm that is 0.375 s, or
        // 18000 frames at 48 kHz. It is held between 1 frame and length − 3.
        double target = beatsPerDivision[division] * 60.0 / context.bpm * sampleRate;
        target = target < 1.0 ? 1.0 : std::min (target, (double) (length - 3));
        if (delaySamples < 0.0)
            delaySamples = target;

        const float feedback = getParam (feedbackParam);
        mix.begin (getParam (mixParam), frames);
        // One-pole coefficient 1 − e^(−2π·fc/sr): a cutoff of 6 kHz at 48 kHz gives about 0.54.
        const float k = 1.0f - (float) std::exp (-juce::MathConstants<double>::twoPi * getParam (toneParam) / sampleRate);
        const bool pingPong = getParam (pingPongParam) > 0.5f;

        float* outL = outputs[leftPort].samples[0];
        float* outR = outputs[rightPort].samples[0];

        for (int j = 0; j < frames; ++j)
        {
            // Double precision and a final snap: in float the glide stalls a few
            // samples short of its target and the echoes stay smeared.
            delaySamples += (target - delaySamples) * timeGlide;
            if (std::abs (target - delaySamples) < 1e-6)
                delaySamples = target;

            // The read point trails writePos by delaySamples. delaySamples never exceeds length −
            // 3, so one wrap is enough. With writePos 100, a delay of 18000.25 and a length of
            // 216004, m = 198103.75, giving a = 198103, b = 198104 and f = 0.75.
            double m = (double) writePos - delaySamples;
            if (m < 0.0)
                m += (double) length;
            const double whole = std::floor (m);
            const float f = (float) (m - whole);
            const int a = (int) whole % length;
            const int b = a + 1 == length ? 0 : a + 1;
            const float rL = bufL[(size_t) a] + f * (bufL[(size_t) b] - bufL[(size_t) a]);
            const float rR = bufR[(size_t) a] + f * (bufR[(size_t) b] - bufR[(size_t) a]);

            // Only the repeats are darkened and limited; the first echo is full band.
            toneL += (rL - toneL) * k;
            toneR += (rR - toneR) * k;
            const float fbL = saturate (toneL * feedback);
            const float fbR = saturate (toneR * feedback);

            if (pingPong)
            {
                // Ping-pong: the left line takes the average of both inputs plus the right repeat,
                // and the right line takes only the left repeat, so each echo lands on the other
                // side.
                bufL[(size_t) writePos] = (inL[j] + inR[j]) * 0.5f + fbR;
                bufR[(size_t) writePos] = fbL;
            }
            else
            {
                bufL[(size_t) writePos] = inL[j] + fbL;
                bufR[(size_t) writePos] = inR[j] + fbR;
            }
            if (++writePos == length)
                writePos = 0;

            const float w = mix.at (j);
            // Crossfade from dry to wet; at a mix of 1 only the delayed read is heard.
            outL[j] = inL[j] + (rL - inL[j]) * w;
            outR[j] = inR[j] + (rR - inR[j]) * w;
        }
    }

private:
    std::vector<float> bufL, bufR;
    float toneL = 0.0f, toneR = 0.0f;
    int writePos = 0;
    double delaySamples = -1.0;   // -1: start at the target without a glide
    ParamRamp mix;

    alignas (32) float inL[kSubBlockFrames] {};
    alignas (32) float inR[kSubBlockFrames] {};
};

} // namespace

const ModuleInfo& delayModuleInfo()           { return DelayModule::info(); }
std::unique_ptr<Module> createDelayModule()   { return std::make_unique<DelayModule>(); }

} // namespace ovn

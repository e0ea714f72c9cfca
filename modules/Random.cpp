/*
 * Builds the panel description of a clocked random-voltage module and runs it one sample at a
 * time. Each frame decides whether a step happens, either on a rising edge at TRIG or, with TRIG
 * unpatched, when a free-running phase at RATE wraps. On each step, advance draws new values in a
 * fixed order from the module's own seeded generator. Between steps, ticks and period give the
 * fraction of the step that has passed, which shapes the cosine glide and times the gate. The
 * descriptor is built once and shared, and the two functions at the end expose it and a factory.
 */
#include "ModuleTypes.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Param { rateParam, lockParam, lengthParam, probParam };
enum Input { trigIn, valueIn };
enum Output { shOut, stepOut, smoothOut, gateOut };

constexpr int maxLength = 16;
constexpr int longestCount = 1 << 30;   // a trigger period beyond this is as good as none

ModuleInfo buildRandomInfo()
{
    ModuleInfo i;
    i.typeId = "random";
    i.shortName = "RANDOM";
    i.title = "CHANCE";
    i.category = "Modulation";
    i.widthHP = 8;
    i.scheme = 6;
    i.colour = 0xFF7DF29B;
    i.params.push_back ({ "rate", "RATE", logRange (0.1f, 40.0f), 4.0f, unitHz, knobMedium, 11.0f, 31.0f });
    i.params.push_back ({ "lock", "LOCK", Range (0.0f, 1.0f), 0.5f, unitPercent, knobMedium, 29.6f, 31.0f });
    i.params.push_back ({ "length", "LENGTH", Range (2.0f, 16.0f, 1.0f), 8.0f, unitPlain, knobSmall, 11.0f, 51.0f });
    i.params.push_back ({ "prob", "PROB", Range (0.0f, 1.0f), 0.5f, unitPercent, knobSmall, 29.6f, 51.0f });
    i.inputs = { { "trig", "TRIG", 11.0f, 69.0f }, { "in", "IN", 29.6f, 69.0f } };
    i.outputs = { { "sh", "S&H", 11.0f, 88.0f }, { "step", "STEP", 29.6f, 88.0f },
                  { "smooth", "SMOOTH", 11.0f, 108.0f }, { "gate", "GATE", 29.6f, 108.0f } };
    i.displays = { { displayLamp, 31.5f, 15.0f, 6.0f, 6.0f } };
    return i;
}

// A clocked source of random voltages: sample and hold, a looping sequence that
// LOCK keeps or rewrites, a smooth glide and a probability gate. Monophonic.
class RandomModule final : public Module
{
public:
    RandomModule() : Module (info())
    {
        // The loop starts full of random values, so STEP already plays a sequence before the first
        // step.
        for (auto& value : loop)
            value = bipolar();
    }

    static const ModuleInfo& info()
    {
        // Built on the first call only, then shared by every instance.
        static const ModuleInfo descriptor = buildRandomInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        const float rate = getParam (rateParam);
        const float lock = getParam (lockParam);
        // Clamped to 2..16, so pos taken modulo length always stays inside the 16 loop slots.
        const int length = juce::jlimit (2, maxLength, getChoice (lengthParam));
        const float prob = getParam (probParam);

        const auto& trig = inputs[trigIn];
        const auto& value = inputs[valueIn];
        const bool triggered = trig.isConnected();
        const float* trigSamples = trig.samples[0];
        const float* valueSamples = value.samples[0];
        // The fraction of a step that passes per sample: 4 Hz at 48000 Hz gives 1/12000.
        const double phaseStep = (double) rate / sampleRate;
        // The samples per step in free mode, at least 1 so the later division by period never
        // divides by zero; 4 Hz at 48000 Hz gives 12000.
        const int freePeriod = juce::jmax ((int) (sampleRate / (double) rate), 1);

        float* sh = outputs[shOut].channel (0);
        float* stepV = outputs[stepOut].channel (0);
        float* smooth = outputs[smoothOut].channel (0);
        float* gate = outputs[gateOut].channel (0);

        for (int j = 0; j < context.frames; ++j)
        {
            bool step = false;
            if (triggered)
            {
                // A trigger counts as high from 1 V up, and only the low-to-high change makes a
                // step.
                const bool high = trigSamples[j] >= 1.0f;
                if (high && ! trigHigh)
                {
                    step = true;
                    // The period is the number of samples since the last edge, counting this one:
                    // edges 100 samples apart leave ticks at 99, so period becomes 100.
                    period = juce::jlimit (1, longestCount, ticks + 1);
                    ticks = 0;
                }
                else
                {
                    // Saturates, so a trigger that stops never overflows ticks; once ticks pass
                    // period, f stays at 1.
                    ticks = juce::jmin (ticks + 1, longestCount);
                }
                trigHigh = high;
            }
            else
            {
                phase += phaseStep;
                if (phase >= 1.0)
                {
                    phase -= 1.0;
                    step = true;
                }
                period = freePeriod;
                // Free mode derives ticks from phase, so the shaping below works the same in both
                // modes: phase 0.25 with period 12000 gives 3000 ticks.
                ticks = (int) ((double) period * phase);
            }

            if (step)
                advance (value.isConnected() ? valueSamples[j] : 0.0f, value.isConnected(), length, lock, prob);

            // Clamped, so a late trigger parks the glide at its target and holds the gate low
            // instead of overshooting.
            const float f = juce::jlimit (0.0f, 1.0f, (float) ticks / (float) period);
            // A raised cosine: 0 at f = 0, 0.5 at f = 0.5 and 1 at f = 1, so SMOOTH eases out of
            // glideFrom and into glideTo.
            const float shape = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * f);
            // The internal values run from -1 to 1, and the outputs scale them to ±5 V.
            sh[j] = 5.0f * held;
            stepV[j] = 5.0f * loop[pos];
            smooth[j] = 5.0f * (glideFrom + (glideTo - glideFrom) * shape);
            // The gate is 10 V for the first half of a step, and only on steps whose PROB draw
            // succeeded.
            gate[j] = (gateOn && f < 0.5f) ? 10.0f : 0.0f;
        }

        for (auto& out : outputs)
            out.channels = 1;
        panelValues[0].store (loop[pos], std::memory_order_relaxed);
    }

private:
    float bipolar() noexcept { return random.nextFloat() * 2.0f - 1.0f; }

    // The order of the draws is part of the behaviour: a given seed always
    // gives the same sequence of values, loop and gates.
    void advance (float inputVolts, bool sampleInput, int length, float lock, float prob) noexcept
    {
        // Input volts are scaled by 0.2 so the 5x output scaling gives them back: 3 V in is held
        // as 0.6 and comes out as 3 V.
        held = sampleInput ? inputVolts * 0.2f : bipolar();
        pos = (pos + 1) % length;
        // nextFloat stays below 1, so a LOCK of 1 never rewrites a slot and a LOCK of 0 always
        // does.
        if (random.nextFloat() >= lock)
            loop[pos] = bipolar();
        // Each glide starts where the last one was heading, so SMOOTH has no jump at a step.
        glideFrom = glideTo;
        glideTo = bipolar();
        // A PROB of 0 never opens the gate, and a PROB of 1 always does.
        gateOn = prob > random.nextFloat();
    }

    juce::Random random { nextModuleSeed() };
    float loop[maxLength] {};
    int pos = 0;
    int ticks = 0;
    int period = 1;
    double phase = 0.0;   // double: a float phase drifts by whole frames over a slow step
    float held = 0.0f;
    float glideFrom = 0.0f, glideTo = 0.0f;
    bool trigHigh = false;
    bool gateOn = false;
};

} // namespace

const ModuleInfo& randomModuleInfo()          { return RandomModule::info(); }
std::unique_ptr<Module> createRandomModule()  { return std::make_unique<RandomModule>(); }

} // namespace ovn

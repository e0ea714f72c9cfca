/*
 * Produces five low-frequency shapes from one phase that counts cycles from 0 to 1. The phase
 * either runs freely at the RATE knob scaled by an exponential CV, or is derived each frame from a
 * beat position divided by the selected musical length. process zeroes the phase on rising reset
 * edges and draws a new sample-and-hold value whenever the phase falls. It writes every shape to
 * channel 0 of its output at ±5 V, or at 0 to 10 V in UNI range. The sine of the block's last
 * phase feeds the panel lamp.
 */
#include "dsp/BeatTime.h"
#include "ModuleTypes.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Param { rateParam, syncParam, rangeParam };
enum Input { rateIn, resetIn };
enum Output { sinOut, triOut, sawOut, sqrOut, shOut };

// Beats per cycle of the synced divisions; entry 0 is "FREE".
constexpr double cycleBeats[] { 0.0, 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0 };

// One frame may advance half a cycle at most: faster would alias into a slower LFO.
constexpr double maxAdvance = 0.5;

class LfoModule final : public Module
{
public:
    LfoModule() : Module (info()), random (nextModuleSeed()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildInfo();
        return descriptor;
    }

    static ModuleInfo buildInfo()
    {
        ModuleInfo i;
        i.typeId = "lfo";
        i.shortName = "LFO";
        i.title = "MODULATION";
        i.category = "Modulation";
        i.widthHP = 8;
        i.scheme = 7;
        i.colour = 0xFFC58BFF;
        i.params.push_back ({ "rate", "RATE", logRange (0.02f, 40.0f), 1.0f, unitHz, knobLarge, 20.3f, 32.0f });
        i.params.push_back ({ kindSelector, "sync", "SYNC",
                              { "FREE", "4 BARS", "2 BARS", "1 BAR", "1/2", "1/4", "1/8", "1/16", "1/4T", "1/8T", "1/16T" },
                              0, 20.3f, 51.0f });
        i.params.push_back ({ kindToggle, "range", "RANGE", { "BI", "UNI" }, 0, 20.3f, 65.0f });
        i.inputs = { { "rate", "RATE", 11.0f, 81.0f }, { "reset", "RESET", 29.6f, 81.0f } };
        i.outputs = { { "sin", "SIN", 8.2f, 97.5f },  { "tri", "TRI", 20.3f, 97.5f }, { "saw", "SAW", 32.4f, 97.5f },
                      { "sqr", "SQR", 14.2f, 111.5f }, { "sh", "S&H", 26.4f, 111.5f } };
        i.displays = { { displayLamp, 31.5f, 15.0f, 6.0f, 6.0f } };
        return i;
    }

    void process (const ProcessContext& context) override
    {
        setOutputChannels (1);
        const double rate = getParam (rateParam);
        // Clamped to the 11 entries of cycleBeats; index 0 means free-running.
        const int sync = juce::jlimit (0, 10, getChoice (syncParam));
        const bool unipolar = getParam (rangeParam) > 0.5f;
        const float scale = 5.0f;
        const float offset = unipolar ? 5.0f : 0.0f;
        // Beats per frame, taken once per block; it only advances the internal beat count, which
        // is used while the host is not playing.
        const double step = beatsPerFrame (context);
        const bool rateModulated = inputs[rateIn].isConnected();
        const bool resetPatched = inputs[resetIn].isConnected();
        const float* rateVolts = inputs[rateIn].read (0);
        const float* reset = inputs[resetIn].read (0);

        float* out[5];
        for (int o = 0; o < 5; ++o)
            out[o] = outputs[(size_t) o].channel (0);

        for (int i = 0; i < context.frames; ++i)
        {
            if (resetPatched)
            {
                const bool high = isHigh (reset[i]);
                // Only the frame where reset goes high zeroes the phase; holding it high does not
                // keep it at zero.
                if (high && ! resetHigh)
                    phase = 0.0;
                resetHigh = high;
            }

            const double previous = phase;
            if (sync == 0)
            {
                // Rate CV is exponential, and each volt doubles the rate: 1 Hz with 2 V gives 4
                // Hz, an advance of 4 / 48000 cycles per frame at 48 kHz.
                const double m = rateModulated ? std::exp2 ((double) rateVolts[i]) : 1.0;
                phase += juce::jlimit (0.0, maxAdvance, m * rate / context.sampleRate);
                // The advance is at most half a cycle, so one subtraction always brings the phase
                // back below 1.
                if (phase >= 1.0)
                    phase -= 1.0;
            }
            else
            {
                beatTotal += step;
                const double beat = hostIsPlaying (context) ? hostBeatAt (context, i) : beatTotal;
                // For 1/4T the cycle is 2/3 beat: beat 1.0 is 1.5 cycles, giving phase 0.5.
                phase = fractionOf (beat / cycleBeats[sync]);
            }

            // A falling phase marks a wrap, a reset or a backward jump of the beat, and each one
            // draws a new held value in -1..1.
            if (previous > phase)
                heldValue = 2.0f * random.nextFloat() - 1.0f;

            const auto p = (float) phase;
            out[sinOut][i] = offset + scale * std::sin (juce::MathConstants<float>::twoPi * p);
            // The triangle starts at the top: p 0 gives +1 and p 0.5 gives -1.
            out[triOut][i] = offset + scale * (std::abs (p - 0.5f) * 4.0f - 1.0f);
            out[sawOut][i] = offset + scale * (2.0f * p - 1.0f);
            out[sqrOut][i] = offset + scale * (p < 0.5f ? 1.0f : -1.0f);
            out[shOut][i] = offset + scale * heldValue;
        }

        // The lamp gets the raw sine in -1..1, without the range offset or scale.
        panelValues[0].store ((float) std::sin (juce::MathConstants<double>::twoPi * phase), std::memory_order_relaxed);
    }

private:
    double phase = 0.0;       // cycles, 0..1
    double beatTotal = 0.0;   // beats counted since construction, when the host gives no position
    float heldValue = 0.0f;
    bool resetHigh = false;
    juce::Random random;
};

} // namespace

const ModuleInfo& lfoModuleInfo()            { return LfoModule::info(); }
std::unique_ptr<Module> createLfoModule()    { return std::make_unique<LfoModule>(); }

} // namespace ovn

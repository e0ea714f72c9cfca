/*
 * A tempo-locked clock. For every frame it takes a beat position, from the host while it plays and
 * from its own running count otherwise, and turns fractions of that position into gates. The main
 * clock and its double, half and quarter speeds share the width knob. The bar output fires in the
 * first 3 % of each four-beat bar, and a reset pulse of about 2 ms marks each start of host
 * playback. The block's peak clock level goes to the panel lamp.
 */
#include "dsp/BeatTime.h"
#include "ModuleTypes.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Param { rateParam, widthParam, swingParam, runParam };
enum Output { clockOut, doubleOut, halfOut, quarterOut, barOut, resetOut };

// Division length in beats, by rate index: 1/1 ... 1/32, then the triplets.
constexpr double divisionBeats[] { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0 };

constexpr double barBeats = 4.0;
constexpr double barPulseFraction = 0.03;
constexpr double resetPulseSeconds = 0.002;

class ClockModule final : public Module
{
public:
    ClockModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildInfo();
        return descriptor;
    }

    static ModuleInfo buildInfo()
    {
        ModuleInfo i;
        i.typeId = "clock";
        i.shortName = "CLOCK";
        i.title = "TEMPO SYNC";
        i.category = "Sequencers";
        i.widthHP = 8;
        i.scheme = 4;
        i.colour = 0xFFFF9F43;
        i.params.push_back ({ kindSelector, "rate", "", { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T" }, 4, 20.3f, 22.0f });
        i.params.push_back ({ "width", "WIDTH", Range (0.05f, 0.95f), 0.5f, unitPercent, knobSmall, 11.0f, 40.0f });
        i.params.push_back ({ "swing", "SWING", Range (0.0f, 1.0f), 0.0f, unitPercent, knobSmall, 29.6f, 40.0f });
        i.params.push_back ({ kindToggle, "run", "RUN", { "PLAY", "ALWAYS" }, 0, 20.3f, 57.0f });
        i.outputs = { { "clock", "CLK", 8.2f, 82.0f },    { "double", "x2", 20.3f, 82.0f },
                      { "half", "/2", 32.4f, 82.0f },     { "quarter", "/4", 8.2f, 105.0f },
                      { "bar", "BAR", 20.3f, 105.0f },    { "reset", "RESET", 32.4f, 105.0f } };
        i.displays = { { displayLamp, 31.5f, 15.0f, 6.0f, 6.0f } };
        return i;
    }

    void process (const ProcessContext& context) override
    {
        // The rate choice is clamped into the table's nine entries. For example, 1/16 is 0.25
        // beats, so double fires every 0.125 beats, half every 0.5 and quarter every beat.
        const double division = divisionBeats[juce::jlimit (0, 8, getChoice (rateParam))];
        const double width = getParam (widthParam);
        const double swing = getParam (swingParam);
        const bool always = getParam (runParam) > 0.5f;
        const int resetLength = (int) std::lround (context.sampleRate * resetPulseSeconds);
        const double step = beatsPerFrame (context);
        setOutputChannels (1);

        float* out[6];
        for (int o = 0; o < 6; ++o)
            out[o] = outputs[(size_t) o].channel (0);

        float lamp = 0.0f;
        for (int i = 0; i < context.frames; ++i)
        {
            double position = 0.0;
            bool running = true;
            // The own count advances on every frame, host playing or not. After a stop it carries
            // on from its own total, not from the host's last beat.
            beats += step;
            if (hostIsPlaying (context))
            {
                if (! wasPlaying)
                    resetLeft = resetLength;
                wasPlaying = true;
                position = hostBeatAt (context, i);
            }
            else
            {
                wasPlaying = false;
                position = beats;
                // While the host is stopped, the gates run only with ALWAYS chosen or when the
                // host gives no valid position.
                running = always || ! context.positionValid;
            }

            // A gate is high for the first `width` of each cycle. At 3.1 beats on 1/16 (0.25
            // beats), 3.1/0.25 = 12.4, so the phase is 0.4 and the gate is high at the default
            // width of 0.5.
            const auto gate = [running, width] (double phase) { return running && phase < width ? kGateVolts : 0.0f; };
            const double mainPhase = swing > 0.0 ? swungStep (position / division, swing).phase
                                                 : fractionOf (position / division);
            out[clockOut][i] = gate (mainPhase);
            out[doubleOut][i] = gate (fractionOf (position / (0.5 * division)));
            out[halfOut][i] = gate (fractionOf (position / (2.0 * division)));
            out[quarterOut][i] = gate (fractionOf (position / (4.0 * division)));
            // The bar pulse ignores width: it lasts 3 % of four beats, which is 60 ms at 120 bpm.
            out[barOut][i] = running && fractionOf (position / barBeats) < barPulseFraction ? kGateVolts : 0.0f;
            out[resetOut][i] = resetLeft > 0 ? kGateVolts : 0.0f;
            resetLeft -= resetLeft > 0 ? 1 : 0;
            lamp = std::max (lamp, out[clockOut][i] * 0.1f);
        }
        // The block's highest clock level, scaled by 0.1, is published for the one lamp display.
        panelValues[0].store (lamp, std::memory_order_relaxed);
    }

private:
    double beats = 0.0;   // own beat count, for when the host gives no position
    int resetLeft = 0;
    bool wasPlaying = false;
};

} // namespace

const ModuleInfo& clockModuleInfo()            { return ClockModule::info(); }
std::unique_ptr<Module> createClockModule()    { return std::make_unique<ClockModule>(); }

} // namespace ovn

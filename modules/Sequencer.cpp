/*
 * A 16-step pitch and gate sequencer. Each frame produces a Position (tick index, phase within the
 * step, whether it is advancing), either from rising edges on CLOCK or from the host's beat or an
 * internal beat count, with swing applied. stepForTick maps the tick minus the reset origin to a
 * step for the chosen direction. A new tick starts a TRIG pulse and, if that step's gate pad is
 * on, latches a scale-quantised pitch, while GATE follows the step's phase against the gate
 * length. RUN and RESET edges hold the outputs and move the pattern's origin, and randomise
 * rewrites note or gate parameters by dice mode.
 */
#include "dsp/BeatTime.h"
#include "ModuleTypes.h"
#include "dsp/Scales.h"

#include <cmath>
#include <limits>
#include <vector>

namespace ovn
{
namespace
{

// firstStepParam marks where the 32 per-step parameters begin, interleaved as note then gate for
// each step.
enum Param { rateParam, directionParam, scaleParam, rootParam, lengthParam, swingParam, gateLengthParam, firstStepParam };
enum Input { clockIn, resetIn, runIn, transposeIn };
enum Output { trigOut, gateOut, voctOut };
enum Direction { forward, reverse, pingPong, randomOrder };
enum Panel { stepPanel, runningPanel };

constexpr int kSteps = 16;

// Step s keeps its note at firstStepParam + 2s, with its gate just after: step 0 uses indices 7
// and 8.
int noteParam (int step) noexcept { return firstStepParam + 2 * step; }
int gateParam (int step) noexcept { return firstStepParam + 2 * step + 1; }

// Beats per step by rate: 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32.
constexpr double stepBeats[] { 1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125 };

// TRIG pulses last 2 ms whatever the sample rate.
constexpr double trigSeconds = 0.002;
// The ceiling for the samples-since-clock count, so a stopped clock never overflows it.
constexpr std::int32_t maxClockGap = 1 << 30;

// Stands for "no tick yet": a stopped sequencer forgets its last tick so that
// the first tick after a start is always new, whatever its number.
constexpr std::int64_t noTick = std::numeric_limits<std::int64_t>::min();

// Gate pad density by "STEPS" dice mode; mode 3 toggles a few pads instead.
constexpr float stepDensity[] { 0.6f, 0.35f, 0.85f, 0.0f, 1.0f };
// Raises the odds of a gate on steps 4, 8 and 12 when steps are randomised.
constexpr float beatWeight = 1.3f;

std::int64_t positiveMod (std::int64_t g, std::int64_t n) noexcept
{
    // Keeps the result in 0..n-1 for negative ticks too: -1 mod 16 gives 15.
    return ((g % n) + n) % n;
}

int stepForTick (std::int64_t g, int direction, int length) noexcept
{
    switch (direction)
    {
        case reverse:
            // Tick 0 lands on the last step, and the pattern counts down from there.
            return length - 1 - (int) positiveMod (g, length);

        case pingPong:
        {
            // The turning steps are played once, not twice.
            const std::int64_t period = std::max (2 * length - 2, 1);
            // Length 4 gives a period of 6, so ticks 0 to 5 play steps 0,1,2,3,2,1; length 1 gives
            // a period of 1 and always step 0.
            const auto k = (int) positiveMod (g, period);
            return k < length ? k : (int) period - k;
        }

        case randomOrder:
        {
            // A hash of the tick: random order, but the same step for the same tick.
            auto x = (std::uint32_t) g * 0x9E3779B1u;
            x ^= x >> 15;
            x *= 0x2C1B3C6Du;
            x ^= x >> 12;
            // The hash depends only on the tick, so two passes over the same tick number pick the
            // same step.
            return (int) (x % (std::uint32_t) length);
        }

        default:
            // Forward and any unknown direction wrap the tick onto the pattern.
            return (int) positiveMod (g, length);
    }
}

juce::String twoDigits (int n)
{
    // Pads to two digits, so step 1 gets the id "step01".
    return juce::String (n).paddedLeft ('0', 2);
}

class SequencerModule final : public Module
{
public:
    SequencerModule() : Module (info()) {}

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildInfo();
        return descriptor;
    }

    static ModuleInfo buildInfo()
    {
        ModuleInfo i;
        i.typeId = "seq16";
        i.shortName = "SEQ 16";
        i.title = "STEP SEQUENCER";
        i.category = "Sequencers";
        i.widthHP = 32;
        i.scheme = 0;
        i.colour = 0xFF3FE0C5;
        i.params.push_back ({ kindSelector, "rate", "RATE", { "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32" }, 3, 22.0f, 25.0f });
        i.params.push_back ({ kindSelector, "direction", "DIRECTION", { "FWD", "REV", "PING", "RAND" }, 0, 52.0f, 25.0f });
        i.params.push_back ({ kindSelector, "scale", "SCALE", scaleNames(), 0, 108.0f, 25.0f });
        i.params.push_back ({ kindSelector, "root", "ROOT", rootNames(), 0, 141.0f, 25.0f });
        i.params.push_back ({ "length", "LENGTH", Range (1.0f, 16.0f, 1.0f), 16.0f, unitPlain, knobMedium, 20.0f, 101.0f });
        i.params.push_back ({ "swing", "SWING", Range (0.0f, 1.0f), 0.0f, unitPercent, knobMedium, 41.0f, 101.0f });
        i.params.push_back ({ "gate", "GATE", Range (0.05f, 1.0f), 0.5f, unitPercent, knobMedium, 62.0f, 101.0f });

        for (int s = 0; s < kSteps; ++s)
        {
            // The steps sit in two rows of eight: step index 9 lands at x 36.8 in the second row,
            // 24 mm lower.
            const float x = 19.0f + 17.8f * (float) (s % 8);
            const float y = 24.0f * (float) (s / 8);
            ParamSpec note { "step" + twoDigits (s + 1), juce::String (s + 1), Range (-12.0f, 24.0f, 1.0f), 0.0f,
                             unitSemitones, knobSmall, x, 43.0f + y };
            ParamSpec gate { kindStepButton, "gate" + twoDigits (s + 1), "", { "OFF", "ON" }, 1, x, 53.0f + y };
            // The shared group ties each step's note knob to its gate pad.
            note.group = gate.group = s;
            i.params.push_back (note);
            i.params.push_back (gate);
        }

        i.dice = { { "dice_notes", "NOTES", 73.0f, 25.0f,
                     { "Random notes in one octave", "Random notes over two octaves",
                       "Root, fifths and octaves (bass)", "Change a few notes" } },
                   { "dice_steps", "STEPS", 87.0f, 25.0f,
                     { "Random steps", "Random steps, sparse", "Random steps, busy", "Change a few steps", "All steps on" } } };
        i.inputs = { { "clock", "CLOCK", 92.0f, 92.0f }, { "reset", "RESET", 107.0f, 92.0f },
                     { "run", "RUN", 122.0f, 92.0f },     { "transpose", "TRANSP", 137.0f, 92.0f } };
        i.outputs = { { "trig", "TRIG", 107.0f, 111.0f }, { "gate", "GATE", 122.0f, 111.0f }, { "voct", "V/OCT", 137.0f, 111.0f } };
        return i;
    }

    // A panic or a new prepare restarts the internal beat count; the tick
    // counters carry on, so the pattern's place survives.
    void reset() override
    {
        beatTotal = 0.0;
        runHigh = false;
    }

    void process (const ProcessContext& context) override
    {
        setOutputChannels (1);
        // The rate choice is clamped to the table; the default 3 is 1/16, which is 0.25 beats per
        // step.
        const double beatsPerStep = stepBeats[juce::jlimit (0, 5, getChoice (rateParam))];
        const int direction = getChoice (directionParam);
        const int scale = getChoice (scaleParam);
        const int root = getChoice (rootParam);
        const int length = juce::jlimit (1, kSteps, getChoice (lengthParam));
        const double swing = getParam (swingParam);
        const double gateLength = getParam (gateLengthParam);
        // Samples per trigger pulse: 96 at 48000 Hz.
        const int trigLength = (int) std::lround (context.sampleRate * trigSeconds);
        const double step = beatsPerFrame (context);
        const bool clockMode = inputs[clockIn].isConnected();
        const bool runPatched = inputs[runIn].isConnected();
        const bool resetPatched = inputs[resetIn].isConnected();
        const float* clock = inputs[clockIn].read (0);
        const float* resetSignal = inputs[resetIn].read (0);
        const float* run = inputs[runIn].read (0);
        const float* transpose = inputs[transposeIn].read (0);
        float* trig = outputs[trigOut].channel (0);
        float* gate = outputs[gateOut].channel (0);
        float* voct = outputs[voctOut].channel (0);

        for (int i = 0; i < context.frames; ++i)
        {
            // A rising RUN restarts the internal beat count, so a free-running pattern starts from
            // its first beat.
            if (runPatched && isHigh (run[i]))
            {
                if (! runHigh)
                    beatTotal = 0.0;
                runHigh = true;
            }
            else
            {
                runHigh = false;
            }

            if (resetPatched)
            {
                const bool high = isHigh (resetSignal[i]);
                // A RESET edge only arms the reset; it takes effect on the next new advancing
                // tick, so the jump lands on a step boundary.
                if (high && ! resetHigh)
                    resetPending = true;
                resetHigh = high;
            }

            const auto position = clockMode ? clockPosition (clock[i])
                                            : beatPosition (context, i, runPatched, beatsPerStep, swing, step);

            const bool newTick = position.tick != lastTick;
            if (position.advancing && newTick && resetPending)
            {
                // The tick that takes the reset becomes tick 0 for stepForTick: step 0 when going
                // forward, the last step in reverse.
                resetOrigin = position.tick;
                resetPending = false;
            }
            // While not advancing, the last tick is forgotten, so the first advancing tick always
            // counts as new.
            lastTick = position.advancing ? position.tick : noTick;

            // Computed every frame, even when stopped, so the panel keeps showing where the
            // pattern stands.
            currentStep = stepForTick (position.tick - resetOrigin, direction, length);
            const bool gateOn = getParam (gateParam (currentStep)) > 0.5f;

            if (newTick)
            {
                // TRIG fires on every step, also on steps whose gate is off.
                trigRemaining = position.advancing ? trigLength : 0;
                if (gateOn && position.advancing)
                {
                    const int note = (int) std::lround (getParam (noteParam (currentStep)));
                    // The quantised semitone becomes volts at 1/12 V each: note 7 gives about
                    // 0.583 V if 7 is in the scale.
                    currentPitch = (float) quantiseToScale (note, scale, root) * (1.0f / 12.0f);
                }
            }

            const bool allowed = ! runPatched || runHigh;
            // A gate length above 0.999 keeps the gate high for the whole step, so neighbouring
            // gated steps join without a gap.
            const bool gateHigh = position.advancing && gateOn && allowed
                               && (gateLength > 0.999 || position.phase < gateLength);
            gate[i] = gateHigh ? kGateVolts : 0.0f;
            trig[i] = trigRemaining > 0 ? kGateVolts : 0.0f;
            trigRemaining -= trigRemaining > 0 ? 1 : 0;
            // Transpose is added every sample, so V/OCT follows it between steps as well.
            voct[i] = currentPitch + transpose[i];
            running = position.advancing && allowed;
        }

        panelValues[stepPanel].store ((float) currentStep, std::memory_order_relaxed);
        panelValues[runningPanel].store (running ? 1.0f : 0.0f, std::memory_order_relaxed);
    }

    void randomise (int part, int mode, juce::Random& random) override
    {
        if (part == 0)
            randomiseNotes (mode, random);
        else
            randomiseSteps (mode, random);
    }

private:
    struct Position
    {
        std::int64_t tick;
        double phase;      // 0..1 within the tick's step
        bool advancing;
    };

    Position clockPosition (float clockVolts) noexcept
    {
        // Saturating the count leaves the phase pinned near the end of the step when the clock
        // stops.
        samplesSinceClock = std::min (samplesSinceClock + 1, maxClockGap);
        const bool high = isHigh (clockVolts);
        if (high && ! clockHigh)
        {
            // The period is measured between rising edges: a sixteenth-note clock at 120 BPM and
            // 48000 Hz gives 6000 samples.
            clockPeriod = std::max (samplesSinceClock, 1);
            samplesSinceClock = 0;
            ++clockCount;
        }
        clockHigh = high;

        // Gate lengths follow the measured clock period, as a fraction of it.
        const double phase = std::min ((double) samplesSinceClock / (double) clockPeriod, 0.999);
        // The first edge becomes tick 0; before any edge, the sequencer does not advance.
        return { clockCount - 1, phase, clockCount > 0 };
    }

    Position beatPosition (const ProcessContext& context, int frame, bool runPatched,
                           double beatsPerStep, double swing, double beatsPerFrameNow) noexcept
    {
        // The internal count is used when the host is neither playing nor holding a valid stopped
        // position, or when RUN is patched.
        double beat = beatTotal;
        bool advancing = true;
        if (hostIsPlaying (context))
        {
            beat = hostBeatAt (context, frame);
        }
        else if (context.positionValid && ! runPatched)
        {
            beat = 0.0;         // a stopped host holds the sequencer
            advancing = false;
        }
        // The internal count moves on every frame, whichever beat source is used.
        beatTotal += beatsPerFrameNow;

        // The beat becomes a step count, and swungStep turns that into the step index and the
        // phase within the step.
        const auto swung = swungStep (beat / beatsPerStep, swing);
        return { swung.index, swung.phase, advancing };
    }

    void randomiseNotes (int mode, juce::Random& random)
    {
        const int scale = getChoice (scaleParam);
        const int root = getChoice (rootParam);
        // Roots above 6 fall an octave so the notes stay near zero: root 9 becomes -3.
        const int base = root <= 6 ? root : root - 12;
        // A note fits if quantising leaves it unchanged, which means it is already in the scale.
        const auto fits = [scale, root] (int n) { return quantiseToScale (n, scale, root) == n; };

        std::vector<int> pool, roots;
        if (mode == 2)
        {
            // The root three times over: a bass line keeps coming home.
            for (int n : { base, base, base, base + 7, base + 12, base - 12, base - 5 })
                if (n >= -12 && n <= 24 && fits (n))
                    pool.push_back (n);
        }
        else
        {
            // Capped at 24, the highest value a note knob allows.
            const int top = std::min (base + (mode == 1 ? 24 : 12), 24);
            for (int n = base; n <= top; ++n)
                if (fits (n))
                    pool.push_back (n);
            // The root in each octave up to top, preferred 30% of the time below.
            for (int n = base; n <= top; n += 12)
                roots.push_back (n);
        }

        if (mode == 3)
        {
            for (int change = 0; change < 3; ++change)
            {
                // Three nudges, which may land on the same step more than once.
                const int k = random.nextInt (kSteps);
                const int direction = random.nextBool() ? 1 : -1;
                int n = (int) std::lround (getParam (noteParam (k)));
                // Moves one semitone at a time until the note is in the scale or reaches the edge
                // of -11..23; the clamp after this keeps it within the knob's range.
                do
                    n += direction;
                while (n >= -11 && n <= 23 && ! fits (n));
                setParam (noteParam (k), (float) juce::jlimit (-12, 24, n));
            }
            return;
        }

        for (int s = 0; s < kSteps; ++s)
        {
            int note = 0;
            // With both lists empty the note falls back to 0.
            if (! roots.empty() && random.nextFloat() < 0.3f)
                note = roots[(size_t) random.nextInt ((int) roots.size())];
            else if (! pool.empty())
                note = pool[(size_t) random.nextInt ((int) pool.size())];
            setParam (noteParam (s), (float) note);
        }
    }

    void randomiseSteps (int mode, juce::Random& random)
    {
        if (mode == 3)
        {
            // The first step is left alone: it anchors the pattern.
            for (int change = 0; change < 2; ++change)
            {
                // Picks from steps 1 to 15 and flips each chosen gate.
                const int k = 1 + random.nextInt (kSteps - 1);
                setParam (gateParam (k), getParam (gateParam (k)) > 0.5f ? 0.0f : 1.0f);
            }
            return;
        }

        // Modes beyond 4 are clamped into the density table.
        const float density = stepDensity[juce::jlimit (0, 4, mode)];
        // Step 1 is always on.
        setParam (gateParam (0), 1.0f);
        for (int s = 1; s < kSteps; ++s)
        {
            const float weight = s % 4 == 0 ? beatWeight : 1.0f;
            // On steps 4, 8 and 12 the odds rise: sparse mode gives 0.35 × 1.3 = 0.455, and busy
            // mode is capped at 1.
            setParam (gateParam (s), random.nextFloat() < std::min (density * weight, 1.0f) ? 1.0f : 0.0f);
        }
    }

    double beatTotal = 0.0;
    std::int64_t lastTick = noTick;
    // The tick that counts as step 0 after the last reset.
    std::int64_t resetOrigin = 0;
    std::int64_t clockCount = 0;
    std::int32_t samplesSinceClock = 0;
    std::int32_t clockPeriod = 1;
    std::int32_t trigRemaining = 0;
    std::int32_t currentStep = 0;
    float currentPitch = 0.0f;
    bool runHigh = false, resetHigh = false, clockHigh = false;
    bool resetPending = false;
    bool running = false;
};

} // namespace

const ModuleInfo& sequencerModuleInfo()            { return SequencerModule::info(); }
std::unique_ptr<Module> createSequencerModule()    { return std::make_unique<SequencerModule>(); }

} // namespace ovn

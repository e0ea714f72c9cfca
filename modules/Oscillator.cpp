/*
 * A polyphonic oscillator with sine, triangle, saw and square outputs. In each block process reads
 * the knobs and fills a VcoJob with a ramped pitch array, per-voice input and output pointers,
 * unison weights and per-voice drift offsets. It then hands the job to the vco routine of the lane
 * kernels, which runs the waveforms. Each voice has eight lanes: the oscillator itself, six
 * detuned partners at the ratios in laneRatios, and a spare. Idle voices are zeroed here and
 * flagged in job.idle. Per-voice phases, owed steps and scratch space persist between blocks and
 * reach the kernel through pointers in the job.
 */
#include "ModuleTypes.h"
#include "dsp/PitchDrift.h"
#include "dsp/BandLimitedTables.h"
#include "dsp/BandLimitedSteps.h"
#include "simd/lanes/LaneKernels.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Param { octave, tune, fine, pw, drift, fm, pwm, unison };
enum Input { voctIn, fmIn, pwmIn, syncIn };
enum Wave { sinWave, triWave, sawWave, sqrWave, waveCount };

// Enters the job as incrementScale = referenceHz / sampleRate.
constexpr float referenceHz = 261.6256f;        // MIDI note 60 at 0 V
constexpr int partners = 6;
constexpr int lanes = 8;                         // the oscillator, its six partners, one spare lane

ModuleInfo buildVcoInfo()
{
    ModuleInfo i;
    i.typeId = "vco";
    i.shortName = "VCO";
    i.title = "OSCILLATOR";
    i.category = "Sound sources";
    i.widthHP = 10;
    i.scheme = 1;
    i.colour = 0xFFE8552F;
    i.params = {
        { "octave", "OCT",   Range (-4.0f, 4.0f, 1.0f), 0.0f, unitOctaves,   knobMedium, 12.0f, 27.0f },
        { "tune",   "TUNE",  Range (-12.0f, 12.0f),     0.0f, unitSemitones, knobLarge,  35.0f, 29.0f },
        { "fine",   "FINE",  Range (-50.0f, 50.0f),     0.0f, unitCents,     knobSmall,  9.0f,  50.0f },
        { "pw",     "PW",    Range (0.05f, 0.95f),      0.5f, unitPercent,   knobSmall,  25.4f, 50.0f },
        { "drift",  "DRIFT", Range (0.0f, 1.0f),        0.0f, unitPercent,   knobSmall,  41.8f, 50.0f },
        { "fm",     "FM",    Range (0.0f, 1.0f),        0.0f, unitPercent,   knobSmall,  19.5f, 69.0f },
        { "pwm",    "PWM",   Range (0.0f, 1.0f),        0.0f, unitPercent,   knobSmall,  31.3f, 69.0f },
        { "unison", "UNI",   Range (0.0f, 1.0f),        0.0f, unitPercent,   knobSmall,  43.1f, 69.0f },
    };
    i.inputs = { { "voct", "V/OCT", 7.7f, 89.0f }, { "fm", "FM", 19.5f, 89.0f },
                 { "pwm", "PWM", 31.3f, 89.0f },   { "sync", "SYNC", 43.1f, 89.0f } };
    i.outputs = { { "sin", "SIN", 7.7f, 108.0f },  { "tri", "TRI", 19.5f, 108.0f },
                  { "saw", "SAW", 31.3f, 108.0f }, { "sqr", "SQR", 43.1f, 108.0f } };
    return i;
}

// Frequency ratios of the lanes: the oscillator itself, then detunes of
// -25, -16.7, -8.3, +8.3, +16.7 and +25 cents; the spare lane idles along.
// Computed when the program loads, so no audio thread ever initialises them.
const std::array<float, lanes> laneRatios {
    1.0f, std::exp2 (-1.0f / 48.0f), std::exp2 (-1.0f / 72.0f), std::exp2 (-1.0f / 144.0f),
    std::exp2 (1.0f / 144.0f), std::exp2 (1.0f / 72.0f), std::exp2 (1.0f / 48.0f), 1.0f
};

// The module reads its knobs and walks each voice's drift; the voices'
// pitches, phases and waves run on the lane kernels (lanes/VcoLanes.inl).
class VcoModule final : public Module
{
public:
    VcoModule() : Module (info()), kernels (laneKernels()), random (nextModuleSeed())
    {
        // The kernels' step constants must match the ones the band-limited step tables were built
        // with.
        static_assert (vcoStepFrames == kStepFrames && vcoStepPhases == kStepPhases);
        // Only partner lanes 1 to 6 get random start phases, so that unison partners don't begin
        // in phase. Lane 0 and the spare lane keep their initial value.
        for (auto& voice : voices)
            for (int u = 1; u <= partners; ++u)
                voice.phases[u] = random.nextFloat();
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildVcoInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int n = voiceCountFromInputs();
        setOutputChannels (n);

        // Pitch in octaves. For example, OCT 1, TUNE 7 and FINE 50 give 1 + 7.5 / 12 = 1.625.
        pitchRamp.begin (getParam (octave) + (getParam (tune) + getParam (fine) / 100.0f) / 12.0f, frames);
        // All of it: the kernels read whole registers of frames.
        alignas (32) float pitch[kSubBlockFrames];
        for (int k = 0; k < kSubBlockFrames; ++k)
            pitch[k] = pitchRamp.at (k);

        VcoJob job {};
        job.frames = frames;
        job.voices = n;
        job.pitch = pitch;
        job.pulseWidth = getParam (pw);
        job.fmAmount = getParam (fm);
        job.pwmAmount = getParam (pwm) * 0.1f;
        job.incrementScale = referenceHz / (float) context.sampleRate;
        const float u = getParam (unison);
        // Below 0.001 unison counts as off, and only lane 0 runs.
        job.unison = u > 0.001f;
        job.oscillators = job.unison ? partners + 1 : 1;
        // Divides by the root of the summed squared weights: 1 for the oscillator plus u squared
        // for each of the six partners. At u = 1 this is 1 / sqrt 7, about 0.378.
        job.norm = job.unison ? 1.0f / std::sqrt ((float) partners * u * u + 1.0f) : 1.0f;
        for (auto& weight : job.weights)
            weight = job.unison ? u : 0.0f;
        // Lane 0 always has full weight, and the spare lane never contributes.
        job.weights[0] = 1.0f;
        job.weights[lanes - 1] = 0.0f;
        job.fmConnected = inputs[fmIn].isConnected();
        job.syncConnected = inputs[syncIn].isConnected();
        for (int w = 0; w < waveCount; ++w)
            job.connected[w] = outputs[(size_t) w].connected;
        job.laneRatios = laneRatios.data();
        job.ramp = tableView (ramp);
        job.triangle = tableView (triangle);
        job.steps = { steps.step, steps.stepChange, steps.corner, steps.cornerChange, steps.delay };
        job.voiceState = voices.data();
        job.owed = owed.data();
        job.lone = &lone;
        job.scratch = &scratch;
        job.drift = driftFrames;

        const float driftAmount = getParam (drift);
        bool anySounding = false;
        for (int v = 0; v < n; ++v)
        {
            // An idle voice's pending values and owed steps are cleared, so a voice that wakes
            // later starts with nothing carried over.
            if (context.isVoiceIdle (v, n))
            {
                // An idle voice gives silence and loses what it still owed.
                job.idle |= 1u << v;
                for (auto& out : outputs)
                    std::fill (out.channel (v), out.channel (v) + frames, 0.0f);
                auto& voice = voices[(size_t) v];
                std::fill (std::begin (voice.pending), std::end (voice.pending), 0.0f);
                auto& owedSteps = owed[(size_t) v];
                // The owed arrays are only zeroed when a voice flagged that something was still
                // owed. The flag is cleared either way.
                if (owedSteps.any)
                    for (auto& wave : owedSteps.wave)
                        std::fill (std::begin (wave), std::end (wave), 0.0f);
                owedSteps.any = false;
                continue;
            }
            anySounding = true;
            job.voct[v] = inputs[voctIn].read (v);
            job.fm[v] = inputs[fmIn].read (v);
            job.pwm[v] = inputs[pwmIn].read (v);
            job.sync[v] = inputs[syncIn].read (v);
            for (int w = 0; w < waveCount; ++w)
                job.out[w][v] = outputs[(size_t) w].channel (v);
            auto& voiceDrift = drifts[(size_t) v];
            // Drift advances only for sounding voices, and only the first frames of each row are
            // refreshed.
            voiceDrift.advance (random, driftAmount, frames);
            for (int k = 0; k < frames; ++k)
                driftFrames[v][k] = voiceDrift.offset.at (k);
        }
        // If every voice is idle, the kernel is not called at all.
        if (anySounding)
            kernels.vco (job);
    }

private:
    // Packs raw pointers into the shared table, so the table must outlive the job that uses them.
    static TableView tableView (const BandLimitedTable& table) noexcept
    {
        return { table.samples.data(), table.levelOffset.data(), table.steps.data() };
    }

    const LaneKernels& kernels;
    // Bound once at construction to the tables that the shared accessors return.
    const BandLimitedTable& ramp = rampTables();
    const BandLimitedTable& triangle = triangleTables();
    const BandLimitedSteps& steps = bandLimitedSteps();
    juce::Random random;
    ParamRamp pitchRamp;
    std::array<VcoVoice, kMaxVoices> voices {};
    std::array<PitchDrift, kMaxVoices> drifts {};
    std::array<VcoOwedSteps, kMaxVoices> owed {};
    alignas (32) float driftFrames[kMaxVoices][kSubBlockFrames] {};
    VcoVoiceFrames lone {};
    VcoScratch scratch {};
};

} // namespace

const ModuleInfo& vcoModuleInfo()            { return VcoModule::info(); }
std::unique_ptr<Module> createVcoModule()    { return std::make_unique<VcoModule>(); }

} // namespace ovn

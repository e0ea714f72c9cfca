/*
 * Builds a three-oscillator voice with phase modulation and seven detuned unison partners per
 * voice. Each block, process reads every knob once into a shared TripleOscBlock: per-oscillator
 * wave, phase increment and normalised level, plus per-partner detune ratios and pan gains. It
 * then walks the voices, advancing each sounding voice's PitchDrift and handing a TripleOscJob to
 * the lane kernel. That job points at the shared block, the voice's phase state, the shared
 * scratch frames and the output channels. The kernel runs the voices one after another, so all of
 * them can reuse one scratch area.
 */
#include "ModuleTypes.h"
#include "dsp/PitchDrift.h"
#include "dsp/BandLimitedTables.h"
#include "simd/lanes/LaneKernels.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Wave { sinWave, triWave, sawWave, sqrWave };
// Each oscillator owns four parameters in the order wave, oct, tune, level, so oscillators 1 to 3
// fill indices 0 to 11 and fm21 starts at 12; the push_back order in buildTripleOscInfo must keep
// this layout.
enum Param { fm21Param = 12, fm32Param, feedbackParam, unisonParam, detuneParam, spreadParam, driftParam };
enum Input { voctIn, fmIn, unisonIn };
enum Output { leftOut, rightOut, monoOut };

constexpr int oscillators = 3;
constexpr int partners = tripleOscPartners;
constexpr float referenceHz = 261.6256f;

// Partner j sits at offset m_j of the detune: the centre first, then the
// outer pair, then the two inner pairs.
constexpr float partnerOffsets[partners] { 0.0f, -1.0f, 1.0f, -2.0f / 3.0f, 2.0f / 3.0f, -1.0f / 3.0f, 1.0f / 3.0f };

ModuleInfo buildTripleOscInfo()
{
    ModuleInfo i;
    i.typeId = "osc3";
    i.shortName = "3 OSC";
    i.title = "FM + UNISON";
    i.category = "Sound sources";
    i.widthHP = 22;
    i.scheme = 2;
    i.colour = 0xFFFFB13B;

    const float rows[oscillators] { 32.0f, 52.0f, 72.0f };
    for (int n = 1; n <= oscillators; ++n)
    {
        const juce::String digit (n);
        const float y = rows[n - 1];
        // Oscillators 1 and 2 default to saw and oscillator 3 to sine.
        i.params.push_back ({ kindSelector, "wave" + digit, "OSC " + digit, { "SIN", "TRI", "SAW", "SQR" },
                              n == 3 ? (int) sinWave : (int) sawWave, 16.0f, y });
        i.params.push_back ({ "oct" + digit, "OCT", Range (-3.0f, 3.0f, 1.0f), 0.0f, unitOctaves, knobSmall, 33.0f, y });
        i.params.push_back ({ "tune" + digit, "TUNE", Range (-12.0f, 12.0f), 0.0f, unitSemitones, knobSmall, 45.0f, y });
        i.params.push_back ({ "level" + digit, "LEVEL", Range (0.0f, 1.0f), n == 1 ? 1.0f : 0.0f, unitPercent, knobSmall, 57.0f, y });
    }
    i.params.push_back ({ "fm21", "FM 2>1", Range (0.0f, 1.0f), 0.0f, unitPercent, knobSmall, 69.0f, 32.0f });
    i.params.push_back ({ "fm32", "FM 3>2", Range (0.0f, 1.0f), 0.0f, unitPercent, knobSmall, 69.0f, 52.0f });
    i.params.push_back ({ "feedback", "FEEDBK", Range (0.0f, 1.0f), 0.0f, unitPercent, knobSmall, 69.0f, 72.0f });
    i.params.push_back ({ "unison", "UNISON", Range (0.0f, 1.0f), 0.0f, unitPercent, knobMedium, 88.0f, 34.0f });
    i.params.push_back ({ "detune", "DETUNE", Range (0.0f, 50.0f), 20.0f, unitCents, knobMedium, 103.5f, 34.0f });
    i.params.push_back ({ "spread", "SPREAD", Range (0.0f, 1.0f), 1.0f, unitPercent, knobSmall, 88.0f, 56.0f });
    i.params.push_back ({ "drift", "DRIFT", Range (0.0f, 1.0f), 0.0f, unitPercent, knobSmall, 103.5f, 56.0f });

    i.inputs = { { "voct", "V/OCT", 12.0f, 91.0f }, { "fm", "FM CV", 26.0f, 91.0f }, { "unison", "UNI CV", 40.0f, 91.0f } };
    i.outputs = { { "left", "L", 78.0f, 108.0f }, { "right", "R", 91.5f, 108.0f }, { "mono", "MONO", 105.0f, 108.0f } };
    return i;
}

// Three band-limited oscillators with phase modulation 3 > 2 > 1, feedback
// on 3, and seven unison partners per voice: the module reads its knobs and
// walks each voice's drift; each voice's sub-block runs on the lane kernels
// (lanes/TripleOscLanes.inl), all seven partners side by side.
class TripleOscModule final : public Module
{
public:
    // Every partner of every voice starts at its own random phase for each of the three
    // oscillators, so a voice's seven partners do not begin in step.
    TripleOscModule() : Module (info()), kernels (laneKernels()), random (nextModuleSeed())
    {
        for (auto& voice : voices)
            for (int j = 0; j < partners; ++j)
            {
                voice.phase1[j] = random.nextFloat();
                voice.phase2[j] = random.nextFloat();
                voice.phase3[j] = random.nextFloat();
            }
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildTripleOscInfo();
        return descriptor;
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int n = voiceCountFromInputs();
        setOutputChannels (n);

        TripleOscBlock b {};
        float levelSum = 0.0f;
        for (int o = 0; o < oscillators; ++o)
        {
            b.wave[o] = getChoice (4 * o);
            const float pitchOffset = getParam (4 * o + 1) + getParam (4 * o + 2) / 12.0f;
            // Phase increment per sample, in cycles. For example, oct 1 and tune 0 at 48 kHz give
            // 523.25 / 48000 ≈ 0.0109.
            b.incrementScale[o] = (float) (referenceHz * std::exp2 ((double) pitchOffset) / context.sampleRate);
            b.level[o] = getParam (4 * o + 3);
            levelSum += b.level[o];
        }
        // Levels are scaled down only when their sum passes 1. Levels 1, 1 and 0.5 sum to 2.5 and
        // become 0.4, 0.4 and 0.2. The default of 1, 0 and 0 is left as it is.
        const float levelNorm = 1.0f / std::max (levelSum, 1.0f);
        for (auto& level : b.level)
            level *= levelNorm;

        b.fm21 = getParam (fm21Param);
        b.fm32 = getParam (fm32Param);
        b.feedback = getParam (feedbackParam);
        b.unison = getParam (unisonParam);
        const float drift = getParam (driftParam);
        const float detune = getParam (detuneParam);
        const float spread = getParam (spreadParam);
        float maxRatio = 0.0f;
        for (int j = 0; j < partners; ++j)
        {
            // Partner detune in cents is the DETUNE value times the partner's offset. At 20 cents,
            // offset -1 gives 2^(-20/1200) ≈ 0.9885 and offset 2/3 gives about +13.3 cents.
            // maxRatio is 1 when detune is 0.
            b.ratio[j] = std::exp2 (detune * partnerOffsets[j] / 1200.0f);
            maxRatio = std::max (maxRatio, b.ratio[j]);
            // A positive pan lowers only the left gain and a negative pan lowers only the right:
            // pan 0.5 gives left 0.5 and right 1. The centre partner, and every partner at spread
            // 0, keeps both gains at 1.
            const float pan = juce::jlimit (-1.0f, 1.0f, spread * partnerOffsets[j]);
            b.leftGain[j] = std::min (1.0f - pan, 1.0f);
            b.rightGain[j] = std::min (1.0f + pan, 1.0f);
        }
        b.maxRatio = maxRatio;
        // Per-sample decay factor with a 20 ms time constant at any sample rate; at 48 kHz it is
        // about 0.99896.
        b.holdDecay = (float) std::exp (-50.0 / context.sampleRate);
        b.frames = frames;
        b.ramp = tableView (ramp);
        b.triangle = tableView (triangle);

        b.stereoUsed = outputs[leftOut].connected || outputs[rightOut].connected;
        b.monoUsed = outputs[monoOut].connected;
        // With no output patched, nothing is computed: phases and drift stand still until an
        // output is connected.
        if (! b.stereoUsed && ! b.monoUsed)
            return;

        for (int v = 0; v < n; ++v)
        {
            // An idle voice gets silent outputs and skips both its drift step and the kernel, so
            // its phases are held.
            if (context.isVoiceIdle (v, n))
            {
                for (auto& out : outputs)
                    std::fill (out.channel (v), out.channel (v) + frames, 0.0f);
                continue;
            }

            auto& voiceDrift = drifts[(size_t) v];
            voiceDrift.advance (random, drift, frames);
            alignas (32) float driftFrames[kSubBlockFrames];
            // Copies the drift offset for each frame into one aligned array that the kernel reads.
            for (int k = 0; k < frames; ++k)
                driftFrames[k] = voiceDrift.offset.at (k);

            TripleOscJob job {};
            job.block = &b;
            job.voct = inputs[voctIn].read (v);
            job.fmCv = inputs[fmIn].read (v);
            job.uniCv = inputs[unisonIn].read (v);
            job.drift = driftFrames;
            job.voice = &voices[(size_t) v];
            job.scratch = &scratch;
            // Null pointers tell the kernel which output groups to skip.
            job.left = b.stereoUsed ? outputs[leftOut].channel (v) : nullptr;
            job.right = b.stereoUsed ? outputs[rightOut].channel (v) : nullptr;
            job.mono = b.monoUsed ? outputs[monoOut].channel (v) : nullptr;
            kernels.tripleOscVoice (job);
        }
    }

private:
    static TableView tableView (const BandLimitedTable& table) noexcept
    {
        return { table.samples.data(), table.levelOffset.data(), table.steps.data() };
    }

    const LaneKernels& kernels;
    const BandLimitedTable& ramp = rampTables();
    const BandLimitedTable& triangle = triangleTables();
    juce::Random random;
    std::array<TripleOscVoice, kMaxVoices> voices {};
    std::array<PitchDrift, kMaxVoices> drifts {};
    TripleOscFrames scratch {};
};

} // namespace

const ModuleInfo& tripleOscModuleInfo()            { return TripleOscModule::info(); }
std::unique_ptr<Module> createTripleOscModule()    { return std::make_unique<TripleOscModule>(); }

} // namespace ovn

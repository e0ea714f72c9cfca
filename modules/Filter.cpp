/*
 * Splits each voice of a polyphonic audio input into low-pass, band-pass and high-pass outputs
 * through one of three filter types at one of two slopes, with the filtering itself done by one
 * lane-kernel call over voice-minor rows. For each sub-block, process decides how many voices to
 * work on, advances a fade around any change of settings, and turns the knobs and CV inputs into
 * per-frame, per-voice cutoff and resonance rows. It then upsamples the running quads of voices by
 * 2, or by 4 while drive is on, filters them, downsamples each plugged output and transposes it
 * back into per-voice channels. A change of type, slope or factor waits until the fade reaches
 * zero, and then the filter state is cleared.
 */
#include "ModuleTypes.h"
#include "simd/FastMath.h"
#include "simd/FloatVec.h"
#include "dsp/HalfBandOversampler.h"

#include <cmath>

namespace ovn
{
namespace
{

enum Param { typeParam, cutoffParam, resParam, driveParam, cvParam, slopeParam, keytrackParam };
enum Input { audioIn, cvIn, keyIn, resIn };
enum Output { lpOut, bpOut, hpOut, outputCount };
enum FilterType { ladderType, acidType, svfType };

constexpr int maxFactor = 4;
// Sizes the oversampled buffers for the larger factor: kSubBlockFrames frames times 4.
constexpr int maxOversampled = kSubBlockFrames * maxFactor;
constexpr float pi = 3.14159265f;
// Feeds the lanes of a quad above voice count c, so those lanes filter zeros.
alignas (32) const float silence[kSubBlockFrames] {};

// Voices are oversampled and filtered four at a time, one register's lanes.
constexpr int quadVoices = 4;
constexpr int quadCount = kMaxVoices / quadVoices;

ModuleInfo buildVcfInfo()
{
    ModuleInfo i;
    i.typeId = "vcf";
    i.shortName = "VCF";
    i.title = "FILTER";
    i.category = "Filters & shapers";
    i.widthHP = 10;
    i.scheme = 2;
    i.colour = 0xFF4FD2FF;
    i.params = {
        { kindSelector, "type", "", { "LADDER", "ACID", "SVF" }, 0, 25.4f, 21.0f },
        { "cutoff", "FREQ", logRange (20.0f, 20000.0f), 2000.0f, unitHz, knobLarge, 25.4f, 39.0f },
        { "res", "RES", Range (0.0f, 1.0f), 0.1f, unitPercent, knobMedium, 11.5f, 57.0f },
        { "drive", "DRIVE", Range (0.0f, 1.0f), 0.0f, unitPercent, knobMedium, 39.3f, 57.0f },
        { "cv", "CV", Range (-1.0f, 1.0f), 0.0f, unitSignedPercent, knobSmall, 11.5f, 73.0f },
        { kindToggle, "slope", "SLOPE", { "12", "24" }, 1, 25.4f, 73.0f },
        { "keytrack", "KEY", Range (0.0f, 1.0f), 1.0f, unitPercent, knobSmall, 39.3f, 73.0f },
    };
    i.inputs = { { "in", "IN", 7.7f, 91.0f }, { "cv", "CV", 19.5f, 91.0f },
                 { "key", "KEY", 31.3f, 91.0f }, { "res", "RES", 43.1f, 91.0f } };
    i.outputs = { { "lp", "LP", 11.5f, 109.0f }, { "bp", "BP", 25.4f, 109.0f }, { "hp", "HP", 39.3f, 109.0f } };
    return i;
}

class VcfModule final : public Module
{
public:
    VcfModule() : Module (info()), kernels (laneKernels())
    {
        // One FloatVec holds exactly one quad, which the transposes and the per-quad masks rely
        // on.
        static_assert (floatVecLanes == quadVoices);
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildVcfInfo();
        return descriptor;
    }

    // Both factors' resamplers and all filter state start from rest, and every quad is marked
    // stopped so it resets again when it next sounds.
    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        for (auto& group : groups)
            group.reset();
        std::fill (quadRunning, quadRunning + quadCount, false);
        state = {};
    }

    void process (const ProcessContext& context) override
    {
        const int frames = context.frames;
        const int n = voiceCountFromInputs();
        setOutputChannels (n);

        bool anyConnected = false;
        for (auto& out : outputs)
            anyConnected = anyConnected || out.connected;
        if (! anyConnected)
        {
            // Clearing used makes each output's second SVF section restart from rest once it is
            // plugged again.
            std::fill (used, used + outputCount, false);
            std::fill (quadRunning, quadRunning + quadCount, false);
            return;
        }

        // With envelopes telling us who sounds, voices above the highest one
        // that does are neither oversampled nor filtered.
        int c = n;
        // c becomes the highest set bit of voiceMask plus one. For example, with n = 8 and mask
        // 0b00100100 the loop stops at v = 5, so c = 6 and voices 6 and 7 are zeroed. An empty
        // mask leaves c at 0, zeroes every voice and returns.
        if (context.gateDrivesEnvelope && n > 1)
        {
            c = 0;
            for (int v = n - 1; v >= 0 && c == 0; --v)
                if ((context.voiceMask & (1 << v)) != 0)
                    c = v + 1;
            for (auto& out : outputs)
                for (int v = c; v < n; ++v)
                    std::fill (out.channel (v), out.channel (v) + frames, 0.0f);
        }
        if (c == 0)
        {
            std::fill (quadRunning, quadRunning + quadCount, false);
            return;
        }

        const double rate = context.sampleRate;
        const int type = juce::jlimit (0, 2, getChoice (typeParam));
        const bool slope24 = getParam (slopeParam) > 0.5f;
        const int wantGroup = getParam (driveParam) > 0.001f ? 1 : 0;
        // On the first call the current settings are adopted with no fade.
        if (currentType < 0)
        {
            currentType = type;
            currentSlope24 = slope24;
            activeGroup = wantGroup;
        }

        const bool switching = type != currentType || slope24 != currentSlope24 || wantGroup != activeGroup;
        updateFade (frames, rate, switching);
        // While switching, the old settings keep filtering at falling gain, and the new ones take
        // over only once the fade has reached zero.
        const bool switchNow = switching && fade <= 0.0f;

        computeControls (frames, c, rate);

        const int factor = activeGroup == 1 ? 4 : 2;
        const int oversampled = frames * factor;
        auto& group = groups[activeGroup];
        // Rounds c up to whole quads, for example c = 5 gives 8 lanes.
        const int lanes = (c + 3) & ~3;

        // A quad of voices none of which sounds is neither oversampled nor
        // filtered: its state waits, and its oversamplers start again from
        // rest when one of its voices does.
        for (int q = 0; q < quadCount; ++q)
        {
            bool sounding = false;
            for (int v = q * quadVoices; v < std::min ((q + 1) * quadVoices, c); ++v)
                sounding = sounding || ! context.isVoiceIdle (v, n);
            // A quad that starts sounding again resets its oversamplers, so they do not carry
            // stale history.
            if (sounding && ! quadRunning[q])
                group.resetQuad (q);
            quadRunning[q] = sounding;
        }

        // All three outputs filter the same input, so one upsampling serves them all.
        std::uint32_t runningLanes = 0;
        for (int q = 0; q < lanes / quadVoices; ++q)
        {
            if (! quadRunning[q])
                continue;
            // Four mask bits per quad, so quad 1 sets 0xf0.
            runningLanes |= 0xfu << (q * quadVoices);
            const int count = std::min (quadVoices, c - q * quadVoices);
            const float* in[quadVoices];
            for (int r = 0; r < quadVoices; ++r)
                in[r] = r < count ? inputs[audioIn].read (q * quadVoices + r) : silence;
            toVoiceMinor (in, dry, q * quadVoices, frames);
        }
        group.up.process (runningLanes, dry, input, frames);

        for (int o = 0; o < outputCount; ++o)
        {
            // The 24 dB SVF's second section of an output runs only while the
            // output is plugged: plugged again, it starts from rest.
            const bool plugged = outputs[(size_t) o].connected;
            // Output o's second section lives in state.sv rows 2 + 2o and 3 + 2o.
            if (plugged && ! used[o])
                for (int v = 0; v < kMaxVoices; ++v)
                    state.sv[2 + 2 * o][v] = state.sv[3 + 2 * o][v] = 0.0f;
            used[o] = plugged;
        }

        // Idle voices, the padding lanes above c and quads that do not run
        // keep their state untouched.
        std::uint32_t kept = ~runningLanes;
        for (int v = 0; v < kMaxVoices; ++v)
            if (v >= c || context.isVoiceIdle (v, n))
                kept |= 1u << v;
        VcfFilterJob job {};
        job.frames = frames;
        job.factor = factor;
        job.lanes = lanes;
        // The filter runs at the oversampled rate, for example 48 kHz at factor 2 gives 96000.
        job.rate = (float) (rate * factor);
        // The job uses the settings in force, not the requested ones, until the fade has finished.
        job.type = currentType;
        job.slope24 = currentSlope24;
        job.drive = driveOn;
        for (int o = 0; o < outputCount; ++o)
            job.used[o] = used[o];
        job.running = runningLanes;
        job.kept = kept;
        job.gainAt = gainAt;
        job.driveGain = driveGain;
        job.driveNorm = driveNorm;
        job.cutoff = cutoff;
        job.resonance = resonance;
        job.input = input;
        for (int o = 0; o < outputCount; ++o)
            job.result[o] = result[o];
        job.state = &state;
        job.coefficients = &coefficients;
        // A single call filters every lane for all three outputs at once.
        kernels.vcfFilter (job);

        for (int o = 0; o < outputCount; ++o)
        {
            if (! used[o])
                continue;
            // An idle voice inside a running quad gets zeros, so its downsampled output is silent.
            for (int v = 0; v < c; ++v)
                if (context.isVoiceIdle (v, n))
                    for (int i = 0; i < oversampled; ++i)
                        result[o][i][v] = 0.0f;
            group.down[o].process (runningLanes, result[o], wet, frames);
            for (int q = 0; q < lanes / quadVoices; ++q)
            {
                const int count = std::min (quadVoices, c - q * quadVoices);
                float* out[quadVoices];
                for (int r = 0; r < quadVoices; ++r)     // the padding lanes above c land in scratch
                    out[r] = r < count ? outputs[(size_t) o].channel (q * quadVoices + r) : scratch;
                // A quad that does not run still writes silence to its real channels.
                if (! quadRunning[q])
                {
                    for (int r = 0; r < count; ++r)
                        std::fill (out[r], out[r] + frames, 0.0f);
                    continue;
                }
                fromVoiceMinor (wet, out, q * quadVoices, frames);
            }
        }

        // The new settings are applied only now, after this block has been filtered with the old
        // ones. Because switching is then false, updateFade raises the fade again from zero over
        // the next blocks.
        if (switchNow)
        {
            currentType = type;
            currentSlope24 = slope24;
            if (wantGroup != activeGroup)
            {
                // Reset so the new factor's resamplers start from rest, not from history left over
                // from when they last ran.
                groups[wantGroup].reset();
                activeGroup = wantGroup;
            }
            state = {};
        }
    }

private:
    // One oversampling factor's resamplers: one upsampling serves every
    // output, and each output downsamples its own result with its own state.
    struct Resamplers
    {
        // Three downsamplers, one per output, each keeping its own state, with one upsampler
        // shared by all.
        explicit Resamplers (int factor)
            : up (factor), down { HalfBandDownsampler (factor), HalfBandDownsampler (factor), HalfBandDownsampler (factor) } {}

        void reset() noexcept
        {
            up.reset();
            for (auto& d : down)
                d.reset();
        }

        void resetQuad (int q) noexcept
        {
            up.resetQuad (q);
            for (auto& d : down)
                d.resetQuad (q);
        }

        HalfBandUpsampler up;
        HalfBandDownsampler down[outputCount];
    };

    // Four voice-major channels into lanes v to v + 3 of voice-minor rows, four frames at a time.
    static void toVoiceMinor (const float* const (&channels)[quadVoices], VoiceRow* rows, int v, int frames) noexcept
    {
        // Whole groups of four frames go through a 4x4 transpose. Any remaining frames are copied
        // one lane at a time, so frames = 10 transposes frames 0 to 7 and copies frames 8 and 9.
        // The aligned stores rely on v being a multiple of 4.
        int k = 0;
        for (; k + 4 <= frames; k += 4)
        {
            FloatVec a = loadUnaligned (channels[0] + k), b = loadUnaligned (channels[1] + k);
            FloatVec d = loadUnaligned (channels[2] + k), e = loadUnaligned (channels[3] + k);
            transpose (a, b, d, e);
            storeVec (rows[k] + v, a);
            storeVec (rows[k + 1] + v, b);
            storeVec (rows[k + 2] + v, d);
            storeVec (rows[k + 3] + v, e);
        }
        for (; k < frames; ++k)
            for (int r = 0; r < quadVoices; ++r)
                rows[k][v + r] = channels[r][k];
    }

    // The way back: lanes v to v + 3 into four voice-major channels.
    static void fromVoiceMinor (const VoiceRow* rows, float* const (&channels)[quadVoices], int v, int frames) noexcept
    {
        // Mirrors toVoiceMinor: aligned loads from the rows, unaligned stores into the channels.
        int k = 0;
        for (; k + 4 <= frames; k += 4)
        {
            FloatVec a = loadVec (rows[k] + v), b = loadVec (rows[k + 1] + v);
            FloatVec d = loadVec (rows[k + 2] + v), e = loadVec (rows[k + 3] + v);
            transpose (a, b, d, e);
            storeUnaligned (channels[0] + k, a);
            storeUnaligned (channels[1] + k, b);
            storeUnaligned (channels[2] + k, d);
            storeUnaligned (channels[3] + k, e);
        }
        for (; k < frames; ++k)
            for (int r = 0; r < quadVoices; ++r)
                channels[r][k] = rows[k][v + r];
    }

    // 5 ms raised-cosine fade around a change of type, slope or oversampling.
    void updateFade (int frames, double rate, bool fadingOut) noexcept
    {
        // With no change pending and the fade complete, every frame takes the constant full gain.
        if (! fadingOut && fade >= 1.0f)
        {
            std::fill (gainAt, gainAt + frames, 5.0f);
            return;
        }
        // The fade moves across its full range in 5 ms worth of samples, 240 at 48 kHz, so the
        // step is about 0.00417. The max keeps the step at or below 1.
        const float step = 1.0f / (float) std::max (rate * 0.005, 1.0);
        for (int k = 0; k < frames; ++k)
        {
            fade = juce::jlimit (0.0f, 1.0f, fadingOut ? fade - step : fade + step);
            // Raised cosine: fade 0.5 gives 0.5 - 0.5 cos(pi/2) = 0.5, scaled to 2.5.
            gainAt[k] = 5.0f * (fade < 1.0f ? 0.5f - 0.5f * std::cos (pi * fade) : 1.0f);
        }
    }

    void computeControls (int frames, int c, double rate) noexcept
    {
        // The cutoff ramps in log2 Hz, so a sweep moves evenly in octaves: 2000 Hz is about 10.97.
        cutoffRamp.begin (std::log2 (getParam (cutoffParam)), frames);
        resRamp.begin (getParam (resParam), frames);
        // Drive ramps only in the factor-4 group. Until the switch takes effect it stays at zero.
        driveRamp.begin (activeGroup == 1 ? getParam (driveParam) : 0.0f, frames);

        // Whole registers: the frames past `frames` are worked out and never read.
        alignas (32) float drive[kSubBlockFrames];
        float peakDrive = 0.0f;
        for (int k = 0; k < kSubBlockFrames; ++k)
            drive[k] = driveRamp.at (k);
        // The peak is taken over real frames only, and it alone decides whether the drive path
        // runs this block.
        for (int k = 0; k < frames; ++k)
            peakDrive = std::max (peakDrive, drive[k]);
        driveOn = peakDrive > 0.001f;
        if (driveOn)
            for (int k = 0; k < frames; k += floatVecLanes)
            {
                const FloatVec d = loadVec (drive + k);
                // Gain is 1 + 15 d², so d = 0.5 gives 4.75 and d = 1 gives 16. driveNorm is the
                // reciprocal of saturate applied to that gain.
                const FloatVec gain = d * d * 15.0f + 1.0f;
                storeVec (driveGain + k, gain);
                storeVec (driveNorm + k, divide (splat (1.0f), saturate (gain)));
            }

        alignas (32) float logCutoff[kSubBlockFrames], resonanceKnob[kSubBlockFrames];
        for (int k = 0; k < frames; ++k)
        {
            logCutoff[k] = cutoffRamp.at (k);
            resonanceKnob[k] = resRamp.at (k);
        }
        VcfControlsJob job {};
        // Input pointers are set only for voices below c, the only ones the controls kernel is
        // told about.
        for (int v = 0; v < c; ++v)
        {
            job.cv[v] = inputs[cvIn].read (v);
            job.key[v] = inputs[keyIn].read (v);
            job.res[v] = inputs[resIn].read (v);
        }
        job.logCutoff = logCutoff;
        job.resonance = resonanceKnob;
        job.cvAmount = getParam (cvParam);
        job.keyAmount = getParam (keytrackParam);
        // Cutoff is capped at 0.45 times the host rate, but never above 24 kHz. At 44.1 kHz that
        // is 19845 Hz.
        job.maxCutoff = (float) std::min (0.45 * rate, 24000.0);
        job.frames = frames;
        job.voices = c;
        job.cutoff = cutoff;
        job.resonanceOut = resonance;
        kernels.vcfControls (job);
    }

    // Index 0 oversamples by 2 and index 1 by 4, matching activeGroup and the factor chosen in
    // process.
    Resamplers groups[2] { Resamplers (2), Resamplers (4) };
    bool quadRunning[quadCount] {};
    bool used[outputCount] {};
    int activeGroup = 0;
    // -1 means no settings have been adopted yet.
    int currentType = -1;
    bool currentSlope24 = true;
    // 1 means full gain and no fade in progress.
    float fade = 1.0f;
    bool driveOn = false;

    ParamRamp cutoffRamp, resRamp, driveRamp;
    const LaneKernels& kernels;
    VcfState state {};
    VcfCoefficients coefficients {};

    alignas (32) float gainAt[kSubBlockFrames] {};
    alignas (32) float driveGain[kSubBlockFrames] {};
    alignas (32) float driveNorm[kSubBlockFrames] {};
    alignas (32) float cutoff[kSubBlockFrames][kMaxVoices] {};
    alignas (32) float resonance[kSubBlockFrames][kMaxVoices] {};
    alignas (32) float dry[kSubBlockFrames][kMaxVoices] {};       // the input at the host rate
    alignas (32) float wet[kSubBlockFrames][kMaxVoices] {};       // one output, downsampled
    alignas (32) float scratch[kSubBlockFrames] {};
    // Voice-minor rows at the oversampled rate: one row per oversampled frame and one lane per
    // voice.
    alignas (32) float input[maxOversampled][kMaxVoices] {};
    alignas (32) float result[outputCount][maxOversampled][kMaxVoices] {};
};

} // namespace

const ModuleInfo& vcfModuleInfo()            { return VcfModule::info(); }
std::unique_ptr<Module> createVcfModule()    { return std::make_unique<VcfModule>(); }

} // namespace ovn

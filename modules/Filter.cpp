#include "ModuleTypes.h"
#include "dsp/FastMath.h"
#include "dsp/FloatVec.h"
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
constexpr int maxOversampled = kSubBlockFrames * maxFactor;
constexpr float pi = 3.14159265f;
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

// Output gains of the two ladder types, by slope (12, 24) and output (LP, BP, HP).
constexpr float ladderGains[2][3] { { 1.12f, 0.65f, 1.38f }, { 1.16f, 0.457f, 1.57f } };
constexpr float acidGains[2][3]   { { 1.16f, 0.589f, 1.4f }, { 1.2f, 0.394f, 0.87f } };

// Filter state of all voices, voice-minor: every step below runs one loop
// over the voices, which the compiler turns into vector code.
// One frame's coefficients of every voice (the SVF reuses the first fields).
struct alignas (32) Coefficients
{
    float g1[kMaxVoices], a[kMaxVoices], k[kMaxVoices], invDen[kMaxVoices], lpGain[kMaxVoices], bpGain[kMaxVoices];
    // The ladder's poles in closed form: pole j's output is gain[j] times the
    // saturated input plus its state part, its next state twice that less the
    // state; the feedback sum S weighs the four states by weight[j].
    float oneMinusG1[kMaxVoices], oneMinusA[kMaxVoices];
    float gain[4][kMaxVoices], weight[4][kMaxVoices];
};

struct alignas (32) FilterState
{
    float s1[kMaxVoices], s2[kMaxVoices], s3[kMaxVoices], s4[kMaxVoices], hp[kMaxVoices];   // ladder and ACID
    float sv[8][kMaxVoices];                                                                // SVF integrators

    void clear() noexcept { *this = FilterState(); }
};

class VcfModule final : public Module
{
public:
    VcfModule() : Module (info())
    {
        static_assert (floatVecLanes == quadVoices);
        state.clear();
    }

    static const ModuleInfo& info()
    {
        static const ModuleInfo descriptor = buildVcfInfo();
        return descriptor;
    }

    void prepare (double newSampleRate) override
    {
        Module::prepare (newSampleRate);
        for (auto& group : groups)
            group.reset();
        std::fill (quadRunning, quadRunning + quadCount, false);
        state.clear();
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
            std::fill (used, used + outputCount, false);
            std::fill (quadRunning, quadRunning + quadCount, false);
            return;
        }

        // With envelopes telling us who sounds, voices above the highest one
        // that does are neither oversampled nor filtered.
        int c = n;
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
        if (currentType < 0)
        {
            currentType = type;
            currentSlope24 = slope24;
            activeGroup = wantGroup;
        }

        const bool switching = type != currentType || slope24 != currentSlope24 || wantGroup != activeGroup;
        updateFade (frames, rate, switching);
        const bool switchNow = switching && fade <= 0.0f;

        computeControls (frames, c, rate);

        const int factor = activeGroup == 1 ? 4 : 2;
        const int oversampled = frames * factor;
        auto& group = groups[activeGroup];
        const int lanes = (c + 3) & ~3;

        // A quad of voices none of which sounds is neither oversampled nor
        // filtered: its state waits, and its oversamplers start again from
        // rest when one of its voices does.
        for (int q = 0; q < quadCount; ++q)
        {
            bool sounding = false;
            for (int v = q * quadVoices; v < std::min ((q + 1) * quadVoices, c); ++v)
                sounding = sounding || ! context.isVoiceIdle (v, n);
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
            if (plugged && ! used[o])
                for (int v = 0; v < kMaxVoices; ++v)
                    state.sv[2 + 2 * o][v] = state.sv[3 + 2 * o][v] = 0.0f;
            used[o] = plugged;
        }

        // Idle voices, and the padding lanes above c, keep their state untouched.
        bool keepSome = lanes > c;
        for (int v = 0; v < c; ++v)
            keepSome = keepSome || context.isVoiceIdle (v, n);
        if (keepSome)
            saved = state;
        runFilter (frames, factor, lanes, rate * factor);
        if (keepSome)
            for (int v = 0; v < lanes; ++v)
                if (v >= c || context.isVoiceIdle (v, n))
                    restoreVoice (v);

        for (int o = 0; o < outputCount; ++o)
        {
            if (! used[o])
                continue;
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
                if (! quadRunning[q])
                {
                    for (int r = 0; r < count; ++r)
                        std::fill (out[r], out[r] + frames, 0.0f);
                    continue;
                }
                fromVoiceMinor (wet, out, q * quadVoices, frames);
            }
        }

        if (switchNow)
        {
            currentType = type;
            currentSlope24 = slope24;
            if (wantGroup != activeGroup)
            {
                groups[wantGroup].reset();
                activeGroup = wantGroup;
            }
            state.clear();
        }
    }

private:
    // One oversampling factor's resamplers: one upsampling serves every
    // output, and each output downsamples its own result with its own state.
    struct Resamplers
    {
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
        if (! fadingOut && fade >= 1.0f)
        {
            std::fill (gainAt, gainAt + frames, 5.0f);
            return;
        }
        const float step = 1.0f / (float) std::max (rate * 0.005, 1.0);
        for (int k = 0; k < frames; ++k)
        {
            fade = juce::jlimit (0.0f, 1.0f, fadingOut ? fade - step : fade + step);
            gainAt[k] = 5.0f * (fade < 1.0f ? 0.5f - 0.5f * std::cos (pi * fade) : 1.0f);
        }
    }

    void computeControls (int frames, int c, double rate) noexcept
    {
        cutoffRamp.begin (std::log2 (getParam (cutoffParam)), frames);
        resRamp.begin (getParam (resParam), frames);
        driveRamp.begin (activeGroup == 1 ? getParam (driveParam) : 0.0f, frames);

        // Whole registers: the frames past `frames` are worked out and never read.
        alignas (32) float drive[kSubBlockFrames];
        float peakDrive = 0.0f;
        for (int k = 0; k < kSubBlockFrames; ++k)
            drive[k] = driveRamp.at (k);
        for (int k = 0; k < frames; ++k)
            peakDrive = std::max (peakDrive, drive[k]);
        driveOn = peakDrive > 0.001f;
        if (driveOn)
            for (int k = 0; k < frames; k += floatVecLanes)
            {
                const FloatVec d = loadVec (drive + k);
                const FloatVec gain = d * d * 15.0f + 1.0f;
                storeVec (driveGain + k, gain);
                storeVec (driveNorm + k, divide (splat (1.0f), saturate (gain)));
            }

        const float cvAmount = getParam (cvParam);
        const float keyAmount = getParam (keytrackParam);
        const float maxCutoff = (float) std::min (0.45 * rate, 24000.0);
        // Worked out voice by voice (the ports hold a voice's frames together),
        // then turned voice-minor four voices and four frames at a time. The
        // padding lanes of the last quad run on a quiet, stable setting.
        for (int v0 = 0; v0 < c; v0 += quadVoices)
        {
            alignas (32) float hz[quadVoices][kSubBlockFrames], r[quadVoices][kSubBlockFrames];
            for (int q = 0; q < quadVoices; ++q)
            {
                if (v0 + q >= c)
                {
                    std::fill (hz[q], hz[q] + frames, 1000.0f);
                    std::fill (r[q], r[q] + frames, 0.0f);
                    continue;
                }
                const float* cv = inputs[cvIn].read (v0 + q);
                const float* key = inputs[keyIn].read (v0 + q);
                const float* res = inputs[resIn].read (v0 + q);
                for (int k = 0; k < frames; ++k)
                {
                    const float h = fastExp2 (cutoffRamp.at (k) + cvAmount * cv[k] + keyAmount * key[k]);
                    hz[q][k] = h < 10.0f ? 10.0f : (h > maxCutoff ? maxCutoff : h);
                    const float x = resRamp.at (k) + res[k] * 0.1f;
                    r[q][k] = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
                }
            }
            const float* const hzRows[quadVoices] { hz[0], hz[1], hz[2], hz[3] };
            const float* const resRows[quadVoices] { r[0], r[1], r[2], r[3] };
            toVoiceMinor (hzRows, cutoff, v0, frames);
            toVoiceMinor (resRows, resonance, v0, frames);
        }
    }

    void runFilter (int frames, int factor, int lanes, double oversampledRate) noexcept
    {
        if (driveOn)
            runFilterOf<true> (frames, factor, lanes, oversampledRate);
        else
            runFilterOf<false> (frames, factor, lanes, oversampledRate);
    }

    template <bool Drive>
    void runFilterOf (int frames, int factor, int lanes, double oversampledRate) noexcept
    {
        if (currentType == svfType)
        {
            if (currentSlope24) runSvf<true, Drive> (frames, factor, lanes, oversampledRate);
            else                runSvf<false, Drive> (frames, factor, lanes, oversampledRate);
        }
        else
        {
            const bool acid = currentType == acidType;
            if (acid && currentSlope24)   runLadder<true, true, Drive> (frames, factor, lanes, oversampledRate);
            else if (acid)                runLadder<true, false, Drive> (frames, factor, lanes, oversampledRate);
            else if (currentSlope24)      runLadder<false, true, Drive> (frames, factor, lanes, oversampledRate);
            else                          runLadder<false, false, Drive> (frames, factor, lanes, oversampledRate);
        }
    }

    // True when frame k's coefficients of voices v.. are those of frame k - 1:
    // held notes with settled knobs and envelopes need none worked out again.
    bool controlsHeld (int k, int v) const noexcept
    {
        return k > 0 && gainAt[k] == gainAt[k - 1]
            && loadVec (cutoff[k] + v) == loadVec (cutoff[k - 1] + v)
            && loadVec (resonance[k] + v) == loadVec (resonance[k - 1] + v);
    }

    // The input at the filter's scale, through the drive stage when it is on.
    template <bool Drive>
    FloatVec driven (const float* in, int k) const noexcept
    {
        const FloatVec x = loadVec (in) * 0.2f;
        if constexpr (Drive)
            return saturate (x * driveGain[k]) * driveNorm[k];
        else
            return x;
    }

    // Voices run floatVecLanes at a time. Within a sample the groups of voices
    // are independent, so the innermost loop runs over them: the processor
    // overlaps their dependency chains instead of waiting on each one.
    //
    // Each pole is linear in its input, so pole j's output is
    // gain[j] * y0 + b_j, where b_j depends only on the states. The chain a
    // sample waits on is then states -> S -> y0 -> all four next states at
    // once, instead of passing through the poles one after another.
    template <bool Acid, bool Slope24, bool Drive>
    void runLadder (int frames, int factor, int lanes, double oversampledRate) noexcept
    {
        const float R = (float) oversampledRate;
        const float t = fastTan (188.49555921538757f / R);       // the 60 Hz high-pass of ACID's feedback
        const float h = t / (1.0f + t);
        const float feedbackScale = Acid ? 1.0f - h : 1.0f;
        const auto& gains = Acid ? acidGains[Slope24 ? 1 : 0] : ladderGains[Slope24 ? 1 : 0];
        const float m = Acid ? 2.0f : 1.0f;
        const FloatVec one = splat (1.0f);
        auto& co = coefficients;

        for (int k = 0; k < frames; ++k)
        {
            for (int v = 0; v < lanes; v += floatVecLanes)
            {
                if (! quadRunning[v / quadVoices] || controlsHeld (k, v))
                    continue;
                // g = tan (w) = sn / cs: the one-pole gains g / (g + 1) then need
                // no division for g itself. Cutoffs are already below 0.45 of
                // the host rate, so w stays under 0.49 pi.
                const FloatVec w = loadVec (cutoff[k] + v) * (pi / R);
                const FloatVec sn = sinQuarter (w), cs = sinQuarter (splat (1.5707963f) - w);
                const FloatVec g1 = divide (sn * m, sn * m + cs);
                const FloatVec a = divide (sn, sn + cs);
                const FloatVec oneMinusG1 = one - g1, oneMinusA = one - a;
                const FloatVec kr = squareRoot (loadVec (resonance[k] + v)) * (Acid ? 4.8f : 4.15f);
                const FloatVec gk = g1 * a * a * a * feedbackScale;
                // The fade's gain and the x5 to volts ride on the output gains.
                const FloatVec comp = (Acid ? one : kr * 0.6f + one) * gainAt[k];
                const FloatVec invDen = divide (splat (0.7f), gk * kr + one);
                storeVec (co.oneMinusG1 + v, oneMinusG1);
                storeVec (co.a + v, a);
                storeVec (co.oneMinusA + v, oneMinusA);
                storeVec (co.invDen + v, invDen);
                // The high-passed feedback of ACID scales S; it rides on k here.
                storeVec (co.k + v, kr * invDen * feedbackScale);
                // The gains take y0 before its 1 / 0.7: the saturator's own output.
                const FloatVec g1Sat = g1 * (1.0f / 0.7f);
                storeVec (co.gain[0] + v, g1Sat);
                storeVec (co.gain[1] + v, g1Sat * a);
                storeVec (co.gain[2] + v, g1Sat * a * a);
                storeVec (co.gain[3] + v, g1Sat * a * a * a);
                storeVec (co.weight[0] + v, oneMinusG1 * a * a * a);
                storeVec (co.weight[1] + v, oneMinusA * a * a);
                storeVec (co.weight[2] + v, oneMinusA * a);
                storeVec (co.weight[3] + v, oneMinusA);
                storeVec (co.lpGain + v, comp * gains[0]);
                storeVec (co.bpGain + v, comp * (gains[1] * (Slope24 ? 4.0f : 2.0f)));
            }
            const float hpGain = gains[2] * gainAt[k];

            for (int i = k * factor; i < (k + 1) * factor; ++i)
            {
                for (int v = 0; v < lanes; v += floatVecLanes)
                {
                    if (! quadRunning[v / quadVoices])
                        continue;
                    const FloatVec s1 = loadVec (state.s1 + v), s2 = loadVec (state.s2 + v);
                    const FloatVec s3 = loadVec (state.s3 + v), s4 = loadVec (state.s4 + v);
                    const FloatVec a = loadVec (co.a + v), oneMinusA = loadVec (co.oneMinusA + v);

                    // The last pole's state part less ACID's high-passed share
                    // is the feedback sum S, one level of products deep.
                    const FloatVec hp = Acid ? loadVec (state.hp + v) : FloatVec();
                    const FloatVec w4s4 = s4 * loadVec (co.weight[3] + v);
                    const FloatVec S = (s1 * loadVec (co.weight[0] + v) + s2 * loadVec (co.weight[1] + v))
                                     + (s3 * loadVec (co.weight[2] + v) + (Acid ? w4s4 - hp : w4s4));
                    const FloatVec x = driven<Drive> (input[i] + v, k) * loadVec (co.invDen + v);
                    const FloatVec sat = saturate (x - loadVec (co.k + v) * S);

                    // The poles' state parts, off the chain above.
                    const FloatVec b1 = loadVec (co.oneMinusG1 + v) * s1;
                    const FloatVec b2 = a * b1 + oneMinusA * s2;
                    const FloatVec b3 = a * b2 + oneMinusA * s3;
                    const FloatVec b4 = Acid ? S + hp : S;
                    const FloatVec gain1 = loadVec (co.gain[0] + v), gain2 = loadVec (co.gain[1] + v);
                    const FloatVec gain3 = loadVec (co.gain[2] + v), gain4 = loadVec (co.gain[3] + v);
                    const FloatVec y4 = gain4 * sat + b4;
                    storeVec (state.s1 + v, (gain1 + gain1) * sat + (b1 + b1 - s1));
                    storeVec (state.s2 + v, (gain2 + gain2) * sat + (b2 + b2 - s2));
                    storeVec (state.s3 + v, (gain3 + gain3) * sat + (b3 + b3 - s3));
                    storeVec (state.s4 + v, (gain4 + gain4) * sat + (b4 + b4 - s4));
                    if constexpr (Acid)
                        storeVec (state.hp + v, hp + (y4 - hp) * (2.0f * h));

                    // Outputs other than the last pole's are worked out only when listened to.
                    const auto y0 = [&] { return sat * (1.0f / 0.7f); };
                    const auto y1 = [&] { return gain1 * sat + b1; };
                    const auto y2 = [&] { return gain2 * sat + b2; };
                    const auto y3 = [&] { return gain3 * sat + b3; };
                    if constexpr (Slope24)
                    {
                        if (used[lpOut])
                            storeVec (result[lpOut][i] + v, y4 * loadVec (co.lpGain + v));
                        if (used[bpOut])
                            storeVec (result[bpOut][i] + v, (y2() - y3() * 2.0f + y4) * loadVec (co.bpGain + v));
                        if (used[hpOut])
                            storeVec (result[hpOut][i] + v, (y0() - y1() * 4.0f + y2() * 6.0f - y3() * 4.0f + y4) * hpGain);
                    }
                    else
                    {
                        if (used[lpOut])
                            storeVec (result[lpOut][i] + v, y2() * loadVec (co.lpGain + v));
                        if (used[bpOut])
                            storeVec (result[bpOut][i] + v, (y1() - y2()) * loadVec (co.bpGain + v));
                        if (used[hpOut])
                            storeVec (result[hpOut][i] + v, (y0() - y1() * 2.0f + y2()) * hpGain);
                    }
                }
            }
        }
    }

    // The SVF's integrators saturate softly.
    static FloatVec integrate (FloatVec v) noexcept { return saturate (v * 0.35f) * (1.0f / 0.35f); }

    // One trapezoidal SVF section: input u, state pair (p, q), damping term o and 1 / denominator.
    struct SvfOut { FloatVec lp, bp, hp; };
    static SvfOut svfStep (FloatVec u, float* p, float* q, FloatVec g, FloatVec o, FloatVec inv) noexcept
    {
        const FloatVec pv = loadVec (p), qv = loadVec (q);
        const FloatVec hp = (u - o * pv - qv) * inv;
        const FloatVec bp = integrate (hp * g + pv);
        storeVec (p, bp * 2.0f - pv);
        const FloatVec lp = bp * g + qv;
        storeVec (q, lp + bp * g);
        return { lp, bp, hp };
    }

    template <bool Slope24, bool Drive>
    void runSvf (int frames, int factor, int lanes, double oversampledRate) noexcept
    {
        const float R = (float) oversampledRate;
        constexpr float log2MaxQ = 3.822174f;     // log2 (14.144271): Q from 0.707 at no resonance to 10
        constexpr float damping1 = 1.8477458f;
        const FloatVec one = splat (1.0f);
        auto& sv = state.sv;
        auto& co = coefficients;

        for (int k = 0; k < frames; ++k)
        {
            const float fadeGain = gainAt[k];
            for (int v = 0; v < lanes; v += floatVecLanes)
            {
                if (! quadRunning[v / quadVoices] || controlsHeld (k, v))
                    continue;
                alignas (16) float qs[floatVecLanes];
                for (int j = 0; j < floatVecLanes; ++j)
                    qs[j] = 0.707f * fastExp2 (log2MaxQ * resonance[k][v + j]);
                const FloatVec q = loadVec (qs);
                const FloatVec g = tangent (loadVec (cutoff[k] + v) * (pi / R));
                const FloatVec g2 = g * g + one;
                // 24 dB: a fixed-damping first section, then Q shared by the second ones.
                const FloatVec c = Slope24 ? divide (one, q * (2.0f * 1.3066f / 0.7071f)) : divide (one, q * 2.0f);
                const FloatVec inv = divide (one, c * g * 2.0f + g2);
                storeVec (co.g1 + v, g);
                storeVec (co.a + v, c * 2.0f + g);
                storeVec (co.invDen + v, inv);
                storeVec (co.k + v, Slope24 ? divide (one, g * damping1 + g2) : inv);
                storeVec (co.bpGain + v, c * (2.0f * 0.81f * fadeGain));
            }

            for (int i = k * factor; i < (k + 1) * factor; ++i)
            {
                for (int v = 0; v < lanes; v += floatVecLanes)
                {
                    if (! quadRunning[v / quadVoices])
                        continue;
                    const FloatVec x = driven<Drive> (input[i] + v, k);
                    const FloatVec g = loadVec (co.g1 + v), o = loadVec (co.a + v), inv = loadVec (co.invDen + v);
                    const FloatVec bpGain = loadVec (co.bpGain + v);
                    if constexpr (Slope24)
                    {
                        // Each output's second section runs only while someone listens;
                        // an unplugged one keeps its state until it is plugged again.
                        const auto first = svfStep (x, sv[0] + v, sv[1] + v, g, g + damping1, loadVec (co.k + v));
                        if (used[lpOut])
                            storeVec (result[lpOut][i] + v, svfStep (first.lp, sv[2] + v, sv[3] + v, g, o, inv).lp * fadeGain);
                        if (used[bpOut])
                            storeVec (result[bpOut][i] + v, svfStep (first.bp * (2.0f / 1.0824f), sv[4] + v, sv[5] + v, g, o, inv).bp * bpGain);
                        if (used[hpOut])
                            storeVec (result[hpOut][i] + v, svfStep (first.hp, sv[6] + v, sv[7] + v, g, o, inv).hp * fadeGain);
                    }
                    else
                    {
                        const auto out = svfStep (x, sv[0] + v, sv[1] + v, g, o, inv);
                        if (used[lpOut])
                            storeVec (result[lpOut][i] + v, out.lp * fadeGain);
                        if (used[bpOut])
                            storeVec (result[bpOut][i] + v, out.bp * bpGain);
                        if (used[hpOut])
                            storeVec (result[hpOut][i] + v, out.hp * fadeGain);
                    }
                }
            }
        }
    }

    void restoreVoice (int v) noexcept
    {
        state.s1[v] = saved.s1[v];
        state.s2[v] = saved.s2[v];
        state.s3[v] = saved.s3[v];
        state.s4[v] = saved.s4[v];
        state.hp[v] = saved.hp[v];
        for (int j = 0; j < 8; ++j)
            state.sv[j][v] = saved.sv[j][v];
    }

    Resamplers groups[2] { Resamplers (2), Resamplers (4) };
    bool quadRunning[quadCount] {};
    bool used[outputCount] {};
    int activeGroup = 0;
    int currentType = -1;
    bool currentSlope24 = true;
    float fade = 1.0f;
    bool driveOn = false;

    ParamRamp cutoffRamp, resRamp, driveRamp;
    FilterState state, saved;
    Coefficients coefficients;

    alignas (32) float gainAt[kSubBlockFrames] {};
    alignas (32) float driveGain[kSubBlockFrames] {};
    alignas (32) float driveNorm[kSubBlockFrames] {};
    alignas (32) float cutoff[kSubBlockFrames][kMaxVoices] {};
    alignas (32) float resonance[kSubBlockFrames][kMaxVoices] {};
    alignas (32) float dry[kSubBlockFrames][kMaxVoices] {};       // the input at the host rate
    alignas (32) float wet[kSubBlockFrames][kMaxVoices] {};       // one output, downsampled
    alignas (32) float scratch[kSubBlockFrames] {};
    alignas (32) float input[maxOversampled][kMaxVoices] {};
    alignas (32) float result[outputCount][maxOversampled][kMaxVoices] {};
};

} // namespace

const ModuleInfo& vcfModuleInfo()            { return VcfModule::info(); }
std::unique_ptr<Module> createVcfModule()    { return std::make_unique<VcfModule>(); }

} // namespace ovn

#include "ModuleTypes.h"
#include "dsp/PitchDrift.h"
#include "dsp/BandLimitedTables.h"
#include "dsp/FastMath.h"
#include "dsp/FloatVec.h"

#include <cmath>
#include <type_traits>

namespace ovn
{
namespace
{

enum Wave { sinWave, triWave, sawWave, sqrWave };
enum Param { fm21Param = 12, fm32Param, feedbackParam, unisonParam, detuneParam, spreadParam, driftParam };
enum Input { voctIn, fmIn, unisonIn };
enum Output { leftOut, rightOut, monoOut };

constexpr int oscillators = 3;
constexpr int partners = 7;
constexpr int partnerLanes = 8;           // the partners and one idle lane: two whole registers
constexpr int partnerRegisters = partnerLanes / floatVecLanes;
constexpr float referenceHz = 261.6256f;
constexpr float maxIncrement = 0.45f;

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

inline float wrap (float x) noexcept
{
    const float f = x - (float) (int) x;
    return f < 0.0f ? f + 1.0f : f;
}

class TripleOscModule final : public Module
{
public:
    TripleOscModule() : Module (info()), random (nextModuleSeed())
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

        Block b;
        float levelSum = 0.0f;
        for (int o = 0; o < oscillators; ++o)
        {
            b.wave[o] = getChoice (4 * o);
            const float pitchOffset = getParam (4 * o + 1) + getParam (4 * o + 2) / 12.0f;
            b.incrementScale[o] = (float) (referenceHz * std::exp2 ((double) pitchOffset) / context.sampleRate);
            b.level[o] = getParam (4 * o + 3);
            levelSum += b.level[o];
        }
        const float levelNorm = 1.0f / std::max (levelSum, 1.0f);
        for (auto& level : b.level)
            level *= levelNorm;

        b.fm21 = getParam (fm21Param);
        b.fm32 = getParam (fm32Param);
        b.feedback = getParam (feedbackParam);
        b.unison = getParam (unisonParam);
        b.drift = getParam (driftParam);
        const float detune = getParam (detuneParam);
        const float spread = getParam (spreadParam);
        float maxRatio = 0.0f;
        for (int j = 0; j < partners; ++j)
        {
            b.ratio[j] = std::exp2 (detune * partnerOffsets[j] / 1200.0f);
            maxRatio = std::max (maxRatio, b.ratio[j]);
            const float pan = juce::jlimit (-1.0f, 1.0f, spread * partnerOffsets[j]);
            b.leftGain[j] = std::min (1.0f - pan, 1.0f);
            b.rightGain[j] = std::min (1.0f + pan, 1.0f);
        }
        b.maxRatio = maxRatio;
        b.holdDecay = (float) std::exp (-50.0 / context.sampleRate);
        b.frames = frames;

        b.stereoUsed = outputs[leftOut].connected || outputs[rightOut].connected;
        b.monoUsed = outputs[monoOut].connected;
        if (! b.stereoUsed && ! b.monoUsed)
            return;

        for (int v = 0; v < n; ++v)
        {
            if (context.isVoiceIdle (v, n))
            {
                for (auto& out : outputs)
                    std::fill (out.channel (v), out.channel (v) + frames, 0.0f);
                continue;
            }
            renderVoice (b, v);
        }
    }

private:
    struct Block
    {
        int frames = 0;
        int wave[oscillators] {};
        float incrementScale[oscillators] {};                     // 2^(octave + tune / 12) x middle C / rate
        float level[oscillators] {};                              // includes the 1 / max (sum, 1)
        float fm21 = 0, fm32 = 0, feedback = 0, unison = 0, drift = 0;
        alignas (16) float ratio[partnerLanes] {};
        float leftGain[partners] {}, rightGain[partners] {};
        float maxRatio = 1.0f, holdDecay = 0.0f;
        bool stereoUsed = false, monoUsed = false;
    };

    // Partner-minor, so registers hold side-by-side partners; the idle eighth
    // lane stays at zero.
    struct Voice
    {
        alignas (16) float phase1[partnerLanes] {}, phase2[partnerLanes] {}, phase3[partnerLanes] {};
        alignas (16) float prevMod1[partnerLanes] {}, prevMod2[partnerLanes] {}, last3[partnerLanes] {};
        alignas (16) float heldAdvance1[partnerLanes] {}, heldAdvance2[partnerLanes] {};
        PitchDrift drift;
    };

    // waveAt for floatVecLanes phases in [0, 1] at once; levels is one level
    // for all lanes (int) or one per lane (const int*).
    template <int W, typename Levels>
    FloatVec waveLanes (FloatVec phase, Levels levels) const noexcept
    {
        if constexpr (W == sinWave)
        {
            juce::ignoreUnused (levels);
            return sinUnitCycle (phase);
        }
        else if constexpr (W == triWave)
            return bandLimitedLookupLanes (triangle, levels, phase);
        else if constexpr (W == sqrWave)
            return bandLimitedPulseLanes (ramp, phase, splat (0.5f), levels);
        else
            return bandLimitedLookupLanes (ramp, levels, phase);
    }

    template <int W>
    float waveAt (float phase, int level) const noexcept
    {
        if constexpr (W == sinWave)
            return sinCycle (phase);
        else if constexpr (W == triWave)
            return bandLimitedLookup (triangle, 0, level, phase);
        else if constexpr (W == sqrWave)
            return bandLimitedPulse (ramp, phase, 0.5f, level);
        else
            return bandLimitedLookup (ramp, 0, level, phase);
    }

    // Calls f with the wave as a compile-time constant: one switch per pass,
    // none per sample.
    template <typename F>
    static void withWave (int wave, F&& f)
    {
        switch (wave)
        {
            case sinWave: f (std::integral_constant<int, sinWave>()); break;
            case triWave: f (std::integral_constant<int, triWave>()); break;
            case sqrWave: f (std::integral_constant<int, sqrWave>()); break;
            default:      f (std::integral_constant<int, sawWave>()); break;
        }
    }

    // Per-frame values of one voice's sub-block, frame-contiguous so the
    // loops that fill them vectorise; the partner passes then read them.
    struct Frames
    {
        alignas (32) float index21[kSubBlockFrames], index32[kSubBlockFrames];
        alignas (32) float weight[kSubBlockFrames], gain[kSubBlockFrames];       // partner weight t (0 when off)
        alignas (32) float pitchFactor[kSubBlockFrames];                          // 2^(V/OCT + drift)
        alignas (32) float inc[oscillators][kSubBlockFrames];
        alignas (32) int level[oscillators][kSubBlockFrames];
        alignas (32) float partnerInc[kSubBlockFrames], phase[kSubBlockFrames];
        alignas (32) int partnerLevel[kSubBlockFrames];
        alignas (32) float out1[kSubBlockFrames], out2[kSubBlockFrames], out3[kSubBlockFrames];
        alignas (32) float left[kSubBlockFrames], right[kSubBlockFrames], mono[kSubBlockFrames];

        // With unison, frame by frame, partner lanes side by side.
        alignas (32) float running[kSubBlockFrames];                 // lanes that run: 7, or the centre alone
        alignas (32) float lanePhase[kSubBlockFrames][partnerLanes];
        alignas (32) int laneLevel[kSubBlockFrames][partnerLanes];
        alignas (32) float lanes1[kSubBlockFrames][partnerLanes], lanes2[kSubBlockFrames][partnerLanes];
        alignas (32) float lanes3[kSubBlockFrames][partnerLanes];
    };

    // Which oscillators a voice's sub-block must read, and which are modulated.
    struct Needs
    {
        bool heard[oscillators] {};
        bool modulated21 = false, modulated32 = false;
    };

    void renderVoice (const Block& b, int v) noexcept
    {
        auto& voice = voices[(size_t) v];
        auto& f = frameScratch;
        const int frames = b.frames;
        const float* voct = inputs[voctIn].read (v);
        const float* fmCvIn = inputs[fmIn].read (v);
        const float* uniCvIn = inputs[unisonIn].read (v);

        voice.drift.advance (random, b.drift, frames);

        const float feedback = juce::jlimit (0.0f, 1.0f, b.feedback);
        const float fbIndex = feedback * feedback * 0.75f;
        bool anyPartners = false;
        // Whole registers: inputs and scratch are a full sub-block long, and
        // nothing reads the frames past this one's end.
        for (int k = 0; k < frames; k += floatVecLanes)
        {
            const FloatVec fmCv = loadVec (fmCvIn + k) * 0.1f;
            const FloatVec m21 = clampVec (fmCv + b.fm21, 0.0f, 1.0f), m32 = clampVec (fmCv + b.fm32, 0.0f, 1.0f);
            const FloatVec t = clampVec (loadVec (uniCvIn + k) * 0.1f + b.unison, 0.0f, 1.0f);
            storeVec (f.index21 + k, m21 * m21 * 1.5f);
            storeVec (f.index32 + k, m32 * m32 * 1.5f);
            storeVec (f.gain + k, divide (splat (5.0f), squareRoot ((t * 6.0f) * t + 1.0f)));
            storeVec (f.weight + k, t);
        }
        for (int k = 0; k < frames; ++k)
        {
            const float t = f.weight[k];
            f.weight[k] = t > 0.001f ? t : 0.0f;
            anyPartners = anyPartners || t > 0.001f;
        }
        // One exp2 per frame: each oscillator's offset is a factor fixed for the sub-block.
        for (int k = 0; k < frames; ++k)
            f.pitchFactor[k] = fastExp2 (voct[k] + voice.drift.offset.at (k));
        for (int o = 0; o < oscillators; ++o)
        {
            const float scale = b.incrementScale[o];
            for (int k = 0; k < frames; ++k)
            {
                const float inc = f.pitchFactor[k] * scale;
                f.inc[o][k] = inc < 0.0f ? 0.0f : (inc > maxIncrement ? maxIncrement : inc);
            }
            for (int k = 0; k < frames; ++k)
            {
                const float top = b.maxRatio * f.inc[o][k];
                f.level[o][k] = mipLevelFor (top > maxIncrement ? maxIncrement : top);
            }
        }

        // An oscillator nobody hears and that modulates nothing still walks
        // its phases but reads no table (oscillator 3 under feedback always
        // reads: its next phase depends on what it gave).
        Needs needs;
        for (int k = 0; k < frames; ++k)
        {
            needs.modulated21 = needs.modulated21 || f.index21[k] > 0.0f;
            needs.modulated32 = needs.modulated32 || f.index32[k] > 0.0f;
        }
        needs.heard[0] = b.level[0] > 0.0f;
        needs.heard[1] = b.level[1] > 0.0f || needs.modulated21;
        needs.heard[2] = b.level[2] > 0.0f || needs.modulated32 || fbIndex > 0.0f;

        if (anyPartners)
            renderUnison (b, voice, fbIndex, needs, frames);
        else
            renderAlone (b, voice, fbIndex, needs, frames);

        if (b.stereoUsed)
        {
            float* left = outputs[leftOut].channel (v);
            float* right = outputs[rightOut].channel (v);
            for (int k = 0; k < frames; ++k)
            {
                left[k] = f.left[k] * f.gain[k];
                right[k] = f.right[k] * f.gain[k];
            }
        }
        if (b.monoUsed)
        {
            float* mono = outputs[monoOut].channel (v);
            for (int k = 0; k < frames; ++k)
                mono[k] = f.mono[k] * f.gain[k];
        }
    }

    // The centre oscillator alone, while unison is off for the whole sub-block:
    // four frames per register wherever the frames are independent.
    void renderAlone (const Block& b, Voice& voice, float fbIndex, const Needs& needs, int frames) noexcept
    {
        auto& f = frameScratch;
        float* out3 = f.out3;

        // Oscillator 3, fed back on itself: serial from frame to frame.
        withWave (b.wave[2], [&] (auto w)
        {
            constexpr int W = decltype (w)::value;
            float phase3 = voice.phase3[0], last3 = voice.last3[0];
            if (needs.heard[2])
            {
                for (int k = 0; k < frames; ++k)
                {
                    const float x = f.inc[2][k] * b.ratio[0];
                    const float inc3 = x > maxIncrement ? maxIncrement : x;
                    last3 = waveAt<W> (wrap (fbIndex * last3 + phase3), f.level[2][k]);
                    const float p = phase3 + inc3;
                    phase3 = p >= 1.0f ? p - 1.0f : p;
                    out3[k] = last3;
                }
            }
            else
            {
                // Without feedback only the last frame's output is kept.
                float lastPhase = phase3;
                for (int k = 0; k < frames; ++k)
                {
                    lastPhase = phase3;
                    const float x = f.inc[2][k] * b.ratio[0];
                    const float p = phase3 + (x > maxIncrement ? maxIncrement : x);
                    phase3 = p >= 1.0f ? p - 1.0f : p;
                }
                last3 = waveAt<W> (lastPhase, f.level[2][frames - 1]);
            }
            voice.phase3[0] = phase3;
            voice.last3[0] = last3;
        });

        // Oscillators 2 and 1, each phase-modulated by the one above.
        modulated (b.wave[1], out3, f.index32, f.inc[1], f.level[1], b.ratio[0], b.holdDecay,
                   voice.phase2[0], voice.prevMod2[0], voice.heldAdvance2[0], needs.heard[1] ? f.out2 : nullptr, frames);
        modulated (b.wave[0], f.out2, f.index21, f.inc[0], f.level[0], b.ratio[0], b.holdDecay,
                   voice.phase1[0], voice.prevMod1[0], voice.heldAdvance1[0], needs.heard[0] ? f.out1 : nullptr, frames);

        const float leftGain = b.leftGain[0], rightGain = b.rightGain[0];
        for (int k = 0; k < frames; ++k)
        {
            const float a = b.level[0] * f.out1[k] + b.level[1] * f.out2[k] + b.level[2] * out3[k];
            f.left[k] = a * leftGain;
            f.right[k] = a * rightGain;
            f.mono[k] = a;
        }
    }

    // Every partner at once, two registers of partner lanes, one oscillator
    // after the other. In the frames where unison is off only the centre lane
    // runs: the partners' lanes keep their state and give 0 to the oscillator
    // they modulate, as if they had not been computed. Both registers advance
    // side by side, so each frame's work has two independent chains.
    void renderUnison (const Block& b, Voice& voice, float fbIndex, const Needs& needs, int frames) noexcept
    {
        auto& f = frameScratch;
        bool allRunning = true;
        for (int k = 0; k < frames; ++k)
        {
            f.running[k] = f.weight[k] > 0.0f ? (float) partners : 1.0f;
            allRunning = allRunning && f.weight[k] > 0.0f;
        }

        // Usually unison stays on for the whole sub-block: then every lane runs
        // in every frame and the passes need no lane masks.
        const auto passes = [&] (auto all)
        {
            constexpr bool allOn = decltype (all)::value;
            feedbackPass<allOn> (b, voice, fbIndex, needs.heard[2], frames);
            modulatedPass<allOn> (b.wave[1], f.lanes3, f.index32, needs.modulated32, f.inc[1], f.level[1], b,
                                  { voice.phase2, voice.prevMod2, voice.heldAdvance2 }, needs.heard[1] ? f.lanes2 : nullptr, frames);
            modulatedPass<allOn> (b.wave[0], f.lanes2, f.index21, needs.modulated21, f.inc[0], f.level[0], b,
                                  { voice.phase1, voice.prevMod1, voice.heldAdvance1 }, needs.heard[0] ? f.lanes1 : nullptr, frames);
        };
        if (allRunning)
            passes (std::true_type());
        else
            passes (std::false_type());

        // Four frames at a time, partners summed in order as registers over
        // frames: the frames past the sub-block's end read stale, valid scratch.
        const FloatVec zero = splat (0.0f);
        for (int k = 0; k < frames; k += floatVecLanes)
        {
            const FloatVec weight = loadVec (f.weight + k);
            FloatVec left = zero, right = zero, mono = zero;
            for (int at = 0; at < partnerLanes; at += floatVecLanes)
            {
                FloatVec m[floatVecLanes];
                for (int r = 0; r < floatVecLanes; ++r)
                    m[r] = (loadVec (f.lanes1[k + r] + at) * b.level[0] + loadVec (f.lanes2[k + r] + at) * b.level[1])
                         + loadVec (f.lanes3[k + r] + at) * b.level[2];
                transpose (m[0], m[1], m[2], m[3]);
                for (int j = 0; j < floatVecLanes && at + j < partners; ++j)
                {
                    const FloatVec a = at + j == 0 ? m[j] : m[j] * weight;
                    left = left + a * b.leftGain[at + j];
                    right = right + a * b.rightGain[at + j];
                    mono = mono + a;
                }
            }
            storeVec (f.left + k, left);
            storeVec (f.right + k, right);
            storeVec (f.mono + k, mono);
        }
    }

    // The lanes of partner register r that run in a frame with `running` lanes.
    static FloatVec::vMaskType lanesOn (int r, float running) noexcept
    {
        alignas (16) static constexpr float laneNumbers[partnerLanes] { 0, 1, 2, 3, 4, 5, 6, 7 };
        return FloatVec::lessThan (loadVec (laneNumbers + r * floatVecLanes), splat (running));
    }

    // updated in the lanes that run this frame, old in the resting ones.
    template <bool allOn>
    static FloatVec keep (FloatVec::vMaskType on, FloatVec updated, FloatVec old) noexcept
    {
        if constexpr (allOn)
        {
            juce::ignoreUnused (on, old);
            return updated;
        }
        else
        {
            return select (on, updated, old);
        }
    }

    static FloatVec wrapLanes (FloatVec x) noexcept
    {
        const FloatVec f = x - truncate (x);
        return f + (splat (1.0f) & FloatVec::lessThan (f, splat (0.0f)));
    }

    static FloatVec advanceLanes (FloatVec phase, FloatVec inc) noexcept
    {
        const FloatVec p = phase + inc;
        return p - (splat (1.0f) & FloatVec::greaterThanOrEqual (p, splat (1.0f)));
    }

    // |d - round (d)|, the advance of a phase that moved by d cycles, whatever
    // whole cycles it wrapped: rounding by the 1.5 * 2^23 trick (|d| stays a
    // few cycles), where ties, the only place it differs from rounding half
    // away, give 0.5 either way.
    static FloatVec cycleAdvance (FloatVec d) noexcept
    {
        constexpr float roundingMagic = 12582912.0f;
        return (d - ((d + roundingMagic) - roundingMagic)) & FloatVec::vMaskType::expand (0x7fffffffu);
    }

    // Oscillator 3 of every partner into f.lanes3 (0 where a partner rests).
    template <bool allOn>
    void feedbackPass (const Block& b, Voice& voice, float fbIndex, bool heard, int frames) noexcept
    {
        auto& f = frameScratch;
        const FloatVec zero = splat (0.0f), top = splat (maxIncrement);
        FloatVec ratio[partnerRegisters], phase[partnerRegisters], last[partnerRegisters];
        for (int r = 0; r < partnerRegisters; ++r)
        {
            ratio[r] = loadVec (b.ratio + r * floatVecLanes);
            phase[r] = loadVec (voice.phase3 + r * floatVecLanes);
            last[r] = loadVec (voice.last3 + r * floatVecLanes);
        }

        // Without feedback a frame's read needs only that frame's phase, which
        // is in [0, 1) already; either way the reads overlap the phase walk.
        const auto pass = [&] (auto w, auto fed)
        {
            constexpr int W = decltype (w)::value;
            for (int k = 0; k < frames; ++k)
                for (int r = 0; r < partnerRegisters; ++r)
                {
                    const auto on = lanesOn (r, f.running[k]);
                    FloatVec read = phase[r];
                    if constexpr (decltype (fed)::value)
                        read = wrapLanes (last[r] * fbIndex + phase[r]);
                    const FloatVec out = keep<allOn> (on, waveLanes<W> (read, f.level[2][k]), zero);
                    last[r] = keep<allOn> (on, out, last[r]);
                    storeVec (f.lanes3[k] + r * floatVecLanes, out);
                    const FloatVec inc = FloatVec::min (ratio[r] * f.inc[2][k], top);
                    phase[r] = keep<allOn> (on, advanceLanes (phase[r], inc), phase[r]);
                }
        };
        // Unheard (so without feedback): the phases walk, and each lane keeps
        // the output of the last frame it ran for feedback to start from.
        const auto walk = [&] (auto w)
        {
            int lastAll = -1;
            for (int k = 0; k < frames; ++k)
            {
                lastAll = f.running[k] == (float) partners ? k : lastAll;
                for (int r = 0; r < partnerRegisters; ++r)
                {
                    storeVec (f.lanePhase[k] + r * floatVecLanes, phase[r]);
                    const FloatVec inc = FloatVec::min (ratio[r] * f.inc[2][k], top);
                    phase[r] = keep<allOn> (lanesOn (r, f.running[k]), advanceLanes (phase[r], inc), phase[r]);
                }
            }
            for (const int k : { lastAll, frames - 1 })
                for (int r = 0; r < partnerRegisters && k >= 0; ++r)
                {
                    const FloatVec out = waveLanes<decltype (w)::value> (loadVec (f.lanePhase[k] + r * floatVecLanes), f.level[2][k]);
                    last[r] = keep<allOn> (lanesOn (r, f.running[k]), out, last[r]);
                }
        };
        withWave (b.wave[2], [&] (auto w)
        {
            if (! heard)
                walk (w);
            else if (fbIndex == 0.0f)
                pass (w, std::false_type());
            else
                pass (w, std::true_type());
        });

        for (int r = 0; r < partnerRegisters; ++r)
        {
            storeVec (voice.phase3 + r * floatVecLanes, phase[r]);
            storeVec (voice.last3 + r * floatVecLanes, last[r]);
        }
    }

    // Where a phase-modulated oscillator keeps its partners' state in a voice.
    struct ModulatedState
    {
        float* phase;
        float* previous;
        float* peak;
    };

    // `modulated` for every partner: the same steps, both registers of
    // partners side by side in each frame; out null reads nothing.
    template <bool allOn>
    void modulatedPass (int wave, const float (*modulator)[partnerLanes], const float* index, bool modulatedAnywhere,
                        const float* inc, const int* defaultLevel, const Block& b, ModulatedState state,
                        float (*out)[partnerLanes], int frames) noexcept
    {
        auto& f = frameScratch;
        const FloatVec top = splat (maxIncrement), decay = splat (b.holdDecay);
        FloatVec ratio[partnerRegisters], phase[partnerRegisters], previous[partnerRegisters], peak[partnerRegisters];
        for (int r = 0; r < partnerRegisters; ++r)
        {
            const int at = r * floatVecLanes;
            ratio[r] = loadVec (b.ratio + at);
            phase[r] = loadVec (state.phase + at);
            previous[r] = loadVec (state.previous + at);
            peak[r] = loadVec (state.peak + at);
        }

        if (modulatedAnywhere)
        {
            for (int k = 0; k < frames; ++k)
            {
                const bool modulatedNow = index[k] > 0.0f;
                for (int r = 0; r < partnerRegisters; ++r)
                {
                    const int at = r * floatVecLanes;
                    const auto on = lanesOn (r, f.running[k]);
                    const FloatVec partnerInc = FloatVec::min (ratio[r] * inc[k], top);
                    const FloatVec q = loadVec (modulator[k] + at) * index[k] + phase[r];
                    storeVec (f.lanePhase[k] + at, wrapLanes (q));
                    int* levels = f.laneLevel[k] + at;
                    if (modulatedNow)
                    {
                        const FloatVec held = FloatVec::max (cycleAdvance (q - previous[r]), peak[r] * decay);
                        peak[r] = keep<allOn> (on, held, peak[r]);
                        mipLevelsForHeld (FloatVec::min (FloatVec::max (held, partnerInc), top), levels);
                    }
                    else
                    {
                        std::fill (levels, levels + floatVecLanes, defaultLevel[k]);
                    }
                    previous[r] = keep<allOn> (on, q, previous[r]);
                    phase[r] = keep<allOn> (on, advanceLanes (phase[r], partnerInc), phase[r]);
                }
            }
            // The walk and the reads crowd the registers when fused: the reads
            // come after, for all frames at once, and do not wait on one another.
            withWave (wave, [&] (auto w)
            {
                for (int k = 0; k < frames && out != nullptr; ++k)
                    for (int at = 0; at < partnerLanes; at += floatVecLanes)
                        storeVec (out[k] + at, waveLanes<decltype (w)::value> (loadVec (f.lanePhase[k] + at), f.laneLevel[k] + at));
            });
        }
        else
        {
            // Unmodulated all through: the carrier's phase is read as it runs,
            // every partner at the frame's own level.
            withWave (wave, [&] (auto w)
            {
                for (int k = 0; k < frames; ++k)
                    for (int r = 0; r < partnerRegisters; ++r)
                    {
                        const auto on = lanesOn (r, f.running[k]);
                        if (out != nullptr)
                            storeVec (out[k] + r * floatVecLanes, waveLanes<decltype (w)::value> (phase[r], defaultLevel[k]));
                        previous[r] = keep<allOn> (on, phase[r], previous[r]);
                        const FloatVec partnerInc = FloatVec::min (ratio[r] * inc[k], top);
                        phase[r] = keep<allOn> (on, advanceLanes (phase[r], partnerInc), phase[r]);
                    }
            });
        }

        for (int r = 0; r < partnerRegisters; ++r)
        {
            const int at = r * floatVecLanes;
            storeVec (state.phase + at, phase[r]);
            storeVec (state.previous + at, previous[r]);
            storeVec (state.peak + at, peak[r]);
        }
    }

    void partnerIncrements (const float* inc, float ratio, int frames) noexcept
    {
        for (int k = 0; k < frames; ++k)
        {
            const float x = inc[k] * ratio;
            frameScratch.partnerInc[k] = x > maxIncrement ? maxIncrement : x;
        }
    }

    // A phase-modulated oscillator of one partner over the sub-block, read into
    // out unless that is null (then only its state moves on). Its mip
    // level follows the actual phase advance, held at its peak and released
    // over about 20 ms: read sample by sample, the level would flip between
    // tables twice per modulator cycle, and every flip is a step that aliases
    // (about -31 dBc for a 1 kHz saw at FM 0.3, against -75 dBc with the hold).
    void modulated (int wave, const float* modulator, const float* index, const float* inc, const int* defaultLevel,
                    float ratio, float holdDecay, float& phase, float& prevMod, float& held, float* out, int frames) noexcept
    {
        auto& f = frameScratch;
        partnerIncrements (inc, ratio, frames);

        float current = phase, previous = prevMod, peak = held;
        for (int k = 0; k < frames; ++k)
        {
            const float q = modulator[k] * index[k] + current;
            f.phase[k] = wrap (q);
            f.partnerLevel[k] = defaultLevel[k];
            const float d = q - previous;
            previous = q;
            if (index[k] > 0.0f)
            {
                // d - round (d) by truncation: the library's rounding saves and restores the FP environment.
                const float nearest = (float) (int) (d + (d >= 0.0f ? 0.5f : -0.5f));
                const float advance = std::abs (d - nearest);
                peak = advance > peak * holdDecay ? advance : peak * holdDecay;
                const float needed = std::max (peak, f.partnerInc[k]);
                f.partnerLevel[k] = mipLevelFor (needed > maxIncrement ? maxIncrement : needed);
            }
            const float p = current + f.partnerInc[k];
            current = p >= 1.0f ? p - 1.0f : p;
        }
        phase = current;
        prevMod = previous;
        held = peak;

        if (out == nullptr)
            return;

        // Whole registers: frames past the sub-block's end read stale (valid)
        // scratch, and nobody reads what they give.
        withWave (wave, [&] (auto w)
        {
            for (int k = 0; k < frames; k += floatVecLanes)
                storeVec (out + k, waveLanes<decltype (w)::value> (loadVec (f.phase + k), (const int*) f.partnerLevel + k));
        });
    }

    const BandLimitedTable& ramp = rampTables();
    const BandLimitedTable& triangle = triangleTables();
    juce::Random random;
    std::array<Voice, kMaxVoices> voices {};
    Frames frameScratch {};
};

} // namespace

const ModuleInfo& tripleOscModuleInfo()            { return TripleOscModule::info(); }
std::unique_ptr<Module> createTripleOscModule()    { return std::make_unique<TripleOscModule>(); }

} // namespace ovn

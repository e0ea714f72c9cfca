#include "ModuleTypes.h"
#include "BandLimitedTables.h"
#include "FastMath.h"

#include <cmath>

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
            b.pitchOffset[o] = getParam (4 * o + 1) + getParam (4 * o + 2) / 12.0f;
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
        b.incrementScale = referenceHz / (float) context.sampleRate;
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
        float pitchOffset[oscillators] {}, level[oscillators] {};   // levels include the 1 / max (sum, 1)
        float fm21 = 0, fm32 = 0, feedback = 0, unison = 0, drift = 0;
        float ratio[partners] {}, leftGain[partners] {}, rightGain[partners] {};
        float maxRatio = 1.0f, incrementScale = 0.0f, holdDecay = 0.0f;
        bool stereoUsed = false, monoUsed = false;
    };

    // Partner-minor, so one loop covers all partners of an oscillator.
    struct Voice
    {
        float phase1[partners] {}, phase2[partners] {}, phase3[partners] {};
        float prevMod1[partners] {}, prevMod2[partners] {}, last3[partners] {};
        float heldAdvance1[partners] {}, heldAdvance2[partners] {};
        float driftCurrent = 0.0f, driftWalk = 0.0f;
    };

    // One oscillator for the first `count` partners: the wave switch sits
    // outside the partner loop, so it is decided once per frame.
    void oscillate (int wave, const float* phase, const int* level, float* out, int count) const noexcept
    {
        switch (wave)
        {
            case sinWave: for (int j = 0; j < count; ++j) out[j] = sinCycle (phase[j]); break;
            case triWave: for (int j = 0; j < count; ++j) out[j] = bandLimitedLookup (triangle, 0, level[j], phase[j]); break;
            case sqrWave: for (int j = 0; j < count; ++j) out[j] = bandLimitedPulse (ramp, phase[j], 0.5f, level[j]); break;
            default:      for (int j = 0; j < count; ++j) out[j] = bandLimitedLookup (ramp, 0, level[j], phase[j]); break;
        }
    }

    // A modulated oscillator reads the level its actual phase advance needs.
    // The advance is held at its peak and released over about 20 ms: read
    // sample by sample, the level would flip between tables twice per
    // modulator cycle, and every flip is a step that aliases (about -31 dBc
    // for a 1 kHz saw at FM 0.3, against -75 dBc with the hold).
    static void modulatedLevels (const float* q, float* prev, float* held, float holdDecay, const float* inc,
                                 float index, int fallback, int* level, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const float d = q[j] - prev[j];
            prev[j] = q[j];
            if (index > 0.0f)
            {
                held[j] = std::max (std::abs (d - std::nearbyint (d)), held[j] * holdDecay);
                level[j] = mipLevelFor (std::min (std::max (held[j], inc[j]), maxIncrement));
            }
            else
            {
                level[j] = fallback;
            }
        }
    }

    void renderVoice (const Block& b, int v) noexcept
    {
        auto& voice = voices[(size_t) v];
        const int frames = b.frames;
        const float* voct = inputs[voctIn].read (v);
        const float* fmCvIn = inputs[fmIn].read (v);
        const float* uniCvIn = inputs[unisonIn].read (v);

        const float u = random.nextFloat();
        voice.driftWalk = juce::jlimit (-1.0f, 1.0f, (u - 0.5f) * 0.03f + voice.driftWalk * 0.9995f);
        const float target = voice.driftWalk * b.drift * 12.0f / 1200.0f;
        const float driftStep = (target - voice.driftCurrent) / (float) frames;

        float* left = outputs[leftOut].channel (v);
        float* right = outputs[rightOut].channel (v);
        float* mono = outputs[monoOut].channel (v);
        const float fbIndex = juce::jlimit (0.0f, 1.0f, b.feedback) * juce::jlimit (0.0f, 1.0f, b.feedback) * 0.75f;

        for (int k = 0; k < frames; ++k)
        {
            voice.driftCurrent += driftStep;
            const float fmCv = fmCvIn[k] * 0.1f;
            const float uniCv = uniCvIn[k] * 0.1f;
            const float m21 = juce::jlimit (0.0f, 1.0f, fmCv + b.fm21);
            const float m32 = juce::jlimit (0.0f, 1.0f, fmCv + b.fm32);
            const float index21 = m21 * m21 * 1.5f;
            const float index32 = m32 * m32 * 1.5f;
            const float t = juce::jlimit (0.0f, 1.0f, uniCv + b.unison);
            const float outNorm = 1.0f / std::sqrt (6.0f * t * t + 1.0f);
            const int count = t > 0.001f ? partners : 1;

            const float pitch = voct[k] + voice.driftCurrent;
            float inc[oscillators];
            int defaultLevel[oscillators];
            for (int o = 0; o < oscillators; ++o)
            {
                inc[o] = juce::jlimit (0.0f, maxIncrement, fastExp2 (pitch + b.pitchOffset[o]) * b.incrementScale);
                defaultLevel[o] = mipLevelFor (std::min (b.maxRatio * inc[o], maxIncrement));
            }

            alignas (32) float inc1[partners], inc2[partners], inc3[partners];
            for (int j = 0; j < count; ++j)
            {
                inc1[j] = std::min (inc[0] * b.ratio[j], maxIncrement);
                inc2[j] = std::min (inc[1] * b.ratio[j], maxIncrement);
                inc3[j] = std::min (inc[2] * b.ratio[j], maxIncrement);
            }

            // Oscillator 3, fed back on itself.
            alignas (32) float phase[partners], out3[partners], out2[partners], out1[partners], q[partners];
            alignas (32) int level[partners];
            for (int j = 0; j < count; ++j)
            {
                phase[j] = wrap (fbIndex * voice.last3[j] + voice.phase3[j]);
                level[j] = defaultLevel[2];
            }
            oscillate (b.wave[2], phase, level, out3, count);
            std::copy (out3, out3 + count, voice.last3);

            // Oscillator 2, phase-modulated by 3.
            for (int j = 0; j < count; ++j)
                q[j] = out3[j] * index32 + voice.phase2[j];
            modulatedLevels (q, voice.prevMod2, voice.heldAdvance2, b.holdDecay, inc2, index32, defaultLevel[1], level, count);
            for (int j = 0; j < count; ++j)
                phase[j] = wrap (q[j]);
            oscillate (b.wave[1], phase, level, out2, count);

            // Oscillator 1, phase-modulated by 2.
            for (int j = 0; j < count; ++j)
                q[j] = out2[j] * index21 + voice.phase1[j];
            modulatedLevels (q, voice.prevMod1, voice.heldAdvance1, b.holdDecay, inc1, index21, defaultLevel[0], level, count);
            for (int j = 0; j < count; ++j)
                phase[j] = wrap (q[j]);
            oscillate (b.wave[0], phase, level, out1, count);

            float sumLeft = 0.0f, sumRight = 0.0f, sumMono = 0.0f;
            for (int j = 0; j < count; ++j)
            {
                const float a = (b.level[0] * out1[j] + b.level[1] * out2[j] + b.level[2] * out3[j]) * (j == 0 ? 1.0f : t);
                sumLeft += a * b.leftGain[j];
                sumRight += a * b.rightGain[j];
                sumMono += a;

                const float p1 = voice.phase1[j] + inc1[j];
                const float p2 = voice.phase2[j] + inc2[j];
                const float p3 = voice.phase3[j] + inc3[j];
                voice.phase1[j] = p1 >= 1.0f ? p1 - 1.0f : p1;
                voice.phase2[j] = p2 >= 1.0f ? p2 - 1.0f : p2;
                voice.phase3[j] = p3 >= 1.0f ? p3 - 1.0f : p3;
            }

            const float gain = 5.0f * outNorm;
            if (b.stereoUsed)
            {
                left[k] = sumLeft * gain;
                right[k] = sumRight * gain;
            }
            if (b.monoUsed)
                mono[k] = sumMono * gain;
        }
    }

    const BandLimitedTable& ramp = rampTables();
    const BandLimitedTable& triangle = triangleTables();
    juce::Random random;
    std::array<Voice, kMaxVoices> voices {};
};

} // namespace

const ModuleInfo& tripleOscModuleInfo()            { return TripleOscModule::info(); }
std::unique_ptr<Module> createTripleOscModule()    { return std::make_unique<TripleOscModule>(); }

} // namespace ovn

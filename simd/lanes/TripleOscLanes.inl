// The three-oscillator voice's sub-block for one voice: per-frame pitch and
// modulation values, then oscillator 3, 2 and 1 of all seven unison partners
// side by side in eight lanes (one register of eight, or two of four), and
// the partners summed into left, right and mono. Part of a lane kernel unit.

namespace ovn::OVN_LANES_NS
{
namespace
{

enum TripleOscWave { osc3Sin, osc3Tri, osc3Saw, osc3Sqr };

constexpr float osc3MaxIncrement = 0.45f;
constexpr int partnerRegisters = tripleOscLanes / lanes;

// Bit j set where frame k + j lies before `frames`: the frames of the register
// from k that belong to the sub-block.
inline std::uint32_t framesFrom (int k, int frames) noexcept
{
    const int inside = frames - k;
    return inside >= lanes ? (1u << lanes) - 1u : (1u << inside) - 1u;
}

inline float wrapPhase (float x) noexcept
{
    const float f = x - (float) (int) x;
    return f < 0.0f ? f + 1.0f : f;
}

// Calls f with the wave as a compile-time constant: one switch per pass,
// none per sample.
template <typename F>
void withWave (int wave, F&& f)
{
    switch (wave)
    {
        case osc3Sin: f (std::integral_constant<int, osc3Sin>()); break;
        case osc3Tri: f (std::integral_constant<int, osc3Tri>()); break;
        case osc3Sqr: f (std::integral_constant<int, osc3Sqr>()); break;
        default:      f (std::integral_constant<int, osc3Saw>()); break;
    }
}

// Which oscillators a voice's sub-block must read, and which are modulated.
struct Needs
{
    bool heard[3] {};
    bool modulated21 = false, modulated32 = false;
};

// Where a phase-modulated oscillator keeps its partners' state in a voice.
struct ModulatedState
{
    float* previous;
    float* peak;
};

class TripleOscVoiceRender
{
public:
    explicit TripleOscVoiceRender (const TripleOscJob& j) noexcept
        : job (j), b (*j.block), voice (*j.voice), f (*j.scratch) {}

    // Everything the sub-block calls is inlined into it: left to itself the
    // compiler stops inlining partway into these long passes and calls the
    // small lane helpers out of line, every register spilled to memory and
    // back at each call, which costs more than the arithmetic.
    [[gnu::flatten]] void run() noexcept
    {
        const int frames = b.frames;
        const float* voct = job.voct;
        const float* fmCvIn = job.fmCv;
        const float* uniCvIn = job.uniCv;
        const float* drift = job.drift;

        const float feedback = b.feedback < 0.0f ? 0.0f : (b.feedback > 1.0f ? 1.0f : b.feedback);
        const float fbIndex = feedback * feedback * 0.75f;
        // Whole registers: inputs and scratch are a full sub-block long, and
        // nothing reads the frames past this one's end (nor do they count
        // towards what the sub-block needs).
        Needs needs;
        bool anyPartners = false;
        const Vec zeroLanes = zero();
        for (int k = 0; k < frames; k += lanes)
        {
            const std::uint32_t inside = framesFrom (k, frames);
            const Vec fmCv = load (fmCvIn + k) * 0.1f;
            const Vec m21 = clampLanes (fmCv + b.fm21, 0.0f, 1.0f), m32 = clampLanes (fmCv + b.fm32, 0.0f, 1.0f);
            const Vec t = clampLanes (load (uniCvIn + k) * 0.1f + b.unison, 0.0f, 1.0f);
            const Vec index21 = m21 * m21 * 1.5f, index32 = m32 * m32 * 1.5f;
            store (f.index21 + k, index21);
            store (f.index32 + k, index32);
            store (f.gain + k, divide (splat (5.0f), squareRoot ((t * 6.0f) * t + 1.0f)));
            const Mask partnersOn = greaterThan (t, splat (0.001f));
            store (f.weight + k, t & partnersOn);
            anyPartners = anyPartners || (laneBits (partnersOn) & inside) != 0;
            needs.modulated21 = needs.modulated21 || (laneBits (greaterThan (index21, zeroLanes)) & inside) != 0;
            needs.modulated32 = needs.modulated32 || (laneBits (greaterThan (index32, zeroLanes)) & inside) != 0;
        }
        // One exp2 per frame: each oscillator's offset is a factor fixed for the sub-block.
        float* pitchFactor = f.pitchFactor;
        for (int k = 0; k < frames; ++k)
            pitchFactor[k] = fastExp2 (voct[k] + drift[k]);
        const float maxRatio = b.maxRatio;
        for (int o = 0; o < 3; ++o)
        {
            const float scale = b.incrementScale[o];
            float* inc = f.inc[o];
            int* level = f.level[o];
            for (int k = 0; k < frames; ++k)
            {
                const float x = pitchFactor[k] * scale;
                inc[k] = x < 0.0f ? 0.0f : (x > osc3MaxIncrement ? osc3MaxIncrement : x);
            }
            // Whole registers: the frames past this one's end are worked out and never read.
            for (int k = 0; k < frames; k += lanes)
                mipLevelsFor (min (load (inc + k) * maxRatio, splat (osc3MaxIncrement)), level + k);
        }

        // An oscillator nobody hears and that modulates nothing still walks
        // its phases but reads no table (oscillator 3 under feedback always
        // reads: its next phase depends on what it gave).
        needs.heard[0] = b.level[0] > 0.0f;
        needs.heard[1] = b.level[1] > 0.0f || needs.modulated21;
        needs.heard[2] = b.level[2] > 0.0f || needs.modulated32 || fbIndex > 0.0f;

        if (anyPartners)
            renderUnison (fbIndex, needs, frames);
        else
            renderAlone (fbIndex, needs, frames);

        const float* gain = f.gain;
        if (job.left != nullptr)
        {
            float* left = job.left;
            float* right = job.right;
            const float* l = f.left;
            const float* r = f.right;
            for (int k = 0; k < frames; ++k)
            {
                left[k] = l[k] * gain[k];
                right[k] = r[k] * gain[k];
            }
        }
        if (job.mono != nullptr)
        {
            float* mono = job.mono;
            const float* m = f.mono;
            for (int k = 0; k < frames; ++k)
                mono[k] = m[k] * gain[k];
        }
    }

private:
    // wave for lanes phases in [0, 1] at once; levels is one level for all
    // lanes (int) or one per lane (const int*).
    template <int W, typename Levels>
    Vec waveLanes (Vec phase, Levels levels) const noexcept
    {
        if constexpr (W == osc3Sin)
        {
            (void) levels;
            return sinUnitCycle (phase);
        }
        else if constexpr (W == osc3Tri)
            return lookupLanes (b.triangle.steps, levels, phase);
        else if constexpr (W == osc3Sqr)
            return pulseLanes (b.ramp, phase, splat (0.5f), levels);
        else
            return lookupLanes (b.ramp.steps, levels, phase);
    }

    template <int W>
    float waveAt (float phase, int level) const noexcept
    {
        if constexpr (W == osc3Sin)
            return sinCycle (phase);
        else if constexpr (W == osc3Tri)
            return lookup (b.triangle, level, phase);
        else if constexpr (W == osc3Sqr)
            return pulse (b.ramp, phase, 0.5f, level);
        else
            return lookup (b.ramp, level, phase);
    }

    // The centre oscillator alone, while unison is off for the whole sub-block:
    // a register of frames at a time wherever the frames are independent.
    void renderAlone (float fbIndex, const Needs& needs, int frames) noexcept
    {
        float* out3 = f.out3;

        // Oscillator 3, fed back on itself: serial from frame to frame.
        withWave (b.wave[2], [&] (auto w)
        {
            constexpr int W = decltype (w)::value;
            float phase3 = voice.phase3[0], last3 = voice.last3[0];
            const float* inc3s = f.inc[2];
            const int* levels = f.level[2];
            const float ratio = b.ratio[0];
            if (needs.heard[2])
            {
                for (int k = 0; k < frames; ++k)
                {
                    const float x = inc3s[k] * ratio;
                    const float inc3 = x > osc3MaxIncrement ? osc3MaxIncrement : x;
                    last3 = waveAt<W> (wrapPhase (fbIndex * last3 + phase3), levels[k]);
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
                    const float x = inc3s[k] * ratio;
                    const float p = phase3 + (x > osc3MaxIncrement ? osc3MaxIncrement : x);
                    phase3 = p >= 1.0f ? p - 1.0f : p;
                }
                last3 = waveAt<W> (lastPhase, levels[frames - 1]);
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
        const float level1 = b.level[0], level2 = b.level[1], level3 = b.level[2];
        const float* out1 = f.out1;
        const float* out2 = f.out2;
        float* left = f.left;
        float* right = f.right;
        float* mono = f.mono;
        for (int k = 0; k < frames; ++k)
        {
            const float a = level1 * out1[k] + level2 * out2[k] + level3 * out3[k];
            left[k] = a * leftGain;
            right[k] = a * rightGain;
            mono[k] = a;
        }
    }

    // Every partner at once, in partner lanes, one oscillator after the
    // other. In the frames where unison is off only the centre lane runs: the
    // partners' lanes keep their state and give 0 to the oscillator they
    // modulate, as if they had not been computed.
    void renderUnison (float fbIndex, const Needs& needs, int frames) noexcept
    {
        bool allRunning = true;
        const Vec allPartners = splat ((float) tripleOscPartners), centreAlone = splat (1.0f);
        for (int k = 0; k < frames; k += lanes)
        {
            const std::uint32_t inside = framesFrom (k, frames);
            const Mask on = greaterThan (load (f.weight + k), zero());
            store (f.running + k, select (on, allPartners, centreAlone));
            allRunning = allRunning && (laneBits (on) & inside) == inside;
        }

        // Usually unison stays on for the whole sub-block: then every lane runs
        // in every frame and the passes need no lane masks.
        const auto passes = [&] (auto all)
        {
            constexpr bool allOn = decltype (all)::value;
            walkPhases<allOn> (frames);
            feedbackPass<allOn> (fbIndex, needs.heard[2], frames);
            modulatedPass<allOn> (b.wave[1], f.lanes3, f.index32, needs.modulated32, f.inc[1], f.level[1], f.phaseAt[1],
                                  { voice.prevMod2, voice.heldAdvance2 }, needs.heard[1] ? f.lanes2 : nullptr, frames);
            modulatedPass<allOn> (b.wave[0], f.lanes2, f.index21, needs.modulated21, f.inc[0], f.level[0], f.phaseAt[0],
                                  { voice.prevMod1, voice.heldAdvance1 }, needs.heard[0] ? f.lanes1 : nullptr, frames);
        };
        if (allRunning)
            passes (std::true_type());
        else
            passes (std::false_type());

        // A register of frames at a time, the partners summed in order:
        // each register of partner lanes is turned into registers over
        // frames. Frames past the sub-block's end read stale, valid scratch.
        const Vec zeroLanes = zero();
        for (int k = 0; k < frames; k += lanes)
        {
            const Vec weight = load (f.weight + k);
            Vec left = zeroLanes, right = zeroLanes, mono = zeroLanes;
            for (int at = 0; at < tripleOscLanes; at += lanes)
            {
                Vec m[lanes];
                for (int r = 0; r < lanes; ++r)
                    m[r] = (load (f.lanes1[k + r] + at) * b.level[0] + load (f.lanes2[k + r] + at) * b.level[1])
                         + load (f.lanes3[k + r] + at) * b.level[2];
                transposeLanes (m);
                for (int j = 0; j < lanes && at + j < tripleOscPartners; ++j)
                {
                    const Vec a = at + j == 0 ? m[j] : m[j] * weight;
                    left = left + a * b.leftGain[at + j];
                    right = right + a * b.rightGain[at + j];
                    mono = mono + a;
                }
            }
            store (f.left + k, left);
            store (f.right + k, right);
            store (f.mono + k, mono);
        }
    }

    // The lanes of partner register r that run in a frame with `running` lanes.
    static Mask lanesOn (int r, float running) noexcept
    {
        alignas (32) static constexpr float laneNumbers[tripleOscLanes] { 0, 1, 2, 3, 4, 5, 6, 7 };
        return lessThan (load (laneNumbers + r * lanes), splat (running));
    }

    // updated in the lanes that run this frame, old in the resting ones.
    template <bool allOn>
    static Vec keep (Mask on, Vec updated, Vec old) noexcept
    {
        if constexpr (allOn)
        {
            (void) on;
            (void) old;
            return updated;
        }
        else
        {
            return select (on, updated, old);
        }
    }

    static Vec wrapLanes (Vec x) noexcept
    {
        const Vec fraction = x - truncate (x);
        return fraction + (splat (1.0f) & lessThan (fraction, splat (0.0f)));
    }

    // p - 1 where p has reached 1: a select rather than subtracting a masked
    // 1 (the same values), so the phases' chain from frame to frame is shorter.
    static Vec advanceLanes (Vec phase, Vec inc) noexcept
    {
        const Vec p = phase + inc;
        const Vec one = splat (1.0f);
        return select (greaterOrEqual (p, one), p - one, p);
    }

    // The free-running phases of all three oscillators over the sub-block,
    // into f.phaseAt: three chains that do not wait on each other, walked
    // together, so the passes after them have none to wait on.
    template <bool allOn>
    void walkPhases (int frames) noexcept
    {
        const Vec top = splat (osc3MaxIncrement);
        float* const state[3] { voice.phase1, voice.phase2, voice.phase3 };
        Vec ratio[partnerRegisters], phase[3][partnerRegisters];
        for (int r = 0; r < partnerRegisters; ++r)
        {
            ratio[r] = load (b.ratio + r * lanes);
            for (int o = 0; o < 3; ++o)
                phase[o][r] = load (state[o] + r * lanes);
        }
        for (int k = 0; k < frames; ++k)
            for (int r = 0; r < partnerRegisters; ++r)
            {
                const auto on = lanesOn (r, f.running[k]);
                for (int o = 0; o < 3; ++o)
                {
                    store (f.phaseAt[o][k] + r * lanes, phase[o][r]);
                    const Vec inc = min (ratio[r] * f.inc[o][k], top);
                    phase[o][r] = keep<allOn> (on, advanceLanes (phase[o][r], inc), phase[o][r]);
                }
            }
        for (int r = 0; r < partnerRegisters; ++r)
            for (int o = 0; o < 3; ++o)
                store (state[o] + r * lanes, phase[o][r]);
    }

    // |d - round (d)|, the advance of a phase that moved by d cycles, whatever
    // whole cycles it wrapped: rounding by the 1.5 * 2^23 trick (|d| stays a
    // few cycles), where ties, the only place it differs from rounding half
    // away, give 0.5 either way.
    static Vec cycleAdvance (Vec d) noexcept
    {
        constexpr float roundingMagic = 12582912.0f;
        return (d - ((d + roundingMagic) - roundingMagic)) & everyLane (0x7fffffffu);
    }

    // Oscillator 3 of every partner into f.lanes3 (0 where a partner rests),
    // at the phases walkPhases found.
    template <bool allOn>
    void feedbackPass (float fbIndex, bool heard, int frames) noexcept
    {
        const Vec zeroLanes = zero();
        Vec last[partnerRegisters];
        for (int r = 0; r < partnerRegisters; ++r)
            last[r] = load (voice.last3 + r * lanes);
        const auto phaseAt = [&] (int k, int r) { return load (f.phaseAt[2][k] + r * lanes); };

        // Without feedback a frame's read needs only that frame's phase, which
        // is in [0, 1) already, and the frames do not wait on each other.
        const auto pass = [&] (auto w, auto fed)
        {
            constexpr int W = decltype (w)::value;
            for (int k = 0; k < frames; ++k)
                for (int r = 0; r < partnerRegisters; ++r)
                {
                    const auto on = lanesOn (r, f.running[k]);
                    Vec read = phaseAt (k, r);
                    if constexpr (decltype (fed)::value)
                        read = wrapLanes (last[r] * fbIndex + read);
                    const Vec out = keep<allOn> (on, waveLanes<W> (read, f.level[2][k]), zeroLanes);
                    last[r] = keep<allOn> (on, out, last[r]);
                    store (f.lanes3[k] + r * lanes, out);
                }
        };
        // Unheard (so without feedback): each lane keeps only the output of
        // the last frame it ran, for feedback to start from.
        const auto lastOnly = [&] (auto w)
        {
            int lastAll = -1;
            for (int k = 0; k < frames; ++k)
                lastAll = f.running[k] == (float) tripleOscPartners ? k : lastAll;
            const int lastFrames[2] { lastAll, frames - 1 };
            for (const int k : lastFrames)
                for (int r = 0; r < partnerRegisters && k >= 0; ++r)
                {
                    const Vec out = waveLanes<decltype (w)::value> (phaseAt (k, r), f.level[2][k]);
                    last[r] = keep<allOn> (lanesOn (r, f.running[k]), out, last[r]);
                }
        };
        withWave (b.wave[2], [&] (auto w)
        {
            if (! heard)
                lastOnly (w);
            else if (fbIndex == 0.0f)
                pass (w, std::false_type());
            else
                pass (w, std::true_type());
        });

        for (int r = 0; r < partnerRegisters; ++r)
            store (voice.last3 + r * lanes, last[r]);
    }

    // `modulated` for every partner: the same steps, at the phases
    // walkPhases found, the registers of partners side by side in each
    // frame; out null reads nothing.
    template <bool allOn>
    void modulatedPass (int wave, const float (*modulator)[tripleOscLanes], const float* index, bool modulatedAnywhere,
                        const float* inc, const int* defaultLevel, const float (*phaseAt)[tripleOscLanes], ModulatedState state,
                        float (*out)[tripleOscLanes], int frames) noexcept
    {
        const Vec top = splat (osc3MaxIncrement), decay = splat (b.holdDecay);
        Vec ratio[partnerRegisters], previous[partnerRegisters], peak[partnerRegisters];
        for (int r = 0; r < partnerRegisters; ++r)
        {
            const int at = r * lanes;
            ratio[r] = load (b.ratio + at);
            previous[r] = load (state.previous + at);
            peak[r] = load (state.peak + at);
        }

        if (modulatedAnywhere)
        {
            for (int k = 0; k < frames; ++k)
            {
                const bool modulatedNow = index[k] > 0.0f;
                for (int r = 0; r < partnerRegisters; ++r)
                {
                    const int at = r * lanes;
                    const auto on = lanesOn (r, f.running[k]);
                    const Vec q = load (modulator[k] + at) * index[k] + load (phaseAt[k] + at);
                    store (f.lanePhase[k] + at, wrapLanes (q));
                    int* levels = f.laneLevel[k] + at;
                    if (modulatedNow)
                    {
                        const Vec partnerInc = min (ratio[r] * inc[k], top);
                        const Vec held = max (cycleAdvance (q - previous[r]), peak[r] * decay);
                        peak[r] = keep<allOn> (on, held, peak[r]);
                        mipLevelsForHeld (min (max (held, partnerInc), top), levels);
                    }
                    else
                    {
                        for (int j = 0; j < lanes; ++j)
                            levels[j] = defaultLevel[k];
                    }
                    previous[r] = keep<allOn> (on, q, previous[r]);
                }
            }
            // The reads come after, for all frames at once, and do not wait on
            // one another. Partners mostly share a level: then one serves all.
            withWave (wave, [&] (auto w)
            {
                constexpr int W = decltype (w)::value;
                for (int k = 0; k < frames && out != nullptr; ++k)
                    for (int at = 0; at < tripleOscLanes; at += lanes)
                    {
                        const int* levels = f.laneLevel[k] + at;
                        const Vec phase = load (f.lanePhase[k] + at);
                        store (out[k] + at, sameLevels (levels) ? waveLanes<W> (phase, levels[0]) : waveLanes<W> (phase, levels));
                    }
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
                        const Vec phase = load (phaseAt[k] + r * lanes);
                        if (out != nullptr)
                            store (out[k] + r * lanes, waveLanes<decltype (w)::value> (phase, defaultLevel[k]));
                        previous[r] = keep<allOn> (lanesOn (r, f.running[k]), phase, previous[r]);
                    }
            });
        }

        for (int r = 0; r < partnerRegisters; ++r)
        {
            const int at = r * lanes;
            store (state.previous + at, previous[r]);
            store (state.peak + at, peak[r]);
        }
    }

    // A phase-modulated oscillator of one partner over the sub-block, read into
    // out unless that is null (then only its state moves on). Its mip
    // level follows the actual phase advance, held at its peak and released
    // over about 20 ms: read sample by sample, the level would flip between
    // tables twice per modulator cycle, and every flip is a step that aliases.
    void modulated (int wave, const float* modulator, const float* index, const float* inc, const int* defaultLevel,
                    float ratio, float holdDecay, float& phase, float& prevMod, float& held, float* out, int frames) noexcept
    {
        float* partnerInc = f.partnerInc;
        for (int k = 0; k < frames; ++k)
        {
            const float x = inc[k] * ratio;
            partnerInc[k] = x > osc3MaxIncrement ? osc3MaxIncrement : x;
        }

        float current = phase, previous = prevMod, peak = held;
        float* phases = f.phase;
        int* levels = f.partnerLevel;
        for (int k = 0; k < frames; ++k)
        {
            const float q = modulator[k] * index[k] + current;
            phases[k] = wrapPhase (q);
            levels[k] = defaultLevel[k];
            const float d = q - previous;
            previous = q;
            if (index[k] > 0.0f)
            {
                // d - round (d) by truncation: the library's rounding saves and restores the FP environment.
                const float nearest = (float) (int) (d + (d >= 0.0f ? 0.5f : -0.5f));
                const float difference = d - nearest;
                const float advance = difference < 0.0f ? -difference : difference;
                peak = advance > peak * holdDecay ? advance : peak * holdDecay;
                const float needed = peak < partnerInc[k] ? partnerInc[k] : peak;
                levels[k] = mipLevelFor (needed > osc3MaxIncrement ? osc3MaxIncrement : needed);
            }
            const float p = current + partnerInc[k];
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
            for (int k = 0; k < frames; k += lanes)
                store (out + k, waveLanes<decltype (w)::value> (load (phases + k), (const int*) levels + k));
        });
    }

    const TripleOscJob& job;
    const TripleOscBlock& b;
    TripleOscVoice& voice;
    TripleOscFrames& f;
};

} // namespace

void tripleOscVoice (const TripleOscJob& job) noexcept
{
    TripleOscVoiceRender (job).run();
}

} // namespace ovn::OVN_LANES_NS

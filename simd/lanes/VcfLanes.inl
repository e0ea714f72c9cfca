// The filter's voice-parallel work: its per-voice controls and the ladder,
// ACID and state-variable filters at the oversampled rate, a register of
// voices at a time. Part of a lane kernel unit.

namespace ovn::OVN_LANES_NS
{
namespace
{

constexpr float vcfPi = 3.14159265f;

// Output gains of the two ladder types, by slope (12, 24) and output (LP, BP, HP).
constexpr float ladderGains[2][3] { { 1.12f, 0.65f, 1.38f }, { 1.16f, 0.457f, 1.57f } };
constexpr float acidGains[2][3]   { { 1.16f, 0.589f, 1.4f }, { 1.2f, 0.394f, 0.87f } };

// True when frame k's coefficients of voices v.. are those of frame k - 1:
// held notes with settled knobs and envelopes need none worked out again.
inline bool controlsHeld (const VcfFilterJob& job, int k, int v) noexcept
{
    return k > 0 && job.gainAt[k] == job.gainAt[k - 1]
        && allEqual (load (job.cutoff[k] + v), load (job.cutoff[k - 1] + v))
        && allEqual (load (job.resonance[k] + v), load (job.resonance[k - 1] + v));
}

// The input at the filter's scale, through the drive stage when it is on.
template <bool Drive>
inline Vec driven (const VcfFilterJob& job, const float* in, int k) noexcept
{
    const Vec x = load (in) * 0.2f;
    if constexpr (Drive)
        return saturate (x * job.driveGain[k]) * job.driveNorm[k];
    else
        return x;
}

// Each pole is linear in its input, so pole j's output is gain[j] * y0 + b_j,
// where b_j depends only on the states. The chain a sample waits on is then
// states -> S -> y0 -> all four next states at once, instead of passing
// through the poles one after another. Within a sample the registers of
// voices are independent, so the innermost loop runs over them: the
// processor overlaps their dependency chains.
template <bool Acid, bool Slope24, bool Drive>
void runLadder (const VcfFilterJob& job) noexcept
{
    const float R = job.rate;
    const float t = fastTan (188.49555921538757f / R);       // the 60 Hz high-pass of ACID's feedback
    const float h = t / (1.0f + t);
    const float feedbackScale = Acid ? 1.0f - h : 1.0f;
    const auto& gains = Acid ? acidGains[Slope24 ? 1 : 0] : ladderGains[Slope24 ? 1 : 0];
    const float m = Acid ? 2.0f : 1.0f;
    const Vec one = splat (1.0f);
    auto& co = *job.coefficients;
    auto& state = *job.state;
    const bool lpUsed = job.used[0], bpUsed = job.used[1], hpUsed = job.used[2];
    const int factor = job.factor, frames = job.frames, laneCount = job.lanes;
    const std::uint32_t running = job.running;
    const float* gainAt = job.gainAt;
    const VoiceRow* cutoff = job.cutoff;
    const VoiceRow* resonance = job.resonance;
    const VoiceRow* input = job.input;
    VoiceRow* lpOut = job.result[0];
    VoiceRow* bpOut = job.result[1];
    VoiceRow* hpOut = job.result[2];

    for (int k = 0; k < frames; ++k)
    {
        for (int v = 0; v < laneCount; v += lanes)
        {
            if (registerBits (running, v) == 0 || controlsHeld (job, k, v))
                continue;
            // g = tan (w) = sn / cs: the one-pole gains g / (g + 1) then need
            // no division for g itself. Cutoffs are already below 0.45 of
            // the host rate, so w stays under 0.49 pi.
            const Vec w = load (cutoff[k] + v) * (vcfPi / R);
            const Vec sn = sinQuarter (w), cs = sinQuarter (splat (1.5707963f) - w);
            const Vec g1 = divide (sn * m, sn * m + cs);
            const Vec a = divide (sn, sn + cs);
            const Vec oneMinusG1 = one - g1, oneMinusA = one - a;
            const Vec kr = squareRoot (load (resonance[k] + v)) * (Acid ? 4.8f : 4.15f);
            const Vec gk = g1 * a * a * a * feedbackScale;
            // The fade's gain and the x5 to volts ride on the output gains.
            const Vec comp = (Acid ? one : kr * 0.6f + one) * gainAt[k];
            const Vec invDen = divide (splat (0.7f), gk * kr + one);
            store (co.oneMinusG1 + v, oneMinusG1);
            store (co.a + v, a);
            store (co.oneMinusA + v, oneMinusA);
            store (co.invDen + v, invDen);
            // The high-passed feedback of ACID scales S; it rides on k here.
            store (co.k + v, kr * invDen * feedbackScale);
            // The gains take y0 before its 1 / 0.7: the saturator's own output.
            const Vec g1Sat = g1 * (1.0f / 0.7f);
            store (co.gain[0] + v, g1Sat);
            store (co.gain[1] + v, g1Sat * a);
            store (co.gain[2] + v, g1Sat * a * a);
            store (co.gain[3] + v, g1Sat * a * a * a);
            store (co.weight[0] + v, oneMinusG1 * a * a * a);
            store (co.weight[1] + v, oneMinusA * a * a);
            store (co.weight[2] + v, oneMinusA * a);
            store (co.weight[3] + v, oneMinusA);
            store (co.lpGain + v, comp * gains[0]);
            store (co.bpGain + v, comp * (gains[1] * (Slope24 ? 4.0f : 2.0f)));
        }
        const float hpGain = gains[2] * gainAt[k];

        for (int i = k * factor; i < (k + 1) * factor; ++i)
        {
            for (int v = 0; v < laneCount; v += lanes)
            {
                if (registerBits (running, v) == 0)
                    continue;
                const Vec s1 = load (state.s1 + v), s2 = load (state.s2 + v);
                const Vec s3 = load (state.s3 + v), s4 = load (state.s4 + v);
                const Vec a = load (co.a + v), oneMinusA = load (co.oneMinusA + v);

                // The last pole's state part less ACID's high-passed share
                // is the feedback sum S, one level of products deep.
                const Vec hp = Acid ? load (state.hp + v) : zero();
                const Vec w4s4 = s4 * load (co.weight[3] + v);
                const Vec S = (s1 * load (co.weight[0] + v) + s2 * load (co.weight[1] + v))
                            + (s3 * load (co.weight[2] + v) + (Acid ? w4s4 - hp : w4s4));
                const Vec x = driven<Drive> (job, input[i] + v, k) * load (co.invDen + v);
                const Vec sat = saturate (x - load (co.k + v) * S);

                // The poles' state parts, off the chain above.
                const Vec b1 = load (co.oneMinusG1 + v) * s1;
                const Vec b2 = a * b1 + oneMinusA * s2;
                const Vec b3 = a * b2 + oneMinusA * s3;
                const Vec b4 = Acid ? S + hp : S;
                const Vec gain1 = load (co.gain[0] + v), gain2 = load (co.gain[1] + v);
                const Vec gain3 = load (co.gain[2] + v), gain4 = load (co.gain[3] + v);
                const Vec y4 = gain4 * sat + b4;
                store (state.s1 + v, (gain1 + gain1) * sat + (b1 + b1 - s1));
                store (state.s2 + v, (gain2 + gain2) * sat + (b2 + b2 - s2));
                store (state.s3 + v, (gain3 + gain3) * sat + (b3 + b3 - s3));
                store (state.s4 + v, (gain4 + gain4) * sat + (b4 + b4 - s4));
                if constexpr (Acid)
                    store (state.hp + v, hp + (y4 - hp) * (2.0f * h));

                // Outputs other than the last pole's are worked out only when listened to.
                const auto y0 = [&] { return sat * (1.0f / 0.7f); };
                const auto y1 = [&] { return gain1 * sat + b1; };
                const auto y2 = [&] { return gain2 * sat + b2; };
                const auto y3 = [&] { return gain3 * sat + b3; };
                if constexpr (Slope24)
                {
                    if (lpUsed)
                        store (lpOut[i] + v, y4 * load (co.lpGain + v));
                    if (bpUsed)
                        store (bpOut[i] + v, (y2() - y3() * 2.0f + y4) * load (co.bpGain + v));
                    if (hpUsed)
                        store (hpOut[i] + v, (y0() - y1() * 4.0f + y2() * 6.0f - y3() * 4.0f + y4) * hpGain);
                }
                else
                {
                    if (lpUsed)
                        store (lpOut[i] + v, y2() * load (co.lpGain + v));
                    if (bpUsed)
                        store (bpOut[i] + v, (y1() - y2()) * load (co.bpGain + v));
                    if (hpUsed)
                        store (hpOut[i] + v, (y0() - y1() * 2.0f + y2()) * hpGain);
                }
            }
        }
    }
}

// The SVF's integrators saturate softly.
inline Vec integrate (Vec v) noexcept { return saturate (v * 0.35f) * (1.0f / 0.35f); }

// One trapezoidal SVF section: input u, state pair (p, q), damping term o and 1 / denominator.
struct SvfOut { Vec lp, bp, hp; };
inline SvfOut svfStep (Vec u, float* p, float* q, Vec g, Vec o, Vec inv) noexcept
{
    const Vec pv = load (p), qv = load (q);
    const Vec hp = (u - o * pv - qv) * inv;
    const Vec bp = integrate (hp * g + pv);
    store (p, bp * 2.0f - pv);
    const Vec lp = bp * g + qv;
    store (q, lp + bp * g);
    return { lp, bp, hp };
}

template <bool Slope24, bool Drive>
void runSvf (const VcfFilterJob& job) noexcept
{
    const float R = job.rate;
    constexpr float log2MaxQ = 3.822174f;     // log2 (14.144271): Q from 0.707 at no resonance to 10
    constexpr float damping1 = 1.8477458f;
    const Vec one = splat (1.0f);
    auto& sv = job.state->sv;
    auto& co = *job.coefficients;
    const bool lpUsed = job.used[0], bpUsed = job.used[1], hpUsed = job.used[2];
    const int factor = job.factor, frames = job.frames, laneCount = job.lanes;
    const std::uint32_t running = job.running;
    const VoiceRow* cutoff = job.cutoff;
    const VoiceRow* resonance = job.resonance;
    const VoiceRow* input = job.input;
    VoiceRow* lpOut = job.result[0];
    VoiceRow* bpOut = job.result[1];
    VoiceRow* hpOut = job.result[2];

    for (int k = 0; k < frames; ++k)
    {
        const float fadeGain = job.gainAt[k];
        for (int v = 0; v < laneCount; v += lanes)
        {
            if (registerBits (running, v) == 0 || controlsHeld (job, k, v))
                continue;
            alignas (32) float qs[lanes];
            for (int j = 0; j < lanes; ++j)
                qs[j] = 0.707f * fastExp2 (log2MaxQ * resonance[k][v + j]);
            const Vec q = load (qs);
            const Vec g = tangent (load (cutoff[k] + v) * (vcfPi / R));
            const Vec g2 = g * g + one;
            // 24 dB: a fixed-damping first section, then Q shared by the second ones.
            const Vec c = Slope24 ? divide (one, q * (2.0f * 1.3066f / 0.7071f)) : divide (one, q * 2.0f);
            const Vec inv = divide (one, c * g * 2.0f + g2);
            store (co.g1 + v, g);
            store (co.a + v, c * 2.0f + g);
            store (co.invDen + v, inv);
            store (co.k + v, Slope24 ? divide (one, g * damping1 + g2) : inv);
            store (co.bpGain + v, c * (2.0f * 0.81f * fadeGain));
        }

        for (int i = k * factor; i < (k + 1) * factor; ++i)
        {
            for (int v = 0; v < laneCount; v += lanes)
            {
                if (registerBits (running, v) == 0)
                    continue;
                const Vec x = driven<Drive> (job, input[i] + v, k);
                const Vec g = load (co.g1 + v), o = load (co.a + v), inv = load (co.invDen + v);
                const Vec bpGain = load (co.bpGain + v);
                if constexpr (Slope24)
                {
                    // Each output's second section runs only while someone listens;
                    // an unplugged one keeps its state until it is plugged again.
                    const auto first = svfStep (x, sv[0] + v, sv[1] + v, g, g + damping1, load (co.k + v));
                    if (lpUsed)
                        store (lpOut[i] + v, svfStep (first.lp, sv[2] + v, sv[3] + v, g, o, inv).lp * fadeGain);
                    if (bpUsed)
                        store (bpOut[i] + v, svfStep (first.bp * (2.0f / 1.0824f), sv[4] + v, sv[5] + v, g, o, inv).bp * bpGain);
                    if (hpUsed)
                        store (hpOut[i] + v, svfStep (first.hp, sv[6] + v, sv[7] + v, g, o, inv).hp * fadeGain);
                }
                else
                {
                    const auto out = svfStep (x, sv[0] + v, sv[1] + v, g, o, inv);
                    if (lpUsed)
                        store (lpOut[i] + v, out.lp * fadeGain);
                    if (bpUsed)
                        store (bpOut[i] + v, out.bp * bpGain);
                    if (hpUsed)
                        store (hpOut[i] + v, out.hp * fadeGain);
                }
            }
        }
    }
}

template <bool Drive>
void runFilterOf (const VcfFilterJob& job) noexcept
{
    if (job.type == vcfSvf)
    {
        if (job.slope24) runSvf<true, Drive> (job);
        else             runSvf<false, Drive> (job);
    }
    else
    {
        const bool acid = job.type == vcfAcid;
        if (acid && job.slope24)   runLadder<true, true, Drive> (job);
        else if (acid)             runLadder<true, false, Drive> (job);
        else if (job.slope24)      runLadder<false, true, Drive> (job);
        else                       runLadder<false, false, Drive> (job);
    }
}

// The lanes of the registers that run.
inline std::uint32_t runRegisterLanes (std::uint32_t running) noexcept
{
    std::uint32_t whole = 0;
    for (int v = 0; v < kMaxVoices; v += lanes)
        if (registerBits (running, v) != 0)
            whole |= ((1u << lanes) - 1u) << v;
    return whole;
}

void restoreLane (VcfState& state, const VcfState& saved, int v) noexcept
{
    state.s1[v] = saved.s1[v];
    state.s2[v] = saved.s2[v];
    state.s3[v] = saved.s3[v];
    state.s4[v] = saved.s4[v];
    state.hp[v] = saved.hp[v];
    for (int j = 0; j < 8; ++j)
        state.sv[j][v] = saved.sv[j][v];
}

} // namespace

void vcfControls (const VcfControlsJob& job) noexcept
{
    const int frames = job.frames;
    const float* logCutoff = job.logCutoff;
    const float* knob = job.resonance;
    const float cvAmount = job.cvAmount, keyAmount = job.keyAmount, maxCutoff = job.maxCutoff;
    // Worked out voice by voice (the ports hold a voice's frames together),
    // then turned voice-minor a register of voices at a time.
    for (int v0 = 0; v0 < job.voices; v0 += lanes)
    {
        alignas (32) float hz[lanes][kSubBlockFrames], r[lanes][kSubBlockFrames];
        for (int q = 0; q < lanes; ++q)
        {
            const int v = v0 + q;
            if (v >= job.voices)
            {
                for (int k = 0; k < frames; ++k)
                {
                    hz[q][k] = 1000.0f;
                    r[q][k] = 0.0f;
                }
                continue;
            }
            const float* cv = job.cv[v];
            const float* key = job.key[v];
            const float* res = job.res[v];
            float* voiceHz = hz[q];
            float* voiceRes = r[q];
            for (int k = 0; k < frames; ++k)
            {
                const float h = fastExp2 (logCutoff[k] + cvAmount * cv[k] + keyAmount * key[k]);
                voiceHz[k] = h < 10.0f ? 10.0f : (h > maxCutoff ? maxCutoff : h);
                const float x = knob[k] + res[k] * 0.1f;
                voiceRes[k] = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
            }
        }
        const float* hzRows[lanes];
        const float* resRows[lanes];
        for (int q = 0; q < lanes; ++q)
        {
            hzRows[q] = hz[q];
            resRows[q] = r[q];
        }
        toVoiceMinor (hzRows, job.cutoff, v0, frames);
        toVoiceMinor (resRows, job.resonanceOut, v0, frames);
    }
}

void vcfFilter (const VcfFilterJob& job) noexcept
{
    const std::uint32_t restored = job.kept & runRegisterLanes (job.running);
    VcfState saved;
    if (restored != 0)
        saved = *job.state;

    if (job.drive)
        runFilterOf<true> (job);
    else
        runFilterOf<false> (job);

    for (int v = 0; v < kMaxVoices; ++v)
        if ((restored & (1u << v)) != 0)
            restoreLane (*job.state, saved, v);
}

} // namespace ovn::OVN_LANES_NS

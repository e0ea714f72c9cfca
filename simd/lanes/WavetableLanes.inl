// The wavetable oscillator's sub-block: each voice's pitch, morph position
// and sync resets; then the phases of every voice at once, a register of
// voices per step, so no voice's phase waits on the frame before it for
// long; then each voice's two-frame table reads, unison partners and sub.
// Part of a lane kernel unit.

namespace ovn::OVN_LANES_NS
{
namespace
{

constexpr float wavetableMiddleC = 261.6256f;
constexpr float wavetableMaxIncrement = 0.45f;
constexpr float wavetableVolts = 5.0f;

inline float wrapOnce (float phase) noexcept { return phase >= 1.0f ? phase - 1.0f : phase; }

// The cubic B-spline through p0..p3 between p1 and p2, at fraction f: the
// same steps as BandLimitedReads.h's SplineStep, for a float or a register.
template <typename T>
inline T splineThrough (T p0, T p1, T p2, T p3, T f) noexcept
{
    const T outer = p0 + p2;
    const T a = (outer + p1 * 4.0f) * (1.0f / 6.0f), b = (p2 - p0) * 0.5f, c = outer * 0.5f - p1;
    const T d = (p3 - p0) * (1.0f / 6.0f) + (p1 - p2) * 0.5f;
    return a + f * (b + f * (c + f * d));
}

// One sub-block of two-frame table reads: where each frame's morph position
// falls between two neighbouring table frames, then the reads. A position
// sitting on a table frame (the knob at 0 or 1, a one-frame table) gives the
// upper one no weight: its reads are skipped.
struct TableReads
{
    alignas (32) float lower[kSubBlockFrames], upper[kSubBlockFrames];   // table frames, whole numbers
    alignas (32) float t[kSubBlockFrames];
    bool blends = false;

    void setPositions (int frameCount, const float* position, int frames) noexcept
    {
        const Vec last = splat ((float) (frameCount - 1));
        const Vec top = splat ((float) (frameCount - 2 > 0 ? frameCount - 2 : 0));
        // Whole registers: positions past `frames` are stale but valid.
        for (int j = 0; j < frames; j += lanes)
        {
            const Vec scaled = last * load (position + j);
            const Vec lowerFrame = min (truncate (scaled), top);
            store (lower + j, lowerFrame);
            store (upper + j, min (lowerFrame + 1.0f, last));
            store (t + j, scaled - lowerFrame);
        }
        blends = false;
        for (int j = 0; j < frames; ++j)
            blends = blends || t[j] != 0.0f;
    }

    // y[j] = the blended read of frame j at increment inc[j] and phase[j]
    // (in [0, 1), so its sample index x stays below its level's length).
    // A register of frames at a time: the indices worked out in floats,
    // where they are exact whole numbers, then gathered; the frames past the
    // last whole register as the scalar read does it.
    void read (const TableView& table, const float* inc, const float* phase, int frames, float* y) noexcept
    {
        const float* samples = table.samples;
        const std::int64_t* levelOffset = table.levelOffset;
        int j = 0;
        for (; j + lanes <= frames; j += lanes)
        {
            alignas (32) int levels[lanes];
            alignas (32) float lengths[lanes], offsets[lanes];
            mipLevelsFor (load (inc + j), levels);
            for (int r = 0; r < lanes; ++r)
            {
                lengths[r] = mipLevelLengths[levels[r]];
                offsets[r] = (float) levelOffset[levels[r]];
            }
            const Vec len = load (lengths);
            const Vec x = len * load (phase + j);
            const Vec whole = truncate (x);
            const Vec fraction = x - whole;
            Vec before = whole - 1.0f;
            before = before + (len & lessThan (before, zero()));
            Vec after = whole + 1.0f;
            after = after - (len & greaterOrEqual (after, len));
            Vec twoAfter = whole + 2.0f;
            twoAfter = twoAfter - (len & greaterOrEqual (twoAfter, len));

            const auto cubicAt = [&] (Vec frameBase)
            {
                alignas (32) int i0[lanes], i1[lanes], i2[lanes], i3[lanes];
                truncateToInts (frameBase + before, i0);
                truncateToInts (frameBase + whole, i1);
                truncateToInts (frameBase + after, i2);
                truncateToInts (frameBase + twoAfter, i3);
                return splineThrough (gather (samples, i0), gather (samples, i1), gather (samples, i2), gather (samples, i3), fraction);
            };
            const Vec levelBase = load (offsets);
            const Vec a = cubicAt (levelBase + load (lower + j) * len);
            if (blends)
            {
                const Vec b = cubicAt (levelBase + load (upper + j) * len);
                store (y + j, a + (b - a) * load (t + j));
            }
            else
            {
                store (y + j, a);
            }
        }

        for (; j < frames; ++j)
        {
            const int level = mipLevelFor (inc[j]);
            const int len = (int) mipLevelLengths[level];
            const int mask = len - 1;
            const float* levelBase = samples + levelOffset[level];
            const float x = (float) len * phase[j];
            const int i = (int) x;
            const float fraction = x - (float) i;
            const int i0 = (i - 1) & mask, i1 = i & mask, i2 = (i + 1) & mask, i3 = (i + 2) & mask;
            const float* a = levelBase + (std::int64_t) (int) lower[j] * len;
            const float ya = splineThrough (a[i0], a[i1], a[i2], a[i3], fraction);
            if (blends)
            {
                const float* b = levelBase + (std::int64_t) (int) upper[j] * len;
                const float yb = splineThrough (b[i0], b[i1], b[i2], b[i3], fraction);
                y[j] = ya + (yb - ya) * t[j];
            }
            else
            {
                y[j] = ya;
            }
        }
    }

};

// Pitch, morph position and sync resets of one voice.
void wavetableControls (const WavetableJob& job, int v, float* position) noexcept
{
    auto& s = *job.scratch;
    auto& voice = job.voiceState[v];
    const int frames = job.frames;
    const float* voct = job.voct[v];
    const float* fm = job.fm[v];
    const float* drift = job.drift[v];
    const float base = job.base, fmDepth = job.fmDepth, inverseRate = job.inverseRate;
    float* inc = s.inc[v];
    for (int j = 0; j < frames; ++j)
    {
        const float pitch = drift[j] + base + voct[j] + fmDepth * fm[j];
        const float x = fastExp2 (pitch) * wavetableMiddleC * inverseRate;
        inc[j] = wavetableMaxIncrement < x ? wavetableMaxIncrement : (x < 0.0f ? 0.0f : x);
    }

    const float* ramp = job.positionRamp;
    for (int j = 0; j < frames; ++j)
        position[j] = ramp[j];
    if (job.posConnected)
    {
        const float* posCv = job.pos[v];
        const float depth = job.posDepth;
        for (int j = 0; j < frames; ++j)
            position[j] += depth * posCv[j];
    }
    for (int j = 0; j < frames; ++j)
        position[j] = 1.0f < position[j] ? 1.0f : (position[j] < 0.0f ? 0.0f : position[j]);
    for (int j = frames; j < kSubBlockFrames; ++j)
        position[j] = 0.0f;   // read by whole registers, never used

    // Hard sync on a rising zero crossing only, not on a held high level.
    bool restarted = false;
    bool* restart = s.restart[v];
    for (int j = 0; j < frames; ++j)
        restart[j] = false;
    if (job.syncConnected)
    {
        const float* sync = job.sync[v];
        alignas (32) float previous[kSubBlockFrames];
        previous[0] = voice.lastSync;
        for (int j = 1; j < frames; ++j)
            previous[j] = sync[j - 1];
        for (int j = 0; j < frames; ++j)
            restart[j] = (previous[j] <= 0.0f) & (sync[j] > 0.0f);
        for (int j = 0; j < frames; ++j)
            restarted = restarted || restart[j];
        voice.lastSync = sync[frames - 1];
    }
    s.restarted[v] = restarted;
}

// Every sounding voice's phase and sub phase, a register of voices at a time:
// frame j's values before they advance, as each voice alone would walk them.
void wavetablePhases (const WavetableJob& job, std::uint32_t sounding) noexcept
{
    auto& s = *job.scratch;
    const int frames = job.frames;
    alignas (32) static const float silence[kSubBlockFrames] {};
    alignas (32) float spare[kSubBlockFrames];
    const Vec one = splat (1.0f), half = splat (0.5f), none = zero();
    for (int v0 = 0; v0 < kMaxVoices; v0 += lanes)
    {
        const std::uint32_t bits = registerBits (sounding, v0);
        if (bits == 0)
            continue;
        if ((bits & (bits - 1)) == 0)
        {
            // One voice alone in its register walks by itself.
            int v = v0;
            while ((sounding & (1u << v)) == 0)
                ++v;
            auto& voice = job.voiceState[v];
            const float* inc = s.inc[v];
            const bool* restart = s.restart[v];
            float* phase = s.phase[v];
            float* subPhase = s.subPhase[v];
            float p = voice.phase, sp = voice.subPhase;
            for (int j = 0; j < frames; ++j)
            {
                if (restart[j])
                    p = sp = 0.0f;
                phase[j] = p;
                subPhase[j] = sp;
                p = wrapOnce (p + inc[j]);
                sp = wrapOnce (sp + inc[j] * 0.5f);
            }
            voice.phase = p;
            voice.subPhase = sp;
            continue;
        }
        for (int r = 0; r < lanes; ++r)
            if ((bits & (1u << r)) != 0)
                for (int j = 0; j < frames; ++j)
                    s.restartRows[j][v0 + r] = s.restart[v0 + r][j] ? 1.0f : 0.0f;
        const float* incs[lanes];
        alignas (32) float phase[lanes], subPhase[lanes];
        for (int r = 0; r < lanes; ++r)
        {
            const bool on = (bits & (1u << r)) != 0;
            incs[r] = on ? s.inc[v0 + r] : silence;
            phase[r] = on ? job.voiceState[v0 + r].phase : 0.0f;
            subPhase[r] = on ? job.voiceState[v0 + r].subPhase : 0.0f;
            if (! on)
                for (int j = 0; j < frames; ++j)
                    s.restartRows[j][v0 + r] = 0.0f;
        }
        toVoiceMinor (incs, s.incRows, v0, frames);

        Vec p = load (phase), sp = load (subPhase);
        for (int j = 0; j < frames; ++j)
        {
            const Mask restart = greaterThan (load (s.restartRows[j] + v0), half);
            p = select (restart, none, p);
            sp = select (restart, none, sp);
            store (s.phaseRows[j] + v0, p);
            store (s.subRows[j] + v0, sp);
            const Vec inc = load (s.incRows[j] + v0);
            const Vec next = p + inc, subNext = sp + inc * 0.5f;
            p = select (greaterOrEqual (next, one), next - one, next);
            sp = select (greaterOrEqual (subNext, one), subNext - one, subNext);
        }
        store (phase, p);
        store (subPhase, sp);

        float* phases[lanes];
        float* subPhases[lanes];
        for (int r = 0; r < lanes; ++r)
        {
            const bool on = (bits & (1u << r)) != 0;
            phases[r] = on ? s.phase[v0 + r] : spare;
            subPhases[r] = on ? s.subPhase[v0 + r] : spare;
            if (on)
            {
                job.voiceState[v0 + r].phase = phase[r];
                job.voiceState[v0 + r].subPhase = subPhase[r];
            }
        }
        fromVoiceMinor (s.phaseRows, phases, v0, frames);
        fromVoiceMinor (s.subRows, subPhases, v0, frames);
    }
}

// The main output of one voice: its two-frame reads and its partners'.
void wavetableMain (const WavetableJob& job, int v, const float* position) noexcept
{
    auto& s = *job.scratch;
    auto& voice = job.voiceState[v];
    const int frames = job.frames;
    const float* inc = s.inc[v];
    const bool* restart = s.restart[v];

    TableReads reads;
    reads.setPositions (job.frameCount, position, frames);

    alignas (32) float y[kSubBlockFrames];
    reads.read (job.table, inc, s.phase[v], frames, y);

    // Partner by partner, over the whole sub-block: its increments, its
    // phase chain, then its reads.
    for (int k = 0; k < job.partners; ++k)
    {
        alignas (32) float partnerInc[kSubBlockFrames];
        alignas (32) float partnerPhase[kSubBlockFrames];
        alignas (32) float partner[kSubBlockFrames];
        const float ratio = job.unisonRatios[k];
        for (int j = 0; j < frames; ++j)
        {
            const float x = inc[j] * ratio;
            partnerInc[j] = wavetableMaxIncrement < x ? wavetableMaxIncrement : x;
        }

        float p = voice.unisonPhase[k];
        for (int j = 0; j < frames; ++j)
        {
            p = restart[j] ? 0.0f : p;
            partnerPhase[j] = p;
            p = wrapOnce (p + partnerInc[j]);
        }
        voice.unisonPhase[k] = p;

        reads.read (job.table, partnerInc, partnerPhase, frames, partner);
        const float unison = job.unison;
        for (int j = 0; j < frames; ++j)
            y[j] += unison * partner[j];
    }

    float* out = job.out[v];
    const float gain = job.gain;
    for (int j = 0; j < frames; ++j)
        out[j] = y[j] * gain;
}

void wavetableSub (const float* subPhase, int frames, float* sub) noexcept
{
    int j = 0;
    for (; j + lanes <= frames; j += lanes)
        store (sub + j, sinCycle (load (subPhase + j)) * wavetableVolts);
    for (; j < frames; ++j)
        sub[j] = wavetableVolts * sinCycle (subPhase[j]);
}

} // namespace

void wavetable (const WavetableJob& job) noexcept
{
    auto& s = *job.scratch;
    const int frames = job.frames;
    alignas (32) float position[kMaxVoices][kSubBlockFrames];

    std::uint32_t sounding = 0;
    for (int v = 0; v < job.voices; ++v)
    {
        if ((job.idle & (1u << v)) != 0)
        {
            job.lastPosition[v] = 0.0f;   // the module has silenced it
            continue;
        }
        sounding |= 1u << v;
        wavetableControls (job, v, position[v]);
        job.lastPosition[v] = position[v][frames - 1];
    }

    wavetablePhases (job, sounding);

    const bool partnersRun = job.mainOn && job.partners > 0;
    for (int v = 0; v < job.voices; ++v)
    {
        if ((sounding & (1u << v)) == 0)
            continue;
        if (s.restarted[v] && ! partnersRun)
            for (auto& p : job.voiceState[v].unisonPhase)
                p = 0.0f;   // resting partners still restart with the voice
        if (job.mainOn)
            wavetableMain (job, v, position[v]);
        if (job.subOn)
            wavetableSub (s.subPhase[v], frames, job.sub[v]);
    }
}

} // namespace ovn::OVN_LANES_NS

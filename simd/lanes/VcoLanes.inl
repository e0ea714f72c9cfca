// The VCO's sub-block, every voice: pitch, width and sync frame by frame,
// then the phases (the oscillators without partners or resets a register of
// voices at a time), then the waves a register of frames at a time. Part of
// a lane kernel unit.

namespace ovn::OVN_LANES_NS
{
namespace
{

enum VcoWave { vcoSin, vcoTri, vcoSaw, vcoSqr };

constexpr float vcoMaxIncrement = 0.45f;

// How far the synced sine is read late and its bend at a reset band-limited,
// 1 for all of it. The steps and corners take a wave as straight over their
// span, which a sine is at low pitches; as its increment nears a quarter of a
// cycle per frame it curves within that span, and reading it late costs more
// than the corner saves, so the share falls to nothing there. (Over every
// slave ratio from 1.5 to 4 and master from C2 to C7, this straight fall
// leaves the least alias at each master.)
constexpr float sineBendFade = 4.0f;                // per cycle of increment

inline float sineBendShare (float increment) noexcept
{
    const float share = 1.0f - sineBendFade * increment;
    return share > 0.0f ? share : 0.0f;
}

inline Vec sineBendShare (Vec increment) noexcept
{
    return max (splat (1.0f) - increment * sineBendFade, zero());
}

// Adds size times a residual to dest[0 .. vcoStepFrames), where dest[0] is the
// first frame at or after the edge and `after` (0..1) how long after the edge
// it lies, in frames.
inline void addResidual (const float (*rows)[vcoStepFrames], const float (*changes)[vcoStepFrames],
                         float* dest, float after, float size) noexcept
{
    const float x = after * (float) vcoStepPhases;
    int row = (int) x;
    row = row < 0 ? 0 : (row > vcoStepPhases - 1 ? vcoStepPhases - 1 : row);
    const float fraction = x - (float) row;
    static_assert (vcoStepFrames % lanes == 0);
    for (int j = 0; j < vcoStepFrames; j += lanes)
    {
        const Vec residual = load (rows[row] + j) + load (changes[row] + j) * fraction;
        storeUnaligned (dest + j, loadUnaligned (dest + j) + residual * size);
    }
}

class VcoRender
{
public:
    explicit VcoRender (const VcoJob& j) noexcept : job (j), lone (*j.lone), s (*j.scratch) {}

    void run() noexcept
    {
        const int n = job.voices;
        int busyCount = 0, lonelyCount = 0;
        for (int v = 0; v < n; ++v)
        {
            auto& voice = job.voiceState[v];
            if ((job.idle & (1u << v)) != 0)
                continue;   // the module has silenced it
            s.busy[busyCount++] = v;
            lone.phase[v][vcoRowLead - 1] = voice.phases[0];
            computeIncrements (v);
            findSyncResets (v, voice);
            if (! job.unison && lone.resetCount[v] == 0)
                s.lonely[lonelyCount++] = v;
        }

        advanceLonePhases (lonelyCount);

        for (int b = 0; b < busyCount; ++b)
        {
            const int v = s.busy[b];
            auto& voice = job.voiceState[v];
            pointRowsAt (v);
            if (job.unison || resetCount > 0)
                advancePartnersAndResets (voice);
            renderWaves (v, voice);
        }
    }

private:
    static void clearOwed (VcoOwedSteps& owed) noexcept
    {
        if (owed.any)
            for (auto& w : owed.wave)
                for (auto& x : w)
                    x = 0.0f;
        owed.any = false;
    }

    // Lane 0's increments, levels and (for a plugged pulse) widths of voice v,
    // whole registers of frames: the frames past the sub-block's end work on
    // the rows' stale (valid) values, and nobody reads them back.
    void computeIncrements (int v) noexcept
    {
        const int frames = job.frames;
        const float* voct = job.voct[v];
        const float* pitch = job.pitch;
        const float* drift = job.drift[v];

        float* increment = lone.increment[v];
        alignas (32) float e[kSubBlockFrames];
        // An FM input unplugged or turned off adds fm * 0, which changes nothing.
        const float amount = job.fmConnected ? job.fmAmount : 0.0f;
        if (amount != 0.0f)
        {
            const float* fmSignal = job.fm[v];
            for (int k = 0; k < frames; k += lanes)
                store (e + k, (load (pitch + k) + load (drift + k) + loadUnaligned (voct + k))
                                  + loadUnaligned (fmSignal + k) * amount);
        }
        else
        {
            for (int k = 0; k < frames; k += lanes)
                store (e + k, load (pitch + k) + load (drift + k) + loadUnaligned (voct + k));
        }
        const float scale = job.incrementScale;
        for (int k = 0; k < frames; k += lanes)
        {
            // 2^e is never negative, so only the upper limit can bind.
            const Vec inc = min (exp2Lanes (load (e + k)) * scale, splat (vcoMaxIncrement));
            store (increment + k, inc);
            mipLevelsForHeld (inc, lone.level[v] + k);
        }
        const int* level = lone.level[v];
        const int first = level[0];
        int differing = 0;
        for (int j = 0; j < frames; ++j)
            differing |= level[j] ^ first;
        lone.sharedLevel[v] = differing == 0 ? first : -1;

        if (job.connected[vcoSqr])   // only the pulse has a width
        {
            const float* pwmSignal = job.pwm[v];
            const float pulseWidth = job.pulseWidth, pwmAmount = job.pwmAmount;
            float* widths = lone.width[v] + vcoRowLead;
            for (int k = 0; k < frames; k += lanes)
                store (widths + k, clampLanes (splat (pulseWidth) + loadUnaligned (pwmSignal + k) * pwmAmount, 0.03f, 0.97f));
            widths[-1] = widths[0];    // the width before the sub-block, as far as the edges go
        }
    }

    // Lane 0 of the first count voices of lonely (no partners, no resets): a
    // register of voices at a time and every register's serial sum in flight
    // at once, frame by frame with the very sums and wraps of the one-voice
    // loop, so the same phases.
    void advanceLonePhases (int count) noexcept
    {
        if (count == 1)
        {
            // One voice has no partner to share a register with: its sum
            // alone, without the transposes.
            auto& voice = job.voiceState[s.lonely[0]];
            const float* increment = lone.increment[s.lonely[0]];
            float* row = lone.phase[s.lonely[0]] + vcoRowLead;
            float phase = voice.phases[0];
            for (int k = 0; k < job.frames; ++k)
            {
                phase = phase + increment[k];
                phase = phase >= 1.0f ? phase - 1.0f : phase;
                row[k] = phase;
            }
            voice.phases[0] = phase;
            return;
        }

        constexpr int groupsMax = kMaxVoices / lanes;
        const int groups = (count + lanes - 1) / lanes;
        const int frames = job.frames;
        // A short last group repeats its first voice in the spare lanes.
        int voiceOf[groupsMax][lanes];
        Vec p[groupsMax];
        for (int g = 0; g < groups; ++g)
        {
            alignas (32) float start[lanes];
            for (int j = 0; j < lanes; ++j)
            {
                const int b = g * lanes + j;
                voiceOf[g][j] = s.lonely[b < count ? b : g * lanes];
                start[j] = job.voiceState[voiceOf[g][j]].phases[0];
            }
            p[g] = load (start);
        }

        const Vec one = splat (1.0f);
        for (int k = 0; k < frames; k += lanes)
        {
            // Frames past the sub-block's end must not move the phases on.
            const int last = frames - 1 - k < lanes - 1 ? frames - 1 - k : lanes - 1;
            for (int g = 0; g < groups; ++g)
            {
                Vec x[lanes];
                for (int j = 0; j < lanes; ++j)
                    x[j] = load (lone.increment[voiceOf[g][j]] + k);
                transposeLanes (x);
                Vec phase = p[g];
                for (int j = 0; j < lanes; ++j)
                {
                    phase = phase + x[j];
                    phase = select (greaterOrEqual (phase, one), phase - one, phase);
                    x[j] = phase;
                }
                p[g] = x[last];
                transposeLanes (x);
                for (int j = 0; j < lanes; ++j)
                    store (lone.phase[voiceOf[g][j]] + vcoRowLead + k, x[j]);
            }
        }

        for (int g = 0; g < groups; ++g)
        {
            alignas (32) float end[lanes];
            store (end, p[g]);
            for (int j = 0; j < lanes && g * lanes + j < count; ++j)
                job.voiceState[voiceOf[g][j]].phases[0] = end[j];
        }
    }

    void pointRowsAt (int v) noexcept
    {
        incrementRow[0] = lone.increment[v];
        phaseRow[0] = lone.phase[v] + vcoRowLead;
        levelRow[0] = lone.level[v];
        for (int u = 1; u < vcoLanes; ++u)
        {
            incrementRow[u] = s.laneIncrement[u];
            phaseRow[u] = s.phase[u] + vcoRowLead;
            levelRow[u] = s.level[u];
        }
        width = lone.width[v] + vcoRowLead;
        sharedLevel = lone.sharedLevel[v];
        resetCount = lone.resetCount[v];
        resetFrame = lone.resetFrame[v];
        resetFraction = lone.resetFraction[v];
    }

    // The partners' pitches, the sync resets and every lane's phases of one voice.
    void advancePartnersAndResets (VcoVoice& voice) noexcept
    {
        const int frames = job.frames;
        // Without unison only lane 0 runs.
        const int used = job.unison ? vcoLanes : 1;
        const float* increment = incrementRow[0];
        for (int u = 1; u < used; ++u)
        {
            const float ratio = job.laneRatios[u];
            float* laneIncrement = s.laneIncrement[u];
            for (int k = 0; k < frames; ++k)
            {
                const float inc = increment[k] * ratio;
                laneIncrement[k] = inc > vcoMaxIncrement ? vcoMaxIncrement : inc;
            }
            int* level = s.level[u];
            int k = 0;
            for (; k + lanes <= frames; k += lanes)
                mipLevelsFor (load (laneIncrement + k), level + k);
            for (; k < frames; ++k)
                level[k] = mipLevelFor (laneIncrement[k]);
        }

        if (job.unison)
            advancePhases<vcoLanes> (voice);
        else
            advancePhases<1> (voice);
    }

    void renderWaves (int v, VcoVoice& voice) noexcept
    {
        const int frames = job.frames;
        auto& owedSteps = job.owed[v];
        rampRead = false;
        for (int w = 0; w < vcoWaves; ++w)
        {
            if (! job.connected[w])
            {
                voice.pending[w] = 0.0f;
                if (owedSteps.any)
                    for (auto& x : owedSteps.wave[w])
                        x = 0.0f;
                continue;
            }
            float& pending = voice.pending[w];
            if (job.syncConnected)
            {
                switch (w)
                {
                    case vcoSin: renderSyncedWave<vcoSin> (owedSteps.wave[w]); break;
                    case vcoTri: renderSyncedWave<vcoTri> (owedSteps.wave[w]); break;
                    case vcoSaw: renderSyncedWave<vcoSaw> (owedSteps.wave[w]); break;
                    default:     renderSyncedWave<vcoSqr> (owedSteps.wave[w]); break;
                }
            }
            else
            {
                switch (w)
                {
                    case vcoSin: renderWave<vcoSin>(); break;
                    case vcoTri: renderWave<vcoTri>(); break;
                    case vcoSaw: renderWave<vcoSaw>(); break;
                    default:     renderWave<vcoSqr>(); break;
                }
                // What a synced wave still owed when SYNC was unplugged.
                if (owedSteps.any)
                    for (int k = 0; k < (frames < vcoStepFrames ? frames : vcoStepFrames); ++k)
                        s.raw[k] += owedSteps.wave[w][k];
            }

            // Every output runs one frame late.
            float* dest = job.out[w][v];
            const float* raw = s.raw;
            Vec previous = splat (pending);
            int k = 0;
            for (; k + lanes <= frames; k += lanes)
            {
                const Vec now = load (raw + k);
                storeUnaligned (dest + k, oneFrameEarlier (previous, now) * 5.0f);
                previous = now;
            }
            for (; k < frames; ++k)
                dest[k] = (k == 0 ? pending : raw[k - 1]) * 5.0f;
            pending = raw[frames - 1];
        }
        if (job.syncConnected)
            owedSteps.any = true;
        else
            clearOwed (owedSteps);
    }

    // A reset at every rising crossing of SYNC, read through the smoothing of
    // LaneJobs.h. Between two frames of a band-limited edge, or of a ramp that
    // ripples with its top harmonics, no straight line puts the crossing where
    // it lies, and the error changes from cycle to cycle with the sample grid.
    // The smoothing (a binomial, so it never adds a crossing) takes off what
    // the quintic through six frames cannot follow, and what is left places
    // every crossing at the same point of the master's cycle, within a
    // thousandth of a frame.
    void findSyncResets (int v, VcoVoice& voice) noexcept
    {
        int& count = lone.resetCount[v];
        count = 0;
        if (! job.syncConnected)
            return;

        // The kept samples, then this sub-block's (past its end the input's
        // stale frames, which only ever reach frames that are not read).
        constexpr int lead = vcoSyncHistory;
        constexpr int registers = (lead + kSubBlockFrames) / lanes;
        const int frames = job.frames;
        const float* sync = job.sync[v];
        Vec x[registers];
        for (int r = 0; r < lead / lanes; ++r)
            x[r] = load (voice.syncHistory + r * lanes);
        for (int r = lead / lanes; r < registers; ++r)
            x[r] = loadUnaligned (sync + r * lanes - lead);
        keepSyncHistory (voice, sync, frames);

        // A signal that stays on one side of zero throughout crosses nowhere.
        Vec lowest = x[0], highest = x[0];
        for (int r = 1; r < registers; ++r)
        {
            lowest = min (lowest, x[r]);
            highest = max (highest, x[r]);
        }
        constexpr std::uint32_t allLanes = (1u << lanes) - 1u;
        if (laneBits (greaterThan (lowest, zero())) == allLanes || laneBits (lessOrEqual (highest, zero())) == allLanes)
            return;

        // y: x smoothed, each frame centred vcoSyncSmoothing / 2 frames
        // before it, with the binomial weights of the two-frame means taken
        // all at once from x and x one to six frames earlier; valid from frame
        // vcoSyncSmoothing on, which covers every frame read below. Bit i of
        // rising: y rises through zero between its frames i - 1 and i.
        static_assert (vcoSyncSmoothing == 6);
        const Vec w0 = splat (1.0f / 64.0f), w1 = splat (6.0f / 64.0f), w2 = splat (15.0f / 64.0f), w3 = splat (20.0f / 64.0f);
        alignas (32) float y[lead + kSubBlockFrames];
        Vec earlier[vcoSyncSmoothing + 1], yBefore = zero();
        for (auto& e : earlier)
            e = x[0];
        std::uint64_t rising = 0;
        for (int r = 0; r < registers; ++r)
        {
            Vec shifted[vcoSyncSmoothing + 1];       // x, then x j frames earlier
            shifted[0] = x[r];
            for (int j = 1; j <= vcoSyncSmoothing; ++j)
                shifted[j] = oneFrameEarlier (earlier[j - 1], shifted[j - 1]);
            for (int j = 0; j <= vcoSyncSmoothing; ++j)
                earlier[j] = shifted[j];
            const Vec smooth = (shifted[0] + shifted[6]) * w0 + (shifted[1] + shifted[5]) * w1
                             + (shifted[2] + shifted[4]) * w2 + shifted[3] * w3;
            store (y + r * lanes, smooth);
            const Mask crossed = lessOrEqual (oneFrameEarlier (yBefore, smooth), zero()) & greaterThan (smooth, zero());
            rising |= (std::uint64_t) laneBits (crossed) << (r * lanes);
            yBefore = smooth;
        }

        // Frame k resets when y rises between its frames lead + k - 3 and
        // lead + k - 2; the quintic runs through y's frames up to lead + k.
        static_assert (kSubBlockFrames <= 32);
        auto resets = (std::uint32_t) (rising >> (lead - 2));
        if (frames < 32)
            resets &= (1u << frames) - 1u;
        for (; resets != 0; resets &= resets - 1u)
        {
            const int k = lowestBit (resets);
            lone.resetFrame[v][count] = k;
            lone.resetFraction[v][count] = 1.0f - quinticCrossing (y + lead + k - 5);
            ++count;
        }
    }

    // The last vcoSyncHistory samples of SYNC, for the next sub-block.
    static void keepSyncHistory (VcoVoice& voice, const float* sync, int frames) noexcept
    {
        constexpr int lead = vcoSyncHistory;
        float* kept = voice.syncHistory;
        if (frames >= lead)
        {
            for (int j = 0; j < lead; j += lanes)
                store (kept + j, loadUnaligned (sync + frames - lead + j));
            return;
        }
        for (int j = 0; j < lead - frames; ++j)
            kept[j] = kept[j + frames];
        for (int k = 0; k < frames; ++k)
            kept[lead - frames + k] = sync[k];
    }

    // Where the quintic through q[0..5] (frames -2 to 3) crosses zero
    // between q[2] <= 0 and q[3] > 0, in frames past q[2]. The smoothed
    // signal runs nearly straight there, so one Newton step from the straight
    // line's answer lands within a hundred-thousandth of a frame of the root.
    static float quinticCrossing (const float* q) noexcept
    {
        const float q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3], q4 = q[4], q5 = q[5];
        // Its coefficients in powers of the frames past q[2].
        const float c1 = (3.0f * q0 - 30.0f * q1 - 20.0f * q2 + 60.0f * q3 - 15.0f * q4 + 2.0f * q5) * (1.0f / 60.0f);
        const float c2 = (16.0f * (q1 + q3) - (q0 + q4) - 30.0f * q2) * (1.0f / 24.0f);
        const float c3 = (10.0f * q2 - 14.0f * q3 + 7.0f * q4 - q0 - q1 - q5) * (1.0f / 24.0f);
        const float c4 = (q0 + q4 - 4.0f * (q1 + q3) + 6.0f * q2) * (1.0f / 24.0f);
        const float c5 = (q5 - q0 + 5.0f * (q1 - q4) + 10.0f * (q3 - q2)) * (1.0f / 120.0f);

        const float u = q2 / (q2 - q3);
        const float value = q2 + u * (c1 + u * (c2 + u * (c3 + u * (c4 + u * c5))));
        const float slope = c1 + u * (2.0f * c2 + u * (3.0f * c3 + u * (4.0f * c4 + u * 5.0f * c5)));
        const float next = slope > 0.0f ? u - value / slope : u;
        return next < 0.0f ? 0.0f : (next > 1.0f ? 1.0f : next);
    }

    // All lanes advance together; partners keep their phases while unison is off.
    template <int Used>
    void advancePhases (VcoVoice& voice) noexcept
    {
        alignas (32) float current[vcoLanes];
        for (int u = 0; u < vcoLanes; ++u)
            current[u] = voice.phases[u];
        for (int u = 0; u < Used; ++u)
            phaseRow[u][-1] = current[u];
        // Runs of frames up to each reset, so the loop between them has no test.
        for (int k = 0, nextReset = 0; k < job.frames; ++nextReset)
        {
            const bool reset = nextReset < resetCount;
            const int end = reset ? resetFrame[nextReset] + 1 : job.frames;
            for (; k < end; ++k)
                for (int u = 0; u < Used; ++u)
                {
                    const float p = current[u] + incrementRow[u][k];
                    current[u] = p >= 1.0f ? p - 1.0f : p;
                    phaseRow[u][k] = current[u];
                }
            if (reset)
            {
                const float d = resetFraction[nextReset];
                for (int u = 0; u < Used; ++u)
                {
                    const float landed = d * incrementRow[u][end - 1];
                    current[u] = 0.999f < landed ? 0.999f : landed;
                    phaseRow[u][end - 1] = current[u];
                }
            }
        }

        for (int u = 0; u < Used; ++u)
            voice.phases[u] = current[u];
    }

    // The table read of lane u for a register of frames from k on; levels
    // is one level for every frame (int) or one per frame (const int*).
    template <int W, typename Levels>
    Vec wavesAt (int u, int k, Levels levels) const noexcept
    {
        const Vec phase = load (phaseRow[u] + k);
        if constexpr (W == vcoSin)
        {
            (void) levels;
            return sinUnitCycle (phase);     // phases stay in [0, 1)
        }
        else if constexpr (W == vcoTri)
            return lookupLanes (job.triangle.steps, levels, phase);
        else if constexpr (W == vcoSaw)
            return lookupLanes (job.ramp.steps, levels, phase);
        else
            return pulseLanes (job.ramp, phase, load (width + k), levels);
    }

    template <int W>
    void renderWave() noexcept
    {
        // Whole registers: the frames past the sub-block's end read the
        // arrays' stale (valid) phases and levels, and nobody reads them back.
        const int frames = job.frames;
        const int oscillators = job.oscillators;
        if (oscillators == 1 && sharedLevel >= 0)
        {
            // One level all through: one table length and start for every read.
            renderAlone<W> ([level = sharedLevel] (int) { return level; });
        }
        else if (oscillators == 1)
        {
            renderAlone<W> ([this] (int k) { return levelRow[0] + k; });
        }
        else
        {
            for (int k = 0; k < frames; k += lanes)
            {
                Vec sum = zero();
                for (int u = 0; u < oscillators; ++u)
                    sum = sum + wavesAt<W> (u, k, levelRow[u] + k) * job.weights[u];
                store (s.raw + k, sum * job.norm);
            }
        }
    }

    // The oscillator alone: weight 1, norm 1. The saw's ramp reads are kept,
    // so that the pulse, the difference of two, makes only the other one.
    template <int W, typename LevelsAt>
    void renderAlone (LevelsAt levelsAt) noexcept
    {
        const int frames = job.frames;
        if constexpr (W == vcoSaw)
        {
            for (int k = 0; k < frames; k += lanes)
            {
                const Vec ramp = wavesAt<W> (0, k, levelsAt (k));
                store (s.raw + k, ramp);
                store (s.ramp + k, ramp);
            }
            rampRead = true;
            return;
        }
        else if constexpr (W == vcoSqr)
        {
            if (rampRead)
            {
                for (int k = 0; k < frames; k += lanes)
                    store (s.raw + k, pulseAfterRamp (load (s.ramp + k), k, levelsAt (k)));
                return;
            }
        }
        for (int k = 0; k < frames; k += lanes)
            store (s.raw + k, wavesAt<W> (0, k, levelsAt (k)));
    }

    // pulseLanes of lane 0, given its first ramp read (r1).
    template <typename Levels>
    Vec pulseAfterRamp (Vec r1, int k, Levels levels) const noexcept
    {
        const Vec phase = load (phaseRow[0] + k), pulseWidth = load (width + k);
        Vec q = phase - pulseWidth;
        q = q + (splat (1.0f) & lessThan (q, splat (0.0f)));
        const Vec r2 = lookupLanes (job.ramp.steps, levels, q);
        return ((pulseWidth * 2.0f) - 1.0f) - (r1 - r2);
    }

    // The plain shapes a synced wave is drawn from, read as they were
    // steps.delay frames earlier (see BandLimitedSteps.h): the saw rises from
    // -1 to +1, the pulse is +1 below its width and -1 above, the triangle
    // falls from +1 at phase 0 to -1 at one half and rises again. The sine,
    // read late by its share (sineBendShare), band-limits its jump and bend
    // at a reset as the others do theirs.
    template <int W>
    Vec shapesAt (int u, int k) const noexcept
    {
        const Vec phase = load (phaseRow[u] + k);
        const Vec increment = load (incrementRow[u] + k);
        const Vec lag = increment * job.steps.delay;    // in cycles
        if constexpr (W == vcoSin)
        {
            const Vec one = splat (1.0f);
            Vec x = phase - lag * sineBendShare (increment);
            x = x - (one & greaterThan (x, splat (0.5f)));
            x = x + (one & lessThan (x, splat (-0.5f)));
            return sinHalfCycle (x);
        }
        else
        {
            if constexpr (W == vcoTri)
            {
                const Vec falling = splat (1.0f) - (phase - lag) * 4.0f;
                const Vec rising = (phase - lag) * 4.0f - 3.0f;
                return select (lessThan (phase, splat (0.5f)), falling, rising);
            }
            else if constexpr (W == vcoSaw)
            {
                return (phase - lag) * 2.0f - 1.0f;
            }
            else
            {
                return select (lessThan (phase, load (width + k)), splat (1.0f), splat (-1.0f));
            }
        }
    }

    // A synced wave: the plain shapes of its lanes, plus a band-limited step
    // or corner for every jump or bend of theirs, the lanes' own and the
    // resets'. Residuals that run past the sub-block wait in `carried`.
    template <int W>
    void renderSyncedWave (float (&carried)[vcoStepFrames]) noexcept
    {
        const int frames = job.frames;
        const int oscillators = job.oscillators;
        if (oscillators == 1)
        {
            for (int k = 0; k < frames; k += lanes)
                store (s.raw + k, shapesAt<W> (0, k));
        }
        else
        {
            for (int k = 0; k < frames; k += lanes)
            {
                Vec sum = zero();
                for (int u = 0; u < oscillators; ++u)
                    sum = sum + shapesAt<W> (u, k) * job.weights[u];
                store (s.raw + k, sum * job.norm);
            }
        }

        // Whole registers throughout; the frames past the sub-block's end
        // take corrections nobody reads.
        static_assert (vcoStepFrames % lanes == 0 && kSubBlockFrames % lanes == 0);
        float* corrections = s.corrections;
        for (int j = 0; j < vcoStepFrames; j += lanes)
            store (corrections + j, load (carried + j));
        for (int j = vcoStepFrames; j < kSubBlockFrames + vcoStepFrames; j += lanes)
            store (corrections + j, zero());
        // The sine bends only where it is reset.
        if (W != vcoSin || resetCount > 0)
            for (int u = 0; u < oscillators; ++u)
                addLaneEdges<W> (u, job.weights[u] * job.norm);
        for (int k = 0; k < frames; k += lanes)
            store (s.raw + k, load (s.raw + k) + load (corrections + k));
        for (int j = 0; j < vcoStepFrames; j += lanes)
            store (carried + j, loadUnaligned (corrections + frames + j));
    }

    // The frames of lane u where wave W may jump or bend, bit k for frame k:
    // where the phase wraps, passes one half (the triangle's lower corner) or
    // lands on the other side of the width (the pulse), and every reset.
    template <int W>
    std::uint32_t edgeFrames (int u) const noexcept
    {
        const int frames = job.frames;
        const float* phase = phaseRow[u];
        std::uint32_t bits = 0;
        if constexpr (W != vcoSin)
            for (int k = 0; k < frames; k += lanes)
            {
                // Each row's slot before frame 0 holds the value before the sub-block.
                const Vec now = load (phase + k), before = loadUnaligned (phase + k - 1);
                auto edge = lessThan (now, before);
                if constexpr (W == vcoTri)
                    edge = edge | (lessThan (before, splat (0.5f)) & greaterOrEqual (now, splat (0.5f)));
                if constexpr (W == vcoSqr)
                    edge = edge | (lessThan (before, loadUnaligned (width + k - 1)) ^ lessThan (now, load (width + k)));
                bits |= laneBits (edge) << k;
            }
        if (frames < 32)
            bits &= (1u << frames) - 1u;
        for (int r = 0; r < resetCount; ++r)
            bits |= 1u << resetFrame[r];
        return bits;
    }

    // The lowest bit set; bits is not 0.
    static int lowestBit (std::uint32_t bits) noexcept
    {
       #if defined (__GNUC__)
        return __builtin_ctz (bits);
       #else
        int k = 0;
        while ((bits & 1u) == 0)
        {
            bits >>= 1;
            ++k;
        }
        return k;
       #endif
    }

    // The jumps and bends of lane u over the sub-block, each added to
    // s.corrections as a band-limited step or corner, scaled by the lane's
    // share of the output. Frame k's stretch runs from the phase before it
    // to that phase plus the increment, or on a reset to the crossing and
    // then from 0 to the new phase. Slopes and slope changes are per cycle;
    // a corner's size is per frame, so times the increment.
    template <int W>
    void addLaneEdges (int u, float scale) noexcept
    {
        static_assert (kSubBlockFrames <= 32);
        const float* phase = phaseRow[u];
        const float* increment = incrementRow[u];
        const auto& steps = job.steps;
        std::uint32_t bits = edgeFrames<W> (u);
        for (int nextReset = 0; bits != 0; bits &= bits - 1u)
        {
            const int k = lowestBit (bits);
            while (nextReset < resetCount && resetFrame[nextReset] < k)
                ++nextReset;
            const bool reset = nextReset < resetCount && resetFrame[nextReset] == k;
            const float d = reset ? resetFraction[nextReset] : 0.0f;
            const float inc = increment[k];
            const float previous = phase[k - 1];
            const float pulseWidth = W == vcoSqr ? width[k] : 0.5f;
            const float end = previous + inc;                         // unwrapped, as if no reset
            const float to = reset ? previous + (1.0f - d) * inc : end;
            float* dest = s.corrections + k;
            float jumps = 0.0f;

            const auto after = [inc] (float distance)
            {
                const float x = distance / (inc < 1.0e-9f ? 1.0e-9f : inc);
                return 1.0f < x ? 1.0f : (x < 0.0f ? 0.0f : x);
            };
            const auto step = [&] (float size, float at)
            {
                addResidual (steps.step, steps.stepChange, dest, at, size * scale);
                jumps += size;
            };
            const auto corner = [&] (float slopeChange, float at)
            {
                addResidual (steps.corner, steps.cornerChange, dest, at, slopeChange * inc * scale);
            };

            // The lane's own edges up to the crossing (or the frame's end).
            if constexpr (W == vcoSaw)
            {
                if (to >= 1.0f)
                    step (-2.0f, after (end - 1.0f));
            }
            else if constexpr (W == vcoSqr)
            {
                if (previous < pulseWidth && to >= pulseWidth)
                    step (-2.0f, after (end - pulseWidth));
                if (to >= 1.0f)
                {
                    step (2.0f, after (end - 1.0f));
                    if (to - 1.0f >= pulseWidth)
                        step (-2.0f, after (end - 1.0f - pulseWidth));
                }
            }
            else if constexpr (W == vcoTri)
            {
                if (previous < 0.5f && to >= 0.5f)
                    corner (8.0f, after (end - 0.5f));
                if (to >= 1.0f)
                {
                    corner (-8.0f, after (end - 1.0f));
                    if (to - 1.0f >= 0.5f)
                        corner (8.0f, after (end - 1.5f));
                }
            }

            if (reset)
            {
                // From the phase at the crossing to phase 0, where the saw
                // starts at its bottom, the pulse high, the triangle at its
                // top falling and the sine at 0.
                const float crossing = to >= 1.0f ? to - 1.0f : to;
                if constexpr (W == vcoSin)
                {
                    // From the slope at the crossing to the slope at phase 0.
                    constexpr float twoPi = 6.2831853f;
                    step (-sinCycle (crossing), d);
                    corner (sineBendShare (inc) * twoPi * (1.0f - sinCycle (crossing + 0.25f)), d);
                }
                else if constexpr (W == vcoTri)
                {
                    step (crossing < 0.5f ? 4.0f * crossing : 4.0f - 4.0f * crossing, d);
                    corner (crossing < 0.5f ? 0.0f : -8.0f, d);
                }
                else if constexpr (W == vcoSaw)
                {
                    step (-2.0f * crossing, d);
                }
                else
                {
                    step (crossing < pulseWidth ? 0.0f : 2.0f, d);
                    // The new cycle may pass its width before the frame.
                    if (phase[k] >= pulseWidth)
                        step (-2.0f, after (phase[k] - pulseWidth));
                }
            }

            // A width that moved across the phase flips the pulse without
            // the phase passing an edge: that flip goes mid-frame.
            if constexpr (W == vcoSqr)
            {
                const float flip = (phase[k] < pulseWidth ? 1.0f : -1.0f) - (previous < width[k - 1] ? 1.0f : -1.0f) - jumps;
                if (flip != 0.0f)
                    step (flip, 0.5f);
            }
        }
    }

    const VcoJob& job;
    VcoVoiceFrames& lone;
    VcoScratch& s;

    // Every lane's rows for the voice being rendered.
    const float* incrementRow[vcoLanes] {};
    float* phaseRow[vcoLanes] {};
    const int* levelRow[vcoLanes] {};
    const float* width = nullptr;
    int sharedLevel = -1;
    bool rampRead = false;      // s.ramp holds lane 0's ramp reads of this sub-block
    // The voice's hard-sync resets.
    int resetCount = 0;
    const int* resetFrame = nullptr;
    const float* resetFraction = nullptr;
};

} // namespace

void vco (const VcoJob& job) noexcept
{
    VcoRender (job).run();
}

} // namespace ovn::OVN_LANES_NS

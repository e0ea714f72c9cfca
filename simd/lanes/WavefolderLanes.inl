// The wavefolder's sub-block, every step across the voices at once: the
// input and fold CV turned voice-minor, up-sampled four times, folded,
// down-sampled, DC-blocked and turned back. Part of a lane kernel unit.

namespace ovn::OVN_LANES_NS
{

void wavefolder (const WavefolderJob& job) noexcept
{
    const int frames = job.frames;
    const int active = job.active;
    const std::uint32_t running = active >= kMaxVoices ? 0xffffu : (1u << active) - 1u;
    const int registers = (active + lanes - 1) / lanes;
    alignas (32) float spare[kSubBlockFrames];

    // Drive per voice and base-rate frame: (1 + 9 a^2) x 0.2 with a the fold
    // knob plus the voice's CV, held to 0..1.
    const bool cvPatched = job.cv[0] != nullptr;
    for (int r = 0; r < registers; ++r)
    {
        const int v = r * lanes;
        toVoiceMinor (job.in + v, job.dry, v, frames);
        if (cvPatched)
            toVoiceMinor (job.cv + v, job.drive, v, frames);
        for (int k = 0; k < frames; ++k)
        {
            Vec a = splat (job.fold[k]);
            if (cvPatched)
                a = a + load (job.drive[k] + v) * job.cvDepth;
            a = clampLanes (a, 0.0f, 1.0f);
            store (job.drive[k] + v, ((a * 9.0f) * a + 1.0f) * 0.2f);
        }
    }

    HalfBandJob up = job.up;
    up.in = job.dry;
    up.out = job.wide;
    up.frames = frames;
    up.running = running;
    halfBandUp (up);

    // 5 sin ((drive x + bias) pi/2) over the four samples of each frame;
    // sin (t pi/2) is sinCycle (t / 4). Across the voices, or for one voice
    // alone across its samples, so that no lane idles.
    const int samples = frames * 4;
    if (active == 1)
    {
        alignas (32) float x[4 * kSubBlockFrames], drive[4 * kSubBlockFrames];
        for (int i = 0; i < samples; ++i)
        {
            x[i] = job.wide[i][0];
            drive[i] = job.drive[i / 4][0];
        }
        for (int i = samples; i % lanes != 0; ++i)
            x[i] = drive[i] = 0.0f;
        for (int i = 0; i < samples; i += lanes)
            store (x + i, sinCycle ((load (drive + i) * load (x + i) + job.bias) * 0.25f) * 5.0f);
        for (int i = 0; i < samples; ++i)
            job.wide[i][0] = x[i];
    }
    else
    {
        for (int i = 0; i < samples; ++i)
        {
            const VoiceRow& drive = job.drive[i / 4];
            for (int r = 0; r < registers; ++r)
            {
                const int v = r * lanes;
                const Vec x = load (job.wide[i] + v);
                store (job.wide[i] + v, sinCycle ((load (drive + v) * x + job.bias) * 0.25f) * 5.0f);
            }
        }
    }

    HalfBandJob down = job.down;
    down.in = job.wide;
    down.out = job.wet;
    down.frames = frames;
    down.running = running;
    halfBandDown (down);

    // The DC blocker, y = x - x[-1] + 0.999 y[-1]; idle voices give zeros and
    // keep its state, and so do lanes past the active voices.
    const Vec pole = splat (0.999f);
    for (int r = 0; r < registers; ++r)
    {
        const int v = r * lanes;
        const Mask kept = laneMask (registerBits (job.idle | ~running, v));
        Vec lastIn = load (job.dcIn + v), lastOut = load (job.dcOut + v);
        const Vec silence = zero();
        for (int k = 0; k < frames; ++k)
        {
            const Vec x = load (job.wet[k] + v);
            const Vec y = (x - lastIn) + pole * lastOut;
            lastIn = select (kept, lastIn, x);
            lastOut = select (kept, lastOut, y);
            store (job.wet[k] + v, select (kept, silence, y));
        }
        store (job.dcIn + v, lastIn);
        store (job.dcOut + v, lastOut);

        float* channels[lanes];
        for (int j = 0; j < lanes; ++j)
            channels[j] = v + j < active ? job.out[v + j] : spare;
        fromVoiceMinor (job.wet, channels, v, frames);
    }
}

} // namespace ovn::OVN_LANES_NS

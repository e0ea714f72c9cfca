// The half-band polyphase IIR resampler on voice-minor rows, a register of
// voices at a time with its allpass states held in registers for the block.
// Part of a lane kernel unit: Vec, lanes and the operations come from the
// unit's lane header, and everything lands in its namespace.

namespace ovn::OVN_LANES_NS
{
namespace
{

// States this small are flushed at the end of every block, as the framework
// does, so a decaying tail never reaches denormals.
inline Vec snapped (Vec s) noexcept
{
    return s & (greaterThan (s, splat (1.0e-8f)) | lessThan (s, splat (-1.0e-8f)));
}

// A cascade of allpass sections.
template <std::size_t Sections>
struct AllpassChain
{
    Vec alpha[Sections], state[Sections];

    void load (const float* coefficients, const VoiceRow* rows, int v) noexcept
    {
        for (std::size_t n = 0; n < Sections; ++n)
        {
            alpha[n] = splat (coefficients[n]);
            state[n] = OVN_LANES_NS::load (rows[n] + v);
        }
    }

    void save (VoiceRow* rows, int v) const noexcept
    {
        for (std::size_t n = 0; n < Sections; ++n)
            store (rows[n] + v, snapped (state[n]));
    }

    Vec run (Vec x) noexcept
    {
        for (std::size_t n = 0; n < Sections; ++n)
        {
            const Vec y = alpha[n] * x + state[n];
            state[n] = x - alpha[n] * y;
            x = y;
        }
        return x;
    }
};

// One 2x stage: both paths, their states in rows 0.. of its part of the state.
template <std::size_t Direct, std::size_t Delayed>
struct HalfBandStage
{
    static constexpr int rows = (int) (Direct + Delayed);
    AllpassChain<Direct> direct;
    AllpassChain<Delayed> delayed;

    HalfBandStage (const float* coefficients, const VoiceRow* state, int v) noexcept
    {
        direct.load (coefficients, state, v);
        delayed.load (coefficients + Direct, state + Direct, v);
    }

    void save (VoiceRow* state, int v) const noexcept
    {
        direct.save (state, v);
        delayed.save (state + Direct, v);
    }

    // The down direction: two samples in, one out, the delayed path's output
    // held over to the next one.
    Vec down (Vec even, Vec odd, Vec& held) noexcept
    {
        const Vec y = (held + direct.run (even)) * 0.5f;
        held = delayed.run (odd);
        return y;
    }
};

template <int Direct, int Delayed>
using StageOf = HalfBandStage<(std::size_t) Direct, (std::size_t) Delayed>;
using UpFirst = StageOf<halfBandUpDirect[0], halfBandUpDelayed[0]>;
using UpSecond = StageOf<halfBandUpDirect[1], halfBandUpDelayed[1]>;
using DownFirst = StageOf<halfBandDownDirect[0], halfBandDownDelayed[0]>;
using DownSecond = StageOf<halfBandDownDirect[1], halfBandDownDelayed[1]>;

// The down direction's state: both stages' allpass rows, then each stage's held output.
constexpr int heldRow = DownFirst::rows + DownSecond::rows;
static_assert (UpFirst::rows + UpSecond::rows <= halfBandStateRows && heldRow + 2 <= halfBandStateRows);

void upLanes (const HalfBandJob& job, int v) noexcept
{
    const VoiceRow* in = job.in;
    VoiceRow* out = job.out;
    const int frames = job.frames;
    UpFirst first (job.coefficients[0], job.state, v);
    if (job.stages == 1)
    {
        for (int k = 0; k < frames; ++k)
        {
            const Vec x = load (in[k] + v);
            store (out[2 * k] + v, first.direct.run (x));
            store (out[2 * k + 1] + v, first.delayed.run (x));
        }
    }
    else
    {
        // Both stages in one pass: the second takes each of the first's two
        // outputs in turn, as it would read them from the first's buffer.
        UpSecond second (job.coefficients[1], job.state + UpFirst::rows, v);
        for (int k = 0; k < frames; ++k)
        {
            const Vec x = load (in[k] + v);
            const Vec a = first.direct.run (x), b = first.delayed.run (x);
            store (out[4 * k] + v, second.direct.run (a));
            store (out[4 * k + 1] + v, second.delayed.run (a));
            store (out[4 * k + 2] + v, second.direct.run (b));
            store (out[4 * k + 3] + v, second.delayed.run (b));
        }
        second.save (job.state + UpFirst::rows, v);
    }
    first.save (job.state, v);
}

void downLanes (const HalfBandJob& job, int v) noexcept
{
    const VoiceRow* in = job.in;
    VoiceRow* out = job.out;
    const int frames = job.frames;
    DownFirst first (job.coefficients[0], job.state, v);
    Vec heldFirst = load (job.state[heldRow] + v);
    if (job.stages == 1)
    {
        for (int k = 0; k < frames; ++k)
            store (out[k] + v, first.down (load (in[2 * k] + v), load (in[2 * k + 1] + v), heldFirst));
    }
    else
    {
        DownSecond second (job.coefficients[1], job.state + DownFirst::rows, v);
        Vec heldSecond = load (job.state[heldRow + 1] + v);
        for (int k = 0; k < frames; ++k)
        {
            const Vec a = second.down (load (in[4 * k] + v), load (in[4 * k + 1] + v), heldSecond);
            const Vec b = second.down (load (in[4 * k + 2] + v), load (in[4 * k + 3] + v), heldSecond);
            store (out[k] + v, first.down (a, b, heldFirst));
        }
        second.save (job.state + DownFirst::rows, v);
        store (job.state[heldRow + 1] + v, heldSecond);
    }
    first.save (job.state, v);
    store (job.state[heldRow] + v, heldFirst);
}

// Runs every register of lanes that holds a running lane; lanes that do not
// run but share a register with one that does get their state back after.
template <typename Run>
void runRegisters (const HalfBandJob& job, Run&& run) noexcept
{
    constexpr std::uint32_t registerBits = (1u << lanes) - 1u;
    for (int v = 0; v < kMaxVoices; v += lanes)
    {
        const std::uint32_t running = (job.running >> v) & registerBits;
        if (running == 0)
            continue;
        if (running == registerBits)
        {
            run (v);
            continue;
        }
        float kept[halfBandStateRows][lanes];
        for (int r = 0; r < halfBandStateRows; ++r)
            for (int j = 0; j < lanes; ++j)
                kept[r][j] = job.state[r][v + j];
        run (v);
        for (int j = 0; j < lanes; ++j)
            if ((running & (1u << j)) == 0)
                for (int r = 0; r < halfBandStateRows; ++r)
                    job.state[r][v + j] = kept[r][j];
    }
}

} // namespace

void halfBandUp (const HalfBandJob& job) noexcept
{
    runRegisters (job, [&] (int v) { upLanes (job, v); });
}

void halfBandDown (const HalfBandJob& job) noexcept
{
    runRegisters (job, [&] (int v) { downLanes (job, v); });
}

} // namespace ovn::OVN_LANES_NS

#include "HalfBandOversampler.h"
#include "FloatVec.h"

#include <juce_dsp/juce_dsp.h>

namespace ovn
{

// Allpass sections in the direct and delayed paths of each 2x stage (stage 0
// nearest the host rate), as the design below gives them.
constexpr size_t upDirect[2] { 3, 2 }, upDelayed[2] { 2, 2 };
constexpr size_t downDirect[2] { 2, 2 }, downDelayed[2] { 2, 1 };

// Each stage's coefficients: its direct path's, then its delayed path's.
struct HalfBandFilters
{
    float up[2][upDirect[0] + upDelayed[0]];
    float down[2][downDirect[0] + downDelayed[0]];
};

namespace
{

// The framework's polyphase allpass design, kept as it keeps it: the first
// coefficient of every section, without the delayed path's pure delay.
void design (float* dest, int direct, int delayed, float transitionWidth, float stopbandDb)
{
    const auto s = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    jassert (s.directPath.size() == direct && s.delayedPath.size() == delayed + 1);
    for (int i = 0; i < juce::jmin (direct, s.directPath.size()); ++i)
        dest[i] = s.directPath.getObjectPointer (i)->coefficients[0];
    for (int i = 0; i < juce::jmin (delayed, s.delayedPath.size() - 1); ++i)
        dest[direct + i] = s.delayedPath.getObjectPointer (i + 1)->coefficients[0];
}

// Widths and depths of the framework's standard-quality stages: the first
// stage, nearest the host rate, has the narrower transition.
HalfBandFilters designFilters()
{
    HalfBandFilters f {};
    for (int n = 0; n < 2; ++n)
    {
        const float narrow = n == 0 ? 0.5f : 1.0f;
        design (f.up[n], (int) upDirect[n], (int) upDelayed[n], 0.12f * narrow, -70.0f + 8.0f * (float) n);
        design (f.down[n], (int) downDirect[n], (int) downDelayed[n], 0.15f * narrow, -60.0f + 8.0f * (float) n);
    }
    return f;
}

const HalfBandFilters& sharedFilters()
{
    static const HalfBandFilters filters = designFilters();
    return filters;
}

// States this small are flushed at the end of every block, as the framework
// does, so a decaying tail never reaches denormals.
FloatVec snapped (FloatVec s) noexcept
{
    return s & (FloatVec::greaterThan (s, splat (1.0e-8f)) | FloatVec::lessThan (s, splat (-1.0e-8f)));
}

// A cascade of allpass sections, a quad's states held in registers for a block.
template <size_t Sections>
struct AllpassChain
{
    FloatVec alpha[Sections], state[Sections];

    void load (const float* coefficients, const VoiceRow* rows, int v) noexcept
    {
        for (size_t n = 0; n < Sections; ++n)
        {
            alpha[n] = splat (coefficients[n]);
            state[n] = loadVec (rows[n] + v);
        }
    }

    void save (VoiceRow* rows, int v) const noexcept
    {
        for (size_t n = 0; n < Sections; ++n)
            storeVec (rows[n] + v, snapped (state[n]));
    }

    FloatVec run (FloatVec x) noexcept
    {
        for (size_t n = 0; n < Sections; ++n)
        {
            const FloatVec y = alpha[n] * x + state[n];
            state[n] = x - alpha[n] * y;
            x = y;
        }
        return x;
    }
};

// One 2x stage: both paths, their states in rows 0.. of its part of the state.
template <size_t Direct, size_t Delayed>
struct Stage
{
    static constexpr int rows = (int) (Direct + Delayed);
    AllpassChain<Direct> direct;
    AllpassChain<Delayed> delayed;

    Stage (const float* coefficients, const VoiceRow* state, int v) noexcept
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
    FloatVec down (FloatVec even, FloatVec odd, FloatVec& held) noexcept
    {
        const FloatVec y = (held + direct.run (even)) * 0.5f;
        held = delayed.run (odd);
        return y;
    }
};

using UpFirst = Stage<upDirect[0], upDelayed[0]>;
using UpSecond = Stage<upDirect[1], upDelayed[1]>;
using DownFirst = Stage<downDirect[0], downDelayed[0]>;
using DownSecond = Stage<downDirect[1], downDelayed[1]>;

// The down direction's state: both stages' allpass rows, then each stage's held output.
constexpr int heldRow = DownFirst::rows + DownSecond::rows;
static_assert (UpFirst::rows + UpSecond::rows <= 9 && heldRow + 2 <= 9);

} // namespace

HalfBandResampler::HalfBandResampler (int factor) : filters (sharedFilters()), stages (factor == 4 ? 2 : 1) {}

void HalfBandResampler::reset() noexcept
{
    for (auto& row : state)
        std::fill (row, row + kMaxVoices, 0.0f);
}

void HalfBandResampler::resetQuad (int quad) noexcept
{
    for (auto& row : state)
        std::fill (row + quad * floatVecLanes, row + (quad + 1) * floatVecLanes, 0.0f);
}

void HalfBandUpsampler::process (int quad, const VoiceRow* in, VoiceRow* out, int frames) noexcept
{
    const int v = quad * floatVecLanes;
    UpFirst first (filters.up[0], state, v);
    if (stages == 1)
    {
        for (int k = 0; k < frames; ++k)
        {
            const FloatVec x = loadVec (in[k] + v);
            storeVec (out[2 * k] + v, first.direct.run (x));
            storeVec (out[2 * k + 1] + v, first.delayed.run (x));
        }
    }
    else
    {
        // Both stages in one pass: the second takes each of the first's two
        // outputs in turn, as it would read them from the first's buffer.
        UpSecond second (filters.up[1], state + UpFirst::rows, v);
        for (int k = 0; k < frames; ++k)
        {
            const FloatVec x = loadVec (in[k] + v);
            const FloatVec a = first.direct.run (x), b = first.delayed.run (x);
            storeVec (out[4 * k] + v, second.direct.run (a));
            storeVec (out[4 * k + 1] + v, second.delayed.run (a));
            storeVec (out[4 * k + 2] + v, second.direct.run (b));
            storeVec (out[4 * k + 3] + v, second.delayed.run (b));
        }
        second.save (state + UpFirst::rows, v);
    }
    first.save (state, v);
}

void HalfBandDownsampler::process (int quad, const VoiceRow* in, VoiceRow* out, int frames) noexcept
{
    const int v = quad * floatVecLanes;
    DownFirst first (filters.down[0], state, v);
    FloatVec heldFirst = loadVec (state[heldRow] + v);
    if (stages == 1)
    {
        for (int k = 0; k < frames; ++k)
            storeVec (out[k] + v, first.down (loadVec (in[2 * k] + v), loadVec (in[2 * k + 1] + v), heldFirst));
    }
    else
    {
        DownSecond second (filters.down[1], state + DownFirst::rows, v);
        FloatVec heldSecond = loadVec (state[heldRow + 1] + v);
        for (int k = 0; k < frames; ++k)
        {
            const FloatVec a = second.down (loadVec (in[4 * k] + v), loadVec (in[4 * k + 1] + v), heldSecond);
            const FloatVec b = second.down (loadVec (in[4 * k + 2] + v), loadVec (in[4 * k + 3] + v), heldSecond);
            storeVec (out[k] + v, first.down (a, b, heldFirst));
        }
        second.save (state + DownFirst::rows, v);
        storeVec (state[heldRow + 1] + v, heldSecond);
    }
    first.save (state, v);
    storeVec (state[heldRow] + v, heldFirst);
}

} // namespace ovn

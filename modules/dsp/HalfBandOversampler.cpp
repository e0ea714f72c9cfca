/*
 * Designs the half-band allpass coefficients once, in a static shared by every resampler, and
 * pairs them with each resampler's own per-voice allpass states in jobs that the lane kernels run.
 * A resampler binds the shared filters and the kernels when it is built and fixes its stage count
 * from the factor. Each process call builds a job from the stage 0 and stage 1 coefficients of its
 * direction and hands it to the kernel's up or down routine.
 */
#include "HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

namespace ovn
{

// Each stage's coefficients: its direct path's, then its delayed path's.
struct HalfBandFilters
{
    // Sized by stage 0, the larger in both directions (up 3+2 against 2+2, down 2+2 against 2+1),
    // so stage 1 leaves its last slot at the zero from f {}.
    float up[2][halfBandUpDirect[0] + halfBandUpDelayed[0]];
    float down[2][halfBandDownDirect[0] + halfBandDownDelayed[0]];
};

namespace
{

// The framework's polyphase allpass design, kept as it keeps it: the first
// coefficient of every section, without the delayed path's pure delay.
void design (float* dest, int direct, int delayed, float transitionWidth, float stopbandDb)
{
    const auto s = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    // The delayed path has one more section than the constants count, its leading pure delay,
    // which the i + 1 skips; the jmin bounds keep a mismatched design from overrunning dest when
    // the assertion is compiled out.
    jassert (s.directPath.size() == direct && s.delayedPath.size() == delayed + 1);
    for (int i = 0; i < juce::jmin (direct, s.directPath.size()); ++i)
        dest[i] = s.directPath.getObjectPointer (i)->coefficients[0];
    for (int i = 0; i < juce::jmin (delayed, s.delayedPath.size() - 1); ++i)
        dest[direct + i] = s.delayedPath.getObjectPointer (i + 1)->coefficients[0];
}

// Widths and depths of the framework's standard-quality stages: the first
// stage, nearest the host rate, has the narrower transition.
const HalfBandFilters& sharedFilters()
{
    static const HalfBandFilters filters = []
    {
        HalfBandFilters f {};
        for (int n = 0; n < 2; ++n)
        {
            // Stage 0 gets half the transition width: up 0.06 and down 0.075, against 0.12 and
            // 0.15 for stage 1, whose stopbands are 8 dB shallower (-62 and -52 dB).
            const float narrow = n == 0 ? 0.5f : 1.0f;
            design (f.up[n], halfBandUpDirect[n], halfBandUpDelayed[n], 0.12f * narrow, -70.0f + 8.0f * (float) n);
            design (f.down[n], halfBandDownDirect[n], halfBandDownDelayed[n], 0.15f * narrow, -60.0f + 8.0f * (float) n);
        }
        return f;
    }();
    return filters;
}

} // namespace

// Factor 4 gives two 2x stages; any other value gives one, so factor() then reports 2.
HalfBandResampler::HalfBandResampler (int factor)
    : filters (sharedFilters()), kernels (laneKernels()), stages (factor == 4 ? 2 : 1) {}

void HalfBandResampler::reset() noexcept
{
    for (auto& row : state)
        std::fill (row, row + kMaxVoices, 0.0f);
}

void HalfBandResampler::resetQuad (int quad) noexcept
{
    // Clears only lanes quad * 4 to quad * 4 + 3 of every state row, e.g. quad 2 clears lanes 8 to
    // 11.
    for (auto& row : state)
        std::fill (row + quad * 4, row + (quad + 1) * 4, 0.0f);
}

HalfBandJob HalfBandResampler::job (const float* first, const float* second, std::uint32_t running,
                                    const VoiceRow* in, VoiceRow* out, int frames) noexcept
{
    // The job points at this object's state, so the kernel's state updates persist into the next
    // sub-block.
    return { { first, second }, state, in, out, frames, stages, running };
}

void HalfBandUpsampler::process (std::uint32_t running, const VoiceRow* in, VoiceRow* out, int frames) noexcept
{
    kernels.halfBandUp (HalfBandResampler::job (filters.up[0], filters.up[1], running, in, out, frames));
}

HalfBandJob HalfBandUpsampler::job() noexcept
{
    // Running 0, null rows and zero frames: a kernel that takes this job sets in, out and running
    // itself.
    return HalfBandResampler::job (filters.up[0], filters.up[1], 0, nullptr, nullptr, 0);
}

void HalfBandDownsampler::process (std::uint32_t running, const VoiceRow* in, VoiceRow* out, int frames) noexcept
{
    kernels.halfBandDown (HalfBandResampler::job (filters.down[0], filters.down[1], running, in, out, frames));
}

HalfBandJob HalfBandDownsampler::job() noexcept
{
    return HalfBandResampler::job (filters.down[0], filters.down[1], 0, nullptr, nullptr, 0);
}

} // namespace ovn

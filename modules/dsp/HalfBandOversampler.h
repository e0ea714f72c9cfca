#pragma once

// The framework's half-band polyphase IIR oversampler (its 2x and 4x filters
// at standard quality, same coefficients, same arithmetic), run on voice-minor
// rows a register of voices at a time (lanes/HalfBandLanes.inl). The
// framework's stage works channel by channel with its allpass states in
// memory, so every sample waits on a store and a load of each state; here a
// block keeps a register's states in registers.
//
// Construction designs the shared filters on first use: message thread only.
// Everything else is allocation-free.

#include "simd/VoiceLimits.h"
#include "simd/lanes/LaneKernels.h"

#include <cstdint>

namespace ovn
{

struct HalfBandFilters;

// What both directions keep: the shared filters, the stage count and every
// voice's allpass states.
class HalfBandResampler
{
public:
    explicit HalfBandResampler (int factor);   // 2 or 4

    int factor() const noexcept { return stages == 2 ? 4 : 2; }

    void reset() noexcept;
    void resetQuad (int quad) noexcept;   // voices 4 quad .. 4 quad + 3 start from rest

protected:
    // A job for the lane kernels over this resampler's state.
    HalfBandJob job (const float* first, const float* second, std::uint32_t running, const VoiceRow* in, VoiceRow* out, int frames) noexcept;

    const HalfBandFilters& filters;
    const LaneKernels& kernels;
    int stages;
    alignas (32) float state[halfBandStateRows][kMaxVoices] {};
};

class HalfBandUpsampler : public HalfBandResampler
{
public:
    using HalfBandResampler::HalfBandResampler;

    // Rows 0..frames-1 of in become rows 0..frames * factor - 1 of out in
    // the lanes of the voices set in running (bit v for voice v); other
    // voices keep their state, and their lanes of out hold no meaning.
    void process (std::uint32_t running, const VoiceRow* in, VoiceRow* out, int frames) noexcept;

    // The job process () would run, for kernels that run it themselves.
    HalfBandJob job() noexcept;
};

class HalfBandDownsampler : public HalfBandResampler
{
public:
    using HalfBandResampler::HalfBandResampler;

    // Rows 0..frames * factor - 1 of in become rows 0..frames-1 of out, as above.
    void process (std::uint32_t running, const VoiceRow* in, VoiceRow* out, int frames) noexcept;

    HalfBandJob job() noexcept;
};

} // namespace ovn

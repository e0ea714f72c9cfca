#pragma once

// The framework's half-band polyphase IIR oversampler (its 2x and 4x filters
// at standard quality, same coefficients, same arithmetic), run on voice-minor
// rows four voices per register. The framework's stage works channel by
// channel with its allpass states in memory, so every sample waits on a store
// and a load of each state; here a block keeps a quad's states in registers.
//
// Construction designs the shared filters on first use: message thread only.
// Everything else is allocation-free.

#include "engine/Module.h"

namespace ovn
{

// One row per sample, one lane per voice.
using VoiceRow = float[kMaxVoices];

struct HalfBandFilters;

// What both directions keep: the shared filters, the stage count and each
// quad's allpass states.
class HalfBandResampler
{
public:
    explicit HalfBandResampler (int factor);   // 2 or 4

    int factor() const noexcept { return stages == 2 ? 4 : 2; }

    void reset() noexcept;
    void resetQuad (int quad) noexcept;   // lanes 4 quad .. 4 quad + 3 start from rest

protected:
    const HalfBandFilters& filters;
    int stages;
    alignas (16) float state[9][kMaxVoices] {};
};

class HalfBandUpsampler : public HalfBandResampler
{
public:
    using HalfBandResampler::HalfBandResampler;

    // Rows 0..frames-1 of in become rows 0..frames * factor - 1 of out, in the
    // lanes of one quad; other lanes are left alone.
    void process (int quad, const VoiceRow* in, VoiceRow* out, int frames) noexcept;
};

class HalfBandDownsampler : public HalfBandResampler
{
public:
    using HalfBandResampler::HalfBandResampler;

    // Rows 0..frames * factor - 1 of in become rows 0..frames-1 of out, in the
    // lanes of one quad.
    void process (int quad, const VoiceRow* in, VoiceRow* out, int frames) noexcept;
};

} // namespace ovn

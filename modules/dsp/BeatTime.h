#pragma once

// Musical time for the tempo-following modules (clock, sequencer, LFO): the
// host's beat position at a frame, gate levels, and swung pairs of steps.

#include "engine/Module.h"

#include <cmath>
#include <cstdint>

namespace ovn
{

constexpr float kGateVolts = 10.0f;

// Gate, clock, reset and run inputs count as high from 1 V.
inline bool isHigh (float volts) noexcept { return volts >= 1.0f; }

// Fractional part in [0, 1) for either sign. Host positions are negative
// during a count-in or pre-roll, where a truncating fraction would leave the
// range; rounding can make x - floor(x) equal 1 for tiny negative x.
inline double fractionOf (double x) noexcept
{
    const double f = x - std::floor (x);
    return f < 1.0 ? f : 0.0;
}

inline double beatsPerFrame (const ProcessContext& context) noexcept
{
    return context.bpm / (context.sampleRate * 60.0);
}

inline bool hostIsPlaying (const ProcessContext& context) noexcept
{
    return context.playing && context.positionValid;
}

// The host's beat position at frame i of the sub-block.
inline double hostBeatAt (const ProcessContext& context, int frame) noexcept
{
    return context.ppqPosition + beatsPerFrame (context) * (double) (context.offset + frame);
}

// Steps counted in swung pairs: swing 0..1 lengthens the first step of each
// pair by up to half a step and shortens the second to match.
struct SwungStep
{
    std::int64_t index;   // step number, negative before position 0
    double phase;         // 0..1 within that step
};

inline SwungStep swungStep (double steps, double swing) noexcept
{
    const double pairs = steps * 0.5;
    const double pair = std::floor (pairs);
    const double h = 2.0 * (pairs - pair);
    const double split = 1.0 + swing * 0.5;
    const auto first = (std::int64_t) pair * 2;
    if (h < split)
        return { first, h / split };
    return { first + 1, (h - split) / (2.0 - split) };
}

} // namespace ovn

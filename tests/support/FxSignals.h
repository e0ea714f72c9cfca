#pragma once

// Test inputs for the effect modules.

#include "ModuleHarness.h"

#include <cstdint>

namespace ovn::test
{

// Deterministic white noise in +-amplitude volts, different per voice.
inline Signal noise (float amplitude, std::uint32_t seed = 1)
{
    return [=] (int voice, long frame)
    {
        std::uint32_t h = (std::uint32_t) frame * 2654435761u ^ (seed + (std::uint32_t) voice * 40503u);
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return amplitude * ((float) (h & 0xffffff) / (float) 0x800000 - 1.0f);
    };
}

// `volts` at one frame, silence elsewhere.
inline Signal impulse (long at, float volts = 5.0f)
{
    return [=] (int, long frame) { return frame == at ? volts : 0.0f; };
}

// `inner` until frame `end`, silence from there on.
inline Signal until (long end, Signal inner)
{
    return [=] (int voice, long frame) { return frame < end ? inner (voice, frame) : 0.0f; };
}

// As the rack does after a patch load: the module starts from its stored
// values instead of gliding to them from its defaults.
inline void prepareAgain (ModuleHarness& h)
{
    h->prepare (h.sampleRate);
    h->reset();
}

// Frames at which a signal jumps to a new value.
inline std::vector<long> changeFrames (const std::vector<float>& x)
{
    std::vector<long> frames;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] != x[i - 1])
            frames.push_back ((long) i);
    return frames;
}

} // namespace ovn::test

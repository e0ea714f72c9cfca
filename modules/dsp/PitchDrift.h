#pragma once

#include "engine/Module.h"

namespace ovn
{

// The oscillators' analog drift: a slow random walk per voice, at most 12 cents
// at full amount, ramped across each sub-block so the pitch never steps.
struct PitchDrift
{
    float walk = 0.0f;      // -1..1
    ParamRamp offset;       // octaves; starts at 0 rather than jumping

    PitchDrift() noexcept { offset.started = true; }

    // One step of the walk per sub-block; offset.at (k) is then frame k's drift.
    void advance (juce::Random& random, float amount, int frames) noexcept
    {
        walk = juce::jlimit (-1.0f, 1.0f, (random.nextFloat() - 0.5f) * 0.03f + walk * 0.9995f);
        offset.begin (walk * amount * (12.0f / 1200.0f), frames);
    }
};

} // namespace ovn

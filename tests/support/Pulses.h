#pragma once

// Timing of gate and trigger signals in rendered output, to the frame.

#include <cstddef>
#include <vector>

namespace ovn::test
{

struct Pulse
{
    size_t start;    // first high frame
    size_t length;   // high frames; a pulse still high at the end counts up to there
};

// Every stretch of frames at or above `threshold`.
inline std::vector<Pulse> pulses (const std::vector<float>& x, float threshold = 1.0f)
{
    std::vector<Pulse> found;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (x[i] < threshold)
            continue;
        if (i == 0 || x[i - 1] < threshold)
            found.push_back ({ i, 0 });
        ++found.back().length;
    }
    return found;
}

// Frames between the starts of successive pulses.
inline std::vector<size_t> pulseSpacings (const std::vector<Pulse>& p)
{
    std::vector<size_t> spacings;
    for (size_t i = 1; i < p.size(); ++i)
        spacings.push_back (p[i].start - p[i - 1].start);
    return spacings;
}

} // namespace ovn::test

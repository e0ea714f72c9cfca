#pragma once

#include "ModuleHarness.h"

#include <cmath>

namespace ovn::test
{

// The strongest spectral line that is no harmonic of hz, in dB relative to the
// fundamental: aliases of a periodic tone land between its harmonics. Reads
// 32768 frames from frame 4096 at 48 kHz, up to upToHz.
inline double worstInharmonicDbc (const std::vector<float>& x, double hz, double upToHz = 24000.0)
{
    constexpr int order = 15;
    constexpr double rate = 48000.0;
    const double binHz = rate / (1 << order);
    const auto db = spectrumDb (x, 4096, order);
    const double fundamental = db[(size_t) std::lround (hz / binHz)];
    double worst = -300.0;
    for (size_t b = 4; b < db.size() && (double) b * binHz < upToHz; ++b)
    {
        const double f = (double) b * binHz;
        const double nearestHarmonic = std::max (1.0, std::round (f / hz)) * hz;
        if (std::abs (f - nearestHarmonic) > 12.0 * binHz)
            worst = std::max (worst, db[b] - fundamental);
    }
    return worst;
}

} // namespace ovn::test

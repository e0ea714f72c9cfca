#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

enum { white, pink, red };

constexpr double rate = 48000.0;
constexpr int fftOrder = 13;

// Mean power spectral density (dB) between two frequencies, averaged over
// every whole window of the signal.
double bandDensityDb (const std::vector<float>& x, double loHz, double hiHz)
{
    const size_t n = (size_t) 1 << fftOrder;
    const double binHz = rate / (double) n;
    double sum = 0.0;
    int count = 0;
    for (size_t from = 0; from + n <= x.size(); from += n)
    {
        const auto db = spectrumDb (x, from, fftOrder);
        for (size_t k = (size_t) std::ceil (loHz / binHz); (double) k * binHz < hiHz; ++k, ++count)
            sum += std::pow (10.0, db[k] / 10.0);
    }
    return 10.0 * std::log10 (sum / count);
}

TEST (Noise, WhiteStaysInsideFiveVoltsAndEveryOutputIsMono)
{
    ModuleHarness h ("noise");
    const auto r = h.render (48000);
    for (int port : { white, pink, red })
    {
        EXPECT_EQ (r.channels[(size_t) port], 1);
        EXPECT_TRUE (allFinite (r.out (port)));
    }
    EXPECT_LE (peak (r.out (white)), 5.0f);
    EXPECT_NEAR (rms (r.out (white)), 5.0f / std::sqrt (3.0f), 0.05f);
}

TEST (Noise, TwoModulesMadeOneAfterTheOtherDiffer)
{
    ModuleHarness a ("noise");
    ModuleHarness b ("noise");
    const auto ra = a.render (64);
    const auto rb = b.render (64);
    EXPECT_NE (ra.out (white), rb.out (white));
}

TEST (Noise, PinkFallsThreeDecibelsPerOctave)
{
    ModuleHarness h ("noise");
    const auto r = h.render (48000 * 8);
    const double low = bandDensityDb (r.out (pink), 100.0, 200.0);
    const double high = bandDensityDb (r.out (pink), 3200.0, 6400.0);
    EXPECT_NEAR ((low - high) / 5.0, 3.0, 0.3);

    // White, for contrast, is flat.
    // (The seed follows the clock: allow for the spread of an 8 s estimate.)
    EXPECT_NEAR (bandDensityDb (r.out (white), 100.0, 200.0), bandDensityDb (r.out (white), 3200.0, 6400.0), 1.0);
}

TEST (Noise, RedFallsSixDecibelsPerOctaveAtTheLevelOfPink)
{
    ModuleHarness h ("noise");
    const auto r = h.render (48000 * 8);
    const double low = bandDensityDb (r.out (red), 400.0, 800.0);
    const double high = bandDensityDb (r.out (red), 3200.0, 6400.0);
    EXPECT_NEAR ((low - high) / 3.0, 6.0, 0.5);

    // Red keeps to the audio range like the other colours: about 1 V RMS, as pink.
    const float redRms = rms (r.out (red));
    const float pinkRms = rms (r.out (pink));
    EXPECT_NEAR (redRms, 1.0f, 0.15f);
    EXPECT_NEAR (redRms / pinkRms, 1.0f, 0.2f);
    EXPECT_LT (peak (r.out (red)), 6.5f);
    EXPECT_LT (peak (r.out (pink)), 6.5f);
}

} // namespace
} // namespace ovn

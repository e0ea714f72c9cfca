/*
 * Measures loudness and stereo balance of float renders. Each channel is copied to double and run
 * through the two K-weighting biquads in turn. A prefix sum of the summed channel powers then lets
 * every sliding window's mean be read in constant time. The loudest window's mean power is turned
 * into LKFS. The balance helper compares plain mean squares with no weighting.
 */
#include "Loudness.h"

#include <algorithm>
#include <cmath>

namespace ovn::test
{

namespace
{

constexpr double pi = 3.14159265358979323846;

// Both stages are second-order sections whose analogue corner, gain and Q are
// those that reproduce the standard's 48 kHz table; the bilinear transform
// with prewarping places them at any rate.
Biquad highShelf (double rate)
{
    constexpr double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    // Prewarped bilinear constant: the tangent maps the analogue corner exactly onto f0 at this
    // sample rate.
    const double k = std::tan (pi * f0 / rate);
    const double vh = std::pow (10.0, gainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    // All coefficients are divided by a0, so the filter's leading denominator term is 1; returned
    // in the order b0, b1, b2, a1, a2.
    return { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
}

Biquad rlbHighPass (double rate)
{
    constexpr double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan (pi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    // The numerator 1, -2, 1 puts a double zero at DC, so constant offsets are removed.
    return { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
}

void filterInPlace (std::vector<double>& x, const Biquad& f)
{
    // State starts at zero on every call, so each signal is filtered from rest.
    double z1 = 0.0, z2 = 0.0;   // transposed direct form II
    for (auto& sample : x)
    {
        const double in = sample;
        const double out = f.b0 * in + z1;
        z1 = f.b1 * in - f.a1 * out + z2;
        z2 = f.b2 * in - f.a2 * out;
        sample = out;
    }
}

double meanSquare (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    // An empty range gives 0 rather than dividing by zero.
    return to > from ? sum / (double) (to - from) : 0.0;
}

} // namespace

std::array<Biquad, 2> kWeighting (double rate)
{
    return { highShelf (rate), rlbHighPass (rate) };
}

std::vector<double> kWeighted (const std::vector<float>& x, double rate)
{
    std::vector<double> y (x.begin(), x.end());
    for (const auto& stage : kWeighting (rate))
        filterInPlace (y, stage);
    return y;
}

double loudestWindowLkfs (const std::vector<float>& left, const std::vector<float>& right, double rate,
                          double windowSeconds)
{
    const auto l = kWeighted (left, rate);
    const auto r = kWeighted (right, rate);
    const size_t frames = std::min (l.size(), r.size());

    // Running sum of the summed channel powers, so every window costs two reads.
    std::vector<double> energy (frames + 1, 0.0);
    for (size_t i = 0; i < frames; ++i)
        energy[i + 1] = energy[i] + l[i] * l[i] + r[i] * r[i];

    // Clipped to the render's length, so a short render is measured whole. At 48 kHz a 0.4 s
    // window is 19200 frames and the hop is 480.
    const size_t window = std::min (frames, (size_t) std::lround (windowSeconds * rate));
    const size_t hop = std::max<size_t> (1, (size_t) std::lround (0.01 * rate));
    double loudest = 0.0;
    // window > 0 skips empty input, which leaves loudest at 0.
    for (size_t start = 0; window > 0 && start + window <= frames; start += hop)
        loudest = std::max (loudest, (energy[start + window] - energy[start]) / (double) window);

    // The 1e-20 floor keeps the log finite, so silence gives -0.691 - 200 = -200.691.
    return -0.691 + 10.0 * std::log10 (std::max (loudest, 1.0e-20));
}

double leftOverRightDb (const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to)
{
    // Only to is clamped; if from is not below it, both mean squares are 0, both are floored
    // alike, and the result is 0 dB.
    to = std::min ({ to, left.size(), right.size() });
    return 10.0 * std::log10 (std::max (meanSquare (left, from, to), 1.0e-20)
                              / std::max (meanSquare (right, from, to), 1.0e-20));
}

} // namespace ovn::test

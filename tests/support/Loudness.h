#pragma once

// Loudness and balance of a stereo render, measured the way broadcast meters
// do: K-weighting as in ITU-R BS.1770 (a high shelf for the head's effect,
// then the RLB high-pass), both channels summed with equal weight, no gating.
// Shared by the factory patch tests and the level tool, so both read alike.

#include <array>
#include <cstddef>
#include <vector>

namespace ovn::test
{

struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The two K-weighting stages (shelf, high-pass), derived for the sample rate
// from the analogue prototypes behind the 48 kHz coefficients in BS.1770.
std::array<Biquad, 2> kWeighting (double rate);

// The K-weighted signal (double precision, filters starting at rest).
std::vector<double> kWeighted (const std::vector<float>& x, double rate);

// Loudness (LKFS, ungated) of the loudest window of the given length, the
// window moved in 10 ms steps; the whole render when it is shorter.
double loudestWindowLkfs (const std::vector<float>& left, const std::vector<float>& right, double rate,
                          double windowSeconds = 0.4);

// Level of the left channel over the right one (plain RMS, dB) in frames [from, to).
double leftOverRightDb (const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to);

} // namespace ovn::test

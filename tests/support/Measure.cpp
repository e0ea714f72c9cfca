/*
 * Implements the measurement helpers declared in ModuleHarness.h: peak and RMS over clamped frame
 * ranges, frequency from interpolated rising zero crossings, and level at one frequency or across
 * a spectrum from Hann-windowed transforms normalised so a unit sine reads 0 dB.
 */
#include "ModuleHarness.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace ovn::test
{

namespace
{
    // Clamping to the vector's size lets the SIZE_MAX default mean "to the end".
    size_t endOf (const std::vector<float>& x, size_t to) { return std::min (to, x.size()); }
}

float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < endOf (x, to); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

float rms (const std::vector<float>& x, size_t from, size_t to)
{
    const size_t end = endOf (x, to);
    if (end <= from)
        return 0.0f;
    double sum = 0.0;
    for (size_t i = from; i < end; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (end - from));
}

bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

double zeroCrossingFrequency (const std::vector<float>& x, double rate, size_t from)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation between the two samples; for -0.2 then 0.6 the crossing lies
            // 0.25 of a frame after i - 1.
            const double t = (double) (i - 1) + (double) (-x[i - 1]) / (double) (x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings == 0)
        return 0.0;
    // For crossings at frames 0, 48, …, 480 at 48 kHz: 10 periods over 480 frames gives 1000 Hz.
    return rate * crossings / (last - first);
}

double magnitudeDbAt (const std::vector<float>& x, double hz, double rate, size_t from, size_t length)
{
    // A zero length means everything from `from` to the end.
    if (length == 0)
        length = x.size() - from;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (length - 1));
        const double phase = 2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate;
        re += w * x[from + i] * std::cos (phase);
        im -= w * x[from + i] * std::sin (phase);
        windowSum += w;
    }
    // Doubling and dividing by the window's sum make a unit-amplitude sine read 1, which is 0 dB.
    const double amplitude = 2.0 * std::sqrt (re * re + im * im) / windowSum;
    return 20.0 * std::log10 (std::max (amplitude, 1e-20));
}

std::vector<double> spectrumDb (const std::vector<float>& x, size_t from, int order)
{
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) n * 2, 0.0f);
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        // Frames past the end of x count as zeros.
        data[(size_t) i] = (float) (w * (from + (size_t) i < x.size() ? x[from + (size_t) i] : 0.0f));
        windowSum += w;
    }
    // The buffer holds 2n floats, as this transform needs; magnitudes come back in the first n,
    // and only the first n/2 are used.
    fft.performFrequencyOnlyForwardTransform (data.data());
    std::vector<double> db ((size_t) n / 2);
    for (int k = 0; k < n / 2; ++k)
        db[(size_t) k] = 20.0 * std::log10 (std::max (2.0 * data[(size_t) k] / windowSum, 1e-20));
    return db;
}

} // namespace ovn::test

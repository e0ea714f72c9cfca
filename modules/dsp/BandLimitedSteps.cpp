#include "BandLimitedSteps.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <vector>

namespace ovn
{
namespace
{

// The kernel: a Kaiser-windowed sinc kStepFrames frames long, sampled at
// kStepPhases points per frame. Its cutoff and window set where it starts to
// fall and how deep it goes; together they put the band edge high enough
// that the top octave keeps its level and the stop band deep enough by the
// point (48 kHz - 20 kHz) whose images fold back to the top of the audio band.
constexpr double cutoff = 0.42;                    // cycles per frame
constexpr double kaiserBeta = 6.0;
constexpr int kernelPoints = kStepFrames * kStepPhases + 1;

// The cepstrum folds back onto itself unless the transform is much longer
// than the kernel: 64 times keeps that error far below the stop band.
constexpr int fftOrder = 16;
constexpr int fftSize = 1 << fftOrder;

std::vector<double> linearPhaseKernel()
{
    std::vector<double> window ((size_t) kernelPoints);
    juce::dsp::WindowingFunction<double>::fillWindowingTables (window.data(), window.size(),
                                                               juce::dsp::WindowingFunction<double>::kaiser,
                                                               false, kaiserBeta);
    std::vector<double> h ((size_t) kernelPoints);
    const double centre = 0.5 * (kernelPoints - 1);
    for (int n = 0; n < kernelPoints; ++n)
    {
        const double x = 2.0 * cutoff * ((double) n - centre) / kStepPhases;
        const double sinc = x == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
        h[(size_t) n] = sinc * window[(size_t) n];
    }
    return h;
}

// The minimum-phase kernel of the same magnitude, by the real cepstrum: the
// log magnitude's transform, folded onto positive times, back through exp.
std::vector<double> minimumPhase (const std::vector<double>& h)
{
    using Complex = juce::dsp::Complex<float>;
    const juce::dsp::FFT fft (fftOrder);
    std::vector<Complex> a ((size_t) fftSize), b ((size_t) fftSize);

    // The framework's inverse may or may not divide by the size: measure it.
    a.assign ((size_t) fftSize, {});
    a[0] = 1.0f;
    fft.perform (a.data(), b.data(), true);
    const float inverseScale = 1.0f / (b[0].real() * (float) fftSize);

    a.assign ((size_t) fftSize, {});
    for (size_t n = 0; n < h.size(); ++n)
        a[n] = (float) h[n];
    fft.perform (a.data(), b.data(), false);
    for (auto& x : b)
        x = std::log (std::max (std::abs (x), 1.0e-9f));

    fft.perform (b.data(), a.data(), true);
    for (int n = 0; n < fftSize; ++n)
    {
        const float fold = n == 0 || n == fftSize / 2 ? 1.0f : (n < fftSize / 2 ? 2.0f : 0.0f);
        a[(size_t) n] = a[(size_t) n].real() * inverseScale * fold;
    }

    fft.perform (a.data(), b.data(), false);
    for (auto& x : b)
        x = std::exp (x);
    fft.perform (b.data(), a.data(), true);

    std::vector<double> minimum (h.size());
    for (size_t n = 0; n < h.size(); ++n)
        minimum[n] = (double) (a[n].real() * inverseScale);
    return minimum;
}

// Writes a residual known at every kernel point into rows and changes.
void tabulate (const std::vector<double>& residual, float (&rows)[kStepPhases][kStepFrames],
               float (&changes)[kStepPhases][kStepFrames])
{
    const auto at = [&] (int point) { return point < kernelPoints ? residual[(size_t) point] : 0.0; };
    for (int i = 0; i < kStepPhases; ++i)
        for (int j = 0; j < kStepFrames; ++j)
        {
            const int point = j * kStepPhases + i;
            rows[i][j] = (float) at (point);
            changes[i][j] = (float) (at (point + 1) - at (point));
        }
}

BandLimitedSteps buildBandLimitedSteps()
{
    const auto h = minimumPhase (linearPhaseKernel());

    // The band-limited step is the kernel's running integral (trapezoids),
    // scaled to end at exactly 1.
    const double dt = 1.0 / kStepPhases;
    std::vector<double> step ((size_t) kernelPoints, 0.0);
    double moment = 0.0, area = 0.0;
    for (int n = 1; n < kernelPoints; ++n)
        step[(size_t) n] = step[(size_t) n - 1] + 0.5 * (h[(size_t) n - 1] + h[(size_t) n]) * dt;
    for (int n = 0; n < kernelPoints; ++n)
    {
        moment += (double) n * dt * h[(size_t) n];
        area += h[(size_t) n];
    }
    const double total = step.back();
    for (auto& s : step)
        s = s / total - 1.0;
    step.back() = 0.0;

    BandLimitedSteps steps;
    steps.delay = (float) (moment / area);

    // A corner's residual: the step residual's running integral, which ends
    // at -delay, plus delay, so that it ends at 0.
    std::vector<double> corner ((size_t) kernelPoints, 0.0);
    corner[0] = steps.delay;
    for (int n = 1; n < kernelPoints; ++n)
        corner[(size_t) n] = corner[(size_t) n - 1] + 0.5 * (step[(size_t) n - 1] + step[(size_t) n]) * dt;
    // What is left at the end is the rounding of the two integrals: spread
    // it out linearly so the residual ends at exactly 0.
    const double left = corner.back();
    for (int n = 0; n < kernelPoints; ++n)
        corner[(size_t) n] -= left * (double) n / (kernelPoints - 1);

    tabulate (step, steps.step, steps.stepChange);
    tabulate (corner, steps.corner, steps.cornerChange);
    return steps;
}

} // namespace

const BandLimitedSteps& bandLimitedSteps()
{
    static const BandLimitedSteps steps = buildBandLimitedSteps();
    return steps;
}

} // namespace ovn

#include "BandLimitedTables.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>

namespace ovn
{
namespace
{

using Complex = juce::dsp::Complex<float>;

// What the framework's inverse FFT of a given order multiplies by, measured
// rather than assumed: a coefficient c_h must come out as exactly
// Re(c_h e^(i 2 pi h p)) whatever the FFT's own scaling convention is.
float inverseFftScale (int order)
{
    static std::array<std::atomic<float>, 32> cache {};
    auto& entry = cache[(size_t) order];
    if (const float known = entry.load (std::memory_order_relaxed); known > 0.0f)
        return known;

    const int n = 1 << order;
    std::vector<Complex> in ((size_t) n), out ((size_t) n);
    in[1] = in[(size_t) n - 1] = Complex (0.5f, 0.0f);
    juce::dsp::FFT (order).perform (in.data(), out.data(), true);
    const float scale = 1.0f / std::max (std::abs (out[0].real()), 1.0e-9f);
    entry.store (scale, std::memory_order_relaxed);
    return scale;
}

// The forward counterpart for 2048-sample frames: a unit cosine must give c_1 = 1.
float forwardFftScale()
{
    static const float scale = []
    {
        constexpr int order = 11;
        std::vector<Complex> in (kFrameSamples), out (kFrameSamples);
        for (int j = 0; j < kFrameSamples; ++j)
            in[(size_t) j] = Complex ((float) std::cos (juce::MathConstants<double>::twoPi * j / kFrameSamples), 0.0f);
        juce::dsp::FFT (order).perform (in.data(), out.data(), false);
        return 1.0f / std::max (std::abs (out[1]), 1.0e-9f);
    }();
    return scale;
}

// A set of harmonics synthesised at one length: len points per cycle, the
// first `harmonics` harmonics, each times its gain.
struct Synthesis
{
    int len, harmonics;
    std::vector<float> gain;   // by harmonic, entry 0 unused
};

// The spline read passes harmonic h of a level of length len at sinc^4 (h / len)
// (the cubic B-spline is four box filters in a row); a level stores each
// harmonic divided by that, so the read gives it back at its own amplitude.
Synthesis levelSynthesis (int level)
{
    Synthesis s { mipLevelLength (level), mipLevelHarmonics (level), {} };
    s.gain.assign ((size_t) s.harmonics + 1, 1.0f);
    for (int h = 1; h <= s.harmonics; ++h)
    {
        const double x = juce::MathConstants<double>::pi * h / s.len;
        const double sinc = std::sin (x) / x;
        s.gain[(size_t) h] = (float) (1.0 / (sinc * sinc * sinc * sinc));
    }
    return s;
}

// A frame's plain cycle: its 1023 harmonics as they are, at 4096 points.
Synthesis plainSynthesis()
{
    return { 4096, mipLevelHarmonics (0), std::vector<float> ((size_t) mipLevelHarmonics (0) + 1, 1.0f) };
}

// Synthesises the spectra one length at a time, two frames per inverse
// transform: the first frame's bins as they are and the second's times i, so
// each comes back on its own axis.
class PairedSynthesiser
{
public:
    PairedSynthesiser (const std::vector<HarmonicSpectrum>& s, int frames) : spectra (s), frameCount (frames) {}

    // Calls write (frame, samples) for every frame, samples holding len floats.
    template <typename Write>
    void run (const Synthesis& synthesis, Write&& write)
    {
        const int len = synthesis.len;
        const int order = juce::roundToInt (std::log2 ((double) len));
        const float scale = inverseFftScale (order);
        const juce::dsp::FFT fft (order);
        bins.assign ((size_t) len, Complex());
        wave.resize ((size_t) len);
        cycle.resize ((size_t) len);

        for (int k = 0; k < frameCount; k += 2)
        {
            std::fill (bins.begin(), bins.end(), Complex());
            add (synthesis, k, false);
            add (synthesis, k + 1, true);
            fft.perform (bins.data(), wave.data(), true);

            for (int n = 0; n < len; ++n)
                cycle[(size_t) n] = scale * wave[(size_t) n].real();
            write (k, cycle.data());
            if (k + 1 < frameCount)
            {
                for (int n = 0; n < len; ++n)
                    cycle[(size_t) n] = scale * wave[(size_t) n].imag();
                write (k + 1, cycle.data());
            }
        }
    }

private:
    // Half of each coefficient at +h, the conjugate half at -h: on its own
    // a frame would transform to a real wave. Times i, when `imaginary`, by
    // swapping parts (no complex multiply, whose NaN rules make it slow).
    void add (const Synthesis& synthesis, int frame, bool imaginary)
    {
        if (frame >= frameCount || (size_t) frame >= spectra.size())
            return;
        const auto& spectrum = spectra[(size_t) frame];
        const int top = std::min (synthesis.harmonics, (int) spectrum.size());
        for (int h = 1; h <= top; ++h)
        {
            const Complex c = spectrum[(size_t) h - 1] * (0.5f * synthesis.gain[(size_t) h]);
            const Complex conjugate (c.real(), -c.imag());
            bins[(size_t) h] += imaginary ? Complex (-c.imag(), c.real()) : c;
            bins[(size_t) (synthesis.len - h)] += imaginary ? Complex (-conjugate.imag(), conjugate.real()) : conjugate;
        }
    }

    const std::vector<HarmonicSpectrum>& spectra;
    const int frameCount;
    std::vector<Complex> bins, wave;
    std::vector<float> cycle;
};

std::unique_ptr<BandLimitedTable> tableFromSpectrum (const char* name, const HarmonicSpectrum& spectrum)
{
    auto table = buildBandLimitedTable (name, { spectrum }, false);
    auto& steps = table->steps;
    steps.reserve ((size_t) stepLevelStart (kMipLevels) * 4);
    for (int level = 0; level < kMipLevels; ++level)
    {
        jassert ((int) steps.size() == stepLevelStart (level) * 4);
        const int len = mipLevelLength (level);
        const int mask = len - 1;
        const float* cycle = table->samples.data() + table->levelOffset[(size_t) level];
        for (int n = 0; n <= len; ++n)
        {
            // Worked out as the readers work it out, so a read gives the very same value.
            const auto step = SplineStep<float>::through (cycle[(n - 1) & mask], cycle[n & mask],
                                                          cycle[(n + 1) & mask], cycle[(n + 2) & mask]);
            steps.insert (steps.end(), { step.a, step.b, step.c, step.d });
        }
    }
    return table;
}

} // namespace

std::unique_ptr<BandLimitedTable> buildBandLimitedTable (const juce::String& name,
                                                         const std::vector<HarmonicSpectrum>& spectra,
                                                         bool normalise)
{
    auto table = std::make_unique<BandLimitedTable>();
    table->name = name;
    table->frameCount = juce::jlimit (1, kMaxTableFrames, (int) spectra.size());
    const int frames = table->frameCount;

    std::int64_t offset = 0;
    for (int level = 0; level < kMipLevels; ++level)
    {
        table->levelOffset[(size_t) level] = offset;
        offset += (std::int64_t) frames * mipLevelLength (level);
    }
    // Every sample is written once, in order: level by level, frame after
    // frame. Appending them spares a pass that would only zero the memory.
    table->samples.reserve ((size_t) offset);

    PairedSynthesiser synthesiser (spectra, frames);

    // The plain cycles are the table's frames as saved, and what normalising
    // measures; the levels hold what the spline reads want.
    float peakLevel = 0.0f;
    table->frames2048.assign ((size_t) frames * kFrameSamples, 0.0f);
    synthesiser.run (plainSynthesis(), [&] (int k, const float* cycle)
    {
        float* frame = table->frames2048.data() + (size_t) k * kFrameSamples;
        for (int n = 0; n < 4096; ++n)
            peakLevel = std::max (peakLevel, std::abs (cycle[n]));
        for (int n = 0; n < kFrameSamples; ++n)
            frame[n] = cycle[2 * n];
    });

    for (int level = 0; level < kMipLevels; ++level)
    {
        const int len = mipLevelLength (level);
        synthesiser.run (levelSynthesis (level), [&] ([[maybe_unused]] int k, const float* cycle)
        {
            jassert ((std::int64_t) table->samples.size() == table->levelOffset[(size_t) level] + (std::int64_t) k * len);
            table->samples.insert (table->samples.end(), cycle, cycle + len);
        });
    }

    // One factor for the whole table, taken from the plain cycles: the
    // loudest frame plays at +-1 and the others keep their relative level.
    if (normalise && peakLevel > 0.0f)
    {
        for (auto& s : table->samples)
            s /= peakLevel;
        for (auto& s : table->frames2048)
            s /= peakLevel;
    }

    return table;
}

std::unique_ptr<BandLimitedTable> buildTableFromFrames (const juce::String& name,
                                                        const std::vector<std::vector<float>>& frames)
{
    const float scale = forwardFftScale();
    const juce::dsp::FFT fft (11);
    const size_t used = std::min (frames.size(), (size_t) kMaxTableFrames);

    std::vector<HarmonicSpectrum> spectra (used);
    std::vector<Complex> in (kFrameSamples), out (kFrameSamples);
    for (size_t k = 0; k < used; ++k)
    {
        const auto& frame = frames[k];
        const size_t n = std::min (frame.size(), (size_t) kFrameSamples);
        std::fill (in.begin(), in.end(), Complex());
        for (size_t j = 0; j < n; ++j)
            in[j] = Complex (frame[j], 0.0f);
        fft.perform (in.data(), out.data(), false);

        // DC and the Nyquist bin are dropped: harmonic 1024 stays silent.
        auto& spectrum = spectra[k];
        spectrum.assign (1024, Complex());
        for (int h = 1; h <= 1023; ++h)
            spectrum[(size_t) h - 1] = out[(size_t) h] * scale;
    }

    return buildBandLimitedTable (name, spectra, true);
}

const BandLimitedTable& rampTables()
{
    static const std::unique_ptr<BandLimitedTable> table = []
    {
        HarmonicSpectrum spectrum (1024);
        for (int h = 1; h <= 1024; ++h)
            spectrum[(size_t) h - 1] = Complex (0.0f, (float) (2.0 / (h * juce::MathConstants<double>::pi)));
        return tableFromSpectrum ("ramp", spectrum);
    }();
    return *table;
}

const BandLimitedTable& triangleTables()
{
    static const std::unique_ptr<BandLimitedTable> table = []
    {
        constexpr double piSquared = 9.869605;
        HarmonicSpectrum spectrum (1024);
        for (int h = 1; h <= 1023; h += 2)
            spectrum[(size_t) h - 1] = Complex ((float) (8.0 / ((double) h * h * piSquared)), 0.0f);
        return tableFromSpectrum ("triangle", spectrum);
    }();
    return *table;
}

} // namespace ovn

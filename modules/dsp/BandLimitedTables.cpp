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
            const float p0 = cycle[(n - 1) & mask], p1 = cycle[n & mask];
            const float p2 = cycle[(n + 1) & mask], p3 = cycle[(n + 2) & mask];
            // Written as the readers write them, so a read gives the very same value.
            steps.insert (steps.end(), { p1, (p2 - p0) * 0.5f, ((p0 - p1 * 2.5f) + p2 * 2.0f) - p3 * 0.5f,
                                         (p1 - p2) * 1.5f + (p3 - p0) * 0.5f });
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
    table->samples.assign ((size_t) offset, 0.0f);

    std::vector<Complex> bins (4096), wave (4096);
    for (int level = 0; level < kMipLevels; ++level)
    {
        const int len = mipLevelLength (level);
        const int harmonics = mipLevelHarmonics (level);
        const int order = juce::roundToInt (std::log2 ((double) len));
        const float scale = inverseFftScale (order);
        const juce::dsp::FFT fft (order);

        for (int k = 0; k < frames; ++k)
        {
            std::fill (bins.begin(), bins.begin() + len, Complex());
            if ((size_t) k < spectra.size())
            {
                const auto& spectrum = spectra[(size_t) k];
                const int top = std::min (harmonics, (int) spectrum.size());
                for (int h = 1; h <= top; ++h)
                {
                    const Complex c = spectrum[(size_t) h - 1] * 0.5f;
                    bins[(size_t) h] = c;
                    bins[(size_t) (len - h)] = std::conj (c);
                }
            }
            fft.perform (bins.data(), wave.data(), true);

            float* dest = table->samples.data() + table->levelOffset[(size_t) level] + (std::int64_t) k * len;
            for (int n = 0; n < len; ++n)
                dest[n] = scale * wave[(size_t) n].real();
        }
    }

    if (normalise)
    {
        float peakLevel = 0.0f;
        const auto levelZeroEnd = table->samples.begin() + table->levelOffset[1];
        for (auto it = table->samples.begin(); it != levelZeroEnd; ++it)
            peakLevel = std::max (peakLevel, std::abs (*it));
        if (peakLevel > 0.0f)
            for (auto& s : table->samples)
                s /= peakLevel;
    }

    table->frames2048.resize ((size_t) frames * kFrameSamples);
    for (int k = 0; k < frames; ++k)
        for (int n = 0; n < kFrameSamples; ++n)
            table->frames2048[(size_t) (k * kFrameSamples + n)] = table->samples[(size_t) (k * 4096 + 2 * n)];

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

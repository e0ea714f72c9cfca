/*
 * Builds the eight wavetable banks. Six are described as harmonic spectra: one complex coefficient
 * per harmonic, with harmonic h at index h-1, and one spectrum per frame. fromSpectra gives each
 * of those frames the same energy and passes them to buildBandLimitedTable. The other two are
 * drawn sample by sample from shape functions and go to buildTableFromFrames. The order of the
 * banks in buildWavetableBanks fixes each bank's index.
 */
#include "WavetableRegistry.h"

#include <cmath>

namespace ovn
{
namespace
{

using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;

constexpr double pi = juce::MathConstants<double>::pi;
constexpr double piSquared = 9.869605;
constexpr int harmonics = 1024;
constexpr int bankFrames = 64;
constexpr double frameEnergy = 0.7;
// Every pure sine term in these spectra carries this coefficient, as in the sine key and the
// falling ramp.
const Complex minusI { 0.0, -1.0 };

// The pulse that is 2 - 2w for the first w of the cycle and -2w after: zero mean.
Spectrum pulseSpectrum (double w)
{
    Spectrum s (harmonics);
    for (int h = 1; h <= harmonics; ++h)
    {
        const double a = 2.0 * pi * h * w;
        // At w = 0.5, a = πh: even harmonics vanish and odd ones become -i·4/(hπ), the series of a
        // square wave.
        s[(size_t) h - 1] = (2.0 / (h * pi)) * Complex (std::sin (a), -(1.0 - std::cos (a)));
    }
    return s;
}

Spectrum basicKey (int which)
{
    if (which == 3)
        return pulseSpectrum (0.5);

    Spectrum s (harmonics);
    for (int h = 1; h <= harmonics; ++h)
    {
        auto& c = s[(size_t) h - 1];
        if (which == 0)
            c = h == 1 ? minusI : Complex();
        else if (which == 1)
            c = (h % 2 == 1) ? minusI * (((h - 1) / 2) % 2 == 0 ? 1.0 : -1.0) * 8.0 / (h * h * piSquared) : Complex();
        else
            c = minusI * 2.0 / (h * pi);   // a falling ramp
    }
    return s;
}

// Sine, triangle, saw, square, crossfaded entry by entry over 64 frames.
std::vector<Spectrum> basicSpectra()
{
    const Spectrum keys[] { basicKey (0), basicKey (1), basicKey (2), basicKey (3) };
    std::vector<Spectrum> frames;
    for (int k = 0; k < bankFrames; ++k)
    {
        // d runs 0 to 3. Frames 0, 21, 42 and 63 are pure sine, triangle, saw and square. The
        // clamp keeps j at 2 for frame 63, so t = 1 there and keys[j + 1] stays in range.
        const double d = 3.0 * k / (bankFrames - 1);
        const int j = std::min (2, (int) std::floor (d));
        const double t = d - j;
        Spectrum s (harmonics);
        for (size_t h = 0; h < s.size(); ++h)
            s[h] = (1.0 - t) * keys[j][h] + t * keys[j + 1][h];
        frames.push_back (std::move (s));
    }
    return frames;
}

std::vector<Spectrum> pwmSpectra()
{
    std::vector<Spectrum> frames;
    for (int k = 0; k < bankFrames; ++k)
        frames.push_back (pulseSpectrum (0.5 - k * 0.47 / (bankFrames - 1)));
    return frames;
}

std::vector<Spectrum> harmonicsSpectra()
{
    std::vector<Spectrum> frames;
    for (int k = 0; k < 32; ++k)
    {
        // Only 32 frames, and frame k has just k+1 harmonics, so these spectra differ in length.
        Spectrum s ((size_t) k + 1);
        for (int h = 1; h <= k + 1; ++h)
            s[(size_t) h - 1] = minusI / std::sqrt ((double) h);
        frames.push_back (std::move (s));
    }
    return frames;
}

// Three formants gliding through five vowels, on the harmonics of a 130 Hz voice.
std::vector<Spectrum> vocalSpectra()
{
    static const double vowels[5][3] { { 730, 1090, 2440 }, { 530, 1840, 2480 }, { 270, 2290, 3010 },
                                       { 570, 840, 2410 }, { 300, 870, 2240 } };
    static const double weights[3] { 1.0, 0.6, 0.3 };
    std::vector<Spectrum> frames;
    for (int k = 0; k < bankFrames; ++k)
    {
        const double e = 4.0 * k / (bankFrames - 1);
        // Clamping v to 3 keeps vowels[v + 1] in range on the last frame, where t = 1.
        const int v = std::min ((int) std::floor (e), 3);
        const double t = e - v;
        Spectrum s (200);
        for (int h = 1; h <= 200; ++h)
        {
            double g = 0.04 / h;
            for (int m = 0; m < 3; ++m)
            {
                const double f = (1.0 - t) * vowels[v][m] + t * vowels[v + 1][m];
                // Each formant is a Gaussian bump, 80, 120 or 160 Hz wide. A 730 Hz formant at
                // harmonic 6 (780 Hz) gives x = 0.625 and adds exp(-0.39) ≈ 0.68.
                const double x = (130.0 * h - f) / (80.0 + 40.0 * m);
                g += weights[m] * std::exp (-x * x);
            }
            s[(size_t) h - 1] = minusI * g;
        }
        frames.push_back (std::move (s));
    }
    return frames;
}

// A ramp through a resonant low-pass whose peak sweeps from harmonic 2 to 48.
std::vector<Spectrum> resoSpectra()
{
    std::vector<Spectrum> frames;
    for (int k = 0; k < bankFrames; ++k)
    {
        // r rises from 2 at frame 0 to 48 at frame 63.
        const double r = 2.0 * std::pow (24.0, (double) k / (bankFrames - 1));
        Spectrum s (harmonics);
        for (int h = 1; h <= harmonics; ++h)
        {
            // Harmonics above r die away exponentially, and the Gaussian term lifts those near r
            // by up to seven times.
            const double v = h <= r ? 1.0 : std::exp (-(h - r) / (0.35 * r));
            const double x = (h - r) / (0.12 * r + 0.8);
            s[(size_t) h - 1] = minusI * (2.0 / (h * pi)) * v * (1.0 + 6.0 * std::exp (-x * x));
        }
        frames.push_back (std::move (s));
    }
    return frames;
}

// A fixed seed: the bank sounds the same on every start.
std::vector<Spectrum> spectralSpectra()
{
    juce::Random random (2026);
    std::vector<Spectrum> frames;
    for (int k = 0; k < 32; ++k)
    {
        Spectrum s (63);
        s[0] = minusI * 0.6;
        for (int p = 0; p < 10; ++p)
        {
            // nextInt(62) gives 0 to 61, so each partial lands on harmonic 2 to 63. Two draws on
            // the same harmonic add together.
            const int n = random.nextInt (62);
            const double phi = 2.0 * pi * random.nextFloat();
            const double a = 0.6 * random.nextFloat() + 0.2;
            s[(size_t) n + 1] += a * Complex (std::cos (phi), std::sin (phi));
        }
        frames.push_back (std::move (s));
    }
    return frames;
}

std::vector<std::vector<float>> sampledFrames (double (*shape) (double p, double m))
{
    std::vector<std::vector<float>> frames;
    for (int k = 0; k < bankFrames; ++k)
    {
        // m runs from 0 to 1 across the 64 frames, and p covers one cycle without its endpoint.
        const double m = (double) k / (bankFrames - 1);
        std::vector<float> x ((size_t) kFrameSamples);
        for (int j = 0; j < kFrameSamples; ++j)
            x[(size_t) j] = (float) shape ((double) j / kFrameSamples, m);
        frames.push_back (std::move (x));
    }
    return frames;
}

double syncShape (double p, double m)
{
    // A falling ramp repeated 1 + 5m times a cycle. A non-integer count, such as 3.5 at m = 0.5,
    // cuts the last ramp short with a jump at the wrap.
    const double x = (1.0 + 5.0 * m) * p;
    return 1.0 - 2.0 * (x - std::floor (x));
}

double fmShape (double p, double m)
{
    // A sine whose phase is modulated at twice its frequency with index 6m, so frame 0 is a plain
    // sine.
    return std::sin (2.0 * pi * p + 6.0 * m * std::sin (4.0 * pi * p));
}

// Every frame gets the same energy before the table's one peak normalisation.
std::unique_ptr<BandLimitedTable> fromSpectra (const char* name, const std::vector<Spectrum>& frames)
{
    std::vector<HarmonicSpectrum> spectra;
    spectra.reserve (frames.size());
    for (const auto& s : frames)
    {
        double energy = 0.0;
        for (const auto& c : s)
            energy += std::norm (c);
        // A frame whose energy is 1, such as the pure sine key, is scaled by 0.7. An all-zero
        // frame is passed on unscaled rather than divided by zero.
        const double scale = energy > 0.0 ? frameEnergy / std::sqrt (energy) : 1.0;
        HarmonicSpectrum scaled (s.size());
        for (size_t h = 0; h < s.size(); ++h)
            scaled[h] = std::complex<float> ((float) (s[h].real() * scale), (float) (s[h].imag() * scale));
        spectra.push_back (std::move (scaled));
    }
    return buildBandLimitedTable (name, spectra, true);
}

} // namespace

std::vector<std::unique_ptr<BandLimitedTable>> buildWavetableBanks()
{
    std::vector<std::unique_ptr<BandLimitedTable>> banks;
    banks.push_back (fromSpectra ("BASIC", basicSpectra()));
    banks.push_back (fromSpectra ("PWM", pwmSpectra()));
    banks.push_back (fromSpectra ("HARMONICS", harmonicsSpectra()));
    banks.push_back (fromSpectra ("VOCAL", vocalSpectra()));
    banks.push_back (buildTableFromFrames ("SYNC", sampledFrames (syncShape)));
    banks.push_back (buildTableFromFrames ("FM", sampledFrames (fmShape)));
    banks.push_back (fromSpectra ("RESO", resoSpectra()));
    banks.push_back (fromSpectra ("SPECTRAL", spectralSpectra()));
    return banks;
}

} // namespace ovn

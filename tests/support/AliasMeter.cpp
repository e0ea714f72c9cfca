/*
 * Renders one module's steady tone through its V/OCT input, transforms it with a Kaiser window and
 * reports the loudest bin that lies between the tone's harmonics. measureAliasing first picks a
 * power-of-two transform length from the pitch, then renders warm-up plus that many frames
 * sub-block by sub-block, times the true pitch from a sine output and sorts every bin into
 * harmonic lobe or gap. The windows are cached in a static map that every call shares. syncedVco,
 * syncRatios, syncMasterNotes and mipBoundaries build the sources and pitches that the sweeps feed
 * in.
 */
#include "AliasMeter.h"
#include "ModuleHarness.h"

#include "engine/Module.h"
#include "engine/ModuleRegistry.h"

#include <cmath>
#include <complex>
#include <map>

namespace ovn::test
{
namespace
{

constexpr double pi = juce::MathConstants<double>::pi;
constexpr double middleC = 261.6256;
// These frames are rendered and then skipped, both when timing the pitch and when taking the
// spectrum.
constexpr long warmUpFrames = 2048;

// A Kaiser window this wide keeps every sidelobe some 150 dB down, far below
// any alias worth reading, with a main lobe about 5 bins either side.
constexpr double kaiserBeta = 16.0;
// This is the half-width, in bins, around each harmonic that counts as that harmonic's own lobe,
// wider than the window's main lobe.
constexpr int guardBins = 8;
// With harmonics at least 48 bins apart and 8 guard bins either side, at least 32 bins in each gap
// are read as possible aliases.
constexpr int minimumBinsBetweenHarmonics = 48;

// Sums the power series of ((x/2)^k / k!)^2, each term found from the one before, until a term
// drops below 1e-18 of the sum or 64 terms are reached.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1.0e-18 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// In double precision throughout, so that rounding stays some 250 dB down.
void fft (std::vector<std::complex<double>>& a)
{
    // This is an in-place iterative radix-2 transform, so n must be a power of two, which
    // transformLength guarantees; the loop first puts the samples in bit-reversed order.
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    // The twiddles are built for the full length; a stage of length len uses every (n/len)-th one.
    std::vector<std::complex<double>> twiddle (n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar (1.0, -2.0 * pi * (double) k / (double) n);

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const size_t stride = n / len;
        for (size_t start = 0; start < n; start += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[start + k];
                const auto v = a[start + k + len / 2] * twiddle[k * stride];
                a[start + k] = u + v;
                a[start + k + len / 2] = u - v;
            }
    }
}

// The window of each transform length, worked out once.
const std::vector<double>& kaiserWindow (size_t n)
{
    // Windows are keyed by length and filled on first request; the returned reference stays valid
    // because map nodes never move.
    static std::map<size_t, std::vector<double>> windows;
    auto& w = windows[n];
    if (w.empty())
    {
        w.resize (n);
        const double norm = besselI0 (kaiserBeta);
        for (size_t i = 0; i < n; ++i)
        {
            // r runs from -1 to 1, so the window is 1 at the centre and 1/I0(beta) at both ends.
            const double r = 2.0 * (double) i / (double) (n - 1) - 1.0;
            w[i] = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
        }
    }
    return w;
}

// Magnitudes in dB of a Kaiser-windowed transform of n frames from `from`.
std::vector<double> kaiserSpectrumDb (const std::vector<float>& x, size_t from, size_t n)
{
    const auto& window = kaiserWindow (n);
    std::vector<std::complex<double>> a (n);
    for (size_t i = 0; i < n; ++i)
        a[i] = window[i] * (double) x[from + i];
    fft (a);
    // Only bins below Nyquist are kept, and the 1e-30 floor turns an empty bin into -600 dB
    // instead of taking the log of zero.
    std::vector<double> db (n / 2);
    for (size_t k = 0; k < db.size(); ++k)
        db[k] = 20.0 * std::log10 (std::max (std::abs (a[k]), 1.0e-30));
    return db;
}

struct Tone
{
    std::vector<float> measured, sine;
};

// A module ready to play at `pitch` (V/OCT), every output connected.
std::unique_ptr<Module> preparedModule (const juce::String& typeId, const OutputPort& pitch)
{
    auto module = createModule (typeId);
    jassert (module != nullptr);
    module->prepare (aliasMeterRate);
    module->reset();
    for (auto& out : module->outputs)
        out.connected = true;
    module->inputs[(size_t) module->info.findInput ("voct")].source = &pitch;
    return module;
}

Tone renderTone (const ToneSource& source, double hz, size_t frames)
{
    OutputPort pitch;
    pitch.channels = 1;
    // Pitch is constant at log2(hz / middleC), so 523.25 Hz gives 1.0 V.
    std::fill (std::begin (pitch.samples[0]), std::end (pitch.samples[0]), (float) std::log2 (hz / middleC));

    auto module = preparedModule (source.typeId, pitch);
    for (const auto& [id, value] : source.params)
        module->setParam (module->info.findParam (id), value);

    // A synced tone is the master's: its sine tells the pitch.
    std::unique_ptr<Module> master;
    const Module* sineFrom = module.get();
    if (source.syncFrom >= 0)
    {
        // The master gets default knobs: source.params are set on the slave only.
        master = preparedModule (source.typeId, pitch);
        module->inputs[(size_t) module->info.findInput ("sync")].source = &master->outputs[(size_t) source.syncFrom];
        sineFrom = master.get();
    }

    ProcessContext context;
    context.sampleRate = aliasMeterRate;
    juce::MidiBuffer midi;
    context.midi = &midi;

    Tone tone;
    tone.measured.reserve (frames);
    tone.sine.reserve (frames);
    // Frames are rendered in whole sub-blocks, so the tone can run past `frames` when that isn't a
    // multiple of kSubBlockFrames.
    for (size_t done = 0; done < frames; done += kSubBlockFrames)
    {
        context.frames = kSubBlockFrames;
        // The master goes first, so when the slave's sync input is pulled the master's outputs
        // already hold this sub-block.
        for (auto* m : { master.get(), module.get() })
        {
            if (m == nullptr)
                continue;
            for (auto& in : m->inputs)
                in.pull (kSubBlockFrames);
            m->process (context);
        }
        const float* measured = module->outputs[(size_t) source.output].channel (0);
        const float* sine = sineFrom->outputs[(size_t) source.sineOutput].channel (0);
        tone.measured.insert (tone.measured.end(), measured, measured + kSubBlockFrames);
        tone.sine.insert (tone.sine.end(), sine, sine + kSubBlockFrames);
    }
    return tone;
}

size_t transformLength (double hz)
{
    size_t n = 16384;
    // For example, at 100 Hz 16384 bins give 34 bins per harmonic, so n doubles to 32768 (68
    // bins); above about 141 Hz it stays 16384. The cap is 2^18 frames.
    while ((double) n * hz / aliasMeterRate < minimumBinsBetweenHarmonics && n < (1u << 18))
        n <<= 1;
    return n;
}

} // namespace

AliasReading measureAliasing (const ToneSource& source, double hz, AliasReference reference, double upToHz)
{
    const size_t n = transformLength (hz);
    const auto tone = renderTone (source, hz, (size_t) warmUpFrames + n);

    AliasReading reading;
    // The pitch is timed on the sine over the same frames as the transform, then divided by
    // sineRatio to give the tone's own pitch.
    reading.toneHz = zeroCrossingFrequency ({ tone.sine.begin() + warmUpFrames, tone.sine.end() }, aliasMeterRate) / source.sineRatio;

    const auto db = kaiserSpectrumDb (tone.measured, (size_t) warmUpFrames, n);
    const double binHz = aliasMeterRate / (double) n;
    // This is the harmonic spacing in bins: 1000 Hz at n = 16384 gives 341.3.
    const double harmonicBins = reading.toneHz / binHz;

    // Every bin is either near a harmonic (within the window's main lobe) or between them.
    double strongestHarmonic = -300.0, fundamental = -300.0;
    // DC is skipped. Bins within guardBins of 0 round to harmonic 0, so they are counted neither
    // as harmonic nor as alias.
    const size_t bins = std::min (db.size(), (size_t) (upToHz / binHz) + 1);
    for (size_t k = 1; k < bins; ++k)
    {
        const double nearest = std::round ((double) k / harmonicBins);
        const bool nearHarmonic = std::abs ((double) k - nearest * harmonicBins) <= guardBins;
        if (nearHarmonic && nearest >= 1.0)
        {
            strongestHarmonic = std::max (strongestHarmonic, db[k]);
            if (nearest == 1.0)
                fundamental = std::max (fundamental, db[k]);
        }
        else if (! nearHarmonic && db[k] > reading.worstDb)
        {
            reading.worstDb = db[k];
            reading.atHz = (double) k * binHz;
        }
    }

    // If no gap bin rose above -300 dB, worstDb stays -300 before the reference is subtracted.
    reading.worstDb -= reference == AliasReference::fundamental ? fundamental : strongestHarmonic;
    return reading;
}

ToneSource syncedVco (int output, double ratio, int syncFrom)
{
    // The ratio is split into whole octaves and the remaining semitones: 2.5 gives 15.86 st, so
    // octave 1 and tune 3.86; a ratio of 2 gives octave 1 and tune 0.
    const double semitones = 12.0 * std::log2 (ratio);
    const double octaves = std::floor (semitones / 12.0);
    // The sine comes from output 0 of the master at ratio 1.
    return { "vco", output, 0, 1.0,
             { { "octave", (float) octaves }, { "tune", (float) (semitones - 12.0 * octaves) } },
             syncFrom };
}

const std::vector<SyncRatio>& syncRatios()
{
    static const std::vector<SyncRatio> ratios {
        { "7 st", std::exp2 (7.0 / 12.0) }, { "1.99", 1.99 }, { "2", 2.0 },  { "2.01", 2.01 },
        { "2.5", 2.5 }, { "oct+5 st", std::exp2 (17.0 / 12.0) }, { "2.99", 2.99 }, { "3", 3.0 },
        { "3.01", 3.01 }, { "3.5", 3.5 }, { "3.99", 3.99 }, { "4", 4.0 },
    };
    return ratios;
}

const std::vector<std::pair<const char*, double>>& syncMasterNotes()
{
    static const std::vector<std::pair<const char*, double>> notes {
        { "C2", middleC / 4.0 }, { "C3", middleC / 2.0 }, { "C4", middleC },
        { "C5", middleC * 2.0 }, { "C6", middleC * 4.0 }, { "C7", middleC * 8.0 },
    };
    return notes;
}

std::vector<double> mipBoundaries (double rate, double upTo)
{
    std::vector<double> hz;
    // At 48 kHz the boundaries are 23.4375 Hz, 46.875 Hz and so on, doubling up to upTo.
    for (double f = rate / 2048.0; f <= upTo; f *= 2.0)
        hz.push_back (f);
    return hz;
}

} // namespace ovn::test

// Sweeps the oscillators that read band-limited tables across the keyboard
// and prints the strongest alias each one makes: the shared saw, square and
// triangle (through the VCO) relative to their fundamental, and every
// wavetable bank at a spread of positions relative to its strongest harmonic.
// Then the VCO's hard sync: every synced wave at each slave ratio and master
// from C2 to C7, driven by each of the master's four waves.
//
//   ovn_alias [--per-octave N] [--positions N] [--from HZ] [--to HZ] [--sync on|off|only]

#include "modules/WavetableRegistry.h"
#include "support/AliasMeter.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

using namespace ovn;
using namespace ovn::test;

struct Options
{
    int perOctave = 12;
    int positions = 9;
    double from = 20.0, to = 10000.0;
    juce::String sync = "on";
};

Options readOptions (int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String name (argv[i]);
        const juce::String value (argv[i + 1]);
        if (name == "--per-octave")   o.perOctave = juce::jmax (1, value.getIntValue());
        else if (name == "--positions") o.positions = juce::jmax (1, value.getIntValue());
        else if (name == "--from")    o.from = juce::jmax (10.0, value.getDoubleValue());
        else if (name == "--to")      o.to = juce::jmin (20000.0, value.getDoubleValue());
        else if (name == "--sync")    o.sync = value;
    }
    return o;
}

// Even steps per octave, plus each mip boundary and the pitch just above it,
// where a level's top harmonic sits lowest against the sample rate.
std::vector<double> sweepPitches (const Options& o)
{
    std::vector<double> hz;
    for (double f = o.from; f <= o.to * 1.0001; f *= std::exp2 (1.0 / o.perOctave))
        hz.push_back (f);
    for (double b : mipBoundaries (aliasMeterRate, o.to))
        if (b >= o.from)
            hz.insert (hz.end(), { b, b * std::exp2 (1.0 / 1200.0) });
    return hz;
}

struct Worst
{
    double db = -300.0, hz = 0.0, position = 0.0;

    void take (const AliasReading& r, double at)
    {
        if (r.worstDb > db)
            *this = { r.worstDb, r.toneHz, at };
    }
};

void printRow (const char* what, const Worst& w, bool withPosition)
{
    if (withPosition)
        std::printf ("| %-22s | %7.1f | %8.1f | %5.3f |\n", what, w.db, w.hz, w.position);
    else
        std::printf ("| %-22s | %7.1f | %8.1f |   -   |\n", what, w.db, w.hz);
}

// The shared waves and every bank across the keyboard.
void printTables (const Options& options, const std::vector<double>& pitches)
{
    std::printf ("%zu pitches from %.0f to %.0f Hz at %.0f Hz\n\n", pitches.size(), options.from, options.to, aliasMeterRate);
    std::printf ("| source | worst alias (dB) | at (Hz) | position |\n|---|---|---|---|\n");

    struct Shared { const char* name; int output; };
    for (auto [name, output] : { Shared { "VCO saw (dBc)", 2 }, Shared { "VCO square (dBc)", 3 }, Shared { "VCO triangle (dBc)", 1 } })
    {
        Worst worst;
        for (double hz : pitches)
            worst.take (measureAliasing ({ "vco", output, 0, 1.0, {} }, hz, AliasReference::fundamental), 0.0);
        printRow (name, worst, false);
    }

    const auto& banks = wavetableBanks();
    for (int b = 0; b < banks.names.size(); ++b)
    {
        Worst worst;
        for (int p = 0; p < options.positions; ++p)
        {
            const float position = options.positions > 1 ? (float) p / (float) (options.positions - 1) : 0.0f;
            const ToneSource source { "wavetable", 0, 1, 0.5, { { "table", (float) b }, { "position", position } } };
            for (double hz : pitches)
                worst.take (measureAliasing (source, hz, AliasReference::strongestHarmonic), position);
        }
        printRow ((banks.names[b] + " (dB)").toRawUTF8(), worst, true);
    }
}

// The synced waves of the VCO, one row per wave and slave ratio, one column
// per master: the strongest line below 20 kHz that is no harmonic of the
// master, relative to the strongest harmonic.
void printSyncTable (const char* sourceName, int syncFrom)
{
    std::printf ("\nHard sync, master %s into SYNC (dBc below 20 kHz)\n\n| wave, slave ratio |", sourceName);
    for (const auto& note : syncMasterNotes())
        std::printf (" %s |", note.first);
    std::printf ("\n|---|");
    for (size_t i = 0; i < syncMasterNotes().size(); ++i)
        std::printf ("---|");
    std::printf ("\n");

    struct Wave { const char* name; int output; };
    for (auto [name, output] : { Wave { "saw", 2 }, Wave { "square", 3 }, Wave { "triangle", 1 }, Wave { "sine", 0 } })
        for (const auto& ratio : syncRatios())
        {
            std::printf ("| %s %s |", name, ratio.name);
            for (const auto& note : syncMasterNotes())
            {
                const auto reading = measureAliasing (syncedVco (output, ratio.ratio, syncFrom), note.second,
                                                      AliasReference::strongestHarmonic, 20000.0);
                std::printf (" %.1f |", reading.worstDb);
            }
            std::printf ("\n");
            std::fflush (stdout);
        }
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto options = readOptions (argc, argv);
    const auto pitches = sweepPitches (options);

    if (options.sync != "only")
        printTables (options, pitches);
    if (options.sync != "off")
        for (auto [name, output] : { std::pair { "sine", 0 }, std::pair { "triangle", 1 },
                                     std::pair { "saw", 2 }, std::pair { "square", 3 } })
            printSyncTable (name, output);
    return 0;
}


#pragma once

// Measures how far an oscillator's output folds back below Nyquist: it renders
// a steady tone from a module, finds its exact pitch from a clean sine output
// of the same phase, and reads the strongest spectral line that lies between
// the tone's harmonics. Shared by the aliasing tests and the sweep tool.

#include <juce_core/juce_core.h>

#include <vector>

namespace ovn::test
{

// A steady tone of one module: its type, the output that is measured, an
// output whose sine shares the tone's phase (and its frequency ratio to the
// tone), and the parameters to set.
//
// With syncFrom set, a second module of the same type with default knobs plays
// at the same pitch and its output syncFrom drives the measured module's SYNC
// input, as a hard-sync pair is patched. The tone is then the master's: the
// sine output is read from the master, and every line that is no multiple of
// the master's pitch is an alias.
struct ToneSource
{
    juce::String typeId;
    int output = 0;
    int sineOutput = 0;
    double sineRatio = 1.0;
    std::vector<std::pair<juce::String, float>> params;
    int syncFrom = -1;
};

struct AliasReading
{
    double worstDb = -300.0;    // strongest line between harmonics, relative to the reference
    double atHz = 0.0;          // where it is
    double toneHz = 0.0;        // the measured pitch
};

enum class AliasReference { fundamental, strongestHarmonic };

constexpr double aliasMeterRate = 48000.0;

// Renders the source at `hz` (set through V/OCT from middle C) and reads it,
// counting only lines below upToHz as aliases.
AliasReading measureAliasing (const ToneSource& source, double hz, AliasReference reference,
                              double upToHz = aliasMeterRate / 2.0);

// A VCO hard-synced by a second VCO at the same pitch whose output syncFrom
// drives its SYNC, set by its OCT and TUNE knobs to sound `ratio` times the
// master's pitch; output is the synced wave that is measured.
ToneSource syncedVco (int output, double ratio, int syncFrom);

// The slave ratios the sync sweeps cover: from a fifth up to two octaves up,
// with the ratios at and either side of 2, 3 and 4, where the slave's own
// cycle ends right at a reset.
struct SyncRatio
{
    const char* name;
    double ratio;
};
const std::vector<SyncRatio>& syncRatios();

// Masters C2 to C7, as (name, Hz).
const std::vector<std::pair<const char*, double>>& syncMasterNotes();

// The pitches where mip levels change at this rate: a table's octave ends at
// 2^L / 2048 cycles per sample.
std::vector<double> mipBoundaries (double rate, double upTo);

} // namespace ovn::test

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
struct ToneSource
{
    juce::String typeId;
    int output = 0;
    int sineOutput = 0;
    double sineRatio = 1.0;
    std::vector<std::pair<juce::String, float>> params;
};

struct AliasReading
{
    double worstDb = -300.0;    // strongest line between harmonics, relative to the reference
    double atHz = 0.0;          // where it is
    double toneHz = 0.0;        // the measured pitch
};

enum class AliasReference { fundamental, strongestHarmonic };

constexpr double aliasMeterRate = 48000.0;

// Renders the source at `hz` (set through V/OCT from middle C) and reads it.
AliasReading measureAliasing (const ToneSource& source, double hz, AliasReference reference);

// The pitches where mip levels change at this rate: a table's octave ends at
// 2^L / 2048 cycles per sample.
std::vector<double> mipBoundaries (double rate, double upTo);

} // namespace ovn::test

#include "modules/WavetableRegistry.h"
#include "support/AliasMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovn
{
namespace
{

using namespace test;

// A few pitches per octave from 20 Hz to 10 kHz: each mip boundary (the top
// of one level's octave), the pitch a cent above it (the bottom of the next,
// where a level's highest harmonic sits lowest against the sample rate and
// its images fold back furthest into the band), and the middle of the octave.
std::vector<double> keyboardPitches()
{
    std::vector<double> hz { 20.0, 10000.0 };
    for (double b : mipBoundaries (aliasMeterRate, 10000.0))
        hz.insert (hz.end(), { b, b * std::exp2 (1.0 / 1200.0), b * std::sqrt (2.0) });
    return hz;
}

enum VcoOut { vcoSine = 0, vcoTri = 1, vcoSaw = 2, vcoSquare = 3 };

constexpr double middleC = 261.6256;

TEST (Aliasing, SharedSawAndSquareStayBelowMinus80DbcAcrossTheKeyboard)
{
    for (int output : { vcoSaw, vcoSquare })
        for (double hz : keyboardPitches())
        {
            SCOPED_TRACE (juce::String (output == vcoSaw ? "saw at " : "square at ") + juce::String (hz, 2) + " Hz");
            const auto reading = measureAliasing ({ "vco", output, 0, 1.0, {} }, hz, AliasReference::fundamental);
            EXPECT_NEAR (reading.toneHz, hz, hz * 1.0e-3);
            EXPECT_LE (reading.worstDb, -80.0) << "at " << reading.atHz << " Hz";
        }
}

// A VCO hard-synced by another at the same pitch sounds every harmonic of the
// master; any other line below 20 kHz folded back from a reset. Driven by the
// master's sine, whose crossing a frame reads exactly, what is left is the
// reset itself: every slave ratio, masters from C2 to C6 at -70 dBc and C7 at
// -60, also with unison partners that all restart together.
TEST (Aliasing, HardSyncedSawAndSquareStayBelowMinus70DbcUpToC6)
{
    for (int output : { vcoSaw, vcoSquare })
        for (const auto& ratio : syncRatios())
            for (const auto& [note, hz] : syncMasterNotes())
            {
                SCOPED_TRACE (juce::String (output == vcoSaw ? "saw " : "square ") + ratio.name + " over " + note);
                const auto reading = measureAliasing (syncedVco (output, ratio.ratio, 0), hz,
                                                      AliasReference::strongestHarmonic, 20000.0);
                EXPECT_NEAR (reading.toneHz, hz, hz * 1.0e-3);
                EXPECT_LE (reading.worstDb, hz > 2000.0 ? -60.0 : -70.0) << "at " << reading.atHz << " Hz";
            }

    for (double hz : { middleC / 2.0, middleC * 4.0 })
    {
        SCOPED_TRACE (juce::String ("unison at ") + juce::String (hz));
        auto source = syncedVco (vcoSaw, std::exp2 (7.0 / 12.0), 0);
        source.params.push_back ({ "unison", 0.6f });
        EXPECT_LE (measureAliasing (source, hz, AliasReference::strongestHarmonic, 20000.0).worstDb, -70.0);
    }
}

// Driven by any master wave, the reset lands at the same point of every
// master cycle: on a square's band-limited edge or the middle of a saw's
// ramp, where the top harmonics ripple, as on a sine. The corners of the
// sweep: square and saw masters at C4 and C7 into a synced saw and square at
// every slave ratio, and the synced sine, whose bend at a reset is
// band-limited too.
TEST (Aliasing, HardSyncFromEveryMasterWaveLandsOnTheSamePointOfItsCycle)
{
    struct Case { const char* what; int master; double hz; std::vector<int> slaves; double limitDbc; };
    const Case cases[] {
        { "square master at C4", vcoSquare, middleC, { vcoSaw, vcoSquare }, -70.0 },
        { "saw master at C4", vcoSaw, middleC, { vcoSaw, vcoSquare }, -70.0 },
        { "square master at C7", vcoSquare, middleC * 8.0, { vcoSaw, vcoSquare }, -50.0 },
        { "saw master at C7", vcoSaw, middleC * 8.0, { vcoSaw, vcoSquare }, -50.0 },
        { "sine master at C4, synced sine", vcoSine, middleC, { vcoSine }, -80.0 },
    };
    for (const auto& c : cases)
        for (int slave : c.slaves)
            for (const auto& ratio : syncRatios())
            {
                SCOPED_TRACE (juce::String (c.what) + ", slave output " + juce::String (slave) + " at " + ratio.name);
                const auto reading = measureAliasing (syncedVco (slave, ratio.ratio, c.master), c.hz,
                                                      AliasReference::strongestHarmonic, 20000.0);
                EXPECT_NEAR (reading.toneHz, c.hz, c.hz * 1.0e-3);
                EXPECT_LE (reading.worstDb, c.limitDbc) << "at " << reading.atHz << " Hz";
            }
}

// Every bank at its first and last frame (the sine or darkest end and the
// brightest end of most banks), relative to its strongest harmonic.
TEST (Aliasing, EveryBankStaysBelowMinus70DbAcrossTheKeyboard)
{
    const auto& banks = wavetableBanks();
    for (int b = 0; b < banks.names.size(); ++b)
        for (float position : { 0.0f, 1.0f })
            for (double hz : keyboardPitches())
            {
                SCOPED_TRACE (banks.names[b] + " at position " + juce::String (position) + ", " + juce::String (hz, 2) + " Hz");
                const ToneSource source { "wavetable", 0, 1, 0.5, { { "table", (float) b }, { "position", position } } };
                const auto reading = measureAliasing (source, hz, AliasReference::strongestHarmonic);
                EXPECT_LE (reading.worstDb, -70.0) << "at " << reading.atHz << " Hz";
            }
}

} // namespace
} // namespace ovn

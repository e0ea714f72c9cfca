/*
 * Checks the text formatParamValue produces for each unit, how values near zero lose or keep their
 * sign, the logarithmic range's mapping, exact id lookups on ModuleInfo and what ParamSpec's
 * choice constructor fills in. Each formatting test walks a table of cases through one loop.
 * SCOPED_TRACE names the unit and value, so a failing row can be found. The knob helper builds a
 * plain knob spec whose wide default range keeps clamping out of the way unless a case passes its
 * own range.
 */
#include "engine/ModuleInfo.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

// The default range of -1000 to 100000 has no interval and is wide enough that every value in the
// tables below sits inside it, so only specs given their own range are stepped or bounded.
ParamSpec knob (int unit, Range range = Range (-1000.0f, 100000.0f))
{
    return ParamSpec ("p", "P", range, 0.0f, unit, knobLarge, 0.0f, 0.0f);
}

TEST (FormatParamValue, ShowsEachUnitAsSpecified)
{
    // An interval of 1 makes semitones print as whole numbers (+2 st), while the unstepped knob
    // prints 0.5 as +0.50 st.
    const ParamSpec stepped = knob (unitSemitones, Range (-24.0f, 24.0f, 1.0f));
    // -60 is this range's start: both -60 and -59.995 are expected to read -inf dB, while -59.9
    // keeps its number.
    const ParamSpec output = knob (unitDb, Range (-60.0f, 6.0f));
    const ParamSpec counted = knob (unitPlain, Range (1.0f, 16.0f, 1.0f));
    // Selectors turn a value into a label by rounding and clamping the index: 2.6 gives SAW, -1
    // gives SIN, and a lone label is shown for any value, even 5.
    const ParamSpec choice (kindSelector, "c", "C", { "SIN", "TRI", "SAW" }, 0, 0.0f, 0.0f);
    const ParamSpec single (kindSelector, "c", "C", { "ONLY" }, 0, 0.0f, 0.0f);

    struct Case { ParamSpec spec; float value; const char* text; };
    // The Hz rows show precision changing with size: 2000 gives 2.00 kHz and 12000 gives 12.0 kHz,
    // 55 gives 55.0 Hz and 100 gives 100 Hz, while below 1 Hz two decimals are kept, so 0.049
    // reads 0.05 Hz. Unit 99, unknown, falls back to two plain decimals.
    const Case cases[] {
        { knob (unitPercent), 0.5f, "50 %" },
        { knob (unitSignedPercent), -0.25f, "-25 %" },
        { knob (unitSignedPercent), 0.25f, "+25 %" },
        { knob (unitSignedPercent), 0.0f, "0 %" },
        { knob (unitHz), 2000.0f, "2.00 kHz" },
        { knob (unitHz), 12000.0f, "12.0 kHz" },
        { knob (unitHz), 1000.0f, "1.00 kHz" },
        { knob (unitHz), 55.0f, "55.0 Hz" },
        { knob (unitHz), 1.0f, "1.0 Hz" },
        { knob (unitHz), 0.6f, "0.60 Hz" },
        { knob (unitHz), 0.049f, "0.05 Hz" },
        { knob (unitHz), 0.02f, "0.02 Hz" },
        { knob (unitHz), 100.0f, "100 Hz" },
        { knob (unitHz), 523.25113f, "523.251 Hz" },
        { stepped, 2.0f, "+2 st" },
        { stepped, -3.0f, "-3 st" },
        { knob (unitSemitones), 0.5f, "+0.50 st" },
        { knob (unitCents), -7.4f, "-7 ct" },
        { knob (unitOctaves), 1.0f, "+1 oct" },
        { knob (unitMs), 5.0f, "5.0 ms" },
        { knob (unitMs), 300.0f, "300 ms" },
        { knob (unitMs), 1500.0f, "1.50 s" },
        { knob (unitDb), -12.0f, "-12.0 dB" },
        { output, -60.0f, "-inf dB" },
        { output, -59.995f, "-inf dB" },
        { output, -59.9f, "-59.9 dB" },
        { output, 3.0f, "+3.0 dB" },
        { choice, 2.6f, "SAW" },
        { choice, -1.0f, "SIN" },
        { choice, 1.5f, "SAW" },   // ties go to even
        { single, 5.0f, "ONLY" },
        { knob (unitVolts), 1.5f, "+1.50 V" },
        { knob (unitVolts), -0.25f, "-0.25 V" },
        { counted, 4.0f, "4" },
        { knob (unitPlain), 0.125f, "0.12" },
        { knob (99), 0.5f, "0.50" },
    };

    for (const auto& c : cases)
    {
        // The trace shows the unit as its number, since every knob spec here has the same id and
        // name.
        SCOPED_TRACE (juce::String (c.spec.unit) + " " + juce::String (c.value));
        EXPECT_EQ (formatParamValue (c.spec, c.value), juce::String (c.text));
    }
}

// Every unit that can print a sign, and the plain numbers: a value that
// rounds to zero reads as zero does, whichever side it comes from, while one
// that rounds away from zero keeps its sign.
TEST (FormatParamValue, AValueThatRoundsToZeroReadsTheSameFromBothSides)
{
    // With an interval of 1, 0.4 and 0.6 fall either side of the half step, so this row checks
    // rounding to 0 st or to ±1 st.
    const ParamSpec stepped = knob (unitSemitones, Range (-24.0f, 24.0f, 1.0f));
    const ParamSpec gain = knob (unitDb, Range (-24.0f, 24.0f));
    const ParamSpec hz = knob (unitHz, Range (-100.0f, 100.0f));
    const ParamSpec ms = knob (unitMs, Range (-100.0f, 100.0f));

    // nearZero must print the zero text from either side, and beyond is a magnitude that must keep
    // its sign; for example, 0.006 at two decimals gives -0.01 st and +0.01 st.
    struct Case { ParamSpec spec; float nearZero; const char* zero; float beyond; const char* below; const char* above; };
    const Case cases[] {
        { knob (unitSemitones), 0.004f, "0.00 st", 0.006f, "-0.01 st", "+0.01 st" },
        { stepped, 0.4f, "0 st", 0.6f, "-1 st", "+1 st" },
        { knob (unitCents), 0.4f, "0 ct", 0.6f, "-1 ct", "+1 ct" },   // FINE
        { knob (unitOctaves), 0.4f, "0 oct", 0.6f, "-1 oct", "+1 oct" },
        { knob (unitVolts), 0.004f, "0.00 V", 0.006f, "-0.01 V", "+0.01 V" },
        { gain, 0.04f, "0.0 dB", 0.06f, "-0.1 dB", "+0.1 dB" },
        { knob (unitSignedPercent), 0.004f, "0 %", 0.006f, "-1 %", "+1 %" },
        { knob (unitPercent), 0.004f, "0 %", 0.006f, "-1 %", "1 %" },
        { hz, 0.004f, "0.00 Hz", 0.006f, "-0.01 Hz", "0.01 Hz" },
        { ms, 0.04f, "0.0 ms", 0.06f, "-0.1 ms", "0.1 ms" },
        { knob (unitPlain), 0.004f, "0.00", 0.006f, "-0.01", "0.01" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.spec.unit) + " " + c.zero);
        // Both -0.0f and 0.0f are checked, so a negative zero's sign bit is shown not to reach the
        // text.
        for (float v : { -c.nearZero, -0.0f, 0.0f, c.nearZero })
            EXPECT_EQ (formatParamValue (c.spec, v), juce::String (c.zero)) << v;
        // Units without a plus sign (percent, Hz, ms, plain) still show a minus below zero, so
        // only the above column differs between the two groups.
        EXPECT_EQ (formatParamValue (c.spec, -c.beyond), juce::String (c.below));
        EXPECT_EQ (formatParamValue (c.spec, c.beyond), juce::String (c.above));
    }

    // fixedDecimals behaves the same on doubles: -0.0004 at three decimals rounds to zero and
    // prints without a minus, while -0.0006 rounds to -0.001 and keeps it.
    EXPECT_EQ (fixedDecimals (-0.0004, 3), "0.000");
    EXPECT_EQ (fixedDecimals (-0.0006, 3), "-0.001");
}

TEST (LogRange, PutsTheGeometricMiddleAtHalfway)
{
    // The geometric middle of 20 and 20000 is sqrt(20 × 20000) = sqrt(400000) ≈ 632.456, which a
    // log mapping puts at 0.5.
    const auto range = logRange (20.0f, 20000.0f);
    EXPECT_NEAR (range.convertTo0to1 (632.456f), 0.5f, 1e-5f);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 632.456f, 0.01f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), 20.0f);
    EXPECT_NEAR (range.convertFrom0to1 (1.0f), 20000.0f, 0.01f);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (1.0f), 0.0f);      // below the start clamps
    // Snapping clamps a value above the end down to 20000.
    EXPECT_FLOAT_EQ (range.snapToLegalValue (50000.0f), 20000.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (440.3f), 440.3f); // no interval
}

TEST (ModuleInfo, LookupsAreExactAndCaseSensitive)
{
    // Lookups match the id exactly: "P" and "CV" are the second strings given, not the ids, so
    // they return -1, as does any lookup on an empty ModuleInfo.
    ModuleInfo info;
    info.params.push_back (knob (unitPlain));
    info.inputs = { { "in", "IN", 0, 0 }, { "cv", "CV", 0, 0 } };
    info.outputs = { { "out", "OUT", 0, 0 } };

    EXPECT_EQ (info.findParam ("p"), 0);
    EXPECT_EQ (info.findParam ("P"), -1);
    EXPECT_EQ (info.findInput ("cv"), 1);
    EXPECT_EQ (info.findInput ("CV"), -1);
    EXPECT_EQ (info.findOutput ("out"), 0);
    EXPECT_EQ (info.findOutput ("in"), -1);
    EXPECT_EQ (ModuleInfo().findParam ("p"), -1);
}

TEST (ParamSpec, ChoiceConstructorBuildsAnIntegerRange)
{
    // Two labels give a range from 0 to 1 stepped by 1, and the fifth argument, 1, becomes the
    // default. A choice spec also gets unitChoice, knobMedium and group -1 without being told.
    const ParamSpec spec (kindToggle, "mode", "MODE", { "LIN", "EXP" }, 1, 3.0f, 4.0f);
    EXPECT_EQ (spec.unit, unitChoice);
    EXPECT_EQ (spec.size, knobMedium);
    EXPECT_EQ (spec.group, -1);
    EXPECT_FLOAT_EQ (spec.range.end, 1.0f);
    EXPECT_FLOAT_EQ (spec.range.interval, 1.0f);
    EXPECT_FLOAT_EQ (spec.defaultValue, 1.0f);
}

} // namespace
} // namespace ovn

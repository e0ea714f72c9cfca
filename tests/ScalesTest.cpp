#include "modules/dsp/Scales.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

enum { chrom, major, minor, dorian, phryg, mixo, majPent, minPent, blues };

TEST (Scales, NamesAndMasksLineUp)
{
    const juce::StringArray expected { "CHROM", "MAJOR", "MINOR", "DORIAN", "PHRYG", "MIXO", "MAJ PENT", "MIN PENT", "BLUES" };
    EXPECT_EQ (scaleNames(), expected);
    ASSERT_EQ ((int) scaleMasks.size(), scaleNames().size());
    for (auto mask : scaleMasks)
        EXPECT_EQ (mask & 1u, 1u);   // the root belongs to every scale
    EXPECT_EQ (rootNames().size(), 12);
    EXPECT_EQ (rootNames()[1], "C#");
}

TEST (Scales, QuantiseToScaleFindsTheNearestNoteAndTiesGoDown)
{
    struct Case { int note, scale, root, expected; };
    const Case cases[] {
        { 4, major, 0, 4 },        // already in the scale
        { 1, major, 0, 0 },        // C# lies between C and D: the lower wins
        { 6, major, 0, 5 },        // F# between F and G
        { -1, major, 0, -1 },      // B below middle C is in C major
        { -2, major, 0, -3 },      // A# below: A wins the tie
        { -13, major, 0, -13 },    // an octave further down behaves the same
        { -14, major, 0, -15 },
        { 4, minor, 0, 3 },        // E between D# and F in C minor
        { 1, major, 2, 1 },        // C# belongs to D major
        { 3, major, 2, 2 },        // D# between D and E
        { 0, major, 2, -1 },       // C between B and C#
        { 1, major, 14, 1 },       // roots beyond an octave wrap
        { 1, major, -10, 1 },
        { 1, -3, 0, 1 },           // scale below the list acts as CHROM
        { 4, 12, 0, 3 },           // above the list acts as BLUES (E between D# and F#)
        { 8, majPent, 0, 7 },      // G# between G and A
        { 11, minPent, 0, 10 },    // B nearest A#
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.note) + " scale " + juce::String (c.scale) + " root " + juce::String (c.root));
        EXPECT_EQ (quantiseToScale (c.note, c.scale, c.root), c.expected);
    }
}

TEST (Scales, EveryResultBelongsToItsScale)
{
    for (int scale = 0; scale < kScaleCount; ++scale)
        for (int root = 0; root < 12; ++root)
            for (int note = -30; note <= 30; ++note)
            {
                const int q = quantiseToScale (note, scale, root);
                EXPECT_TRUE (inScale (q, scaleMasks[(size_t) scale], root));
                EXPECT_LE (std::abs (q - note), 2);
            }
}

} // namespace
} // namespace ovn

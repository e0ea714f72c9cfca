// The factory patches' loudness, headroom and stereo image, measured as the
// level tool (tools/levels) measures them: with the same meter and the same
// auditions, fewer takes and starts.

#include "support/FactoryAudition.h"
#include "support/Loudness.h"
#include "ui/editor/PatchLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ovn
{

void PrintTo (const FactoryPatchName& patch, std::ostream* os);   // by name, in FactoryPatchesTest

namespace
{

constexpr double pi = 3.14159265358979323846;

std::vector<float> tone (double hz, double amplitude, double rate, double seconds, double from = 0.0,
                         double to = 1.0e9)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        if (t >= from && t < to)
            x[i] = (float) (amplitude * std::sin (2.0 * pi * hz * t));
    }
    return x;
}

double median (std::vector<double> x)
{
    std::sort (x.begin(), x.end());
    return x.size() % 2 == 1 ? x[x.size() / 2] : 0.5 * (x[x.size() / 2 - 1] + x[x.size() / 2]);
}

//==============================================================================
// Derived for 48 kHz, the two stages are the standard's own table.
TEST (Loudness, KWeightingAt48kHzIsTheStandardsTable)
{
    const auto k = test::kWeighting (48000.0);
    const test::Biquad expected[] {
        { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 },
        { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 },
    };
    for (size_t s = 0; s < 2; ++s)
    {
        SCOPED_TRACE (s);
        EXPECT_NEAR (k[s].b0, expected[s].b0, 1.0e-8);
        EXPECT_NEAR (k[s].b1, expected[s].b1, 1.0e-8);
        EXPECT_NEAR (k[s].b2, expected[s].b2, 1.0e-8);
        EXPECT_NEAR (k[s].a1, expected[s].a1, 1.0e-8);
        EXPECT_NEAR (k[s].a2, expected[s].a2, 1.0e-8);
    }
}

// A full-scale 997 Hz tone in one channel reads -3.01 LKFS at any rate; the
// loudest window is found wherever it lies; low tones lose what the RLB
// high-pass takes (1.1 dB at 100 Hz, 13.3 dB at 20 Hz).
TEST (Loudness, ReadsTonesAsTheStandardDoes)
{
    struct Case { const char* what; double rate, hz, amplitude, from, to; bool bothSides; double lkfs, tolerance; };
    const Case cases[] {
        { "one side, 48 kHz", 48000.0, 997.0, 1.0, 0.0, 9.0, false, -3.01, 0.02 },
        { "one side, 44.1 kHz", 44100.0, 997.0, 1.0, 0.0, 9.0, false, -3.01, 0.02 },
        { "one side, 96 kHz", 96000.0, 997.0, 1.0, 0.0, 9.0, false, -3.01, 0.02 },
        { "both sides", 48000.0, 997.0, 1.0, 0.0, 9.0, true, 0.0, 0.02 },
        { "-20 dB", 48000.0, 997.0, 0.1, 0.0, 9.0, true, -20.0, 0.02 },
        { "a 400 ms burst in silence", 48000.0, 997.0, 1.0, 0.8, 1.2, true, 0.0, 0.05 },
        { "a 200 ms burst", 48000.0, 997.0, 1.0, 0.8, 1.0, true, -3.01, 0.05 },
        { "100 Hz, under the high-pass's knee", 48000.0, 100.0, 1.0, 0.0, 9.0, true, -1.82, 0.05 },
        { "20 Hz", 48000.0, 20.0, 1.0, 0.0, 9.0, true, -13.97, 0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto signal = tone (c.hz, c.amplitude, c.rate, 2.0, c.from, c.to);
        const std::vector<float> silence (signal.size(), 0.0f);
        EXPECT_NEAR (test::loudestWindowLkfs (signal, c.bothSides ? signal : silence, c.rate), c.lkfs, c.tolerance);
    }
}

TEST (Loudness, LeftOverRightIsTheLevelDifference)
{
    const auto left = tone (440.0, 0.5, 48000.0, 0.5);
    const auto right = tone (440.0, 0.25, 48000.0, 0.5);
    EXPECT_NEAR (test::leftOverRightDb (left, right, 0, left.size()), 6.02, 0.01);
    EXPECT_NEAR (test::leftOverRightDb (right, left, 0, left.size()), -6.02, 0.01);
}

//==============================================================================
// Auditioned as a user browses presets (a bass at C2, a lead or sequence at
// C4, keys and pads as a C4 triad), every patch lies within 3 dB of the set's
// median loudness. Each patch's loudness is the median of three takes, as
// chance and free-running phases move a take's loudest moment a little.
TEST (FactoryLevels, EveryAuditionLiesNearTheSetsMedian)
{
    std::vector<double> loudness;
    for (const auto& patch : factoryPatchNames())
    {
        const auto document = test::embeddedFactoryDocument (patch.name);
        std::vector<double> takes;
        for (int t = 0; t < 3; ++t)
        {
            const auto take = test::perform (document, test::audition (patch.category));
            takes.push_back (test::loudestWindowLkfs (take.left, take.right, test::auditionRate));
        }
        loudness.push_back (median (takes));
    }

    const double middle = median (loudness);
    for (size_t i = 0; i < loudness.size(); ++i)
        EXPECT_LE (std::abs (loudness[i] - middle), test::loudnessToleranceDb)
            << factoryPatchNames()[i].name << " reads " << loudness[i] << " LKFS, the set's median " << middle;
}

//==============================================================================
class EachFactoryPatchLevel : public ::testing::TestWithParam<FactoryPatchName> {};

std::string patchTestName (const ::testing::TestParamInfo<FactoryPatchName>& info)
{
    return factoryResourceName (info.param.name).upToLastOccurrenceOf ("_ovnpatch", false, false).toStdString();
}

// A four-note chord never reaches the output module's soft clip, whatever
// the oscillators' start phases and chance do and whenever after the load it
// is played (ovn_levels tries 60 starts).
TEST_P (EachFactoryPatchLevel, FourNoteChordsPeakBelowTheLimiter)
{
    const auto& patch = GetParam();
    const auto document = test::embeddedFactoryDocument (patch.name);
    juce::Random chance;
    for (int start = 0; start < 6; ++start)
    {
        const auto chord = test::fourNoteChord (patch.category, chance);
        const auto take = test::perform (document, chord);
        ASSERT_LT (take.peak(), test::outputLimiterKnee) << "keys down " << chord.startSeconds << " s after the load";
    }
}

INSTANTIATE_TEST_SUITE_P (All, EachFactoryPatchLevel, ::testing::ValuesIn (factoryPatchNames()), patchTestName);

//==============================================================================
class HeldNoteImage : public ::testing::TestWithParam<FactoryPatchName> {};

// A near-pure tone into a wide reverb takes the reverb's uneven left/right
// answer at its pitch, which can pull a patch up to 12 dB to one side on
// some keys. Every key from C3 to C6 of these patches sounds centred.
TEST_P (HeldNoteImage, StaysCentredOnEveryKeyFromC3ToC6)
{
    const auto& patch = GetParam();
    const auto document = test::embeddedFactoryDocument (patch.name);
    for (int key = test::imageLowestKey; key <= test::imageHighestKey; ++key)
    {
        const auto take = test::perform (document, test::heldNote (patch.category, key));
        EXPECT_LE (std::abs (test::leftOverRightDb (take.left, take.right, 0, take.left.size())),
                   test::imageToleranceDb) << "key " << key;
    }
}

std::vector<FactoryPatchName> imagePatches()
{
    std::vector<FactoryPatchName> chosen;
    for (const auto& patch : factoryPatchNames())
        if (juce::StringArray { "Breathy Flute", "Drawbar Organ", "Electric Piano", "Whistle" }.contains (patch.name))
            chosen.push_back (patch);
    return chosen;
}

INSTANTIATE_TEST_SUITE_P (Named, HeldNoteImage, ::testing::ValuesIn (imagePatches()), patchTestName);

} // namespace
} // namespace ovn

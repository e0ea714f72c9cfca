#include "engine/ModuleRegistry.h"
#include "engine/PatchFile.h"
#include "support/FactoryAudition.h"
#include "support/ModuleHarness.h"
#include "support/PatchTesting.h"
#include "tools/patchgen/FactoryBook.h"
#include "ui/editor/PatchLibrary.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <set>

namespace ovn
{

// Failure messages name the patch rather than dumping its bytes.
void PrintTo (const FactoryPatchName& patch, std::ostream* os)
{
    *os << patch.category << "/" << patch.name;
}

namespace
{

constexpr double rate = test::auditionRate;
constexpr double bpm = 120.0;

juce::String embeddedText (const juce::String& name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (factoryResourceName (name).toRawUTF8(), size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

bool isSequence (const FactoryPatchName& patch)
{
    return juce::String (patch.category) == "Sequences";
}

//==============================================================================
using test::Host;
using test::hostName;

struct Render : test::Take
{
    bool finite() const   { return test::allFinite (left) && test::allFinite (right); }

    static double mean (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (float s : x)
            sum += s;
        return x.empty() ? 0.0 : sum / (double) x.size();
    }

    // Mid-channel RMS of frames [from, to).
    double rms (size_t from, size_t to) const
    {
        double sum = 0.0;
        to = std::min (to, left.size());
        for (size_t i = from; i < to; ++i)
        {
            const double m = 0.5 * (left[i] + right[i]);
            sum += m * m;
        }
        return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
    }

    // The share of the mid signal's energy below about 300 Hz (two one-pole
    // low-passes), 0..1.
    double lowShare() const
    {
        const double a = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 300.0 / rate);
        double s1 = 0.0, s2 = 0.0, low = 0.0, all = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const double m = 0.5 * (left[i] + right[i]);
            s1 += (m - s1) * a;
            s2 += (s1 - s2) * a;
            low += s2 * s2;
            all += m * m;
        }
        return all > 0.0 ? low / all : 0.0;
    }

    // Side RMS over mid RMS: how wide the stereo image is.
    double width() const
    {
        double mid = 0.0, side = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            mid += 0.25 * (left[i] + right[i]) * (left[i] + right[i]);
            side += 0.25 * (left[i] - right[i]) * (left[i] - right[i]);
        }
        return mid > 0.0 ? std::sqrt (side / mid) : 0.0;
    }

    // First frame that is clearly sounding, or the length when none is.
    size_t attack() const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (std::abs (left[i]) > 1.0e-3f || std::abs (right[i]) > 1.0e-3f)
                return i;
        return left.size();
    }
};

// Loads the embedded document into a fresh rack and plays it as the plug-in
// would: the macros at 0 (a fresh instance), keys held from the first frame.
Render play (const juce::String& name, const std::vector<int>& keys, Host host, double seconds = 2.0,
             double tempo = bpm)
{
    test::Performance p;
    p.keys = keys;
    p.host = host;
    p.bpm = tempo;
    p.seconds = p.holdSeconds = seconds;
    return { test::perform (test::embeddedFactoryDocument (name), p) };
}

// The keys each category is auditioned with: a bass note, a triad, a lead
// note, a spread chord, and C4, which plays a sequence as written.
std::vector<int> keysFor (const FactoryPatchName& patch)
{
    static const std::map<juce::String, std::vector<int>> keys {
        { "Bass", { 36 } }, { "Keys", { 60, 64, 67 } }, { "Leads", { 72 } },
        { "Pads", { 48, 55, 60, 64 } }, { "Sequences", { 60 } },
    };
    return keys.at (patch.category);
}

double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-9)); }

// What every render of every patch must show: a level a listener hears but
// that stays below the output's limiter, no NaN, no DC, and sound that goes
// on after the attack.
void expectHealthy (const Render& r)
{
    ASSERT_TRUE (r.finite());
    const double peakDb = toDb (r.peak());
    EXPECT_GT (peakDb, -40.0);
    EXPECT_LT (peakDb, toDb (0.8)) << "the output module's limiter starts at 0.8";
    EXPECT_LT (std::abs (Render::mean (r.left)), 0.05);
    EXPECT_LT (std::abs (Render::mean (r.right)), 0.05);

    const size_t start = r.attack();
    ASSERT_LT (start, r.left.size()) << "silent";
    EXPECT_GT (toDb (r.rms (start + (size_t) (0.05 * rate), r.left.size())), -50.0) << "dies after its attack";
}

//==============================================================================
class EachFactoryPatch : public ::testing::TestWithParam<FactoryPatchName> {};

std::string testName (const ::testing::TestParamInfo<FactoryPatchName>& info)
{
    return factoryResourceName (info.param.name).upToLastOccurrenceOf ("_ovnpatch", false, false).toStdString();
}

TEST_P (EachFactoryPatch, IsEmbeddedAsAPatchOfItsNameAndCategory)
{
    const auto& patch = GetParam();
    const auto document = test::embeddedFactoryDocument (patch.name);
    ASSERT_TRUE (document.hasType ("PATCH")) << factoryResourceName (patch.name);
    EXPECT_EQ (document["name"].toString(), patch.name);
    EXPECT_EQ (document["category"].toString(), patch.category);
    EXPECT_EQ ((int) document["version"], 1);
    EXPECT_EQ ((int) document["rows"], 4);
    EXPECT_EQ ((int) document["width"], 84);
    EXPECT_TRUE (embeddedText (patch.name).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
}

// A document the loader had to repair (a renumbered id, a clamped value, a
// moved module, a dropped cable) saves differently from what was loaded.
TEST_P (EachFactoryPatch, LoadsWithoutRepairAndSavesTheSameBytes)
{
    const auto& patch = GetParam();
    Rack rack;
    rack.loadPatch (test::embeddedFactoryDocument (patch.name));
    EXPECT_EQ (patchFileText (patchFileDocument (rack, patch.name, patch.category)), embeddedText (patch.name));
}

// The embedded file is what the generator makes today; when this fails, run
// the generator (README, development notes) and commit its files.
TEST_P (EachFactoryPatch, IsWhatItsRecipeMakes)
{
    const auto& patch = GetParam();
    Rack rack;
    const auto problems = patchgen::buildFactoryPatch (rack, patch.name);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("; ");
    EXPECT_EQ (patchFileText (patchFileDocument (rack, patch.name, patch.category)), embeddedText (patch.name));
}

TEST_P (EachFactoryPatch, HasAMidiInAVoiceAndAnOutputInTheLastRow)
{
    const auto document = test::embeddedFactoryDocument (GetParam().name);
    std::multiset<juce::String> types;
    for (const auto& child : document)
        if (child.hasType ("MODULE"))
        {
            types.insert (child["type"].toString());
            if (child["type"].toString() == "output")
            {
                EXPECT_EQ ((int) child["row"], 3);
                EXPECT_EQ ((int) child["hp"], 76);
            }
        }
    EXPECT_EQ (types.count ("midi_in"), 1u);
    EXPECT_EQ (types.count ("output"), 1u);
    EXPECT_GE (types.count ("vco") + types.count ("osc3") + types.count ("wavetable"), 1u);
}

TEST_P (EachFactoryPatch, PlaysTheHeldKeysForTwoSeconds)
{
    const auto& patch = GetParam();
    const auto hosts = isSequence (patch) ? std::vector<Host> { Host::playing, Host::none, Host::stopped }
                                          : std::vector<Host> { Host::playing };
    for (const auto host : hosts)
    {
        SCOPED_TRACE (hostName (host));
        expectHealthy (play (patch.name, keysFor (patch), host));
    }
}

INSTANTIATE_TEST_SUITE_P (All, EachFactoryPatch, ::testing::ValuesIn (factoryPatchNames()), testName);

//==============================================================================
TEST (FactoryPatches, AreFiftyInInstallOrder)
{
    const auto& patches = factoryPatchNames();
    ASSERT_EQ (patches.size(), 50u);

    const juce::StringArray order { "Bass", "Keys", "Leads", "Pads", "Sequences" };
    const std::map<juce::String, size_t> counts { { "Bass", 11 }, { "Keys", 7 }, { "Leads", 10 },
                                                  { "Pads", 10 }, { "Sequences", 12 } };
    std::map<juce::String, size_t> seen;
    for (size_t i = 0; i < patches.size(); ++i)
    {
        ++seen[patches[i].category];
        if (i == 0)
            continue;
        const auto& before = patches[i - 1];
        const int a = order.indexOf (before.category), b = order.indexOf (patches[i].category);
        EXPECT_TRUE (a < b || (a == b && juce::String (before.name) < juce::String (patches[i].name)))
            << before.name << " before " << patches[i].name;
    }
    EXPECT_EQ (seen, counts);
    EXPECT_EQ (factoryResourceName ("Acid Line"), "Acid_Line_ovnpatch");
}

TEST (FactoryPatches, UseEveryModuleType)
{
    std::set<juce::String> used;
    for (const auto& patch : factoryPatchNames())
        for (const auto& child : test::embeddedFactoryDocument (patch.name))
            used.insert (child["type"].toString());

    for (const auto* info : moduleCatalogue())
        EXPECT_EQ (used.count (info->typeId), 1u) << info->typeId << " appears in no factory patch";
}

TEST (FactoryPatches, AreFiftyDifferentPatches)
{
    std::set<juce::String> bodies;
    for (const auto& patch : factoryPatchNames())
    {
        auto document = test::embeddedFactoryDocument (patch.name);
        document.removeProperty ("name", nullptr);
        document.removeProperty ("category", nullptr);
        bodies.insert (document.toXmlString());
    }
    EXPECT_EQ (bodies.size(), 50u);
}

// A macro sets its knob as soon as a plan plays, and a fresh plug-in has
// every macro at 0: a linked knob resting at the start of its range plays
// exactly as saved.
TEST (FactoryPatches, MacroLinkedKnobsRestWhereAFreshMacroPutsThem)
{
    int linkedPatches = 0;
    for (const auto& patch : factoryPatchNames())
    {
        Rack rack;
        rack.loadPatch (test::embeddedFactoryDocument (patch.name));
        bool linked = false;
        for (const auto& slot : rack.getModules())
            for (int i = 0; i < slot.module->paramCount(); ++i)
                if (slot.module->macroMap[(size_t) i] >= 0)
                {
                    linked = true;
                    EXPECT_EQ (slot.module->getParamNormalised (i), 0.0f)
                        << patch.name << ": " << slot.module->info.params[(size_t) i].id;
                }
        linkedPatches += linked ? 1 : 0;
    }
    EXPECT_GE (linkedPatches, 3);
}

// Without a key nothing plays, in any host: loading a sequence never starts
// a pattern the user did not ask for.
TEST (FactoryPatches, SequencesWaitForAKey)
{
    for (const auto& patch : factoryPatchNames())
        if (isSequence (patch))
            for (const auto host : { Host::playing, Host::stopped, Host::none })
            {
                SCOPED_TRACE (juce::String (patch.name) + " with " + hostName (host));
                EXPECT_LT (play (patch.name, {}, host, 0.5).peak(), 1.0e-4f);
            }
}

// Onset period of a steady sixteenth-note pattern, from the autocorrelation
// of its amplitude envelope in 1 ms steps.
double patternPeriodSeconds (const Render& r)
{
    const size_t hop = (size_t) (rate * 0.001);
    std::vector<double> env;
    for (size_t i = (size_t) (0.25 * rate); i + hop <= r.left.size(); i += hop)
        env.push_back (r.rms (i, i + hop));
    const double mean = std::accumulate (env.begin(), env.end(), 0.0) / (double) env.size();
    for (auto& e : env)
        e -= mean;

    size_t best = 0;
    double bestScore = 0.0;
    for (size_t lag = 60; lag < 400; ++lag)
    {
        double score = 0.0;
        for (size_t i = 0; i + lag < env.size(); ++i)
            score += env[i] * env[i + lag];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return (double) best * 0.001;
}

// Berlin School sounds all sixteen steps: a sixteenth lasts 0.125 s at
// 120 BPM and 0.1 s at 150 BPM, whether the host plays or not; without a
// play head (the standalone program) the tempo is 120 BPM.
TEST (FactoryPatches, SequencesKeepTheTempo)
{
    struct Case { double tempo; Host host; double sixteenth; };
    const Case cases[] { { 120.0, Host::playing, 0.125 }, { 150.0, Host::playing, 0.1 },
                         { 150.0, Host::stopped, 0.1 },   { 120.0, Host::none, 0.125 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tempo) + " BPM with " + hostName (c.host));
        EXPECT_NEAR (patternPeriodSeconds (play ("Berlin School", { 60 }, c.host, 2.0, c.tempo)), c.sixteenth, 0.003);
    }
}

// A few things each category must sound like.
TEST (FactoryPatches, BassesAreLowAndPadsAreWide)
{
    for (const auto& patch : factoryPatchNames())
    {
        const juce::String category (patch.category);
        if (category != "Bass" && category != "Pads")
            continue;

        SCOPED_TRACE (patch.name);
        const auto r = play (patch.name, keysFor (patch), Host::playing);
        if (category == "Pads")
            EXPECT_GT (r.width(), 0.3) << "a pad's chorus and reverb spread it across the stereo field";
        else
        {
            EXPECT_LT (r.width(), 0.5) << "a bass stays in the middle";
            EXPECT_GT (r.lowShare(), 0.25) << "a bass keeps a good part of its energy below 300 Hz";
        }
    }
}

} // namespace
} // namespace ovn

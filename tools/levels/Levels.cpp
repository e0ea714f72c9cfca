// Measures the fifty factory patches as a user auditions them and prints a
// table (Markdown, as kept in BENCHMARKS.md): the loudness of each audition,
// its distance from the set's median, the worst peak of a four-note chord
// over many starts (each a fresh load, the keys going down at a random moment
// after it), and the left/right balance of a held note on every key from C3
// to C6. Exits with 1 when a patch breaks one of the set's rules.
//
//   ovn_levels [--folder DIR] [--takes N] [--starts N] [--jobs N] [--only NAME]
//
// Without --folder it measures what the patch generator's recipes make now,
// so a recipe can be tuned without regenerating the files; with it, the
// .ovnpatch files in DIR (for example an older set, to compare). --only
// measures one patch; its distance from the median is then not judged.
// --takes: auditions per patch, the loudness being their median (default 5);
// --starts: chord renders per patch (default 60); --jobs: threads (default 2).

#include "engine/PatchFile.h"
#include "engine/XmlValueTree.h"
#include "support/FactoryAudition.h"
#include "support/Loudness.h"
#include "tools/patchgen/FactoryBook.h"
#include "ui/editor/PatchLibrary.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

using namespace ovn;
using namespace ovn::test;

struct Options
{
    juce::String folder, only;
    int takes = 5, starts = 60, jobs = 2;
};

bool readOptions (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i += 2)
    {
        if (i + 1 >= argc)
            return false;
        const juce::String name (argv[i]), value (argv[i + 1]);
        if (name == "--folder")      o.folder = value;
        else if (name == "--only")   o.only = value;
        else if (name == "--takes")  o.takes = juce::jmax (1, value.getIntValue());
        else if (name == "--starts") o.starts = juce::jmax (0, value.getIntValue());
        else if (name == "--jobs")   o.jobs = juce::jmax (1, value.getIntValue());
        else return false;
    }
    return true;
}

struct Patch
{
    FactoryPatchName id;
    juce::ValueTree document;
};

// The documents to measure, in install order; empty with a message when one is missing.
std::vector<Patch> loadPatches (const Options& o)
{
    std::vector<Patch> patches;
    for (const auto& name : factoryPatchNames())
    {
        if (o.only.isNotEmpty() && o.only != name.name)
            continue;

        juce::ValueTree document;
        if (o.folder.isEmpty())
        {
            Rack rack;
            const auto problems = patchgen::buildFactoryPatch (rack, name.name);
            if (problems.isEmpty())
                document = patchFileDocument (rack, name.name, name.category);
        }
        else
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (o.folder)
                                  .getChildFile (juce::String (name.name) + ".ovnpatch");
            document = valueTreeFromXml (readPatchFile (file));
        }

        if (! document.hasType ("PATCH"))
        {
            std::fprintf (stderr, "no patch for %s\n", name.name);
            return {};
        }
        patches.push_back ({ name, document });
    }
    return patches;
}

double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-9)); }

double median (std::vector<double> x)
{
    std::sort (x.begin(), x.end());
    const size_t n = x.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
}

struct Reading
{
    double loudness = 0.0, loudnessLow = 0.0, loudnessHigh = 0.0;   // median and range of the takes
    double chordPeak = 0.0;                                          // worst start, full scale = 1
    double imageLow = 0.0, imageHigh = 0.0;                          // left over right, dB
    int imageLowKey = 0, imageHighKey = 0;
};

Reading measure (const Patch& patch, const Options& o)
{
    Reading r;
    const juce::String category (patch.id.category);

    std::vector<double> takes;
    for (int t = 0; t < o.takes; ++t)
    {
        const auto take = perform (patch.document, audition (category));
        takes.push_back (loudestWindowLkfs (take.left, take.right, auditionRate));
    }
    r.loudness = median (takes);
    r.loudnessLow = *std::min_element (takes.begin(), takes.end());
    r.loudnessHigh = *std::max_element (takes.begin(), takes.end());

    juce::Random chance;
    for (int s = 0; s < o.starts; ++s)
    {
        const auto take = perform (patch.document, fourNoteChord (category, chance));
        r.chordPeak = std::max (r.chordPeak, (double) take.peak());
    }

    r.imageLow = 1.0e9;
    r.imageHigh = -1.0e9;
    for (int key = imageLowestKey; key <= imageHighestKey; ++key)
    {
        const auto take = perform (patch.document, heldNote (category, key));
        const double db = leftOverRightDb (take.left, take.right, 0,
                                           take.left.size());
        if (db < r.imageLow)  { r.imageLow = db;  r.imageLowKey = key; }
        if (db > r.imageHigh) { r.imageHigh = db; r.imageHighKey = key; }
    }
    return r;
}

std::vector<Reading> measureAll (const std::vector<Patch>& patches, const Options& o)
{
    std::vector<Reading> readings (patches.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int j = 0; j < o.jobs; ++j)
        workers.emplace_back ([&]
        {
            for (size_t i = next++; i < patches.size(); i = next++)
                readings[i] = measure (patches[i], o);
        });
    for (auto& w : workers)
        w.join();
    return readings;
}

} // namespace

int main (int argc, char** argv)
{
    Options o;
    if (! readOptions (argc, argv, o))
    {
        std::fprintf (stderr, "usage: ovn_levels [--folder DIR] [--takes N] [--starts N] [--jobs N] [--only NAME]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto patches = loadPatches (o);
    if (patches.empty())
        return 1;

    const auto readings = measureAll (patches, o);
    std::vector<double> loudness;
    for (const auto& r : readings)
        loudness.push_back (r.loudness);
    const double middle = median (loudness);

    std::printf ("| category | patch | loudness (LKFS) | from median (dB) | takes' range (dB) | chord peak (dBFS, worst of %d) "
                 "| held note L/R (dB, keys %d-%d) |\n|---|---|---|---|---|---|---|\n",
                 o.starts, imageLowestKey, imageHighestKey);

    int failures = 0;
    for (size_t i = 0; i < patches.size(); ++i)
    {
        const auto& r = readings[i];
        const double offset = r.loudness - middle;
        const bool loud = o.only.isEmpty() && std::abs (offset) > loudnessToleranceDb;
        const bool clips = o.starts > 0 && r.chordPeak >= outputLimiterKnee;
        const bool leans = std::max (std::abs (r.imageLow), std::abs (r.imageHigh)) > imageToleranceDb;
        failures += (loud || clips || leans) ? 1 : 0;

        std::printf ("| %s | %s | %.1f | %+.1f%s | %.1f | %.1f%s | %+.1f (%d) to %+.1f (%d)%s |\n",
                     patches[i].id.category, patches[i].id.name, r.loudness, offset, loud ? " !" : "",
                     r.loudnessHigh - r.loudnessLow, o.starts > 0 ? toDb (r.chordPeak) : 0.0, clips ? " !" : "",
                     r.imageLow, r.imageLowKey, r.imageHigh, r.imageHighKey, leans ? " !" : "");
    }

    const auto [lowest, highest] = std::minmax_element (loudness.begin(), loudness.end());
    std::printf ("\nmedian %.1f LKFS, spread %.1f dB (%.1f to %+.1f dB from the median); "
                 "limit %.1f dB from the median, chord peaks below %.1f dBFS, held notes within %.1f dB; "
                 "%d patch%s outside\n",
                 middle, *highest - *lowest, *lowest - middle, *highest - middle, loudnessToleranceDb,
                 toDb (outputLimiterKnee), imageToleranceDb, failures, failures == 1 ? "" : "es");
    return failures == 0 ? 0 : 1;
}

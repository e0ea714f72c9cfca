// Opening the largest patch the program can save itself, as a user opens it:
// the file read through the XML gate, its tree converted, the 128 user
// tables built from their stored samples (almost all of the time and memory)
// and the rack loaded. One load, in a process that has never seen those
// tables (the registry keeps every table it built), by the wall clock, with
// the process's peak memory during the load above what it held before.

#include "BenchSupport.h"
#include "MemoryFigures.h"

#include "engine/AppFolders.h"
#include "engine/PluginProcessor.h"
#include "tests/support/LargestPatch.h"

#include <juce_core/juce_core.h>

namespace ovn::bench
{
namespace
{

void loadLargestPatch (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ovn-bench-" + juce::Uuid().toString());
    folder.createDirectory();
    setApplicationFolderForTesting (folder);
    const auto file = folder.getChildFile ("Largest.ovnpatch");

    int tables = 0;
    {
        Rack rack;
        tables = test::fillLargestRack (rack);
        auto document = patchFileDocument (rack, test::costliestName(), test::costliestName());
        test::storeFullTables (document, 42);
        if (! writePatchFile (file, document))
            state.SkipWithError ("the largest patch could not be written");
    }

    OrvaneAudioProcessor processor;
    resetPeakMemory();
    const auto before = memoryLine ("VmRSS:");
    bool loaded = false;
    for (auto _ : state)
        loaded = processor.loadPatchFile (file);
    const auto peak = memoryLine ("VmHWM:");

    if (! loaded)
        state.SkipWithError ("the largest patch did not load");
    state.counters["file_MB"] = (double) file.getSize() / megabyte;
    state.counters["tables"] = tables;
    state.counters["modules"] = (double) processor.rack.copyModules().size();
    if (before > 0 && peak > 0)
        state.counters["peak_MB"] = (double) (peak - before) / megabyte;

    setMissingApplicationFolderForTesting();
    folder.deleteRecursively();
}
BENCHMARK (loadLargestPatch)->Name ("Message/LoadLargestPatch")->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);

} // namespace
} // namespace ovn::bench

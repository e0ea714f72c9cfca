#pragma once

// The largest patch the program can save itself: the biggest rack (8 rows of
// 200 HP) holding as many wavetable modules as fit, each storing a user table
// of the most frames under the costliest name the program keeps, the rest of
// each row filled with the types that write the most per HP, every parameter
// away from its default and on a macro, and a cable into every input. The
// patch-file cap must stay just above it, and loading it is benchmarked.

#include "engine/ModuleRegistry.h"
#include "engine/NameLength.h"
#include "engine/PatchFile.h"
#include "modules/WavetableData.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ovn::test
{

// As many characters as a file name may have (the program cuts longer names
// to that), each written as the longest reference the framework's writer
// uses ("&#1114109;": it writes every character above 127 as one).
inline juce::String costliestName()
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x10fffd), kMaxFileNameChars);
}

inline juce::int64 patchTextBytes (const juce::ValueTree& document)
{
    return (juce::int64) patchFileText (document).getNumBytesAsUTF8();
}

// Every parameter of every module away from its default and on the last
// macro (set directly: the caller alone owns the rack, and needs no undo steps).
inline void maximiseParameters (Rack& rack)
{
    juce::Random random (5);
    for (const auto& slot : rack.copyModules())
        for (int i = 0; i < slot.module->paramCount(); ++i)
        {
            slot.module->setParamNormalised (i, random.nextFloat());
            slot.module->macroMap[(size_t) i] = kMacroCount - 1;
        }
}

// Bytes one module of this type adds to a patch file, with its parameters maximised.
inline juce::int64 patchBytesOfOne (const ModuleInfo& info)
{
    Rack empty;
    const auto before = patchTextBytes (patchFileDocument (empty, {}, {}));
    Rack one;
    one.addModule (info.typeId, 0, 0);
    maximiseParameters (one);
    return patchTextBytes (patchFileDocument (one, {}, {})) - before;
}

// Fills the rack as described above, without user tables (which
// storeFullTables adds to its document). The number of wavetable modules.
inline int fillLargestRack (Rack& rack)
{
    const auto* wavetable = findModuleInfo ("wavetable");
    if (wavetable == nullptr)
        return 0;

    std::vector<std::pair<double, const ModuleInfo*>> fillers;
    for (const auto* info : moduleCatalogue())
        fillers.push_back ({ (double) patchBytesOfOne (*info) / info->widthHP, info });
    std::sort (fillers.begin(), fillers.end(), [] (auto& a, auto& b) { return a.first > b.first; });

    // Built as one document and loaded in one step.
    juce::ValueTree document ("PATCH");
    document.setProperty ("rows", kMaxRows, nullptr).setProperty ("width", kMaxWidth, nullptr);
    std::vector<const ModuleInfo*> placed;
    const auto place = [&] (const ModuleInfo& info, int row, int hp)
    {
        placed.push_back (&info);
        juce::ValueTree module ("MODULE");
        module.setProperty ("id", (int) placed.size(), nullptr).setProperty ("type", info.typeId, nullptr);
        module.setProperty ("row", row, nullptr).setProperty ("hp", hp, nullptr);
        document.appendChild (module, nullptr);
    };

    int tables = 0;
    for (int row = 0; row < kMaxRows; ++row)
    {
        int hp = 0;
        for (; hp + wavetable->widthHP <= kMaxWidth; hp += wavetable->widthHP, ++tables)
            place (*wavetable, row, hp);
        for (const auto& [perHp, info] : fillers)
            for (; hp + info->widthHP <= kMaxWidth; hp += info->widthHP)
                place (*info, row, hp);
    }

    // A cable into every input, from the last module with an output.
    int source = 0;
    for (int id = 1; id <= (int) placed.size(); ++id)
        if (! placed[(size_t) id - 1]->outputs.empty())
            source = id;
    for (int id = 1; source > 0 && id <= (int) placed.size(); ++id)
        for (const auto& input : placed[(size_t) id - 1]->inputs)
        {
            juce::ValueTree cable ("CABLE");
            cable.setProperty ("from", source, nullptr)
                 .setProperty ("fromPort", placed[(size_t) source - 1]->outputs.back().id, nullptr)
                 .setProperty ("to", id, nullptr).setProperty ("toPort", input.id, nullptr)
                 .setProperty ("colour", 7, nullptr);
            document.appendChild (cable, nullptr);
        }

    rack.loadPatch (document);
    maximiseParameters (rack);
    return tables;
}

// Gives every wavetable module of a patch document a stored user table of
// 256 frames of its own (noise: any content costs the same to build) under
// the costliest name, as the module itself would save it.
inline void storeFullTables (juce::ValueTree& document, juce::int64 seed)
{
    juce::Random random (seed);
    const auto name = costliestName();
    for (auto module : document)
    {
        if (! module.hasType ("MODULE") || module.getProperty ("type").toString() != "wavetable")
            continue;
        juce::MemoryBlock samples ((size_t) kMaxTableFrames * kInt16FrameBytes);
        random.fillBitsRandomly (samples.getData(), samples.getSize());
        module.setProperty ("tableKey", contentKey (samples), nullptr);
        module.setProperty ("tableName", name, nullptr);
        module.setProperty ("tableData", encodeTableData (samples), nullptr);
    }
}

} // namespace ovn::test

// The patch file's size cap must stay just above the largest patch the
// program can write, or a user's own patch would be refused when opened.
// That patch is measured here: the biggest rack full of wavetable modules,
// each storing a user table of the most frames under the most costly name a
// file can give, with every parameter on a macro and a cable in every input.

#include "engine/ModuleRegistry.h"
#include "engine/PatchFile.h"
#include "modules/WavetableData.h"
#include "modules/WavetableRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace ovn
{
namespace
{

juce::int64 textBytes (const juce::ValueTree& document)
{
    return (juce::int64) patchFileText (document).getNumBytesAsUTF8();
}

// A file name of 255 characters, each written as the longest escape the
// framework's writer uses ("&apos;").
const juce::String longestFileName = juce::String::repeatedString ("'", 255);

// Every parameter of every module away from its default and on the last
// macro (set directly: the test alone owns the rack, and needs no undo steps).
void maximiseParameters (Rack& rack)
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
juce::int64 bytesOfOne (const ModuleInfo& info)
{
    Rack empty;
    const auto before = textBytes (patchFileDocument (empty, {}, {}));
    Rack one;
    one.addModule (info.typeId, 0, 0);
    maximiseParameters (one);
    return textBytes (patchFileDocument (one, {}, {})) - before;
}

// The extra bytes of a wavetable module that stores a full user table.
juce::int64 bytesOfAStoredTable()
{
    juce::MemoryBlock samples ((size_t) kMaxTableFrames * kInt16FrameBytes);
    juce::Random (9).fillBitsRandomly (samples.getData(), samples.getSize());

    Rack rack;
    const int id = rack.addModule ("wavetable", 0, 0);
    const auto without = textBytes (patchFileDocument (rack, {}, {}));

    juce::ValueTree stored ("MODULE");
    stored.setProperty ("tableKey", contentKey (samples), nullptr);
    stored.setProperty ("tableName", longestFileName, nullptr);
    stored.setProperty ("tableData", encodeTableData (samples), nullptr);
    rack.getModule (id)->loadExtraState (stored);
    return textBytes (patchFileDocument (rack, {}, {})) - without;
}

TEST (PatchFileLimits, TheLargestPatchAUserCanMakeIsJustUnderTheCap)
{
    const auto* wavetable = findModuleInfo ("wavetable");
    ASSERT_NE (wavetable, nullptr);

    // Every row: as many wavetable modules as fit, the rest filled with the
    // types that write the most per HP.
    std::vector<std::pair<double, const ModuleInfo*>> fillers;
    for (const auto* info : moduleCatalogue())
        fillers.push_back ({ (double) bytesOfOne (*info) / info->widthHP, info });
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
    ASSERT_GT (source, 0);
    for (int id = 1; id <= (int) placed.size(); ++id)
        for (const auto& input : placed[(size_t) id - 1]->inputs)
        {
            juce::ValueTree cable ("CABLE");
            cable.setProperty ("from", source, nullptr)
                 .setProperty ("fromPort", placed[(size_t) source - 1]->outputs.back().id, nullptr)
                 .setProperty ("to", id, nullptr).setProperty ("toPort", input.id, nullptr)
                 .setProperty ("colour", 7, nullptr);
            document.appendChild (cable, nullptr);
        }

    Rack rack;
    rack.loadPatch (document);
    ASSERT_EQ (rack.copyModules().size(), placed.size());
    maximiseParameters (rack);

    const auto largest = textBytes (patchFileDocument (rack, longestFileName, longestFileName))
                       + tables * bytesOfAStoredTable();
    std::cout << "largest legal patch: " << largest << " bytes in " << rack.copyModules().size() << " modules, "
              << tables << " with a table, " << rack.copyCables().size() << " cables; cap " << kPatchFileMaxBytes << std::endl;
    RecordProperty ("largestLegalPatchBytes", std::to_string (largest));

    EXPECT_LT (largest, kPatchFileMaxBytes);
    EXPECT_GT (largest, kPatchFileMaxBytes - 4 * 1024 * 1024) << "the cap is far above what a patch can hold";
}

} // namespace
} // namespace ovn

// The patch file's size cap must stay just above the largest patch the
// program can write, or a user's own patch would be refused when opened.
// That patch is measured here: the biggest rack full of wavetable modules,
// each storing a user table of the most frames under the most costly name a
// file can give, with every parameter on a macro and a cable in every input.

#include "engine/ModuleRegistry.h"
#include "engine/PatchFile.h"
#include "engine/PluginProcessor.h"
#include "engine/UiState.h"
#include "modules/WavetableData.h"
#include "modules/WavetableRegistry.h"
#include "support/AppFolderScope.h"
#include "support/PatchTesting.h"
#include "support/ProcessorState.h"
#include "ui/editor/SettingsFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

namespace ovn
{
namespace
{

using namespace test;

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

//==============================================================================
// What the XML gate's bounds on names and attributes are measured against:
// everything the program writes, at its fullest.
struct XmlCounts
{
    int mostAttributes = 0;
    std::set<juce::String> names;

    void add (const juce::XmlElement& element)
    {
        names.insert (element.getTagName());
        mostAttributes = juce::jmax (mostAttributes, element.getNumAttributes());
        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.insert (element.getAttributeName (i));
        for (const auto* child : element.getChildIterator())
            if (! child->isTextElement())
                add (*child);
    }

    void add (const juce::File& file)
    {
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr) << file.getFullPathName();
        add (*xml);
    }
};

TEST (PatchFileLimits, TheXmlBoundsLieFarAboveWhatTheProgramWrites)
{
    const AppFolderScope app;
    OrvaneAudioProcessor processor;

    // Every module type with every parameter on a macro, and a user table.
    Rack rack;
    rack.resize (kMaxRows, kMaxWidth);
    fillWithEveryType (rack);
    maximiseParameters (rack);
    juce::MemoryBlock samples ((size_t) kInt16FrameBytes);
    juce::Random (3).fillBitsRandomly (samples.getData(), samples.getSize());
    juce::ValueTree stored ("MODULE");
    stored.setProperty ("tableKey", contentKey (samples), nullptr);
    stored.setProperty ("tableName", "Table", nullptr);
    stored.setProperty ("tableData", encodeTableData (samples), nullptr);
    for (const auto& slot : rack.copyModules())
        if (slot.module->info.typeId == "wavetable")
            slot.module->loadExtraState (stored);
    processor.rack.loadPatch (rack.savePatch (false));

    // Every view setting, and as many keys of a later version as are kept.
    for (const auto* key : { &viewKeys::zoom, &viewKeys::cableOpacity, &viewKeys::cableSlack,
                             &viewKeys::hoverHelp, &viewKeys::width, &viewKeys::height })
        processor.uiState.setProperty (*key, 1, nullptr);
    for (int i = 0; i < kUiUnknownKeys; ++i)
        processor.uiState.setProperty ("laterKey" + juce::String (i), i, nullptr);

    XmlCounts counts;
    const auto state = stateOf (processor);
    const auto stateXml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8,
                                                                  (int) state.getSize() - 9));
    ASSERT_NE (stateXml, nullptr);
    counts.add (*stateXml);

    const auto patchFile = app.folder.getChildFile ("Full.ovnpatch");
    ASSERT_TRUE (writePatchFile (patchFile, patchFileDocument (processor.rack, "Full", "Bass")));
    counts.add (patchFile);

    SettingPairs settings;
    for (const auto* key : { settingKeys::autoUpdateCheck, settingKeys::lastUpdateCheck, settingKeys::latestVersion,
                             settingKeys::latestPage, settingKeys::latestMac, settingKeys::latestWindows,
                             settingKeys::skippedVersion })
        settings.push_back ({ key, "1" });
    setSettings (settings);
    counts.add (settingsFile());
    ASSERT_TRUE (toggleFavourite ("Bass", "Full"));
    counts.add (favouritesFile());

    std::cout << "the program writes at most " << counts.mostAttributes << " attributes on one element and "
              << counts.names.size() << " distinct names" << std::endl;
    EXPECT_GE (XmlLimits::defaultAttributesPerElement, 4 * counts.mostAttributes);
    EXPECT_GE (XmlLimits::defaultDistinctNames, 8 * (int) counts.names.size());

    // The whole of it passes the gate within the bounds of its kind.
    const auto text = stateXml->toString();
    EXPECT_TRUE (isSafeXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8(), patchXmlLimits (10)));
}

} // namespace
} // namespace ovn

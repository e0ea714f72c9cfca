// The patch file's size cap must stay just above the largest patch the
// program can write, or a user's own patch would be refused when opened.
// That patch (support/LargestPatch.h) is measured here, and with it the rule
// that every state the plug-in writes stays below the state's cap.

#include "engine/ModuleRegistry.h"
#include "engine/PatchFile.h"
#include "engine/PluginProcessor.h"
#include "engine/UiState.h"
#include "modules/WavetableData.h"
#include "modules/WavetableRegistry.h"
#include "support/AppFolderScope.h"
#include "support/LargestPatch.h"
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

// The extra bytes of a wavetable module that stores a full user table.
juce::int64 bytesOfAStoredTable()
{
    juce::MemoryBlock samples ((size_t) kMaxTableFrames * kInt16FrameBytes);
    juce::Random (9).fillBitsRandomly (samples.getData(), samples.getSize());

    Rack rack;
    const int id = rack.addModule ("wavetable", 0, 0);
    const auto without = patchTextBytes (patchFileDocument (rack, {}, {}));

    juce::ValueTree stored ("MODULE");
    stored.setProperty ("tableKey", contentKey (samples), nullptr);
    stored.setProperty ("tableName", costliestName(), nullptr);
    stored.setProperty ("tableData", encodeTableData (samples), nullptr);
    rack.getModule (id)->loadExtraState (stored);
    return patchTextBytes (patchFileDocument (rack, {}, {})) - without;
}

TEST (PatchFileLimits, TheLargestPatchAUserCanMakeIsJustUnderTheCap)
{
    Rack rack;
    const int tables = fillLargestRack (rack);
    ASSERT_GT (tables, 0);

    const auto largest = patchTextBytes (patchFileDocument (rack, costliestName(), costliestName()))
                       + tables * bytesOfAStoredTable();
    std::cout << "largest legal patch: " << largest << " bytes in " << rack.copyModules().size() << " modules, "
              << tables << " with a table, " << rack.copyCables().size() << " cables; cap " << kPatchFileMaxBytes << std::endl;
    RecordProperty ("largestLegalPatchBytes", std::to_string (largest));

    EXPECT_LT (largest, kPatchFileMaxBytes);
    EXPECT_GT (largest, kPatchFileMaxBytes - 4 * 1024 * 1024) << "the cap is far above what a patch can hold";

    // A state holds the patch on one line, the macro values and the view
    // settings: the preset's name and category, the known keys and the
    // unknown ones within their budget.
    EXPECT_LT (largest + kUiUnknownBytes + 64 * 1024, OrvaneAudioProcessor::stateMaxTextBytes);
}

//==============================================================================
// What the XML gate's bounds on names and attributes are measured against:
// everything the program writes, at its fullest.
struct XmlCounts
{
    int mostAttributes = 0;
    juce::int64 allAttributes = 0;
    std::set<juce::String> names;

    void add (const juce::XmlElement& element)
    {
        names.insert (element.getTagName());
        mostAttributes = juce::jmax (mostAttributes, element.getNumAttributes());
        allAttributes += element.getNumAttributes();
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

    // The attributes of a whole document, in the state of the largest rack
    // with every parameter on a macro and a cable into every input.
    OrvaneAudioProcessor largest;
    fillLargestRack (largest.rack);
    const auto largestState = stateOf (largest);
    const auto largestXml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (largestState.getData()) + 8,
                                                                    (int) largestState.getSize() - 9));
    ASSERT_NE (largestXml, nullptr);
    XmlCounts largestCounts;
    largestCounts.add (*largestXml);
    const auto mostInAll = juce::jmax (largestCounts.allAttributes, counts.allAttributes);
    std::cout << "the program writes at most " << mostInAll << " attributes in all; a document may hold "
              << patchXmlLimits (10).maxAttributes << std::endl;
    EXPECT_GE (patchXmlLimits (10).maxAttributes, 4 * mostInAll);
}

} // namespace
} // namespace ovn

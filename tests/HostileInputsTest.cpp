// Every place that reads a user's file or a host's blob, fed what crashed or
// froze the host before: one table per entry point, each row with what it must
// give (loaded, or refused with everything as it was) and the largest single
// allocation it may make. Rows that could block run under a watchdog.

#include "engine/AppFolders.h"
#include "engine/NameLength.h"
#include "engine/PatchFile.h"
#include "engine/PluginProcessor.h"
#include "engine/UiState.h"
#include "engine/XmlGate.h"
#include "modules/WavetableData.h"
#include "support/AllocationCounter.h"
#include "support/AppFolderScope.h"
#include "support/EditorRig.h"
#include "support/HostileFiles.h"
#include "support/ProcessorState.h"
#include "ui/editor/PatchFiles.h"
#include "ui/editor/PatchLibrary.h"
#include "ui/editor/PresetBar.h"
#include "ui/editor/SettingsFiles.h"
#include "updates/Schedule.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

using namespace test;

constexpr juce::int64 kB = 1024, MB = 1024 * 1024;

// The largest single allocation of what runs inside, when the counter works.
template <typename Fn>
size_t largestAllocationOf (Fn&& fn)
{
    const AllocationCounter counter;
    fn();
    return counter.largest();
}

void expectAllocationWithin (size_t largest, juce::int64 bound)
{
    if (AllocationCounter::available())
    {
        EXPECT_LE ((juce::int64) largest, bound);
    }
}

// One way to put something hostile (or healthy) where a file is read.
struct FileRow
{
    std::string name;
    std::function<bool (const juce::File&)> make;
    bool readable;                  // loads / reads as it should
    juce::int64 maxAllocation;      // largest single allocation allowed while it is read
    const char* refusedAs = "Not a patch file";   // what the open dialog says of it, when refused
};

std::function<bool (const juce::File&)> text (std::string bytes)
{
    return [bytes = std::move (bytes)] (const juce::File& f) { return writeBytes (f, bytes); };
}

// The rows every XML file of the program must survive, for a file whose
// root is `root` and whose cap is `cap`, after one healthy row.
std::vector<FileRow> hostileFileRows (const std::string& root, juce::int64 cap, const std::string& healthy)
{
    const auto deep = deeplyNested (root);
    std::vector<FileRow> rows {
        { "healthy", text (healthy), true, 64 * MB },
        { "healthy, with a byte order mark", text ("\xef\xbb\xbf" + healthy), true, 64 * MB },
        { "100,000 nested elements", text (deep), false, (juce::int64) deep.size() + 64 * kB },
        { "self-referencing entity", text (selfReferencingEntity (root)), false, 64 * kB },
        { "SYSTEM entity of /dev/zero", text (systemEntity (root)), false, 64 * kB },
        { "nesting behind quoted '/>' and '>'", text (nestingBehindQuotes (root, 50)), false, 64 * kB },
        { "nesting behind a comment that is none", text (nestingBehindAFakeComment (root, 50)), false, 64 * kB },
        { "text after an instruction (the parser loops forever)", text ("<" + root + "><?x?>t</" + root + ">"), false, 64 * kB },
        { "one byte over the cap", [cap] (const juce::File& f) { return makeSparseFile (f, cap + 1); }, false, 64 * kB,
          "Patch too large" },
    };
   #if OVN_TEST_HAS_FIFOS
    rows.push_back ({ "FIFO", [] (const juce::File& f) { return makeFifo (f); }, false, 64 * kB });
    rows.push_back ({ "link to /dev/zero", [] (const juce::File& f) { return makeSymlink (f, "/dev/zero"); }, false, 64 * kB });
    rows.push_back ({ "link to /dev/urandom", [] (const juce::File& f) { return makeSymlink (f, "/dev/urandom"); }, false, 64 * kB });
   #endif
    return rows;
}

// A watchdog for one row whose file might be a FIFO.
std::unique_ptr<Watchdog> watch (const FileRow& row, const juce::File& file)
{
    return std::make_unique<Watchdog> (row.name, 5, [file]
    {
       #if OVN_TEST_HAS_FIFOS
        releaseFifoReader (file);
       #endif
    });
}

std::string healthyPatchText()
{
    Rack rack;
    rack.buildBasicPolysynth();
    return patchFileText (patchFileDocument (rack, "Healthy", "Bass")).toStdString();
}

// The text with attributes added to every start tag named tag.
std::string withAttributes (std::string text, const std::string& tag, const std::string& attributes)
{
    const auto open = "<" + tag;
    for (auto at = text.find (open); at != std::string::npos; at = text.find (open, at))
    {
        at += open.size();
        if (at < text.size() && (text[at] == ' ' || text[at] == '>' || text[at] == '/' || text[at] == '\r'))
        {
            text.insert (at, attributes);
            at += attributes.size();
        }
    }
    return text;
}

// Attributes that the framework's value-tree conversion decodes as base64
// blocks sized by the number before the dot: a negative size ends the
// process, the other takes gigabytes.
const std::string junkBase64 = " base64:x=\"-1.\" base64:y=\"2147483647.\"";

// n elements `element` inside <root>...</root> (inside <PATCH> too when the root is another).
std::string manyElements (const std::string& root, int n, const std::string& element)
{
    std::string inner;
    inner.reserve ((size_t) n * element.size());
    for (int i = 0; i < n; ++i)
        inner += element;
    return root == "PATCH" ? "<PATCH>" + inner + "</PATCH>" : "<" + root + "><PATCH>" + inner + "</PATCH></" + root + ">";
}

// An element named tag with the attributes named from a<first> down to
// a<first - n + 1>: each name sorts before the last, the order that costs the
// framework's name pool the most.
std::string manyAttributes (const std::string& tag, int n, int first)
{
    std::string text = "<" + tag;
    for (int i = first; i > first - n; --i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text + "/>";
}

// Attribute names past the bound, 256 to an element.
std::string manyNames (const std::string& root)
{
    std::string text = "<" + root + ">";
    for (int first = XmlLimits::defaultDistinctNames; first > 0; first -= 256)
        text += manyAttributes ("a", juce::jmin (256, first), first);
    return text + "</" + root + ">";
}

// Texts within the size caps that the bounds of the XML gate refuse before
// any tree is built: too many modules, cables or other elements, too many
// distinct names, too many attributes on one element, and the text elements
// the parser makes of CDATA sections and of text between the elements (each
// costs a hundred times its bytes or more: a patch followed by empty CDATA
// sections up to the cap took 2 GB).
std::vector<std::pair<std::string, std::string>> overBoundTexts (const std::string& root)
{
    const int modules = 4 * mostModulesInRack();
    const int cables = modules * mostInputsOfAModule();
    const int attributes = XmlLimits::defaultAttributesPerElement + 1;
    const auto fullModule = manyAttributes ("MODULE", attributes - 1, attributes - 1);
    const auto fullModules = (int) (patchXmlLimits (kPatchXmlDepth).maxAttributes / (attributes - 1)) + 1;
    return {
        { "one module past the quota", manyElements (root, modules + 1, "<MODULE/>") },
        { "one cable past the quota", manyElements (root, cables + 1, "<CABLE/>") },
        { "other elements past the allowance", manyElements (root, kPatchOtherElements, "<X/>") },
        { "distinct names past the bound", manyNames (root) },
        { "attributes past the bound on one element", manyAttributes (root, attributes, attributes) },
        { "attributes past the bound of a document", manyElements (root, fullModules, fullModule) },
        { "empty CDATA sections past the allowance", manyElements (root, kPatchOtherElements, "<![CDATA[]]>") },
        { "runs of text past the allowance", manyElements (root, kPatchOtherElements / 2, "t<!-- -->t<X/>") },
        { "text past its bytes", manyElements (root, 1, std::string ((size_t) kPatchTextBytes + 1, 't')) },
    };
}

// The text with more inserted just before its last closing tag named tag.
std::string withBeforeClosing (std::string text, const std::string& tag, const std::string& more)
{
    const auto at = text.rfind ("</" + tag + ">");
    return at == std::string::npos ? text : text.insert (at, more);
}

// Text and CDATA sections that the bounds allow beside a patch: a person's
// notes, which the loader leaves out.
std::string besideThePatch()
{
    std::string notes;
    for (int i = 0; i < 100; ++i)
        notes += "\r\n  note " + std::to_string (i) + "<![CDATA[<MODULE/>]]>";
    return notes + "\r\n" + std::string (64 * kB, 'n') + "\r\n";
}

// Patch files that load like the healthy one, or are refused, whatever the
// framework would make of them.
std::vector<FileRow> hostilePatchRows (const std::string& healthy)
{
    std::vector<FileRow> rows {
        { "junk base64 attributes beside the patch", text (withAttributes (withAttributes (healthy, "PATCH", junkBase64), "MODULE", junkBase64)),
          true, 64 * MB },
        { "text and CDATA within their bounds", text (withBeforeClosing (healthy, "PATCH", besideThePatch())), true, 64 * MB },
    };
    for (const auto& [name, bytes] : overBoundTexts ("PATCH"))
        rows.push_back ({ name, text (bytes), false, (juce::int64) bytes.size() + 64 * kB, "Patch too large" });
    return rows;
}


// A processor's whole visible state, to show that a refused input changed nothing.
struct Snapshot
{
    explicit Snapshot (OrvaneAudioProcessor& p)
        : patch (p.rack.savePatch (false)), name (p.getPresetName()), category (p.getPresetCategory()),
          macro (p.parameters.getRawParameterValue ("macro_01")->load()) {}

    bool operator== (const Snapshot& other) const
    {
        return patch.isEquivalentTo (other.patch) && name == other.name && category == other.category && macro == other.macro;
    }

    juce::ValueTree patch;
    juce::String name, category;
    float macro;
};

// Every state the plug-in writes is one it loads again, below its own cap,
// into the same processor state, and saves again as the same bytes; what
// it holds beside the patch stays within the UI's budget.
void expectSavesAsItLoads (OrvaneAudioProcessor& processor)
{
    const auto state = stateOf (processor);
    const auto patch = processor.rack.savePatch (false).createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto besideThePatch = (juce::int64) state.getSize() - (juce::int64) patch.getNumBytesAsUTF8();
    EXPECT_LE ((juce::int64) state.getSize(), OrvaneAudioProcessor::stateMaxTextBytes);
    EXPECT_LE (besideThePatch, kUiUnknownBytes + 2 * 10 * kMaxFileNameChars + 16 * kB);

    OrvaneAudioProcessor again;
    again.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (Snapshot (again) == Snapshot (processor));
    EXPECT_TRUE (stateOf (again) == state);
}

//==============================================================================
juce::MemoryBlock binaryState (const std::string& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A state's text with the element that holds the first macro's value
// replaced by another.
std::string withFirstMacroElement (std::string text, const std::string& element)
{
    const auto at = text.find ("<PARAM id=\"macro_01\"");
    const auto end = text.find ("/>", at);
    return at == std::string::npos || end == std::string::npos ? text : text.replace (at, end + 2 - at, element);
}

TEST (HostileInputs, HostStates)
{
    OrvaneAudioProcessor source;
    source.loadBasicPolysynth();
    source.setPresetInfo ("Pads", "From The Host");
    source.parameters.getParameter ("macro_01")->setValueNotifyingHost (0.75f);
    const auto healthy = stateOf (source);
    const std::string healthyText (static_cast<const char*> (healthy.getData()) + 8, healthy.getSize() - 9);

    auto withLength = [&] (juce::uint32 length)
    {
        auto state = healthy;
        static_cast<juce::uint32*> (state.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return state;
    };
    auto withoutMagic = healthy;
    static_cast<char*> (withoutMagic.getData())[0] ^= 1;

    enum Loads { refused, asTheSource, emptyRack };
    struct Row { std::string name; juce::MemoryBlock state; Loads loads; juce::int64 maxAllocation; };
    const auto deep = deeplyNested ("ORVANE");
    const auto withJunk = [&] (const std::string& tags)
    {
        auto text = healthyText;
        for (const auto& tag : juce::StringArray::fromTokens (tags, false))
            text = withAttributes (text, tag.toStdString(), junkBase64);
        return binaryState (text);
    };
    std::vector<Row> rows {
        { "healthy", healthy, asTheSource, 64 * MB },
        { "the 55-byte patch", binaryState ("<ORVANE><PATCH base64:x=\"-1.\"/></ORVANE>"), emptyRack, 64 * kB },
        { "junk base64 attributes on every element", withJunk ("ORVANE PARAM PATCH MODULE CABLE UI"), asTheSource, 64 * MB },
        { "a huge block asked for in the view settings", binaryState (withAttributes (healthyText, "UI", " base64:junk=\"300000000.\"")),
          asTheSource, 64 * MB },
        { "100,000 nested elements", binaryState (deep), refused, 64 * kB },
        { "self-referencing entity", binaryState (selfReferencingEntity ("ORVANE")), refused, 64 * kB },
        { "SYSTEM entity of /dev/zero", binaryState (systemEntity ("ORVANE")), refused, 64 * kB },
        { "nesting behind quoted '/>' and '>'", binaryState (nestingBehindQuotes ("ORVANE", 50)), refused, 64 * kB },
        { "nesting behind a comment that is none", binaryState (nestingBehindAFakeComment ("ORVANE", 50)), refused, 64 * kB },
        { "text after an instruction (the parser loops forever)", binaryState ("<ORVANE><?x?>t</ORVANE>"), refused, 64 * kB },
        { "entity hidden in the patch", binaryState ("<ORVANE><PATCH name=\"&x;\"/></ORVANE>"), refused, 64 * kB },
        { "cut short", juce::MemoryBlock (healthy.getData(), healthy.getSize() / 2), refused, 64 * kB },
        { "length field zero", withLength (0), refused, 64 * kB },
        { "length field with its top bit set", withLength (0x80000010u), refused, 64 * kB },
        { "length field past the end", withLength ((juce::uint32) healthy.getSize() * 2), asTheSource, 64 * MB },
        { "eight bytes", juce::MemoryBlock (healthy.getData(), 8), refused, 64 * kB },
        { "not the framework's binary XML", withoutMagic, refused, 64 * kB },
        { "modules at the quota, none of a known type", binaryState (manyElements ("ORVANE", 4 * mostModulesInRack(), "<MODULE/>")),
          emptyRack, 64 * kB },
        { "text and CDATA within their bounds", binaryState (withBeforeClosing (healthyText, "PATCH", besideThePatch())),
          asTheSource, 64 * MB },
        { "the macro's element under a megabyte-long name",
          binaryState (withFirstMacroElement (healthyText, "<" + std::string (1 << 20, 'N') + " id=\"macro_01\" value=\"0.75\"/>")),
          asTheSource, 64 * MB },
    };
    for (const auto& [name, text] : overBoundTexts ("ORVANE"))
        rows.push_back ({ name, binaryState (text), refused, 64 * kB });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const Watchdog watchdog (row.name, 10);
        OrvaneAudioProcessor processor;
        processor.parameters.getParameter ("macro_01")->setValueNotifyingHost (0.25f);
        const Snapshot before (processor);

        const auto largest = largestAllocationOf ([&]
        {
            processor.setStateInformation (row.state.getData(), (int) row.state.getSize());
        });

        if (row.loads == asTheSource)
        {
            EXPECT_TRUE (Snapshot (processor) == Snapshot (source));
        }
        else if (row.loads == emptyRack)
        {
            EXPECT_TRUE (processor.rack.copyModules().empty());
            EXPECT_EQ (processor.getPresetName(), "Starter Patch");
        }
        else
        {
            EXPECT_TRUE (Snapshot (processor) == before);
        }
        expectAllocationWithin (largest, row.maxAllocation);
        expectSavesAsItLoads (processor);
    }
}

// A state or a patch that loads leaves the plug-in in a state that it saves
// as one it loads again, however long the names and values it brought.
TEST (HostileInputs, EveryStateSavedAfterACraftedLoadLoadsAgain)
{
    const AppFolderScope app;
    OrvaneAudioProcessor source;
    source.loadBasicPolysynth();
    const auto healthy = stateOf (source);
    const std::string healthyText (static_cast<const char*> (healthy.getData()) + 8, healthy.getSize() - 9);

    const std::string newlines (1 << 20, '\n');
    std::string quotes;   // each written as the longest escape the framework's writer uses
    for (int i = 0; i < (1 << 14); ++i)
        quotes += "&quot;";
    std::string manyKeys;
    for (int i = 0; i < 100; ++i)
        manyKeys += " later" + std::to_string (i) + "=\"" + std::string (4096, 'x') + "\"";

    // One stored user table of one frame under a long name.
    juce::MemoryBlock frame ((size_t) kInt16FrameBytes);
    juce::Random (11).fillBitsRandomly (frame.getData(), frame.getSize());
    const auto table = "<PATCH><MODULE id=\"1\" type=\"wavetable\" tableKey=\"k\" tableName=\"" + newlines
                     + "\" tableData=\"" + encodeTableData (frame).toStdString() + "\"/></PATCH>";

    struct Row
    {
        std::string name;
        std::function<void (OrvaneAudioProcessor&)> load;
        int savedTableName = 0;
        float firstMacro = 0.0f;                                // the first macro's value once loaded
        std::function<void (OrvaneAudioProcessor&)> check {};   // what else the load must give
    };
    const auto fromState = [] (std::string text)
    {
        return [text] (OrvaneAudioProcessor& p) { const auto state = binaryState (text); p.setStateInformation (state.getData(), (int) state.getSize()); };
    };
    const auto fromFile = [&app] (std::string text)
    {
        return [&app, text] (OrvaneAudioProcessor& p)
        {
            const auto file = app.folder.getChildFile ("Elsewhere").getChildFile ("Crafted.ovnpatch");
            ASSERT_TRUE (writeBytes (file, text));
            ASSERT_TRUE (p.loadPatchFile (file));
        };
    };
    const Row rows[] {
        { "preset name of a megabyte of newlines in the state",
          fromState (withAttributes (healthyText, "UI", " presetName=\"" + std::string (1 << 20, '\n') + "\"")) },
        { "a view setting of a megabyte", fromState (withAttributes (healthyText, "UI", " zoom=\"" + newlines + "\"")) },
        { "a hundred unknown view keys", fromState (withAttributes (healthyText, "UI", manyKeys)) },
        { "view settings with children", fromState (withAttributes (healthyText, "UI", "><X a='" + quotes + "'/></UI><UI")) },
        { "junk on the parameter state", fromState (withAttributes (withAttributes (healthyText, "ORVANE", " x=\"" + newlines + "\""),
                                                                    "PARAM", " y=\"" + quotes + "\"")) },
        { "the 55-byte patch file", fromFile ("<PATCH base64:x=\"-1.\"/>") },
        { "patch file named with a megabyte of newlines", fromFile ("<PATCH name=\"" + newlines + "\" category=\"" + quotes + "\"/>") },
        { "a user table named with a megabyte of newlines", fromFile (table), kMaxFileNameChars },
        { "the macro's element under a megabyte-long name",
          fromState (withFirstMacroElement (healthyText, "<" + std::string (1 << 20, 'N') + " id=\"macro_01\" value=\"0.5\"/>")), 0, 0.5f },
        { "the macro's value on the patch element",
          fromState (withAttributes (withFirstMacroElement (healthyText, ""), "PATCH", " id=\"macro_01\" value=\"0.7\"")) },
        { "the macro's value on the view settings",
          fromState (withAttributes (withFirstMacroElement (healthyText, ""), "UI", " id=\"macro_01\" value=\"0.7\"")) },
        { "the macro's value not a number", fromState (withFirstMacroElement (healthyText, "<PARAM id=\"macro_01\" value=\"nan\"/>")) },
        { "numbers past the int range in the macro and the view settings",
          fromState (withAttributes (withFirstMacroElement (healthyText, "<PARAM id=\"macro_01\" value=\"1e4294967297\"/>"), "UI",
                                     " cableOpacity=\"1e4294967297\" width=\"2e4294967297\"")),
          0, 0.0f, [] (OrvaneAudioProcessor& p)
          {
              const auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (p).getData(), (int) stateOf (p).getSize());
              ASSERT_NE (xml, nullptr);
              EXPECT_FALSE (xml->getChildByName ("UI")->hasAttribute ("cableOpacity"));
              EXPECT_FALSE (xml->getChildByName ("UI")->hasAttribute ("width"));
          } },
        { "numbers past the int range in a patch file",
          fromFile ("<PATCH rows=\"1e4294967297\" width=\"2e4294967297\"><MODULE id=\"1\" type=\"output\" row=\"0\" hp=\"0\" "
                    "p_level=\"1e4294967297\"/></PATCH>"),
          0, 0.0f, [] (OrvaneAudioProcessor& p)
          {
              EXPECT_EQ (p.rack.getRows(), 4);
              EXPECT_EQ (p.rack.getWidth(), 84);
              const auto modules = p.rack.copyModules();
              ASSERT_EQ (modules.size(), 1u);
              EXPECT_EQ (modules[0].module->getParam (0), modules[0].module->info.params[0].defaultValue);
          } },
    };

    // A name that comes with a patch is saved again with it, as long as a file name.
    const auto savedTableName = [] (OrvaneAudioProcessor& p)
    {
        int longest = 0;
        for (const auto& module : p.rack.savePatch (false))
            longest = juce::jmax (longest, module.getProperty ("tableName").toString().length());
        return longest;
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const Watchdog watchdog (row.name, 20);
        OrvaneAudioProcessor processor;
        const auto largest = largestAllocationOf ([&] { row.load (processor); });
        expectAllocationWithin (largest, 64 * MB);
        EXPECT_LE (processor.getPresetName().length(), kMaxFileNameChars);
        EXPECT_LE (processor.getPresetCategory().length(), kMaxFileNameChars);
        EXPECT_EQ (savedTableName (processor), row.savedTableName);
        EXPECT_EQ (processor.parameters.getParameter ("macro_01")->getValue(), row.firstMacro);
        if (row.check)
            row.check (processor);
        expectSavesAsItLoads (processor);
    }
}

//==============================================================================
class HostileFiles : public ::testing::Test
{
protected:
    AppFolderScope app;
    const juce::File patches = patchFolder();
};

TEST_F (HostileFiles, OpenDialog)
{
    auto rows = hostileFileRows ("PATCH", kPatchFileMaxBytes, healthyPatchText());
    for (auto& row : hostilePatchRows (healthyPatchText()))
        rows.push_back (std::move (row));
   #if OVN_TEST_HAS_FIFOS
    rows.push_back ({ "link to a patch", [this] (const juce::File& f)
                      {
                          const auto target = patches.getChildFile ("target.ovnpatch");
                          return writeBytes (target, healthyPatchText()) && makeSymlink (f, target.getFullPathName());
                      }, true, 64 * MB });
   #endif

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = app.folder.getChildFile ("Chosen.ovnpatch");
        file.deleteFile();
        ASSERT_TRUE (row.make (file));
        const auto watchdog = watch (row, file);

        OrvaneAudioProcessor processor;
        PatchFiles files (processor);
        juce::StringArray messages;
        files.showMessage = [&messages] (const juce::String& title, const juce::String&) { messages.add (title); };
        const Snapshot before (processor);

        PatchFiles::Outcome outcome {};
        const auto largest = largestAllocationOf ([&] { outcome = files.loadPatchFile (file); });

        if (row.readable)
        {
            EXPECT_EQ (outcome, PatchFiles::Outcome::done);
            EXPECT_EQ (processor.getPresetName(), "Healthy");
            EXPECT_EQ (processor.rack.copyModules().size(), [] { Rack r; r.buildBasicPolysynth(); return r.copyModules().size(); }());
            expectSavesAsItLoads (processor);
        }
        else
        {
            EXPECT_EQ (outcome, PatchFiles::Outcome::refused);
            EXPECT_EQ (messages, juce::StringArray (row.refusedAs));
            EXPECT_TRUE (Snapshot (processor) == before);
        }
        expectAllocationWithin (largest, row.maxAllocation);
        EXPECT_FALSE (watchdog->fired());
    }
}

TEST_F (HostileFiles, LibraryArrowsAndMenu)
{
    const auto healthy = healthyPatchText();
    const auto good = patches.getChildFile ("Bass").getChildFile ("Good.ovnpatch");
    const auto hostile = patches.getChildFile ("Bass").getChildFile ("Hostile.ovnpatch");
    ASSERT_TRUE (writeBytes (good, healthy));

    auto rows = hostileFileRows ("PATCH", kPatchFileMaxBytes, healthy);
    for (auto& row : hostilePatchRows (healthy))
        rows.push_back (std::move (row));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        hostile.deleteFile();
        ASSERT_TRUE (row.make (hostile));
        const auto watchdog = watch (row, hostile);

        OrvaneAudioProcessor processor;
        PresetBar bar (processor);
        bar.stopTimer();
        int loaded = 0;
        bar.onPatchLoaded = [&loaded] { ++loaded; };
        ASSERT_TRUE (processor.loadPatchFile (good));

        // Only regular files are listed: a FIFO or a device is no patch.
        const auto list = scanPatchLibrary();
        const int index = findPatchEntry (list, "Bass", "Hostile");
        EXPECT_EQ (index >= 0, isRegularFile (hostile));
        const Snapshot before (processor);

        const auto largest = largestAllocationOf ([&]
        {
            bar.stepPreset (+1);   // from Good onto Hostile, when it is listed
            if (index >= 0)
                bar.presetMenuChosen (1000 + index, list);
        });

        if (index < 0)
        {
            EXPECT_EQ (processor.getPresetName(), "Good");
        }
        else if (row.readable)
        {
            EXPECT_EQ (processor.getPresetName(), "Hostile");
            EXPECT_EQ (loaded, 2);
        }
        else
        {
            EXPECT_TRUE (Snapshot (processor) == before);
            EXPECT_EQ (loaded, 0);
        }
        expectAllocationWithin (largest, row.maxAllocation);
        EXPECT_FALSE (watchdog->fired());
    }
}

TEST_F (HostileFiles, SettingsFile)
{
    namespace keys = settingKeys;
    auto rows = hostileFileRows ("ORVANE_SETTINGS", 64 * kB,
                                 "<ORVANE_SETTINGS latestVersion=\"1.0.1\" autoUpdateCheck=\"1\"/>");
    for (auto& row : rows)
        if (row.readable)
            row.maxAllocation = 64 * kB;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        AppFolderScope scope;
        const auto file = settingsFile();
        ASSERT_TRUE (row.make (file));
        const auto watchdog = watch (row, file);

        juce::String version;
        bool automatic = false;
        const auto largest = largestAllocationOf ([&]
        {
            version = getSetting (keys::latestVersion, "none");
            automatic = updates::isAutomaticCheckingOn();
        });

        // An unreadable file turns automatic checks off; its old content is
        // kept aside when the settings are next written.
        EXPECT_EQ (version, row.readable ? "1.0.1" : "none");
        EXPECT_EQ (automatic, row.readable);
        expectAllocationWithin (largest, row.maxAllocation);

        setSettings ({ { keys::skippedVersion, "1.0.2" } });
        EXPECT_EQ (getSetting (keys::skippedVersion, {}), "1.0.2");
        EXPECT_TRUE (isRegularFile (file));
        const auto aside = file.getSiblingFile ("Settings (unreadable).xml");
        EXPECT_EQ (aside.existsAsFile() || aside.isSymbolicLink(), ! row.readable);
        EXPECT_FALSE (watchdog->fired());
    }
}

TEST_F (HostileFiles, FavouritesFile)
{
    std::string many = "<ORVANE_FAVORITES>";
    for (int i = 0; i < 40000; ++i)
        many += "<FAVORITE preset=\"Bass/Patch " + std::to_string (i) + "\"/>";
    many += "</ORVANE_FAVORITES>";

    auto rows = hostileFileRows ("ORVANE_FAVORITES", 64 * MB,
                                 "<ORVANE_FAVORITES><FAVORITE preset=\"Bass/Acid\"/><FAVORITE preset=\"Keys/Clav\"/></ORVANE_FAVORITES>");
    for (auto& row : rows)
        if (row.readable)
            row.maxAllocation = 64 * kB;
    rows.push_back ({ "40,000 favourites", text (many), true, 4 * (juce::int64) many.size() });
    const auto names = manyNames ("ORVANE_FAVORITES");
    rows.push_back ({ "distinct names past the bound", text (names), false, (juce::int64) names.size() + 64 * kB });

    // Refused by the gate, then read for what can be recovered: each
    // attribute found is looked up among the others, so it stops at as many
    // as an element may hold, long before the star that comes after them.
    auto crowded = "<ORVANE_FAVORITES>" + manyAttributes ("FAVORITE", 100000, 100000) + "</ORVANE_FAVORITES>";
    crowded.insert (crowded.size() - std::string ("/></ORVANE_FAVORITES>").size(), " preset=\"Bass/Acid\"");
    rows.push_back ({ "a favourite among 100,000 attributes", text (crowded), false, 4 * (juce::int64) crowded.size() });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        AppFolderScope scope;
        const auto file = favouritesFile();
        ASSERT_TRUE (row.make (file));
        const auto watchdog = watch (row, file);

        juce::StringArray favourites;
        const auto largest = largestAllocationOf ([&] { favourites = loadFavourites(); });

        if (row.readable)
        {
            EXPECT_EQ (favourites.size(), row.name == "40,000 favourites" ? 40000 : 2);
            EXPECT_TRUE (isFavourite ("Bass", row.name == "40,000 favourites" ? "Patch 39999" : "Acid"));
        }
        else
        {
            EXPECT_TRUE (favourites.isEmpty());
        }
        expectAllocationWithin (largest, row.maxAllocation);

        // A star click keeps an unreadable file aside and writes a new one.
        EXPECT_TRUE (toggleFavourite ("Pads", "New"));
        EXPECT_TRUE (isFavourite ("Pads", "New"));
        EXPECT_TRUE (isRegularFile (file));
        const auto aside = file.getSiblingFile ("Favorites (unreadable).xml");
        EXPECT_EQ (aside.existsAsFile() || aside.isSymbolicLink(), ! row.readable);
        EXPECT_FALSE (watchdog->fired());
    }
}

// Junk within the cap that the parser would make a node of every few bytes
// of (a million empty elements or CDATA sections cost it gigabytes) is
// refused before any tree is built; the stars among it are still recovered.
TEST_F (HostileFiles, FavouritesJunkCostsAboutItsBytes)
{
    const std::string stars = "<FAVORITE preset=\"Bass/Acid\"/><FAVORITE preset=\"Keys/Clav\"/>";
    const std::pair<const char*, std::string> junk[] = {
        { "empty elements", "<X/>" },
        { "empty CDATA sections", "<![CDATA[]]>" },
    };

    for (const auto& [name, unit] : junk)
    {
        SCOPED_TRACE (name);
        std::string bytes = "<ORVANE_FAVORITES>" + stars;
        while (bytes.size() < 12 * MB)
            bytes += unit;
        bytes += "</ORVANE_FAVORITES>";

        AppFolderScope scope;
        ASSERT_TRUE (writeBytes (favouritesFile(), bytes));
        const Watchdog watchdog (name, 20);

        juce::StringArray favourites;
        const AllocationCounter counter;
        favourites = loadFavourites();
        const auto allocated = counter.bytes();

        EXPECT_EQ (favourites, juce::StringArray ({ "Bass/Acid", "Keys/Clav" }));
        if (AllocationCounter::available())
        {
            EXPECT_LE (allocated, 4 * (juce::int64) bytes.size() + MB);
        }
    }
}

#if OVN_TEST_HAS_FIFOS
// The editor reads the settings, the favourites and the library as it opens:
// FIFOs and devices in their places must not keep it from opening.
TEST (HostileInputs, AnEditorOpensWithFifosAndDevicesInPlaceOfItsFiles)
{
    std::unique_ptr<Watchdog> watchdog;
    EditorRig rig ([&watchdog] (OrvaneAudioProcessor&)
    {
        const auto app = applicationFolder();
        const auto patches = patchFolder();
        ASSERT_TRUE (makeFifo (app.getChildFile ("Settings.xml")));
        ASSERT_TRUE (makeFifo (app.getChildFile ("Favorites.xml")));
        ASSERT_TRUE (makeFifo (patches.getChildFile ("Bass").getChildFile ("Acid Line.ovnpatch")));
        ASSERT_TRUE (makeSymlink (patches.getChildFile ("Bass").getChildFile ("Reese.ovnpatch"), "/dev/zero"));
        watchdog = std::make_unique<Watchdog> ("editor", 10, [app, patches]
        {
            releaseFifoReader (app.getChildFile ("Settings.xml"));
            releaseFifoReader (app.getChildFile ("Favorites.xml"));
            releaseFifoReader (patches.getChildFile ("Bass").getChildFile ("Acid Line.ovnpatch"));
        });
    });

    ASSERT_NE (rig.editor, nullptr);
    pumpMessagesUntil ([] { return false; }, 200);   // the editor's timers run, the preset bar reads its star
    EXPECT_FALSE (watchdog->fired());

    // The factory install left the FIFO and the device link as they were.
    const auto bass = patchFolder().getChildFile ("Bass");
    EXPECT_FALSE (isRegularFile (bass.getChildFile ("Acid Line.ovnpatch")));
    EXPECT_TRUE (bass.getChildFile ("Reese.ovnpatch").isSymbolicLink());
    EXPECT_EQ (findPatchEntry (scanPatchLibrary(), "Bass", "Acid Line"), -1);
    EXPECT_GE (findPatchEntry (scanPatchLibrary(), "Bass", "Dub Bass"), 0);
}
#endif

} // namespace
} // namespace ovn

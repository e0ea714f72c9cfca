// What the text of a patch file costs before any module is built: the file
// read through the XML gate and its tree converted, as every patch load
// begins. The largest patch the program can save is the yardstick; beside it
// stand the costliest text the gate's bounds let through, and texts of the
// cap's size that they refuse. One read per row, by the wall clock, with the
// peak memory of the process during the read above what it held before
// (run each row in a process of its own: freed memory stays with it).

#include "BenchSupport.h"
#include "MemoryFigures.h"

#include "engine/PatchFile.h"
#include "engine/XmlValueTree.h"
#include "tests/support/LargestPatch.h"

#include <juce_core/juce_core.h>

namespace ovn::bench
{
namespace
{

// A patch file written piece by piece.
class Writer
{
public:
    explicit Writer (const juce::File& file) : out (file)
    {
        out.setPosition (0);
        out.truncate();
    }

    juce::int64 written() const { return bytes; }

    void put (const std::string& text)
    {
        out.write (text.data(), text.size());
        bytes += (juce::int64) text.size();
    }

    // The same character until the file is `total` bytes long.
    void fillUpTo (juce::int64 total, char c)
    {
        const std::string block (1 << 20, c);
        while (bytes + (juce::int64) block.size() <= total)
            put (block);
        put (std::string ((size_t) (total - bytes), c));
    }

private:
    juce::FileOutputStream out;
    juce::int64 bytes = 0;
};

void writeLargest (const juce::File& file)
{
    Rack rack;
    test::fillLargestRack (rack);
    auto document = patchFileDocument (rack, test::costliestName(), test::costliestName());
    test::storeFullTables (document, 42);
    writePatchFile (file, document);
}

// " a<first>='' ..." for n attributes.
std::string attributes (int n, int first)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += " a" + std::to_string (first + i) + "=''";
    return text;
}

// Everything the bounds allow at once: attributes up to the bound of a
// document, as many to an element as it may hold, under as many distinct
// names as may be; every module and cable of the quotas; the other elements
// as CDATA sections, holding the text's bytes; and when toTheCap, one value
// filling the file to its cap.
void writeWorst (const juce::File& file, bool toTheCap)
{
    const auto limits = patchXmlLimits (kPatchXmlDepth);
    const int perElement = limits.maxAttributesPerElement;
    const int modules = limits.quotas[0].maxCount, cables = limits.quotas[1].maxCount;
    const int nameSets = (limits.maxDistinctNames - 8) / perElement;
    auto attributesLeft = limits.maxAttributes - (toTheCap ? 1 : 0);

    Writer out (file);
    out.put ("<PATCH>");
    for (int i = 0; i < modules; ++i)
    {
        const auto n = (int) juce::jmin ((juce::int64) perElement, attributesLeft);
        attributesLeft -= n;
        out.put ("<MODULE" + attributes (n, (i % nameSets) * perElement) + "/>");
    }
    for (int i = 0; i < cables; ++i)
        out.put ("<CABLE/>");

    const int sections = limits.maxOtherElements - 2;   // the root, and the value's element
    const auto sectionBytes = (size_t) (limits.maxTextBytes / sections);
    for (int i = 0; i < sections; ++i)
        out.put ("<![CDATA[" + std::string (sectionBytes, 't') + "]]>");

    if (toTheCap)
    {
        out.put ("<V v=\"");
        out.fillUpTo (kPatchFileMaxBytes - 12, 'v');
        out.put ("\"/>");
    }
    out.put ("</PATCH>");
}

// Before the bound of a document on attributes: every element the quotas
// allow, each with as many attributes as one element may hold.
void writeAttributesOnEveryElement (const juce::File& file)
{
    const auto limits = patchXmlLimits (kPatchXmlDepth);
    const auto full = attributes (limits.maxAttributesPerElement, 0);
    Writer out (file);
    out.put ("<PATCH>");
    for (int i = 0; i < limits.quotas[0].maxCount; ++i)
        out.put ("<MODULE" + full + "/>");
    for (int i = 0; i < limits.quotas[1].maxCount; ++i)
        out.put ("<CABLE" + full + "/>");
    for (int i = 0; i < limits.maxOtherElements - 1; ++i)
        out.put ("<X" + full + "/>");
    out.put ("</PATCH>");
}

// A small patch with `piece` repeated inside its root up to the cap.
void writeSmallPatchFilledWith (const juce::File& file, const std::string& piece)
{
    Rack rack;
    rack.buildBasicPolysynth();
    const auto text = patchFileText (patchFileDocument (rack, "Small", "Bass")).toStdString();
    const auto close = text.rfind ("</PATCH>");

    Writer out (file);
    out.put (text.substr (0, close));
    std::string block;
    while (block.size() < (1 << 20))
        block += piece;
    const auto end = kPatchFileMaxBytes - (juce::int64) (text.size() - close);
    while (out.written() + (juce::int64) block.size() <= end)
        out.put (block);
    while (out.written() + (juce::int64) piece.size() <= end)
        out.put (piece);
    out.put (text.substr (close));
}

void readPatchText (benchmark::State& state, void (*write) (const juce::File&))
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ovn-bench-" + juce::Uuid().toString() + ".ovnpatch");
    write (file);

    resetPeakMemory();
    const auto before = memoryLine ("VmRSS:");
    bool read = false;
    for (auto _ : state)
    {
        const auto tree = valueTreeFromXml (readPatchFile (file));
        read = tree.isValid();
    }
    const auto peak = memoryLine ("VmHWM:");

    state.counters["file_MB"] = (double) file.getSize() / megabyte;
    state.counters["read"] = read ? 1 : 0;
    if (before > 0 && peak > 0)
        state.counters["peak_MB"] = (double) (peak - before) / megabyte;
    file.deleteFile();
}

#define OVN_PATCH_TEXT_ROW(name, writer) \
    BENCHMARK_CAPTURE (readPatchText, name, writer)->Name ("Message/ReadPatchText/" #name) \
        ->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);

OVN_PATCH_TEXT_ROW (Largest, writeLargest)
OVN_PATCH_TEXT_ROW (WorstWithinTheBounds, [] (const juce::File& f) { writeWorst (f, true); })
OVN_PATCH_TEXT_ROW (EveryBoundWithoutTheValue, [] (const juce::File& f) { writeWorst (f, false); })
OVN_PATCH_TEXT_ROW (AttributesOnEveryElement, writeAttributesOnEveryElement)
OVN_PATCH_TEXT_ROW (EmptyCdataToTheCap, [] (const juce::File& f) { writeSmallPatchFilledWith (f, "<![CDATA[]]>"); })
OVN_PATCH_TEXT_ROW (CdataTextToTheCap, [] (const juce::File& f) { writeSmallPatchFilledWith (f, "<![CDATA[x]]>"); })
OVN_PATCH_TEXT_ROW (TextToTheCap, [] (const juce::File& f) { writeSmallPatchFilledWith (f, "some text "); })

} // namespace
} // namespace ovn::bench

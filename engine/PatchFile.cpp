/*
 * Builds a patch document from a rack, turns it into the exact bytes of a patch file, writes those
 * bytes within a size cap, and reads a file back into XML. Reading goes in three steps:
 * readRegularFileOutcome, then parseUntrustedXml under patchXmlLimits, then a check of the root.
 * Each failure becomes one PatchFileRead value. The limits scan moduleCatalogue, so the catalogue
 * must be filled before the first call to patchXmlLimits, which keeps its results.
 */
#include "PatchFile.h"

#include "ModuleRegistry.h"
#include "UserFileWrite.h"

namespace ovn
{

int mostModulesInRack()
{
    // Starting at kMaxWidth and clamping each width to at least 1 keeps the division below from
    // dividing by zero. For instance, 8 rows, 200 HP and a narrowest 4 HP module give 8 * (200 /
    // 4) = 400.
    int narrowest = kMaxWidth;
    for (const auto* info : moduleCatalogue())
        narrowest = juce::jmin (narrowest, juce::jmax (1, info->widthHP));
    return kMaxRows * (kMaxWidth / narrowest);
}

int mostInputsOfAModule()
{
    // An empty catalogue gives 0 here and in mostParamsOfAModule.
    size_t most = 0;
    for (const auto* info : moduleCatalogue())
        most = juce::jmax (most, info->inputs.size());
    return (int) most;
}

int mostParamsOfAModule()
{
    size_t most = 0;
    for (const auto* info : moduleCatalogue())
        most = juce::jmax (most, info->params.size());
    return (int) most;
}

XmlLimits patchXmlLimits (int maxDepth)
{
    // These statics are computed on the first call only; a later maxDepth changes the depth, never
    // the quotas.
    static const int modules = 4 * mostModulesInRack();
    static const int cables = modules * mostInputsOfAModule();
    // Each parameter counts twice, for its "p_" value and its "m_" macro link. The sums are kept
    // in int64 because the products can exceed an int.
    static const juce::int64 attributes = (juce::int64) modules * (kModuleAttributesBesideParams + 2 * mostParamsOfAModule())
                                        + (juce::int64) cables * kCableAttributes
                                        + (juce::int64) kPatchOtherElements * kOtherElementAttributes;

    XmlLimits limits;
    limits.maxDepth = maxDepth;
    // Only these two tags have their own quota; every other element counts against
    // maxOtherElements.
    limits.quotas = { { "MODULE", modules }, { "CABLE", cables } };
    limits.maxOtherElements = kPatchOtherElements;
    limits.maxTextBytes = kPatchTextBytes;
    limits.maxAttributes = attributes;
    return limits;
}

juce::ValueTree patchFileDocument (const Rack& rack, const juce::String& name, const juce::String& category)
{
    auto document = rack.savePatch (false);
    document.setProperty ("name", name, nullptr);
    document.setProperty ("category", category, nullptr);
    return document;
}

juce::String patchFileText (const juce::ValueTree& document)
{
    const auto xml = document.createXml();
    // createXml can fail, and the text is then empty.
    if (xml == nullptr)
        return {};

    const auto bytes = xmlFileBytes (*xml);
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

bool writePatchFile (const juce::File& file, const juce::ValueTree& document)
{
    const auto xml = document.createXml();
    if (xml == nullptr)
        return false;

    const auto bytes = xmlFileBytes (*xml);
    // The size is checked first, and && skips the replace, so a document too large to read back
    // never overwrites the old file.
    return (juce::int64) bytes.getSize() <= kPatchFileMaxBytes
        && replaceFileWithBytes (file, bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> readPatchFile (const juce::File& file, PatchFileRead& outcome)
{
    juce::MemoryBlock bytes;
    bool changedWhileRead = false, overTheCap = false;
    switch (readRegularFileOutcome (file, kPatchFileMaxBytes, bytes, changedWhileRead, overTheCap))
    {
        case FileReadOutcome::read:     break;
        case FileReadOutcome::missing:
        case FileReadOutcome::notRead:  outcome = PatchFileRead::notRead; return {};
        // One refused outcome covers two causes, and overTheCap tells them apart.
        case FileReadOutcome::refused:  outcome = overTheCap ? PatchFileRead::tooLarge : PatchFileRead::notAPatch; return {};
    }

    XmlScan scan = XmlScan::unsafe;
    auto xml = parseUntrustedXml (bytes.getData(), bytes.getSize(), patchXmlLimits (kPatchXmlDepth), scan);
    // This is tested before the null check, so a document over the bounds reports tooLarge even
    // though no XML was returned.
    if (scan == XmlScan::overBounds)
    {
        outcome = PatchFileRead::tooLarge;
        return {};
    }
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PATCH"))
    {
        outcome = PatchFileRead::notAPatch;
        return {};
    }

    outcome = PatchFileRead::read;
    return xml;
}

std::unique_ptr<juce::XmlElement> readPatchFile (const juce::File& file)
{
    PatchFileRead outcome;
    // The outcome is dropped; callers only see nullptr.
    return readPatchFile (file, outcome);
}

} // namespace ovn

#include "PatchFile.h"

namespace ovn
{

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
    if (xml == nullptr)
        return {};

    juce::MemoryOutputStream out;
    xml->writeTo (out, {});
    return out.toUTF8();
}

bool writePatchFile (const juce::File& file, const juce::ValueTree& document)
{
    const auto xml = document.createXml();
    return xml != nullptr && xml->writeTo (file, {});
}

} // namespace ovn

/*
 * Resolves the per-user application folder and the patch folder inside it, with two process-wide
 * switches that let tests redirect or blank the lookup. applicationFolder checks the missing flag
 * first, then the override folder, then the system's application-data directory. patchFolder
 * builds on it and creates its Patches subfolder.
 */
#include "AppFolders.h"

namespace ovn
{
namespace
{
    juce::File& testFolder()
    {
        static juce::File folder;
        return folder;
    }

    bool& testFolderMissing()
    {
        static bool missing = false;
        return missing;
    }
}

juce::File applicationFolder()
{
    if (testFolderMissing())
        return {};

    if (testFolder() != juce::File())
        return testFolder();

    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    // An empty path or a root folder counts as no usable base, so the lookup gives an empty File
    // rather than a folder at the top of a drive.
    if (base == juce::File() || base.getFullPathName().isEmpty() || base.isRoot())
        return {};

    return base.getChildFile ("Mirefold").getChildFile ("Orvane");
}

juce::File patchFolder()
{
    const auto app = applicationFolder();
    if (app == juce::File())
        return {};

    auto folder = app.getChildFile ("Patches");
    folder.createDirectory();
    return folder;
}

juce::String patchFolderCategory (const juce::File& folder, const juce::String& patchFolderPath)
{
    if (patchFolderPath.isNotEmpty() && folder.getFullPathName().equalsIgnoreCase (patchFolderPath))
        return "My Patches";
    return folder.getFileName();
}

void setApplicationFolderForTesting (const juce::File& folder)
{
    testFolder() = folder;
    testFolderMissing() = false;
}

void setMissingApplicationFolderForTesting()
{
    testFolderMissing() = true;
}

} // namespace ovn

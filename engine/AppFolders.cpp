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
}

juce::File applicationFolder()
{
    if (testFolder() != juce::File())
        return testFolder();

    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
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

void setApplicationFolderForTesting (const juce::File& folder)
{
    testFolder() = folder;
}

} // namespace ovn

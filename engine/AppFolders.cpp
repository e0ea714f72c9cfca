#include "AppFolders.h"

namespace ovn
{

juce::File applicationFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Mirefold")
        .getChildFile ("Orvane");
}

juce::File patchFolder()
{
    auto folder = applicationFolder().getChildFile ("Patches");
    folder.createDirectory();
    return folder;
}

} // namespace ovn

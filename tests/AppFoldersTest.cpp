#include "engine/AppFolders.h"

#include <gtest/gtest.h>

namespace
{

// Every test runs against a temporary folder of its own; the program's real
// folder lies inside the user's application-data folder.
TEST (AppFolders, TestsUseATemporaryFolderAndTheProgramTheUsersOwn)
{
    const auto userData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto testFolder = ovn::applicationFolder();
    EXPECT_TRUE (testFolder.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));
    EXPECT_FALSE (testFolder.isAChildOf (userData));
    EXPECT_EQ (ovn::patchFolder(), testFolder.getChildFile ("Patches"));
    EXPECT_TRUE (ovn::patchFolder().isDirectory());

    // Only the name is asked for: nothing is created there.
    ovn::setApplicationFolderForTesting ({});
    const auto real = ovn::applicationFolder();
    ovn::setApplicationFolderForTesting (testFolder);
    EXPECT_EQ (real, userData.getChildFile ("Mirefold").getChildFile ("Orvane"));
    EXPECT_EQ (ovn::applicationFolder(), testFolder);
}

} // namespace

#include "engine/AppFolders.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // The rack is a timer, and timers want a message manager; the test thread
    // plays the message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Tests never touch the user's own patches, favourites or settings.
    const auto appFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("ovn-sanitize-tests-appdata", {});
    appFolder.createDirectory();
    ovn::setApplicationFolderForTesting (appFolder);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    ovn::setApplicationFolderForTesting ({});
    appFolder.deleteRecursively();
    return result;
}

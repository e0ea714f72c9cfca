#include "support/AppFolderScope.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // The rack is a timer, and timers want a message manager; the test thread
    // plays the message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Tests never touch the user's own patches, favourites or settings; each
    // test process gets a folder of its own, since ctest runs them side by
    // side. Hidden first, so that not even the end of the run reaches the
    // user's folder.
    ovn::setMissingApplicationFolderForTesting();
    const ovn::test::AppFolderScope appFolder;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

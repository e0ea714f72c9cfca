#include "engine/AppFolders.h"
#include "WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // Before the framework opens the display: menus and message boxes that
    // interface tests open must not end the process on a bare virtual display.
    const WindowManagerAtoms windowManagerAtoms;

    // The rack's timers and asynchronous updates want a message manager; the
    // test thread plays the message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Tests never touch the user's own patches, favourites or settings; each
    // test process gets a folder of its own, since ctest runs them side by side.
    const auto appFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("ovn-tests-appdata-" + juce::Uuid().toString());
    appFolder.createDirectory();
    ovn::setApplicationFolderForTesting (appFolder);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    ovn::setApplicationFolderForTesting ({});
    appFolder.deleteRecursively();
    return result;
}

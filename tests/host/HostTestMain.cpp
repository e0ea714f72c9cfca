#include "../support/WindowManagerAtoms.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // The plug-in under test finds its settings and patches under the home
    // folder. It runs in this process, so pointing HOME at a temporary folder
    // keeps every test away from the user's own files. A unique name: ctest
    // runs test processes side by side, and a name chosen as "not there yet"
    // can be chosen by two of them, one deleting it under the other.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ovn-host-tests-home-" + juce::Uuid().toString());
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // Before any window opens: the editor tests show plug-in editors on a
    // virtual display that has no window manager.
    const WindowManagerAtoms windowManagerAtoms;

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    home.deleteRecursively();
    return result;
}

#include "AppFolderScope.h"
#include "CacheFillGuard.h"
#include "simd/lanes/LaneKernels.h"
#include "WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    // Before the framework opens the display: menus and message boxes that
    // interface tests open must not end the process on a bare virtual display.
    const WindowManagerAtoms windowManagerAtoms;

    // The rack's timers and asynchronous updates want a message manager; the
    // test thread plays the message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Tests never touch the user's own patches, favourites or settings; each
    // test process gets a folder of its own, since ctest runs them side by
    // side. Hidden first, so that not even the end of the run reaches the
    // user's folder.
    ovn::setMissingApplicationFolderForTesting();
    const ovn::test::AppFolderScope appFolder;

    // OVN_TEST_LANES=4 runs every test on the four-lane kernels, as on a
    // processor without AVX2.
    if (const char* lanes = std::getenv ("OVN_TEST_LANES"); lanes != nullptr && std::string (lanes) == "4")
        ovn::useLaneKernelsForTesting (ovn::runnableLaneKernels().sets[0]);

    ovn::test::failTestsThatFillCachesInRenderJobs();

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

#include "support/AppFolderScope.h"
#if OVN_SANITIZE_RACK_VIEW
 #include "support/CacheFillGuard.h"
#endif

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

#if OVN_SANITIZE_RACK_VIEW
    // Three workers on any machine, and every render job left to them: each
    // job runs on another thread than the one that started it, and jobs of
    // one batch on several, so the sanitizer sees every pair that can meet.
    ovn::setRenderWorkersForTesting (3, false);
    ovn::test::failTestsThatFillCachesInRenderJobs();
#endif

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

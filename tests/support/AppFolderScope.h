#pragma once

// Gives one test an empty application folder of its own, so tests that
// install, save or scan never see each other's files (or the user's).

#include "engine/AppFolders.h"

#include <juce_core/juce_core.h>

namespace ovn::test
{

class AppFolderScope
{
public:
    AppFolderScope()
        : previous (applicationFolder()),
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("ovn-test-appfolder", {}))
    {
        folder.createDirectory();
        setApplicationFolderForTesting (folder);
    }

    ~AppFolderScope()
    {
        // Never back to the real folder: a test that hid the folder keeps it hidden.
        if (previous != juce::File())
            setApplicationFolderForTesting (previous);
        else
            setMissingApplicationFolderForTesting();
        folder.deleteRecursively();
    }

    const juce::File previous;
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (AppFolderScope)
};

} // namespace ovn::test

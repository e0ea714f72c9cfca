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
          // A unique name: ctest runs test processes side by side, and a
          // name chosen as "not there yet" can be chosen by two of them.
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("ovn-test-app-" + juce::Uuid().toString()))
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

    const juce::File& get() const noexcept { return folder; }

    const juce::File previous;
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (AppFolderScope)
};

} // namespace ovn::test

#pragma once

// A fresh, empty application folder for one test, so files that one test
// leaves (settings, favourites, patches) never reach the next.

#include "engine/AppFolders.h"

#include <juce_core/juce_core.h>

namespace ovn::test
{

class ScopedAppFolder
{
public:
    ScopedAppFolder()
        : previous (applicationFolder()),
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("ovn-test-app", {}))
    {
        folder.createDirectory();
        setApplicationFolderForTesting (folder);
    }

    ~ScopedAppFolder()
    {
        setApplicationFolderForTesting (previous);
        folder.deleteRecursively();
    }

    const juce::File& get() const noexcept { return folder; }

private:
    const juce::File previous;
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScopedAppFolder)
};

} // namespace ovn::test

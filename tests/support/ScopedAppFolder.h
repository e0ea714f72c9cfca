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
          // A unique name: ctest runs test processes side by side, and a
          // name chosen as "not there yet" can be chosen by two of them.
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("ovn-test-app-" + juce::Uuid().toString()))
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

// A write of a user's file that cannot finish (a full disk) must keep the old
// file and say so; one that finishes must leave nothing behind. A full disk is
// played by a child process whose files may not grow past a limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored, so a write past it fails as on a full
// disk), which runs the write and reports back through its exit status.

#include "engine/AppFolders.h"
#include "engine/PatchFile.h"
#include "engine/PluginProcessor.h"
#include "engine/UserFileWrite.h"
#include "engine/XmlGate.h"
#include "support/AppFolderScope.h"
#include "ui/editor/PatchFiles.h"
#include "ui/editor/PatchLibrary.h"
#include "ui/editor/SettingsFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#if JUCE_LINUX || JUCE_MAC
 #include <csignal>
 #include <sys/resource.h>
 #include <sys/wait.h>
 #include <unistd.h>
 #define OVN_TEST_HAS_FILE_SIZE_LIMIT 1
#else
 #define OVN_TEST_HAS_FILE_SIZE_LIMIT 0
#endif

namespace ovn
{
namespace
{

using test::AppFolderScope;

std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}

// Everything in a folder, recursively, as relative paths with their bytes.
std::map<std::string, std::string> folderContents (const juce::File& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        contents[f.getRelativePathFrom (folder).toStdString()] = contentOf (f);
    return contents;
}

TEST (UserFileWrite, ReplacesWholeAndLeavesNothingBehind)
{
    AppFolderScope app;
    const auto target = app.folder.getChildFile ("Warm Pad.ovnpatch");
    ASSERT_TRUE (target.replaceWithText ("old"));

    const std::string bytes (100000, 'n');
    EXPECT_TRUE (replaceFileWithBytes (target, bytes.data(), bytes.size()));
    EXPECT_EQ (contentOf (target), bytes);
    EXPECT_TRUE (replaceFileWithBytes (target, nullptr, 0));
    EXPECT_EQ (target.getSize(), 0);
    EXPECT_EQ (folderContents (app.folder).size(), 1u);

    // Where nothing can be written, nothing changes.
    const auto folderInTheWay = app.folder.getChildFile ("Taken.ovnpatch");
    ASSERT_TRUE (folderInTheWay.getChildFile ("inside").create().wasOk());
    EXPECT_FALSE (replaceFileWithBytes (folderInTheWay, "x", 1));
    EXPECT_FALSE (replaceFileWithBytes (app.folder.getChildFile ("Missing").getChildFile ("a.xml"), "x", 1));
    EXPECT_FALSE (replaceFileWithBytes (juce::File(), "x", 1));
    EXPECT_TRUE (folderInTheWay.getChildFile ("inside").existsAsFile());
    EXPECT_FALSE (app.folder.getChildFile ("Missing").exists());
    EXPECT_EQ (folderContents (app.folder).size(), 2u);
}

#if OVN_TEST_HAS_FILE_SIZE_LIMIT
// Runs fn in a child process that may write files of at most limitBytes, and
// gives fn's result (0 to 255), or -1 when the child died or took longer than
// 20 seconds.
int inChildWithFileSizeLimit (rlim_t limitBytes, const std::function<int()>& fn)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        const struct rlimit limit { limitBytes, limitBytes };
        if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
            _exit (254);
        _exit (fn());
    }

    for (int waitedMs = 0; waitedMs < 20000; waitedMs += 10)
    {
        int status = 0;
        if (waitpid (child, &status, WNOHANG) == child)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        usleep (10000);
    }
    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
    return -1;
}

class FullDisk : public ::testing::Test
{
protected:
    AppFolderScope app;
    const juce::File patches = patchFolder();
};

TEST_F (FullDisk, HelperKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const auto target = app.folder.getChildFile ("file.xml");
    ASSERT_TRUE (target.replaceWithText ("the old file"));
    const std::string bytes (10000, 'n');

    EXPECT_EQ (inChildWithFileSizeLimit (4096, [&] { return replaceFileWithBytes (target, bytes.data(), bytes.size()) ? 1 : 0; }), 0);
    EXPECT_EQ (contentOf (target), "the old file");
    EXPECT_EQ (folderContents (app.folder).size(), 1u);

    // The same child with room enough writes it.
    EXPECT_EQ (inChildWithFileSizeLimit (100000, [&] { return replaceFileWithBytes (target, bytes.data(), bytes.size()) ? 1 : 0; }), 1);
    EXPECT_EQ (contentOf (target), bytes);
    EXPECT_EQ (folderContents (app.folder).size(), 1u);
}

TEST_F (FullDisk, PatchSaveSaysPatchNotSavedAndKeepsThePatch)
{
    const auto file = patches.getChildFile ("Warm Pad.ovnpatch");
    {
        OrvaneAudioProcessor old;
        ASSERT_TRUE (writePatchFile (file, patchFileDocument (old.rack, "Warm Pad", "My Patches")));
    }
    const auto before = contentOf (file);

    OrvaneAudioProcessor processor;
    processor.loadBasicPolysynth();
    processor.rack.countEdit();
    constexpr rlim_t limit = 1024;
    ASSERT_GT (patchFileText (patchFileDocument (processor.rack, "Warm Pad", "My Patches")).getNumBytesAsUTF8(), limit);

    PatchFiles files (processor);
    juce::StringArray messages;
    files.showMessage = [&messages] (const juce::String& title, const juce::String&) { messages.add (title); };

    const int result = inChildWithFileSizeLimit (limit, [&]
    {
        const auto outcome = files.savePatchFile (file, patches.getFullPathName());
        return (outcome == PatchFiles::Outcome::refused ? 1 : 0)
             | (messages == juce::StringArray ("Patch not saved") ? 2 : 0)
             | (processor.getPresetName() == "Basic Polysynth" && processor.isPresetEdited() ? 4 : 0);
    });

    EXPECT_EQ (result, 7);   // refused, said so, and the preset is still the edited one
    EXPECT_EQ (contentOf (file), before);
    EXPECT_EQ (folderContents (patches).size(), 1u);
}

TEST_F (FullDisk, AStarClickKeepsEveryFavourite)
{
    juce::XmlElement root ("ORVANE_FAVORITES");
    for (int i = 0; i < 300; ++i)
        root.createNewChildElement ("FAVORITE")->setAttribute ("preset", "Bass/Patch " + juce::String (i));
    ASSERT_TRUE (replaceFileWithXml (favouritesFile(), root));
    const auto before = folderContents (app.folder);

    EXPECT_EQ (inChildWithFileSizeLimit (4096, [] { return toggleFavourite ("Bass", "Reese") ? 1 : 0; }), 0);
    EXPECT_EQ (folderContents (app.folder), before);
    EXPECT_EQ (loadFavourites().size(), 300);
}

TEST_F (FullDisk, SettingsKeepTheirValues)
{
    setSettings ({ { settingKeys::latestVersion, "1.0.1" }, { settingKeys::autoUpdateCheck, "0" } });
    const auto before = folderContents (app.folder);

    EXPECT_EQ (inChildWithFileSizeLimit (40, []
    {
        setSettings ({ { settingKeys::skippedVersion, "1.0.1" }, { settingKeys::latestPage, "https://a.example/page" } });
        return 0;
    }), 0);
    EXPECT_EQ (folderContents (app.folder), before);
    EXPECT_EQ (getSetting (settingKeys::autoUpdateCheck, "1"), "0");
}

TEST_F (FullDisk, FactoryInstallWritesNoPartOfAPatch)
{
    // An upgrade: the old marker and an edited patch are there.
    ASSERT_TRUE (factoryMarkerFile (patches, 2).create().wasOk());
    const auto edited = patches.getChildFile ("Pads").getChildFile ("Glass Pad.ovnpatch");
    ASSERT_TRUE (edited.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (edited.replaceWithText ("edited glass pad"));

    const auto resources = embeddedFactoryPatches();
    ASSERT_EQ (resources.size(), factoryPatchNames().size());
    int fits = 0;
    for (const auto& resource : resources)
    {
        ASSERT_NE (resource.data, nullptr);
        fits += resource.size <= 4096 ? 1 : 0;
    }
    ASSERT_LT (fits, (int) resources.size()) << "every factory patch is below the limit: the test shows nothing";

    EXPECT_EQ (inChildWithFileSizeLimit (4096, [&] { return (int) installFactoryPresets (resources); }),
               (int) FactoryInstall::partlyInstalled);

    // Every patch is whole, or missing, or as it was (the edited one, backed up).
    for (size_t i = 0; i < resources.size(); ++i)
    {
        const auto& name = factoryPatchNames()[i];
        SCOPED_TRACE (name.name);
        const auto target = patches.getChildFile (name.category).getChildFile (juce::String (name.name) + ".ovnpatch");
        const bool fitted = resources[i].size <= 4096;
        const std::string factoryBytes (static_cast<const char*> (resources[i].data), resources[i].size);
        if (target == edited)
            EXPECT_EQ (contentOf (target), fitted ? factoryBytes : "edited glass pad");
        else if (fitted)
            EXPECT_EQ (contentOf (target), factoryBytes);
        else
            EXPECT_FALSE (target.exists());
    }
    EXPECT_EQ (contentOf (factoryBackupFolder (patches, 2).getChildFile ("Pads").getChildFile ("Glass Pad.ovnpatch")),
               "edited glass pad");
    EXPECT_TRUE (factoryMarkerFile (patches, 3).existsAsFile());
    for (const auto& f : patches.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_FALSE (f.getFileName().startsWith (".orvane-")) << f.getFullPathName();
}
#endif

} // namespace
} // namespace ovn

/*
 * Checks how factory patches get installed into the patch folder and how that folder is then
 * listed and navigated. FactoryFixture turns small PATCH trees into file text and hands it out as
 * FactoryResource pointers. The PatchLibrary fixture redirects the application folder through its
 * AppFolderScope member and resolves patchFolder() inside it. Tests call installFactoryPresets on
 * a prepared folder and check its FactoryInstall result, the version-3 marker file, the backups of
 * edited files and the bytes left on disk. The later tests check scanPatchLibrary ordering, index
 * stepping, entry lookup and the filtering done by legalPatchFileName.
 */
#include "engine/AppFolders.h"
#include "engine/PatchFile.h"
#include "support/AppFolderScope.h"
#include "support/ChildProcess.h"
#include "support/HostileFiles.h"
#include "ui/editor/PatchLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace ovn
{
namespace
{

// Factory patches made in the test, in the same text form as the embedded ones.
class FactoryFixture
{
public:
    // padding: that many more bytes in the file, for a patch that outgrows the room left on a disk.
    void add (const juce::String& category, const juce::String& name, int padding = 0)
    {
        // The smallest PATCH the install accepts here: version 1, 4 rows, width 84, plus a name
        // and a category.
        juce::ValueTree patch ("PATCH");
        patch.setProperty ("version", 1, nullptr).setProperty ("rows", 4, nullptr).setProperty ("width", 84, nullptr);
        patch.setProperty ("name", name, nullptr).setProperty ("category", category, nullptr);
        if (padding > 0)
            patch.setProperty ("notes", juce::String::repeatedString ("x", padding), nullptr);
        // Stored as std::string because resources() hands out pointers into these buffers.
        addText (patchFileText (patch).toStdString());
    }

    void addText (std::string text)  { texts.push_back (std::move (text)); }
    // An empty entry becomes a null pointer in resources(), the form of a resource that is not
    // embedded.
    void addMissing()                { texts.emplace_back(); }

    static FactoryFixture everyFactoryPatch()
    {
        FactoryFixture fixture;
        for (const auto& patch : factoryPatchNames())
            fixture.add (patch.category, patch.name);
        return fixture;
    }

    // The pointers refer to this fixture's strings, so the fixture must outlive the list and get
    // no more entries while it is in use.
    std::vector<FactoryResource> resources() const
    {
        std::vector<FactoryResource> list;
        for (const auto& text : texts)
            list.push_back ({ text.empty() ? nullptr : text.data(), text.size() });
        return list;
    }

    const std::string& text (size_t index) const { return texts[index]; }

private:
    std::vector<std::string> texts;
};

// A missing or unreadable file yields an empty string, which never equals patch text.
std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}

// The exact bytes add() writes for this patch, used to check that an install copied a resource
// unchanged.
std::string factoryText (const juce::String& category, const juce::String& name)
{
    FactoryFixture one;
    one.add (category, name);
    return one.text (0);
}

std::vector<std::string> describe (const std::vector<PatchEntry>& list)
{
    std::vector<std::string> out;
    for (const auto& entry : list)
        out.push_back ((entry.category + "/" + entry.name).toStdString());
    return out;
}

// ASSERT_TRUE only returns from put, so a failed write shows as a failure while the test goes on.
void put (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
}

// Members are initialised in declaration order, so app redirects the application folder before
// patchFolder() is read into patches.
class PatchLibrary : public ::testing::Test
{
protected:
    test::AppFolderScope app;
    const juce::File patches = patchFolder();
    const FactoryFixture factory = FactoryFixture::everyFactoryPatch();

    // Factory and user patches live at <patch folder>/<category>/<name>.ovnpatch.
    juce::File patch (const juce::String& category, const juce::String& name) const
    {
        return patches.getChildFile (category).getChildFile (name + ".ovnpatch");
    }
};

TEST_F (PatchLibrary, FactoryListHasFiftyPatchesInFiveCategories)
{
    std::map<std::string, int> counts;
    for (const auto& patch : factoryPatchNames())
        ++counts[patch.category];
    // 11 + 7 + 10 + 10 + 12 gives the fifty of the test name.
    EXPECT_EQ (counts, (std::map<std::string, int> { { "Bass", 11 }, { "Keys", 7 }, { "Leads", 10 },
                                                       { "Pads", 10 }, { "Sequences", 12 } }));
    // The resource name replaces spaces with underscores and ends in "_ovnpatch".
    EXPECT_EQ (factoryResourceName ("Acid Line"), "Acid_Line_ovnpatch");
    EXPECT_EQ (factoryResourceName ("FM Bell Lead"), "FM_Bell_Lead_ovnpatch");
    EXPECT_EQ (embeddedFactoryPatches().size(), factoryPatchNames().size());
}

TEST_F (PatchLibrary, EmbeddedFactoryPatchesAreTheListedDocuments)
{
    const auto embedded = embeddedFactoryPatches();
    int present = 0;
    for (size_t i = 0; i < embedded.size(); ++i)
    {
        // A null entry is a patch not embedded; it is skipped, and with none present the test is
        // skipped after the loop.
        if (embedded[i].data == nullptr)
            continue;
        ++present;
        const auto& listed = factoryPatchNames()[i];
        SCOPED_TRACE (listed.name);
        // The size is passed, so the text is read to its length.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (embedded[i].data),
                                                                 (int) embedded[i].size));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PATCH");
        EXPECT_EQ (xml->getStringAttribute ("name"), listed.name);
        EXPECT_EQ (xml->getStringAttribute ("category"), listed.category);
        EXPECT_EQ (xml->getIntAttribute ("version"), 1);
        EXPECT_EQ (xml->getIntAttribute ("rows"), 4);
        EXPECT_EQ (xml->getIntAttribute ("width"), 84);
    }
    if (present == 0)
        GTEST_SKIP() << "no factory patch is embedded yet";
}

TEST_F (PatchLibrary, FirstInstallLaysOutEveryCategoryAndTheMarker)
{
    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::installed);

    // The marker is an empty file, and its presence is what later runs check.
    const auto marker = patches.getChildFile (".factory-presets-v3");
    EXPECT_TRUE (marker.existsAsFile());
    EXPECT_EQ (marker.getSize(), 0);

    const std::pair<const char*, int> folders[] { { "Bass", 11 }, { "Keys", 7 }, { "Leads", 10 }, { "Pads", 10 }, { "Sequences", 12 } };
    for (const auto& [category, count] : folders)
        EXPECT_EQ (patches.getChildFile (category).getNumberOfChildFiles (juce::File::findFilesAndDirectories), count) << category;
    EXPECT_EQ (contentOf (patch ("Pads", "Glass Pad")), factoryText ("Pads", "Glass Pad"));   // the very bytes

    // Listed in the factory order, each category by name.
    const auto list = scanPatchLibrary();
    ASSERT_EQ (list.size(), 50u);
    std::vector<std::string> categories;
    for (const auto& entry : list)
        if (categories.empty() || categories.back() != entry.category.toStdString())
            categories.push_back (entry.category.toStdString());
    // Categories follow the factory order, not the alphabet, with each one appearing as a single
    // run.
    EXPECT_EQ (categories, (std::vector<std::string> { "Bass", "Leads", "Pads", "Keys", "Sequences" }));
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_TRUE (list[i].category != list[i - 1].category
                     || list[i - 1].name.compareIgnoreCase (list[i].name) < 0) << list[i].name;
    EXPECT_EQ (list.front().file, patch ("Bass", "Acid Line"));

    // Installed once: a deleted factory patch stays deleted.
    ASSERT_TRUE (patch ("Bass", "Reese").deleteFile());
    // The marker is present, so the install returns at once and does not bring Reese back.
    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::alreadyInstalled);
    EXPECT_FALSE (patch ("Bass", "Reese").exists());
}

TEST_F (PatchLibrary, FirstInstallLeavesTheUsersFileOfTheSameName)
{
    // A file already at a factory path before the first install is kept, and with no earlier
    // marker nothing is backed up.
    put (patch ("Bass", "Acid Line"), "my own acid line");
    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::installed);
    EXPECT_EQ (contentOf (patch ("Bass", "Acid Line")), "my own acid line");
    EXPECT_FALSE (factoryBackupFolder (patches, 0).exists());
}

TEST_F (PatchLibrary, UpgradeBacksUpEditedFilesOnlyIntoTheNewestOlderVersion)
{
    struct Case { std::vector<int> markers; int backupVersion; };
    // Each case lists the older markers present and the version expected to receive the backups;
    // with markers 1 and 2 the backup goes to 2.
    const Case cases[] { { { 2 }, 2 }, { { 1, 2 }, 2 }, { { 1 }, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.backupVersion);
        patches.deleteRecursively();
        patches.createDirectory();
        for (int version : c.markers)
            ASSERT_TRUE (factoryMarkerFile (patches, version).create().wasOk());

        put (patch ("Pads", "Glass Pad"), "edited glass pad");
        // This file has the factory bytes and an old time, so the later time check shows that
        // identical files are not rewritten.
        put (patch ("Bass", "Acid Line"), factoryText ("Bass", "Acid Line"));
        const juce::Time longAgo (2020, 0, 1, 12, 0);
        ASSERT_TRUE (patch ("Bass", "Acid Line").setLastModificationTime (longAgo));

        EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::installed);

        const auto backups = factoryBackupFolder (patches, c.backupVersion);
        EXPECT_EQ (contentOf (backups.getChildFile ("Pads").getChildFile ("Glass Pad.ovnpatch")), "edited glass pad");
        EXPECT_EQ (contentOf (patch ("Pads", "Glass Pad")), factoryText ("Pads", "Glass Pad"));
        // No loose files in the backup folder itself, and Pads holds only the edited file.
        EXPECT_EQ (backups.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
        EXPECT_EQ (backups.getChildFile ("Pads").getNumberOfChildFiles (juce::File::findFiles), 1);   // nothing else was backed up
        EXPECT_EQ (patch ("Bass", "Acid Line").getLastModificationTime(), longAgo);
        EXPECT_TRUE (factoryMarkerFile (patches, 3).existsAsFile());
        for (int version : c.markers)
            EXPECT_TRUE (factoryMarkerFile (patches, version).existsAsFile());
        // The version-1 folder exists only when it was the backup target.
        EXPECT_EQ (factoryBackupFolder (patches, 1).exists(), c.backupVersion == 1);
    }
}

TEST_F (PatchLibrary, ABackupAlreadyThereIsKeptBesideTheNewOne)
{
    ASSERT_TRUE (factoryMarkerFile (patches, 2).create().wasOk());
    const auto earlier = factoryBackupFolder (patches, 2).getChildFile ("Pads").getChildFile ("Glass Pad.ovnpatch");
    put (earlier, "an older backup");
    put (patch ("Pads", "Glass Pad"), "edited glass pad");

    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::installed);
    EXPECT_EQ (contentOf (earlier), "an older backup");
    // The new backup takes a free name beside the old one, with " (2)" added.
    EXPECT_EQ (contentOf (earlier.getSiblingFile ("Glass Pad (2).ovnpatch")), "edited glass pad");
}

TEST_F (PatchLibrary, FailedBackupKeepsTheEditedFileAndTheInstallIsRecorded)
{
    ASSERT_TRUE (factoryMarkerFile (patches, 2).create().wasOk());
    put (patch ("Pads", "Glass Pad"), "edited glass pad");
    // A file where the backup folder should be: no backup can be made.
    const auto blocker = factoryBackupFolder (patches, 2);
    // A plain file at the backup folder path makes creating the folder fail.
    put (blocker, "in the way");

    // The edited file stays, the other patches are still installed, and the marker is still
    // written.
    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::partlyInstalled);
    EXPECT_EQ (contentOf (patch ("Pads", "Glass Pad")), "edited glass pad");   // never replaced without a backup
    EXPECT_TRUE (factoryMarkerFile (patches, 3).existsAsFile());
    EXPECT_EQ (contentOf (patch ("Pads", "Warm Strings")), factoryText ("Pads", "Warm Strings"));   // the rest went on

    ASSERT_TRUE (blocker.deleteFile());
    // The marker makes the next run return at once, so the file is not replaced even now that a
    // backup would work.
    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::alreadyInstalled);
    EXPECT_EQ (contentOf (patch ("Pads", "Glass Pad")), "edited glass pad");
}

// An install that can never complete (here a file where a category folder
// goes) must not run again at every editor: each run would back up and
// replace the user's edits once more and bring back deleted factory patches.
TEST_F (PatchLibrary, AnInstallThatCannotCompleteRunsOnce)
{
    ASSERT_TRUE (factoryMarkerFile (patches, 2).create().wasOk());
    const auto blocker = patches.getChildFile ("Keys");
    put (blocker, "a file where the Keys folder goes");
    put (patch ("Pads", "Glass Pad"), "edited before the upgrade");

    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::partlyInstalled);
    EXPECT_TRUE (factoryMarkerFile (patches, 3).existsAsFile());
    EXPECT_EQ (contentOf (blocker), "a file where the Keys folder goes");
    // The failure in Keys does not stop Bass from getting all 11 patches.
    EXPECT_EQ (patches.getChildFile ("Bass").getNumberOfChildFiles (juce::File::findFiles), 11);
    const auto backups = factoryBackupFolder (patches, 2).getChildFile ("Pads");
    EXPECT_EQ (contentOf (backups.getChildFile ("Glass Pad.ovnpatch")), "edited before the upgrade");

    // The user edits and deletes factory patches; the next editors leave them so.
    put (patch ("Pads", "Glass Pad"), "edited after the upgrade");
    ASSERT_TRUE (patch ("Bass", "Reese").deleteFile());
    for (int editor = 0; editor < 2; ++editor)
        EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::alreadyInstalled);

    EXPECT_EQ (contentOf (patch ("Pads", "Glass Pad")), "edited after the upgrade");
    EXPECT_FALSE (patch ("Bass", "Reese").exists());
    // The later runs made no second backup of the file edited after the upgrade.
    EXPECT_EQ (backups.getNumberOfChildFiles (juce::File::findFiles), 1);
}

#if OVN_TEST_HAS_CHILD_LIMITS
// A first install that runs out of room leaves no marker, so the next editor
// brings what is missing; what was already there, the user's own and what
// the first run installed and the user changed since, stays as it is.
TEST_F (PatchLibrary, AFirstInstallCutShortByAFullDiskIsCompletedByTheNextEditor)
{
    // Odd-indexed patches get 8000 bytes of notes, more than the 4096-byte limit, so only
    // even-indexed ones can be written; that is 25 of 50.
    constexpr rlim_t roomLeft = 4096;
    FactoryFixture fixture;   // every other patch too large for the room left
    int index = 0;
    for (const auto& p : factoryPatchNames())
        fixture.add (p.category, p.name, index++ % 2 == 0 ? 0 : 8000);
    const auto resources = fixture.resources();
    put (patch ("Bass", "Acid Line"), "my own acid line");

    const auto installed = [this]
    {
        int count = 0;
        for (const auto& p : factoryPatchNames())
            count += patch (p.category, p.name).existsAsFile() ? 1 : 0;
        return count;
    };

    // The install result comes back as an int to be compared with incomplete.
    EXPECT_EQ (test::inChildWithFileSizeLimit (roomLeft, [&] { return (int) installFactoryPresets (resources); }),
               (int) FactoryInstall::incomplete);
    EXPECT_FALSE (factoryMarkerFile (patches, 3).exists());
    // The 24 even-indexed factory files written, plus the user's own Acid Line at index 0, which
    // was not replaced.
    EXPECT_EQ (installed(), 25);
    // ASSERT, because the next line overwrites this file.
    ASSERT_EQ (contentOf (patch ("Bass", "FM Bass")), fixture.text (2));   // one the first run put there
    put (patch ("Bass", "FM Bass"), "my edited fm bass");

    // Without a marker this run installs again, filling the odd-indexed gaps such as Dub Bass (1)
    // and Techno Stab (49) and leaving existing files alone.
    EXPECT_EQ (installFactoryPresets (resources), FactoryInstall::installed);
    EXPECT_TRUE (factoryMarkerFile (patches, 3).existsAsFile());
    EXPECT_EQ (installed(), 50);
    EXPECT_EQ (contentOf (patch ("Bass", "Acid Line")), "my own acid line");
    EXPECT_EQ (contentOf (patch ("Bass", "FM Bass")), "my edited fm bass");
    EXPECT_EQ (contentOf (patch ("Bass", "Dub Bass")), fixture.text (1));
    EXPECT_EQ (contentOf (patch ("Sequences", "Techno Stab")), fixture.text (49));
    // No backup was made, since the first run never got a marker written.
    EXPECT_FALSE (factoryBackupFolder (patches, 0).exists());

    // Complete now: a patch deleted from here on stays deleted.
    ASSERT_TRUE (patch ("Bass", "Reese").deleteFile());
    EXPECT_EQ (installFactoryPresets (resources), FactoryInstall::alreadyInstalled);
    EXPECT_FALSE (patch ("Bass", "Reese").exists());
}
#endif

TEST_F (PatchLibrary, UnusableResourcesAreSkippedAndNamesStayInsideThePatchFolder)
{
    // Apart from the first entry, these are a missing resource, text that is not XML, a wrong root
    // tag, an empty name, "..", path-escaping names and illegal characters.
    FactoryFixture fixture;
    fixture.add ("Bass", "Good One");
    fixture.addMissing();
    fixture.addText ("not xml");
    fixture.addText ("<SETTINGS name=\"x\" category=\"Bass\"/>");
    fixture.add ("Bass", "");
    fixture.add ("..", "Up");
    fixture.add ("../../Escaped", "Up");
    fixture.add ("Bass", "../../../Escaped");
    fixture.add ("Bass", "..");
    fixture.add ("Le/ads", "Sl\\ash");
    fixture.add ("Bass", "Co:lon?");

    // Skipped resources make the result partlyInstalled, yet the marker is written.
    EXPECT_EQ (installFactoryPresets (fixture.resources()), FactoryInstall::partlyInstalled);
    EXPECT_TRUE (factoryMarkerFile (patches, 3).existsAsFile());

    // Only the patch folder was written to, and only legal names inside it.
    EXPECT_EQ (app.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    EXPECT_FALSE (app.folder.getParentDirectory().getChildFile ("Escaped").exists());
    const auto list = scanPatchLibrary();
    // Illegal characters are dropped, not replaced: "Co:lon?" becomes Colon, and "Le/ads" with
    // "Sl\ash" becomes Leads/Slash.
    EXPECT_EQ (describe (list), (std::vector<std::string> { "Bass/Colon", "Bass/Good One", "Leads/Slash" }));
    for (const auto& entry : list)
        EXPECT_EQ (entry.file.getParentDirectory().getParentDirectory(), patches);
}

TEST_F (PatchLibrary, NoApplicationFolderMeansNoInstallAndNoWrites)
{
    // With no folder, patchFolder is empty, the install reports noFolder and the scan lists
    // nothing; the folder is restored before the checks below.
    setMissingApplicationFolderForTesting();
    EXPECT_EQ (patchFolder(), juce::File());
    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::noFolder);
    EXPECT_TRUE (scanPatchLibrary().empty());
    setApplicationFolderForTesting (app.folder);

    // Not beside the working directory, not at the root, not in the test's own folder.
    for (const auto& base : { juce::File::getCurrentWorkingDirectory(), juce::File ("/"), patches })
        for (const char* name : { "Patches", "Mirefold", "Bass", ".factory-presets-v3" })
            EXPECT_FALSE (base.getChildFile (name).exists()) << base.getFullPathName() << " " << name;
}

#if JUCE_LINUX
TEST_F (PatchLibrary, InstallWaitsForAnotherProcessInstalling)
{
    // The framework keeps its inter-process lock files in /var/tmp (/tmp without it).
    const juce::File varTmp ("/var/tmp");
    const auto lockFile = (varTmp.isDirectory() ? varTmp : juce::File ("/tmp")).getChildFile (factoryInstallLockName());
    // The file must exist before fork, so the child's open can succeed.
    lockFile.create();
    const std::string path = lockFile.getFullPathName().toStdString();

    // held carries the child's answer to the parent, and release tells the child to let go.
    int held[2], release[2];
    ASSERT_EQ (pipe (held), 0);
    ASSERT_EQ (pipe (release), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Only system calls here: the other process holds the lock until told.
        const int fd = open (path.c_str(), O_RDWR);
        // The zeroed struct leaves l_start and l_len at 0, which locks the whole file; F_SETLKW
        // blocks until the lock is granted.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // 'n' reports that the open or the lock failed, which fails the assert below instead of
        // hanging.
        char answer = (fd >= 0 && fcntl (fd, F_SETLKW, &lock) == 0) ? 'y' : 'n';
        (void) ! write (held[1], &answer, 1);
        (void) ! read (release[0], &answer, 1);
        // _exit leaves the child without running exit handlers or test teardown copied from the
        // parent.
        _exit (0);
    }

    char answer = 'n';
    (void) ! read (held[0], &answer, 1);
    const auto whileHeld = installFactoryPresets (factory.resources(), 100);
    // Checked before release, so nothing written while waiting is missed.
    const bool wroteWhileHeld = patches.getChildFile ("Bass").exists() || factoryMarkerFile (patches, 3).exists();
    (void) ! write (release[1], "x", 1);
    waitpid (child, nullptr, 0);

    // The asserts come after release and waitpid, so a failure never leaves the child blocked in
    // read.
    ASSERT_EQ (answer, 'y');
    EXPECT_EQ (whileHeld, FactoryInstall::busy);
    EXPECT_FALSE (wroteWhileHeld);
    EXPECT_EQ (installFactoryPresets (factory.resources()), FactoryInstall::installed);
}
#endif

TEST_F (PatchLibrary, ScanListsFactoryCategoriesThenOtherFoldersThenMyPatches)
{
    // Hidden and "_temp" names are listed, while these are left out: other extensions, nested
    // folders, a directory named like a patch, the ".partial" file, the marker and the "(v2)"
    // backup folder.
    for (const char* path : { "Bass/b.ovnpatch", "Bass/A.ovnpatch", "Bass/.hidden.ovnpatch",
                              "Bass/b_temp1f2e3d4c.ovnpatch", "Bass/Sub_temp1.ovnpatch", "Bass/notes.txt",
                              "Bass/Deep/inner.ovnpatch", "Bass/.orvane-0123456789abcdef.partial",
                              "Keys/Clav.ovnpatch", "Leads/Saw.ovnpatch",
                              "Drums/Kick.ovnpatch", "apple/Crisp.ovnpatch", "bass/lower.ovnpatch",
                              "Old factory presets (v2)/Pads/Glass Pad.ovnpatch",
                              "old factory presets/Kept.ovnpatch", "Empty/readme.txt",
                              "Mine.ovnpatch", "Loose_tempo.ovnpatch", "Drone_tempfade.ovnpatch", ".factory-presets-v3" })
        put (patches.getChildFile (path), "x");
    patches.getChildFile ("Bass").getChildFile ("Folder.ovnpatch").createDirectory();

    // Names sort without case inside a category: .hidden, A, b, b_temp..., Sub_temp1.
    std::vector<std::string> bass { "Bass/.hidden", "Bass/A", "Bass/b", "Bass/b_temp1f2e3d4c", "Bass/Sub_temp1" };
   #if OVN_TEST_HAS_FIFOS
    // Only regular files are patches: a FIFO or a device would block or never
    // end when opened. A link to a patch is one.
    ASSERT_TRUE (test::makeFifo (patches.getChildFile ("Bass").getChildFile ("Fifo.ovnpatch")));
    ASSERT_TRUE (test::makeSymlink (patches.getChildFile ("Bass").getChildFile ("Zero.ovnpatch"), "/dev/zero"));
    ASSERT_TRUE (test::makeSymlink (patches.getChildFile ("Bass").getChildFile ("Linked.ovnpatch"),
                                    patches.getChildFile ("Mine.ovnpatch").getFullPathName()));
    // Linked sorts before Sub_temp1; the FIFO and the /dev/zero link are not listed.
    bass.insert (bass.begin() + 4, "Bass/Linked");
   #endif

    // The watchdog reports a scan that blocks, for instance on opening the FIFO.
    const test::Watchdog watchdog ("scan", 5);
    auto expected = bass;
    // Factory categories come in factory order, with Pads and Sequences absent. Other folders
    // follow sorted without case, and Empty holds no patch. Loose files come last under "My
    // Patches".
    for (const char* entry : { "Leads/Saw", "Keys/Clav", "apple/Crisp", "bass/lower", "Drums/Kick",
                               "old factory presets/Kept", "My Patches/Drone_tempfade", "My Patches/Loose_tempo",
                               "My Patches/Mine" })
        expected.push_back (entry);
    EXPECT_EQ (describe (scanPatchLibrary()), expected);
    EXPECT_FALSE (watchdog.fired());
}

TEST_F (PatchLibrary, SteppingWrapsAtBothEnds)
{
    struct Case { int current, direction, count, expected; };
    // Each row is current, direction, count and expected index.
    const Case cases[] {
        { 2, +1, 5, 3 }, { 2, -1, 5, 1 },
        { 4, +1, 5, 0 }, { 0, -1, 5, 4 },     // past either end comes round
        { -1, +1, 5, 0 }, { -1, -1, 5, 4 },   // not in the library: first or last
        { 9, +1, 5, 0 },                      // a stale index counts as none
        { 0, +1, 1, 0 }, { 0, -1, 1, 0 },
        { -1, +1, 0, -1 }, { 0, -1, 0, -1 },  // an empty library steps nowhere
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.current << " " << c.direction << " " << c.count);
        EXPECT_EQ (steppedPatchIndex (c.current, c.direction, c.count), c.expected);
    }

    const std::vector<PatchEntry> list { { "Bass", "A", {} }, { "Bass", "B", {} }, { "bass", "B", {} }, { "Bass", "B", {} } };
    // Entries 1 and 3 match exactly; the lowercase "bass" at 2 does not count.
    EXPECT_EQ (findPatchEntry (list, "Bass", "B"), 3);   // the last match
    EXPECT_EQ (findPatchEntry (list, "Bass", "a"), -1);  // exact only
    EXPECT_EQ (findPatchEntry (list, {}, "Starter Patch"), -1);
}

TEST_F (PatchLibrary, LegalNamesNeverLeaveOrHideInTheFolder)
{
    // Each pair is an input and its expected result. Slashes, backslashes, "?" and "*" are dropped
    // and inner dots stay. Blank names, dot-only names and any result that would start with a dot
    // give an empty name, so "../x" fails as well.
    const std::pair<const char*, const char*> cases[] {
        { "Warm Pad", "Warm Pad" }, { "a/b\\c", "abc" }, { "What? *Now*", "What Now" },
        { "..", "" }, { ".", "" }, { "../x", "" }, { ".hidden", "" }, { "", "" }, { "  ", "" },
        { "Bright.Lead", "Bright.Lead" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (legalPatchFileName (in), out) << in;
}

} // namespace
} // namespace ovn

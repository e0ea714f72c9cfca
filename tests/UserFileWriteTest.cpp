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
#include "support/ChildProcess.h"
#include "support/HostileFiles.h"
#include "ui/editor/PatchFiles.h"
#include "ui/editor/PatchLibrary.h"
#include "ui/editor/SettingsFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#if OVN_TEST_HAS_FIFOS
 #include <climits>
 #include <cstdlib>
 #include <sys/stat.h>
#endif

namespace ovn
{
namespace
{

using test::AppFolderScope;
#if OVN_TEST_HAS_CHILD_LIMITS
using test::inChildWithFileSizeLimit;
#endif

// Reads the whole file as bytes and returns them as a string, so comparisons are byte for byte.
// The block starts empty and the read's result is not checked, so a missing file compares as an
// empty string.
std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}

// Everything in a folder, recursively, as relative paths with their bytes.
std::map<std::string, std::string> folderContents (const juce::File& folder)
{
    // Keyed by path relative to the folder, so the map's size counts every regular file at any
    // depth. A leftover temporary or a copy kept aside raises the count by one. Comparing two maps
    // compares both names and bytes, which the full-disk cases use to show that nothing at all
    // changed.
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

    // The new content is far longer than the three-byte "old", so any write cut short shows in the
    // comparison below.
    const std::string bytes (100000, 'n');
    EXPECT_TRUE (replaceFileWithBytes (target, bytes.data(), bytes.size()));
    EXPECT_EQ (contentOf (target), bytes);
    // A null pointer with size zero is a valid request. It empties the file rather than being
    // refused.
    EXPECT_TRUE (replaceFileWithBytes (target, nullptr, 0));
    EXPECT_EQ (target.getSize(), 0);
    // Only the target is left, so no temporary file from either write remains beside it.
    EXPECT_EQ (folderContents (app.folder).size(), 1u);

    // Where nothing can be written, nothing changes.
    const auto folderInTheWay = app.folder.getChildFile ("Taken.ovnpatch");
    ASSERT_TRUE (folderInTheWay.getChildFile ("inside").create().wasOk());
    // A folder stands where the file would go, so there is no file to replace and the call returns
    // false.
    EXPECT_FALSE (replaceFileWithBytes (folderInTheWay, "x", 1));
    EXPECT_FALSE (replaceFileWithBytes (app.folder.getChildFile ("Missing").getChildFile ("a.xml"), "x", 1));
    // A default juce::File has an empty path.
    EXPECT_FALSE (replaceFileWithBytes (juce::File(), "x", 1));
    EXPECT_TRUE (folderInTheWay.getChildFile ("inside").existsAsFile());
    EXPECT_FALSE (app.folder.getChildFile ("Missing").exists());
    // Two files: Warm Pad.ovnpatch, and Taken.ovnpatch/inside, which is found because
    // folderContents recurses.
    EXPECT_EQ (folderContents (app.folder).size(), 2u);
}

// The old file goes under its other name only as the new one takes its
// place; whatever fails, both names hold what they held.
TEST (UserFileWrite, TheOldFileIsKeptUnderAnotherNameOnlyOnceTheNewOneIsInPlace)
{
    AppFolderScope app;
    const auto target = app.folder.getChildFile ("Settings.xml");
    const auto aside = app.folder.getChildFile ("Settings (unreadable).xml");
    ASSERT_TRUE (target.replaceWithText ("old"));

    // The fourth argument names where the old bytes go. After success the target holds "new" and
    // the aside name holds "old".
    EXPECT_TRUE (replaceFileWithBytes (target, "new", 3, aside));
    EXPECT_EQ (contentOf (target), "new");
    EXPECT_EQ (contentOf (aside), "old");

    // Something already under that name is never replaced, and nothing is written.
    ASSERT_TRUE (aside.replaceWithText ("the user's"));
    // The aside name is taken, so the whole call returns false before the target is touched.
    EXPECT_FALSE (replaceFileWithBytes (target, "newer", 5, aside));
    EXPECT_EQ (contentOf (target), "new");
    EXPECT_EQ (contentOf (aside), "the user's");

    // Nothing to keep: the new file is written all the same.
    const auto missing = app.folder.getChildFile ("Favorites.xml");
    EXPECT_TRUE (replaceFileWithBytes (missing, "first", 5, app.folder.getChildFile ("Favorites (unreadable).xml")));
    EXPECT_EQ (contentOf (missing), "first");
    // With no old file to keep, the aside name is never created.
    EXPECT_FALSE (app.folder.getChildFile ("Favorites (unreadable).xml").exists());
    // Three files: Settings.xml, its aside copy, and Favorites.xml.
    EXPECT_EQ (folderContents (app.folder).size(), 3u);
}

#if OVN_TEST_HAS_FIFOS
// stat follows links, so this reports the mode of what a link leads to. Masking with 0777 keeps
// only the permission bits. It returns -1 when the path cannot be resolved.
int modeOf (const juce::File& file)
{
    struct stat st {};
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 0777) : -1;
}

// lstat looks at the path itself, so a link to a FIFO is not counted as a FIFO.
bool isFifo (const juce::File& file)
{
    struct stat st {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISFIFO (st.st_mode);
}

// chmod follows links, so this changes what a link leads to, not the link.
bool setMode (const juce::File& file, int mode)
{
    return ::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode) == 0;
}

// A managed dotfile or a patch kept in a synced folder is a symbolic link: a
// save writes the file it leads to, beside that file, and the link stays.
TEST (UserFileWrite, AWriteThroughALinkWritesWhatItLeadsToAndKeepsTheLink)
{
    AppFolderScope app;
    const auto synced = app.folder.getChildFile ("Synced");
    ASSERT_TRUE (synced.createDirectory().wasOk());
    ASSERT_TRUE (synced.getChildFile ("a.xml").replaceWithText ("old"));
    ASSERT_TRUE (synced.getChildFile ("r.xml").replaceWithText ("old"));
    ASSERT_TRUE (synced.getChildFile ("c.xml").replaceWithText ("old"));

    // link is a name inside app.folder. leadsTo is the exact text stored in the link. lands is the
    // file that must receive the bytes.
    struct Case { const char* name; const char* link; juce::String leadsTo; juce::File lands; };
    const Case cases[] {
        { "absolute", "a.xml", synced.getChildFile ("a.xml").getFullPathName(), synced.getChildFile ("a.xml") },
        { "relative", "r.xml", "Synced/r.xml", synced.getChildFile ("r.xml") },
        { "through a second link", "c.xml", synced.getChildFile ("c2.xml").getFullPathName(), synced.getChildFile ("c.xml") },
        { "to a file not there yet", "d.xml", synced.getChildFile ("d.xml").getFullPathName(), synced.getChildFile ("d.xml") },
    };
    // The second link is made before the loop, so the chain c.xml, then Synced/c2.xml, then
    // Synced/c.xml exists when that case runs. Its text "c.xml" is read relative to Synced.
    ASSERT_TRUE (test::makeSymlink (synced.getChildFile ("c2.xml"), "c.xml"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto link = app.folder.getChildFile (c.link);
        // A relative target such as "Synced/r.xml" is resolved from the link's own folder,
        // app.folder.
        ASSERT_TRUE (test::makeSymlink (link, c.leadsTo));

        EXPECT_TRUE (replaceFileWithBytes (link, "new", 3));
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (contentOf (c.lands), "new");
        // Reading through the link gives the new bytes too, so the link still leads to the file
        // that was written.
        EXPECT_EQ (contentOf (link), "new");
    }
    // Five entries: a, r, c and d.xml, plus c2.xml, which counts as a file because it leads to
    // one. No temporary is left in Synced.
    EXPECT_EQ (synced.findChildFiles (juce::File::findFiles, false, "*").size(), 5);   // four files and the second link

    // A link to no regular file is never followed: to a FIFO it is replaced
    // as a whole, as such a file is; to a folder or in a loop it is left, and
    // the write fails, as a folder in the file's place makes it fail.
    const auto fifo = synced.getChildFile ("fifo");
    ASSERT_TRUE (test::makeFifo (fifo));
    const auto folderBehind = synced.getChildFile ("Folder");
    ASSERT_TRUE (folderBehind.createDirectory().wasOk());
    const auto link = app.folder.getChildFile ("link");
    // app.folder/loop leads to link. Once link leads back to loop, following either never ends.
    ASSERT_TRUE (test::makeSymlink (app.folder.getChildFile ("loop"), link.getFullPathName()));

    struct Whole { const char* name; juce::String leadsTo; bool replaced; };
    const Whole wholes[] {
        { "to a FIFO", fifo.getFullPathName(), true },
        { "to a folder", folderBehind.getFullPathName(), false },
        { "in a loop", app.folder.getChildFile ("loop").getFullPathName(), false },
    };
    for (const auto& w : wholes)
    {
        SCOPED_TRACE (w.name);
        ASSERT_TRUE (test::makeSymlink (link, w.leadsTo));
        EXPECT_EQ (replaceFileWithBytes (link, "new", 3), w.replaced);
        EXPECT_EQ (link.isSymbolicLink(), ! w.replaced);
        if (w.replaced)
        {
            EXPECT_EQ (contentOf (link), "new");
        }
    }
    // The FIFO is still a FIFO and the folder is still empty, so nothing was written into what the
    // links led to. No ".orvane-" temporary remains anywhere below app.folder.
    EXPECT_TRUE (isFifo (fifo));
    EXPECT_TRUE (folderBehind.isDirectory());
    EXPECT_EQ (folderBehind.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (app.folder.findChildFiles (juce::File::findFiles, true, ".orvane-*").size(), 0);
}

// The path as the disk resolves it, every link and ".." followed.
juce::File realPathOf (const juce::File& file)
{
    // realpath resolves every link and "..", and yields an empty File when any part is missing.
    char resolved[PATH_MAX];
    return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::File (resolved) : juce::File();
}

// A folder linked into the patch folder from elsewhere: a relative link in it
// climbs out of where it really lies, not out of the patch folder. Read on
// the path's text, "../Band/Lead.ovnpatch" from Patches/Shared named the
// user's own Patches/Band/Lead.ovnpatch, which a save then overwrote.
TEST (UserFileWrite, ARelativeLinkInALinkedFolderLeadsWhereTheSystemSays)
{
    AppFolderScope app;
    const auto patches = patchFolder();
    const auto cloud = app.folder.getChildFile ("Cloud");
    const auto sharedReally = cloud.getChildFile ("Shared");
    const auto bandReally = cloud.getChildFile ("Band");
    ASSERT_TRUE (sharedReally.createDirectory().wasOk());
    ASSERT_TRUE (bandReally.createDirectory().wasOk());
    // patches/Shared is an absolute link into Cloud/Shared. Cloud/Alias is a relative link read
    // from Cloud, so it leads to Cloud/Band.
    ASSERT_TRUE (test::makeSymlink (patches.getChildFile ("Shared"), sharedReally.getFullPathName()));
    ASSERT_TRUE (test::makeSymlink (cloud.getChildFile ("Alias"), "Band"));

    const auto usersLead = patches.getChildFile ("Band").getChildFile ("Lead.ovnpatch");
    const auto cloudLead = bandReally.getChildFile ("Lead.ovnpatch");
    ASSERT_TRUE (usersLead.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (usersLead.replaceWithText ("the user's own lead"));
    ASSERT_TRUE (cloudLead.replaceWithText ("the shared lead"));

    struct Case { const char* name; const char* leadsTo; juce::File lands; };
    const Case cases[] {
        { "up from where it lies", "../Band/Lead.ovnpatch", cloudLead },
        { "through a second link", "Hop.ovnpatch", cloudLead },          // Hop.ovnpatch -> ../Band/Lead.ovnpatch
        { "through a linked folder", "../Alias/Lead.ovnpatch", cloudLead },
        { "to a file not there yet", "../Band/New.ovnpatch", bandReally.getChildFile ("New.ovnpatch") },
        { "into a folder that is not there", "../Missing/../Band/Lead.ovnpatch", juce::File() },
        { "to a folder", "../Band", juce::File() },
        { "to a folder, by its dots", "..", juce::File() },
    };
    // Hop.ovnpatch's text is read from Cloud/Shared, where it really lies, so it reaches
    // Cloud/Band/Lead.ovnpatch.
    ASSERT_TRUE (test::makeSymlink (sharedReally.getChildFile ("Hop.ovnpatch"), "../Band/Lead.ovnpatch"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto link = patches.getChildFile ("Shared").getChildFile ("Lead.ovnpatch");
        ASSERT_TRUE (test::makeSymlink (link, c.leadsTo));
        // A previous case may have written "saved" here, so each case starts from the same shared
        // content.
        ASSERT_TRUE (cloudLead.replaceWithText ("the shared lead"));

        // An empty File means the link must not resolve. Otherwise only the parent is resolved,
        // because New.ovnpatch does not exist yet and realpath needs an existing path. For
        // example, Cloud/Band resolves and the file name is appended.
        const auto expected = c.lands == juce::File() ? juce::File()
                                                      : realPathOf (c.lands.getParentDirectory()).getChildFile (c.lands.getFileName());
        EXPECT_EQ (fileBehindLinks (link).getFullPathName(), expected.getFullPathName());
        // The two failing cases are these. "../Missing/../Band" fails because Missing must exist
        // for the system to step through it. The folder cases fail because a folder is never a
        // file to replace.
        EXPECT_EQ (replaceFileWithBytes (link, "saved", 5), c.lands != juce::File());
        EXPECT_TRUE (link.isSymbolicLink());
        if (c.lands != juce::File())
        {
            EXPECT_EQ (contentOf (c.lands), "saved");
        }
        EXPECT_EQ (contentOf (usersLead), "the user's own lead");
        // Resolved as text, the link would land in patches/Band. Nothing new appears there, and
        // Lead.ovnpatch stays the only file.
        EXPECT_FALSE (patches.getChildFile ("Band").getChildFile ("New.ovnpatch").exists());
        EXPECT_EQ (patches.getChildFile ("Band").getNumberOfChildFiles (juce::File::findFiles), 1);
        // Removes the file the "not there yet" case created, so every case starts with the same
        // Cloud/Band.
        bandReally.getChildFile ("New.ovnpatch").deleteFile();
    }
    EXPECT_TRUE (bandReally.isDirectory());
    // The failed write created none of the folders its path named.
    EXPECT_FALSE (cloud.getChildFile ("Missing").exists());

    // The save the user makes from the dialog lands there too.
    const auto link = patches.getChildFile ("Shared").getChildFile ("Lead.ovnpatch");
    ASSERT_TRUE (test::makeSymlink (link, "../Band/Lead.ovnpatch"));
    OrvaneAudioProcessor processor;
    PatchFiles files (processor);
    // Cleared so the save has no message to show.
    files.showMessage = {};
    // The second argument is the patch root the save is made under.
    EXPECT_EQ (files.savePatchFile (link, patches.getFullPathName()), PatchFiles::Outcome::done);
    // "<PATCH" shows that real patch document text landed in the file behind the link.
    EXPECT_TRUE (contentOf (cloudLead).find ("<PATCH") != std::string::npos) << contentOf (cloudLead);
    EXPECT_EQ (contentOf (usersLead), "the user's own lead");
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (app.folder.findChildFiles (juce::File::findFiles, true, ".orvane-*").size(), 0);
}

// Replaced as a whole, a device or a FIFO hands on none of its permission
// bits: a patch where a link to /dev/null was would otherwise be writable by
// everyone.
TEST (UserFileWrite, ADeviceOrFifoReplacedAsAWholeGivesTheModeOfANewFile)
{
    AppFolderScope app;
    const auto fresh = app.folder.getChildFile ("Fresh.ovnpatch");
    ASSERT_TRUE (replaceFileWithBytes (fresh, "new", 3));
    // Taken from a freshly created file, so the expected mode follows whatever mask the process
    // has rather than a fixed number.
    const int newFileMode = modeOf (fresh);

    const auto fifo = app.folder.getChildFile ("Elsewhere").getChildFile ("fifo");
    ASSERT_TRUE (test::makeFifo (fifo));
    // A mode of 0666 on the source makes any copied bits visible.
    ASSERT_TRUE (setMode (fifo, 0666));

    struct Case { const char* name; std::function<bool (const juce::File&)> make; };
    const Case cases[] {
        { "a link to /dev/null", [] (const juce::File& f) { return test::makeSymlink (f, "/dev/null"); } },
        { "a link to a FIFO", [&fifo] (const juce::File& f) { return test::makeSymlink (f, fifo.getFullPathName()); } },
        { "a FIFO", [] (const juce::File& f) { return test::makeFifo (f) && setMode (f, 0666); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto patch = app.folder.getChildFile ("Patch.ovnpatch");
        ASSERT_TRUE (c.make (patch));

        EXPECT_TRUE (replaceFileWithBytes (patch, "new", 3));
        EXPECT_FALSE (patch.isSymbolicLink());
        EXPECT_TRUE (isRegularFile (patch));
        EXPECT_EQ (contentOf (patch), "new");
        EXPECT_EQ (modeOf (patch), newFileMode);
        // This guards against a mask under which new files would themselves be 0666, where the
        // equality check above would show nothing.
        EXPECT_NE (modeOf (patch), 0666);
    }

    // What the links led to is as it was.
    EXPECT_TRUE (isFifo (fifo));
    EXPECT_EQ (modeOf (fifo), 0666);
    EXPECT_EQ (modeOf (juce::File ("/dev/null")), 0666);
}

TEST (UserFileWrite, EveryUserFileSavedThroughALinkKeepsTheLink)
{
    AppFolderScope app;
    const auto patches = patchFolder();
    const auto synced = app.folder.getChildFile ("Synced");
    ASSERT_TRUE (synced.createDirectory().wasOk());
    OrvaneAudioProcessor processor;
    PatchFiles files (processor);
    files.showMessage = {};

    // link is the path the program writes. old is what the synced file holds first. holds is a
    // piece of text that must appear in it after save runs.
    struct Case { const char* name; juce::File link; const char* old; std::function<void()> save; const char* holds; };
    const Case cases[] {
        { "patch", patches.getChildFile ("Bass").getChildFile ("Linked.ovnpatch"), "<PATCH/>",
          [&] { EXPECT_EQ (files.savePatchFile (patches.getChildFile ("Bass").getChildFile ("Linked.ovnpatch"),
                                                patches.getFullPathName()), PatchFiles::Outcome::done); },
          "category=\"Bass\"" },
        { "favourites", favouritesFile(), "<ORVANE_FAVORITES/>",
          [] { EXPECT_TRUE (toggleFavourite ("Bass", "Reese")); }, "Bass/Reese" },
        { "settings", settingsFile(), "<ORVANE_SETTINGS autoUpdateCheck=\"0\"/>",
          [] { setSettings ({ { settingKeys::skippedVersion, "1.0.1" } }); }, "skippedVersion=\"1.0.1\"" },
        { "unreadable favourites", favouritesFile(), "garbage",
          [] { EXPECT_TRUE (toggleFavourite ("Keys", "Clav")); }, "Keys/Clav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own file in Synced named after it, for example "patch.xml".
        const auto target = synced.getChildFile (juce::String (c.name) + ".xml");
        ASSERT_TRUE (target.replaceWithText (c.old));
        ASSERT_TRUE (test::makeSymlink (c.link, target.getFullPathName()));

        // Each save goes through the link at the program's own path, not to the synced file
        // directly.
        c.save();
        EXPECT_TRUE (c.link.isSymbolicLink());
        EXPECT_TRUE (contentOf (target).find (c.holds) != std::string::npos) << contentOf (target);
    }

    // The settings kept what they held; the unreadable file was kept aside
    // beside the file it was, not beside the link.
    EXPECT_EQ (getSetting (settingKeys::autoUpdateCheck, "1"), "0");
    EXPECT_EQ (contentOf (synced.getChildFile ("unreadable favourites (unreadable).xml")), "garbage");
    // Nothing with "unreadable" in its name lies directly in app.folder, where the favourites link
    // is.
    EXPECT_EQ (app.folder.findChildFiles (juce::File::findFiles, false, "*unreadable*").size(), 0);
}

TEST (UserFileWrite, AReplacedFileKeepsItsPermissionsAndAWriteProtectedOneStays)
{
    struct Case { int mode; bool replaced; };
    // The first three modes give the owner write permission and are replaced. The last three do
    // not, and their file must stay as it was.
    const Case cases[] { { 0600, true }, { 0640, true }, { 0664, true },
                         { 0444, false }, { 0400, false }, { 0500, false } };

    AppFolderScope app;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::oct << c.mode);
        const auto file = app.folder.getChildFile ("file.xml");
        // Deleted first, so replaceWithText makes a new file with the default mode before setMode
        // applies the case's mode.
        file.deleteFile();
        ASSERT_TRUE (file.replaceWithText ("old"));
        ASSERT_TRUE (setMode (file, c.mode));

        EXPECT_EQ (replaceFileWithBytes (file, "new", 3), c.replaced);
        EXPECT_EQ (contentOf (file), c.replaced ? "new" : "old");
        // A replaced file carries the old file's mode, for example 0640 stays 0640.
        EXPECT_EQ (modeOf (file), c.mode);
        EXPECT_EQ (folderContents (app.folder).size(), 1u);
        // Made writable again so the next round starts from a writable file.
        setMode (file, 0600);
    }

    // A read-only patch is not saved over, as in a read-only folder, and the
    // user is told; nor is a read-only file behind a link.
    const auto patches = patchFolder();
    const auto patch = patches.getChildFile ("Kept.ovnpatch");
    ASSERT_TRUE (patch.replaceWithText ("<PATCH/>"));
    ASSERT_TRUE (setMode (patch, 0444));
    ASSERT_TRUE (test::makeSymlink (patches.getChildFile ("Link.ovnpatch"), patch.getFullPathName()));

    OrvaneAudioProcessor processor;
    PatchFiles files (processor);
    juce::StringArray messages;
    files.showMessage = [&messages] (const juce::String& title, const juce::String&) { messages.add (title); };
    for (const char* name : { "Kept.ovnpatch", "Link.ovnpatch" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (files.savePatchFile (patches.getChildFile (name), patches.getFullPathName()), PatchFiles::Outcome::refused);
        EXPECT_EQ (contentOf (patch), "<PATCH/>");
    }
    // One "Patch not saved" title per refused save, shown through showMessage.
    EXPECT_EQ (messages, juce::StringArray ({ "Patch not saved", "Patch not saved" }));
    // The refused save did not rename the loaded preset.
    EXPECT_EQ (processor.getPresetName(), "Starter Patch");
    setMode (patch, 0600);
}

// What an interrupted write left behind goes the next time the program writes
// into that folder or lists it, once it is a day old; nothing else does.
TEST (UserFileWrite, StaleTemporaryFilesGoWhenTheirFolderIsWrittenOrScanned)
{
    struct Entry { const char* name; double hoursOld; bool removed; };
    // Only a name of ".orvane-", exactly sixteen hex digits (either case) and ".partial" counts,
    // and only when it is more than a day old. That is why the 25-hour entries go and the 23-hour
    // one stays.
    const Entry entries[] {
        { ".orvane-0123456789abcdef.partial", 25.0, true },
        { ".orvane-FEDCBA9876543210.partial", 24.0 * 30, true },
        { ".orvane-0a1b2c3d4e5f6789.partial", 23.0, false },    // may still be written by another process
        { ".orvane-0123456789abcde.partial", 25.0, false },     // 15 digits
        { ".orvane-0123456789abcdef0.partial", 25.0, false },   // 17 digits
        { ".orvane-0123456789abcdeg.partial", 25.0, false },    // not hex
        { ".orvane-0123456789abcdef.partial.txt", 25.0, false },
        { "orvane-0123456789abcdef.partial", 25.0, false },
        { ".orvane-0123456789abcdef.ovnpatch", 25.0, false },
        { "Old.ovnpatch", 48.0, false },
    };

    // Fills a folder with every entry, each backdated by its hours. It adds a folder and a link
    // that carry a matching name and are 48 hours old. The file the link leads to lies beside the
    // folder, not in it.
    const auto fill = [&entries] (const juce::File& folder)
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto now = juce::Time::getCurrentTime();
        for (const auto& e : entries)
        {
            const auto f = folder.getChildFile (e.name);
            ASSERT_TRUE (f.replaceWithText ("x"));
            ASSERT_TRUE (f.setLastModificationTime (now - juce::RelativeTime::hours (e.hoursOld)));
        }

        // Of that name but no file of ours: a folder, and a link (to an old file elsewhere).
        const auto stale = now - juce::RelativeTime::hours (48.0);
        const auto aFolder = folder.getChildFile (".orvane-1111111111111111.partial");
        ASSERT_TRUE (aFolder.createDirectory().wasOk());
        ASSERT_TRUE (aFolder.setLastModificationTime (stale));
        const auto linked = folder.getParentDirectory().getChildFile (folder.getFileName() + " linked.txt");
        ASSERT_TRUE (linked.replaceWithText ("x"));
        ASSERT_TRUE (linked.setLastModificationTime (stale));
        ASSERT_TRUE (test::makeSymlink (folder.getChildFile (".orvane-2222222222222222.partial"), linked.getFullPathName()));
    };

    // When cleaned is true, exactly the entries marked removed must be gone. Everything else,
    // including the folder, the link and the file behind the link, must remain.
    const auto check = [&entries] (const juce::File& folder, bool cleaned)
    {
        for (const auto& e : entries)
            EXPECT_EQ (folder.getChildFile (e.name).exists(), ! (cleaned && e.removed)) << folder.getFileName() << " " << e.name;
        EXPECT_TRUE (folder.getChildFile (".orvane-1111111111111111.partial").isDirectory());
        EXPECT_TRUE (folder.getChildFile (".orvane-2222222222222222.partial").isSymbolicLink());
        EXPECT_TRUE (folder.getParentDirectory().getChildFile (folder.getFileName() + " linked.txt").existsAsFile());
    };

    struct Trigger { const char* name; std::function<juce::File (const juce::File& app)> folder; std::function<void()> act; };
    // Each trigger names the folder it should clean and the action that writes into it or scans
    // it. For the settings write, settings.xml is a link into Dotfiles, so the folder written is
    // Dotfiles, not the settings file's own folder.
    const Trigger triggers[] {
        { "a save", [] (const juce::File&) { return patchFolder().getChildFile ("Pads"); },
          [] { EXPECT_TRUE (replaceFileWithBytes (patchFolder().getChildFile ("Pads").getChildFile ("New.ovnpatch"), "x", 1)); } },
        { "a settings write through a link", [] (const juce::File& app) { return app.getChildFile ("Dotfiles"); },
          [] { setSettings ({ { settingKeys::skippedVersion, "1.0.1" } }); } },
        { "a scan, in a category", [] (const juce::File&) { return patchFolder().getChildFile ("Bass"); },
          [] { scanPatchLibrary(); } },
        { "a scan, in the patch folder", [] (const juce::File&) { return patchFolder(); },
          [] { scanPatchLibrary(); } },
    };

    for (const auto& t : triggers)
    {
        SCOPED_TRACE (t.name);
        // Each trigger gets a fresh app folder, so one trigger's cleaning cannot hide another's.
        AppFolderScope app;
        const auto folder = t.folder (app.folder);
        // Elsewhere is filled the same way but never written or scanned, so its stale files must
        // all survive.
        const auto untouched = app.folder.getChildFile ("Elsewhere");
        fill (folder);
        fill (untouched);
        // The settings link is made for every trigger. It leads to a settings.xml in Dotfiles that
        // does not exist until a settings write creates it.
        ASSERT_TRUE (test::makeSymlink (settingsFile(), app.folder.getChildFile ("Dotfiles").getChildFile ("settings.xml").getFullPathName()));

        t.act();
        check (folder, true);
        check (untouched, false);
    }
}
#endif

#if OVN_TEST_HAS_CHILD_LIMITS
// Each test gets its own app folder and its patch folder. The child process runs against the same
// files on disk.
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

    // The 4096-byte limit is below the 10000 bytes being written, so the child's write cannot
    // finish. The child returns 1 only on success. The parent then checks that the old bytes
    // remain and that no temporary was left.
    EXPECT_EQ (inChildWithFileSizeLimit (4096, [&] { return replaceFileWithBytes (target, bytes.data(), bytes.size()) ? 1 : 0; }), 0);
    EXPECT_EQ (contentOf (target), "the old file");
    EXPECT_EQ (folderContents (app.folder).size(), 1u);

    // The same child with room enough writes it.
    EXPECT_EQ (inChildWithFileSizeLimit (100000, [&] { return replaceFileWithBytes (target, bytes.data(), bytes.size()) ? 1 : 0; }), 1);
    EXPECT_EQ (contentOf (target), bytes);
    EXPECT_EQ (folderContents (app.folder).size(), 1u);
}

TEST_F (FullDisk, HelperKeepsTheOldFileInPlaceWhenItWasToBeKeptAside)
{
    const auto target = app.folder.getChildFile ("file.xml");
    const auto aside = app.folder.getChildFile ("file (unreadable).xml");
    ASSERT_TRUE (target.replaceWithText ("the old file"));
    const std::string bytes (10000, 'n');

    // A write that cannot finish must not have moved the old file aside: the target keeps its
    // bytes and no aside file exists.
    EXPECT_EQ (inChildWithFileSizeLimit (4096, [&] { return replaceFileWithBytes (target, bytes.data(), bytes.size(), aside) ? 1 : 0; }), 0);
    EXPECT_EQ (contentOf (target), "the old file");
    EXPECT_EQ (folderContents (app.folder).size(), 1u);
}

TEST_F (FullDisk, PatchSaveSaysPatchNotSavedAndKeepsThePatch)
{
    const auto file = patches.getChildFile ("Warm Pad.ovnpatch");
    {
        OrvaneAudioProcessor old;
        // Writes the earlier patch from a processor that is destroyed at the end of the block, so
        // the save below starts from these bytes.
        ASSERT_TRUE (writePatchFile (file, patchFileDocument (old.rack, "Warm Pad", "My Patches")));
    }
    const auto before = contentOf (file);

    OrvaneAudioProcessor processor;
    processor.loadBasicPolysynth();
    // Loading the polysynth and counting an edit makes the preset an edited one whose name must
    // survive the refused save.
    processor.rack.countEdit();
    constexpr rlim_t limit = 1024;
    // The new patch text must exceed the 1024-byte limit, or the save would simply succeed.
    ASSERT_GT (patchFileText (patchFileDocument (processor.rack, "Warm Pad", "My Patches")).getNumBytesAsUTF8(), limit);

    PatchFiles files (processor);
    juce::StringArray messages;
    files.showMessage = [&messages] (const juce::String& title, const juce::String&) { messages.add (title); };

    // Only the exit status comes back from the child, and messages and processor change only in
    // the child's copy. So three checks are packed into bits 1, 2 and 4, and 7 means all three
    // held.
    const int result = inChildWithFileSizeLimit (limit, [&]
    {
        const auto outcome = files.savePatchFile (file, patches.getFullPathName());
        return (outcome == PatchFiles::Outcome::refused ? 1 : 0)
             | (messages == juce::StringArray ("Patch not saved") ? 2 : 0)
             | (processor.getPresetName() == "Basic Polysynth" && processor.isPresetEdited() ? 4 : 0);
    });

    EXPECT_EQ (result, 7);   // refused, said so, and the preset is still the edited one
    EXPECT_EQ (contentOf (file), before);
    // Only Warm Pad.ovnpatch is in the patch folder, with no temporary beside it.
    EXPECT_EQ (folderContents (patches).size(), 1u);
}

TEST_F (FullDisk, AStarClickKeepsEveryFavourite)
{
    juce::XmlElement root ("ORVANE_FAVORITES");
    // Each entry is at least 32 bytes of XML, so 300 of them come to over 9600 bytes, well past
    // the 4096-byte limit.
    for (int i = 0; i < 300; ++i)
        root.createNewChildElement ("FAVORITE")->setAttribute ("preset", "Bass/Patch " + juce::String (i));
    ASSERT_TRUE (replaceFileWithXml (favouritesFile(), root));
    const auto before = folderContents (app.folder);

    // The toggle reports failure in the child, and the parent sees every file exactly as before.
    EXPECT_EQ (inChildWithFileSizeLimit (4096, [] { return toggleFavourite ("Bass", "Reese") ? 1 : 0; }), 0);
    EXPECT_EQ (folderContents (app.folder), before);
    EXPECT_EQ (loadFavourites().size(), 300);
}

TEST_F (FullDisk, SettingsKeepTheirValues)
{
    // Written in the parent with no limit, so these values are on disk before the child runs.
    setSettings ({ { settingKeys::latestVersion, "1.0.1" }, { settingKeys::autoUpdateCheck, "0" } });
    const auto before = folderContents (app.folder);

    // A 40-byte limit leaves no room for the settings document. The child's return value is fixed
    // at 0, so only the files on disk are checked.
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
    // Counts the factory patches that fit in 4096 bytes. If all fit, the limit never bites and the
    // install would finish.
    ASSERT_EQ (resources.size(), factoryPatchNames().size());
    int fits = 0;
    for (const auto& resource : resources)
    {
        ASSERT_NE (resource.data, nullptr);
        fits += resource.size <= 4096 ? 1 : 0;
    }
    ASSERT_LT (fits, (int) resources.size()) << "every factory patch is below the limit: the test shows nothing";

    // The child returns the install outcome as an int, which must be the incomplete one.
    EXPECT_EQ (inChildWithFileSizeLimit (4096, [&] { return (int) installFactoryPresets (resources); }),
               (int) FactoryInstall::incomplete);

    // Every patch is whole, or missing, or as it was (the edited one, backed up).
    for (size_t i = 0; i < resources.size(); ++i)
    {
        const auto& name = factoryPatchNames()[i];
        SCOPED_TRACE (name.name);
        const auto target = patches.getChildFile (name.category).getChildFile (juce::String (name.name) + ".ovnpatch");
        // Whether this patch fits under the limit decides what must be on disk: the factory bytes,
        // the user's edit or no file.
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
    // The version 3 marker is written only once the whole set is in place.
    EXPECT_FALSE (factoryMarkerFile (patches, 3).exists());   // the set is not complete
    for (const auto& f : patches.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_FALSE (f.getFileName().startsWith (".orvane-")) << f.getFullPathName();

    // With room again the next editor brings what is missing; the backup is
    // not made twice.
    EXPECT_EQ (installFactoryPresets (resources), FactoryInstall::installed);
    for (size_t i = 0; i < resources.size(); ++i)
    {
        const auto& name = factoryPatchNames()[i];
        SCOPED_TRACE (name.name);
        const auto target = patches.getChildFile (name.category).getChildFile (juce::String (name.name) + ".ovnpatch");
        EXPECT_EQ (contentOf (target), std::string (static_cast<const char*> (resources[i].data), resources[i].size));
    }
    // The backup folder still holds just the one edited pad, so the second install did not back it
    // up again.
    EXPECT_EQ (factoryBackupFolder (patches, 2).findChildFiles (juce::File::findFiles, true, "*").size(), 1);
    EXPECT_TRUE (factoryMarkerFile (patches, 3).existsAsFile());
}
#endif

} // namespace
} // namespace ovn

/*
 * Tests how PatchFiles turns a file chosen in a dialog into a save or a load of the processor's
 * patch, and the Outcome it reports: done, askedAgain, refused or nothing. The fixture swaps the
 * dialog launcher and the message boxes for lambdas that record what they get, so each test calls
 * savePatchFile or loadPatchFile directly. It then checks the file on disk, the preset's name,
 * category and edited flag, and the callback counters. When a save is askedAgain, the dialog's
 * return is posted rather than launched at once, which is why some tests pump the message loop.
 */
#include "engine/AppFolders.h"
#include "engine/PatchFile.h"
#include "engine/PluginProcessor.h"
#include "support/AppFolderScope.h"
#include "support/ChildProcess.h"
#include "ui/editor/PatchFiles.h"

#include <gtest/gtest.h>

namespace ovn
{
namespace
{

// A processor and its dialogs, with the dialogs and message boxes answered
// here: every request and message is recorded.
class PatchFilesTest : public ::testing::Test
{
protected:
    // Every hook is set before any test calls into files, so no real dialog or message box can
    // open. This showMessage keeps only titles; the too-large test swaps in one that keeps bodies
    // too.
    PatchFilesTest()
    {
        files.showMessage = [this] (const juce::String& title, const juce::String&) { messages.add (title); };
        files.launch = [this] (const PatchFiles::Request& request) { requests.push_back (request); };
        files.onPatchLoaded = [this] { ++loaded; };
        files.onSaved = [this] { ++saved; };
        // The patch folder is created up front because the tests write into it and build
        // subfolders under it.
        patches.createDirectory();
    }

    // elsewhere is a sibling of the app folder rather than inside it, so the fixture removes it
    // itself.
    ~PatchFilesTest() override { elsewhere.deleteRecursively(); }

    // Runs the message loop for up to 20 ms so that posted callbacks, such as a dialog launched
    // again, get to run.
    static void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    // A missing or unparsable file gives an element tagged MISSING, so the checks fail on its tag
    // or attributes instead of dereferencing null.
    juce::XmlElement savedRoot (const juce::File& file) const
    {
        const auto xml = juce::parseXML (file);
        return xml != nullptr ? *xml : juce::XmlElement ("MISSING");
    }

    // Marks the rack edited, so a test can show that a good save clears the flag and a failed one
    // keeps it.
    void markEdited() { processor.rack.countEdit(); }

    // The order of these members matters: app must exist before patchFolder() is asked for, and
    // processor before files, which is built on it.
    test::AppFolderScope app;
    const juce::File patches = patchFolder();
    const juce::File elsewhere = app.folder.getSiblingFile (app.folder.getFileName() + "-elsewhere");
    OrvaneAudioProcessor processor;
    PatchFiles files { processor };
    juce::StringArray messages;
    std::vector<PatchFiles::Request> requests;
    int loaded = 0, saved = 0;
};

TEST_F (PatchFilesTest, SaveTakesNameFromTheFileAndCategoryFromItsFolder)
{
    // The same patch folder spelled in upper case. Its case shows a file is still taken as lying
    // straight in the folder.
    const auto upperCasePath = patches.getParentDirectory().getChildFile ("PATCHES").getFullPathName();
    struct Case { juce::File chosen; juce::String folderPath; juce::String category; };
    // A file straight in the patch folder gets "My Patches", one in a subfolder gets that
    // subfolder's name, and one outside gets the name of its own parent folder.
    const Case cases[] {
        { patches.getChildFile ("Warm Pad.ovnpatch"), patches.getFullPathName(), "My Patches" },
        { patches.getChildFile ("Warm Pad.ovnpatch"), upperCasePath, "My Patches" },   // paths compared without case
        { patches.getChildFile ("Pads").getChildFile ("Warm Pad.ovnpatch"), patches.getFullPathName(), "Pads" },
        { elsewhere.getChildFile ("Warm Pad.ovnpatch"), patches.getFullPathName(), elsewhere.getFileName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        c.chosen.getParentDirectory().createDirectory();
        // The preset is marked edited before each save, so the cleared flag after it proves the
        // save reset it.
        markEdited();
        ASSERT_TRUE (processor.isPresetEdited());

        EXPECT_EQ (files.savePatchFile (c.chosen, c.folderPath), PatchFiles::Outcome::done);

        const auto root = savedRoot (c.chosen);
        EXPECT_EQ (root.getTagName(), "PATCH");
        EXPECT_EQ (root.getStringAttribute ("name"), "Warm Pad");
        EXPECT_EQ (root.getStringAttribute ("category"), c.category);
        // A saved patch has CRLF line endings.
        EXPECT_TRUE (c.chosen.loadFileAsString().contains ("\r\n"));
        EXPECT_EQ (processor.getPresetName(), "Warm Pad");
        EXPECT_EQ (processor.getPresetCategory(), c.category);
        EXPECT_FALSE (processor.isPresetEdited());
        c.chosen.deleteFile();
    }
    // onSaved fires once per successful save, four cases here.
    EXPECT_EQ (saved, 4);
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (PatchFilesTest, SaveForcesThePatchExtension)
{
    struct Case { const char* typed; const char* written; const char* name; };
    // A typed extension is replaced rather than added to: "Bright.Lead" is written as
    // Bright.ovnpatch, with the preset named "Bright".
    const Case cases[] { { "Bright.Lead", "Bright.ovnpatch", "Bright" }, { "Lead", "Lead.ovnpatch", "Lead" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (files.savePatchFile (patches.getChildFile (c.typed), patches.getFullPathName()), PatchFiles::Outcome::done);
        EXPECT_FALSE (patches.getChildFile (c.typed).exists());
        EXPECT_EQ (savedRoot (patches.getChildFile (c.written)).getStringAttribute ("name"), c.name);
        EXPECT_EQ (processor.getPresetName(), c.name);
    }
}

TEST_F (PatchFilesTest, ForcedExtensionNeverReplacesAnotherFileUnasked)
{
    const auto existing = patches.getChildFile ("Bright.ovnpatch");
    ASSERT_TRUE (existing.replaceWithText ("the user's other patch"));
    markEdited();

    // All three typed names land on the existing Bright.ovnpatch: by replacing ".Lead", by adding
    // the extension, and by differing only in case. So none of them may write without asking.
    for (const char* typed : { "Bright.Lead", "Bright", "Bright.OVNPATCH" })
    {
        SCOPED_TRACE (typed);
        requests.clear();
        EXPECT_EQ (files.savePatchFile (patches.getChildFile (typed), patches.getFullPathName()),
                   PatchFiles::Outcome::askedAgain);
        EXPECT_EQ (existing.loadFileAsString(), "the user's other patch");
        EXPECT_FALSE (patches.getChildFile (typed).exists());
        EXPECT_EQ (processor.getPresetName(), "Starter Patch");
        EXPECT_TRUE (processor.isPresetEdited());

        // The dialog comes back, after the chooser that answered is done, offering that name.
        EXPECT_TRUE (requests.empty());
        // Only after the loop runs is the save dialog asked for once more, starting on the file
        // that would have been replaced.
        pumpMessages();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_TRUE (requests[0].save);
        EXPECT_EQ (requests[0].initialFile, existing);
        EXPECT_EQ (requests[0].patchFolderPath, patches.getFullPathName());
    }
    EXPECT_EQ (saved, 0);
    EXPECT_TRUE (messages.isEmpty());

    // Chosen in the dialog with its own name, it is replaced: the dialog asked.
    EXPECT_EQ (files.savePatchFile (existing, patches.getFullPathName()), PatchFiles::Outcome::done);
    // The patch has replaced the other file's text.
    EXPECT_EQ (savedRoot (existing).getTagName(), "PATCH");
}

TEST_F (PatchFilesTest, FailedSaveSaysSoAndChangesNothing)
{
    markEdited();
    // A folder bearing a patch file's name, kept from being replaced by the file inside it.
    // File::create makes its parent folder.
    const auto folderInTheWay = patches.getChildFile ("Taken.ovnpatch");
    folderInTheWay.getChildFile ("inside.txt").create();

    // Two saves that must fail: one into a folder that does not exist, and one onto a folder. Each
    // gives one "Patch not saved" message and leaves the preset as it was.
    for (const auto& chosen : { patches.getChildFile ("Missing").getChildFile ("Lost.ovnpatch"), folderInTheWay })
    {
        SCOPED_TRACE (chosen.getFullPathName());
        messages.clear();
        EXPECT_EQ (files.savePatchFile (chosen, patches.getFullPathName()), PatchFiles::Outcome::refused);
        EXPECT_EQ (messages, juce::StringArray ("Patch not saved"));
        EXPECT_EQ (processor.getPresetName(), "Starter Patch");
        EXPECT_TRUE (processor.isPresetEdited());
    }
    // A failed save does not create the missing folder.
    EXPECT_FALSE (patches.getChildFile ("Missing").exists());
    EXPECT_TRUE (folderInTheWay.getChildFile ("inside.txt").existsAsFile());
    EXPECT_EQ (saved, 0);
}

TEST_F (PatchFilesTest, CancelledDialogsChangeNothing)
{
    markEdited();
    // An empty File stands for a cancelled dialog. Loading a folder or a file that is gone is also
    // treated as nothing, with no message shown.
    EXPECT_EQ (files.savePatchFile ({}, patches.getFullPathName()), PatchFiles::Outcome::nothing);
    EXPECT_EQ (files.loadPatchFile ({}), PatchFiles::Outcome::nothing);
    EXPECT_EQ (files.loadPatchFile (patches), PatchFiles::Outcome::nothing);   // a folder
    EXPECT_EQ (files.loadPatchFile (patches.getChildFile ("gone.ovnpatch")), PatchFiles::Outcome::nothing);
    EXPECT_TRUE (processor.isPresetEdited());
    EXPECT_EQ (loaded + saved, 0);
    EXPECT_TRUE (messages.isEmpty());
    // Nothing was written into the patch folder.
    EXPECT_EQ (patches.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (PatchFilesTest, OpeningAFileThatIsNoPatchSaysSoAndChangesNothing)
{
    markEdited();
    const auto before = processor.rack.savePatch (false);
    const auto file = patches.getChildFile ("notes.ovnpatch");

    // Plain text, XML with some other root element, and an empty file are all refused as no patch.
    // The rack, the preset and the file itself stay untouched.
    for (const char* text : { "just some notes", "<SETTINGS a=\"1\"/>", "" })
    {
        SCOPED_TRACE (text);
        messages.clear();
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_EQ (files.loadPatchFile (file), PatchFiles::Outcome::refused);
        EXPECT_EQ (messages, juce::StringArray ("Not a patch file"));
        EXPECT_TRUE (processor.rack.savePatch (false).isEquivalentTo (before));
        EXPECT_EQ (processor.getPresetName(), "Starter Patch");
        EXPECT_TRUE (processor.isPresetEdited());
        EXPECT_EQ (file.loadFileAsString(), text);
    }
    EXPECT_EQ (loaded, 0);
}

// A file past the bounds of what a patch may hold is not read, and may be
// one of ours: it is called too large, not "no patch".
TEST_F (PatchFilesTest, AFileTooLargeToOpenIsCalledSoAndChangesNothing)
{
    markEdited();
    const auto before = processor.rack.savePatch (false);
    juce::StringArray bodies;
    // Replaced so the message body can be checked as well as its title.
    files.showMessage = [this, &bodies] (const juce::String& title, const juce::String& body)
    {
        messages.add (title);
        bodies.add (body);
    };

    // The file is small in bytes but holds kPatchOtherElements empty CDATA sections. It is refused
    // for its count of elements, and the message calls it too large.
    juce::String text ("<PATCH>");
    for (int i = 0; i < kPatchOtherElements; ++i)
        text << "<![CDATA[]]>";
    text << "</PATCH>";
    const auto file = patches.getChildFile ("Huge.ovnpatch");
    ASSERT_TRUE (file.replaceWithText (text));

    EXPECT_EQ (files.loadPatchFile (file), PatchFiles::Outcome::refused);
    EXPECT_EQ (messages, juce::StringArray ("Patch too large"));
    EXPECT_EQ (bodies, juce::StringArray ("\"Huge.ovnpatch\" is too large to open. Nothing was changed."));
    EXPECT_TRUE (processor.rack.savePatch (false).isEquivalentTo (before));
    EXPECT_EQ (processor.getPresetName(), "Starter Patch");
    EXPECT_TRUE (processor.isPresetEdited());
    EXPECT_EQ (file.loadFileAsString(), text);
    EXPECT_EQ (loaded, 0);
}

#if OVN_TEST_HAS_CHILD_LIMITS
// Out of file handles for a moment, as in a host with a large session: the
// patch is not called broken, and nothing changes.
TEST_F (PatchFilesTest, APatchThatCannotBeOpenedIsNotCalledBroken)
{
    const auto file = patches.getChildFile ("Keep.ovnpatch");
    // A real patch is saved first, so a later refusal can only come from being unable to open the
    // file.
    ASSERT_TRUE (files.savePatchFile (file, patches.getFullPathName()) == PatchFiles::Outcome::done);
    const auto bytes = file.loadFileAsString();
    markEdited();
    const auto before = processor.rack.savePatch (false);
    messages.clear();

    {
        // While this is held no file can be opened. The load is refused with "Patch not opened"
        // rather than being called no patch.
        const ovn::test::FileHandlesTaken noHandles;
        ASSERT_FALSE (ovn::test::FileHandlesTaken::canOpenAFile());
        EXPECT_EQ (files.loadPatchFile (file), PatchFiles::Outcome::refused);
    }

    EXPECT_EQ (messages, juce::StringArray ("Patch not opened"));
    EXPECT_TRUE (processor.rack.savePatch (false).isEquivalentTo (before));
    EXPECT_TRUE (processor.isPresetEdited());
    EXPECT_EQ (file.loadFileAsString(), bytes);

    EXPECT_EQ (files.loadPatchFile (file), PatchFiles::Outcome::done);   // with handles to spare it opens
}
#endif

TEST_F (PatchFilesTest, ASavedPatchOpensWithItsNameAndCategoryAnywhere)
{
    // The polysynth gives the saved document modules to compare. The empty rack loaded before
    // opening means only the load can bring them back.
    processor.loadBasicPolysynth();
    const auto pads = patches.getChildFile ("Pads");
    pads.createDirectory();
    ASSERT_EQ (files.savePatchFile (pads.getChildFile ("Warm Pad.ovnpatch"), patches.getFullPathName()),
               PatchFiles::Outcome::done);
    const auto document = processor.rack.savePatch (false);

    // Moved out of the patch folder, it keeps what its attributes say.
    elsewhere.createDirectory();
    const auto moved = elsewhere.getChildFile ("Copy.ovnpatch");
    ASSERT_TRUE (pads.getChildFile ("Warm Pad.ovnpatch").copyFileTo (moved));

    processor.loadEmptyRack();
    EXPECT_EQ (files.loadPatchFile (moved), PatchFiles::Outcome::done);
    EXPECT_EQ (loaded, 1);
    // The name and category come from the file's attributes, not from its name "Copy" or the
    // folder it now lies in.
    EXPECT_EQ (processor.getPresetName(), "Warm Pad");
    EXPECT_EQ (processor.getPresetCategory(), "Pads");
    EXPECT_FALSE (processor.isPresetEdited());
    EXPECT_TRUE (processor.rack.savePatch (false).isEquivalentTo (document));
}

TEST_F (PatchFilesTest, SaveDialogStartsInTheCategoryFolderWithThePresetName)
{
    patches.getChildFile ("Pads").createDirectory();
    struct Case { const char* category; const char* name; juce::File expected; };
    // A category with no folder falls back to the patch folder itself. Names and categories
    // holding ".." or slashes never lead the dialog out of it: "../../x" becomes "Untitled", and
    // "Lead/../../x" loses its slashes.
    const Case cases[] {
        { "Pads", "Warm Pad", patches.getChildFile ("Pads").getChildFile ("Warm Pad.ovnpatch") },
        { "Drums", "Kick", patches.getChildFile ("Kick.ovnpatch") },                 // no such folder
        { "", "Starter Patch", patches.getChildFile ("Starter Patch.ovnpatch") },
        { "..", "../../x", patches.getChildFile ("Untitled.ovnpatch") },              // taken from a file's attributes
        { "../Pads", "Lead/../../x", patches.getChildFile ("Lead....x.ovnpatch") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.category);
        processor.setPresetInfo (c.category, c.name);
        requests.clear();
        files.savePatchDialog();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_TRUE (requests[0].save);
        EXPECT_EQ (requests[0].title, "Save patch");
        EXPECT_EQ (requests[0].initialFile, c.expected);
        EXPECT_EQ (requests[0].patchFolderPath, patches.getFullPathName());
        EXPECT_TRUE (requests[0].initialFile.isAChildOf (patches));
    }

    requests.clear();
    // The open dialog starts at the patch folder.
    files.openPatchDialog();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_FALSE (requests[0].save);
    EXPECT_EQ (requests[0].title, "Open patch");
    EXPECT_EQ (requests[0].initialFile, patches);
}

TEST_F (PatchFilesTest, AnAnswerAfterTheDialogsAreGoneIsIgnored)
{
    const auto existing = patches.getChildFile ("Bright.ovnpatch");
    ASSERT_TRUE (existing.replaceWithText ("kept"));
    int launched = 0;
    {
        // This PatchFiles is destroyed while its dialog's return is still posted. Pumping
        // afterwards must not call its launch hook or write the file.
        PatchFiles shortLived (processor);
        shortLived.launch = [&launched] (const PatchFiles::Request&) { ++launched; };
        EXPECT_EQ (shortLived.savePatchFile (patches.getChildFile ("Bright.Lead"), patches.getFullPathName()),
                   PatchFiles::Outcome::askedAgain);
    }
    pumpMessages();
    EXPECT_EQ (launched, 0);
    EXPECT_EQ (existing.loadFileAsString(), "kept");
}

} // namespace
} // namespace ovn

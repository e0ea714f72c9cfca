/*
 * Tests the favourites and settings XML files kept in the folder an AppFolderScope sets up:
 * favourites are folder/name preset keys written under ORVANE_FAVORITES, and settings are
 * attributes on one ORVANE_SETTINGS element read by key with caller defaults. A whole file under
 * another root tag, or one that does not parse, is kept beside the original under a name with "
 * (unreadable)" and replaced at the next write, while reads recover what they can from a cut-off
 * file and an unreadable settings file turns automatic update checks off. AfterReadHook injects a
 * concurrent writer between reads, and the child-process tests check that missing file handles or
 * a full disk change nothing on disk.
 */
#include "engine/XmlGate.h"
#include "support/AppFolderScope.h"
#include "support/ChildProcess.h"
#include "ui/editor/SettingsFiles.h"
#include "updates/Schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace
{

using ovn::test::AppFolderScope;
namespace keys = ovn::settingKeys;

std::unique_ptr<juce::XmlElement> parse (const juce::File& file)
{
    // Returns null when the file is missing or is not well-formed XML.
    return juce::XmlDocument::parse (file);
}

juce::StringArray presetsIn (const juce::File& file)
{
    juce::StringArray presets;
    // An unparsable file yields an empty list; every child's preset attribute is taken whatever
    // its tag.
    if (const auto root = parse (file))
        for (const auto* child : root->getChildIterator())
            presets.add (child->getStringAttribute ("preset"));
    return presets;
}

juce::StringArray attributeNames (const juce::XmlElement& element)
{
    juce::StringArray names;
    // Keeps attribute order, which the tests use to check where keys were written.
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));
    return names;
}

// Exactly these bytes, also none.
void writeRaw (const juce::File& file, const juce::String& text)
{
    // Deleting first matters because appendData adds to what is there; with empty text the file is
    // left existing and zero bytes long.
    file.deleteFile();
    ASSERT_TRUE (file.create());
    file.appendData (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Files beside f whose names begin with f's name and " (unreadable)".
juce::Array<juce::File> movedAside (const juce::File& f)
{
    // Non-recursive search; the trailing wildcard takes whatever suffix follows the marker, so the
    // count also catches a second moved-aside copy.
    return f.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                  f.getFileNameWithoutExtension() + " (unreadable)*");
}

//==============================================================================
TEST (Favourites, ToggleCreatesTheFileAndTogglesBack)
{
    AppFolderScope folder;
    const auto file = ovn::favouritesFile();
    // The file sits directly in the scoped folder and does not exist until something is starred.
    EXPECT_EQ (file, folder.get().getChildFile ("Favorites.xml"));
    EXPECT_TRUE (folder.get().getChildFile ("Patches").isDirectory());
    ASSERT_FALSE (file.exists());

    // toggleFavourite returns the new state: true once the key "Bass/Reese", folder and name
    // joined by a slash, is stored.
    EXPECT_TRUE (ovn::toggleFavourite ("Bass", "Reese"));
    const auto root = parse (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "ORVANE_FAVORITES");
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_EQ (root->getChildElement (0)->getTagName(), "FAVORITE");
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("preset"), "Bass/Reese");
    EXPECT_TRUE (ovn::isFavourite ("Bass", "Reese"));
    // Lookup is case-sensitive: a different folder case is another preset.
    EXPECT_FALSE (ovn::isFavourite ("bass", "Reese"));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));

    EXPECT_FALSE (ovn::toggleFavourite ("Bass", "Reese"));
    const auto emptied = parse (file);
    ASSERT_NE (emptied, nullptr);
    EXPECT_EQ (emptied->getTagName(), "ORVANE_FAVORITES");
    // Removing the last favourite leaves the file with an empty root element rather than deleting
    // it.
    EXPECT_EQ (emptied->getNumChildElements(), 0);
    EXPECT_FALSE (ovn::isFavourite ("Bass", "Reese"));
}

TEST (Favourites, DuplicatesLoadOnceAndGoTogether)
{
    AppFolderScope folder;
    writeRaw (ovn::favouritesFile(), 
        "<SOMETHING_ELSE><FAVORITE preset=\"Bass/A\"/><favorite preset=\"Keys/B\"/>"
        "<FAVORITE preset=\"Bass/A\"/><OTHER preset=\"Pads/C\"/></SOMETHING_ELSE>");

    // Loading accepts any root tag and FAVORITE in either case, skips other elements such as OTHER
    // even when they carry a preset, and lists a duplicate once.
    EXPECT_EQ (ovn::loadFavourites(), juce::StringArray ({ "Bass/A", "Keys/B" }));
    // Unstarring removes every copy of the duplicate, leaving only Keys/B.
    EXPECT_FALSE (ovn::toggleFavourite ("Bass", "A"));
    EXPECT_EQ (presetsIn (ovn::favouritesFile()), juce::StringArray ({ "Keys/B" }));
}

TEST (Favourites, ForeignFileIsKeptAsideAndReplaced)
{
    AppFolderScope folder;
    const auto file = ovn::favouritesFile();
    const juce::String foreign ("<MY_LIST note=\"mine\"><FAVORITE preset=\"Bass/A\"/><SONG title=\"x\"/></MY_LIST>");
    writeRaw (file, foreign);

    EXPECT_TRUE (ovn::toggleFavourite ("Keys", "B"));

    const auto root = parse (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "ORVANE_FAVORITES");
    // The foreign list's preset carries over and the new one is appended, while the SONG element
    // is dropped.
    EXPECT_EQ (presetsIn (file), juce::StringArray ({ "Bass/A", "Keys/B" }));

    const auto aside = movedAside (file);
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), foreign);
}

TEST (Favourites, BuiltInPatchesCannotBeStarred)
{
    AppFolderScope folder;
    // An empty folder marks a built-in patch: the toggle refuses, returns false and creates no
    // file.
    EXPECT_FALSE (ovn::toggleFavourite ({}, "Starter Patch"));
    EXPECT_FALSE (ovn::favouritesFile().exists());

    const juce::String existing ("<ORVANE_FAVORITES><FAVORITE preset=\"/Starter Patch\"/></ORVANE_FAVORITES>");
    writeRaw (ovn::favouritesFile(), existing);
    EXPECT_FALSE (ovn::toggleFavourite ({}, "Starter Patch"));
    EXPECT_FALSE (ovn::isFavourite ({}, "Starter Patch"));
    // Even an entry already stored for it is neither reported nor removed, and the file's bytes
    // stay as they were.
    EXPECT_EQ (ovn::favouritesFile().loadFileAsString(), existing);
}

TEST (Favourites, AToggleThatCannotBeWrittenReportsWhatTheFileHolds)
{
    AppFolderScope folder;
    ASSERT_TRUE (ovn::toggleFavourite ("Bass", "Reese"));

    // A folder with something in it, in the file's place, cannot be replaced.
    const auto file = ovn::favouritesFile();
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.getChildFile ("keep").create());

    EXPECT_FALSE (ovn::toggleFavourite ("Bass", "Reese"));   // was not stored, so still not a favourite
    EXPECT_FALSE (ovn::isFavourite ("Bass", "Reese"));
}

TEST (Favourites, UnreadableFileSurvivesAStarClick)
{
    struct Case { const char* name; const char* text; juce::StringArray recovered; };
    // The cut-off case recovers the two complete entries, decoding &amp; and accepting single
    // quotes and an attribute on the next line, and drops the unfinished third.
    const Case cases[] {
        { "garbage", "this is not <xml at all", {} },
        { "empty", "", {} },
        { "cut off", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ORVANE_FAVORITES>\r\n"
                     "  <FAVORITE preset=\"Bass/Acid &amp; Line\"/>\r\n  <FAVORITE\r\n preset='Keys/E.Piano'/>\r\n"
                     "  <FAVORITE preset=\"Pads/Gla", { "Bass/Acid & Line", "Keys/E.Piano" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AppFolderScope folder;
        const auto file = ovn::favouritesFile();
        writeRaw (file, c.text);

        EXPECT_EQ (ovn::loadFavourites(), c.recovered);
        EXPECT_TRUE (ovn::toggleFavourite ("Bass", "Reese"));

        // The old file is kept, byte for byte, beside the new one.
        const auto aside = movedAside (file);
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (aside[0].loadFileAsString(), juce::String (c.text));

        auto expected = c.recovered;
        expected.add ("Bass/Reese");
        EXPECT_EQ (presetsIn (file), expected);
        EXPECT_EQ (ovn::loadFavourites(), expected);
    }
}

//==============================================================================
TEST (Settings, MissingFileReadsAllDefaults)
{
    AppFolderScope folder;
    EXPECT_EQ (ovn::settingsFile(), folder.get().getChildFile ("Settings.xml"));
    EXPECT_FALSE (ovn::settingsFile().exists());

    for (const auto* key : { keys::lastUpdateCheck, keys::latestVersion, keys::latestPage, keys::latestMac,
                             keys::latestWindows, keys::skippedVersion })
        EXPECT_EQ (ovn::getSetting (key, "default"), "default") << key;

    EXPECT_EQ (ovn::getSetting (keys::autoUpdateCheck, "1"), "1");
    // No file at all counts as checking on, and neither read creates the file.
    EXPECT_TRUE (ovn::updates::isAutomaticCheckingOn());
    EXPECT_FALSE (ovn::settingsFile().exists());
}

TEST (Settings, KeysKeepTheirPlaceAndNewOnesAreAppended)
{
    AppFolderScope folder;
    // Existing keys are updated where they stand: skippedVersion stays second and only the new
    // lastUpdateCheck is appended after autoUpdateCheck.
    ovn::setSettings ({ { keys::latestVersion, "1.0.1" }, { keys::skippedVersion, "0.9" }, { keys::autoUpdateCheck, "0" } });
    ovn::setSettings ({ { keys::skippedVersion, "1.0.1" }, { keys::lastUpdateCheck, "42" } });

    const auto root = parse (ovn::settingsFile());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "ORVANE_SETTINGS");
    // Settings are attributes on the root; no child elements are written.
    EXPECT_EQ (root->getNumChildElements(), 0);
    EXPECT_EQ (attributeNames (*root),
               juce::StringArray ({ keys::latestVersion, keys::skippedVersion, keys::autoUpdateCheck, keys::lastUpdateCheck }));
    EXPECT_EQ (ovn::getSetting (keys::skippedVersion, {}), "1.0.1");
    EXPECT_EQ (ovn::getSetting (keys::latestVersion, {}), "1.0.1");
    EXPECT_EQ (ovn::getSetting (keys::lastUpdateCheck, {}), "42");
}

TEST (Settings, SeveralKeysReadTogetherAsEachAlone)
{
    // Each pair is a key and the default returned when that key has no value.
    const ovn::SettingPairs asked { { keys::latestVersion, "?" }, { keys::skippedVersion, "none" },
                                    { keys::autoUpdateCheck, "1" }, { keys::latestPage, "?" } };
    struct Case { const char* name; const char* text; juce::StringArray values; };
    // Cut off: the complete latestVersion is recovered, the unfinished latestPa is dropped, and
    // autoUpdateCheck reads "0" despite the asked default of "1", since an unreadable file means
    // no automatic check.
    const Case cases[] {
        { "missing", nullptr, { "?", "none", "1", "?" } },
        { "healthy", "<ORVANE_SETTINGS latestPage=\"p\" latestVersion=\"1.0.1\"/>", { "1.0.1", "none", "1", "p" } },
        { "cut off", "<ORVANE_SETTINGS latestVersion=\"1.0.1\" latestPa", { "1.0.1", "none", "0", "?" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AppFolderScope folder;
        if (c.text != nullptr)
            writeRaw (ovn::settingsFile(), c.text);

        // getSettings answers in the order asked and must agree with one getSetting per key.
        EXPECT_EQ (ovn::getSettings (asked), c.values);
        for (size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ (ovn::getSetting (asked[i].first, asked[i].second), c.values[(int) i]) << asked[i].first;
    }
}

TEST (Settings, ForeignFileIsKeptAsideAndReplaced)
{
    AppFolderScope folder;
    const juce::String foreign ("<OTHER_SETTINGS skippedVersion=\"0.5\" colour=\"red\"/>");
    writeRaw (ovn::settingsFile(), foreign);

    // A whole file under another root counts as holding nothing: its skippedVersion is ignored and
    // checking stays on, unlike a file that does not parse.
    EXPECT_EQ (ovn::getSetting (keys::skippedVersion, "none"), "none");
    EXPECT_TRUE (ovn::updates::isAutomaticCheckingOn());

    ovn::setSettings ({ { keys::skippedVersion, "1.0.1" } });
    const auto root = parse (ovn::settingsFile());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "ORVANE_SETTINGS");
    // The replacement holds only the key just written.
    EXPECT_EQ (attributeNames (*root), juce::StringArray ({ keys::skippedVersion }));

    const auto aside = movedAside (ovn::settingsFile());
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), foreign);
}

TEST (Settings, UnreadableFileMeansNoAutomaticCheck)
{
    struct Case { const char* name; const char* text; bool automatic; const char* latest; };
    // A file that does not parse turns checking off unless its recovered attributes hold
    // autoUpdateCheck="1"; a lower-case root tag is still recovered, and of a repeated key only
    // the first counts.
    const Case cases[] {
        { "garbage", "\x01\x02 not xml", false, "" },
        { "empty", "", false, "" },
        { "cut off, no choice", "<?xml version=\"1.0\"?>\r\n<ORVANE_SETTINGS latestVersion=\"1.0.1\"\r\n lastUpd",
          false, "1.0.1" },
        { "cut off, refused", "<ORVANE_SETTINGS latestVersion=\"1.0.1\" autoUpdateCheck=\"0\" skippedVers",
          false, "1.0.1" },
        { "cut off, accepted", "<orvane_settings autoUpdateCheck=\"1\" latestVersion=\"1.0.1\"><X", true, "1.0.1" },
        // Of a key given twice the first counts, cut off or whole, as the parser takes it.
        { "cut off, refused, then accepted", "<ORVANE_SETTINGS autoUpdateCheck=\"0\" autoUpdateCheck=\"1\"", false, "" },
        { "cut off, accepted, then refused", "<ORVANE_SETTINGS autoUpdateCheck=\"1\" latestVersion=\"1.0.1\" autoUpdateCheck=\"0\" x",
          true, "1.0.1" },
        { "whole, refused, then accepted", "<ORVANE_SETTINGS autoUpdateCheck=\"0\" autoUpdateCheck=\"1\"/>", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AppFolderScope folder;
        writeRaw (ovn::settingsFile(), c.text);

        EXPECT_EQ (ovn::updates::isAutomaticCheckingOn(), c.automatic);
        // No case records a last check, so checking on open is due exactly when automatic checking
        // is on.
        EXPECT_EQ (ovn::updates::shouldCheckOnOpen (1'700'000'000'000), c.automatic);
        EXPECT_EQ (ovn::getSetting (keys::latestVersion, {}), juce::String (c.latest));
    }
}

TEST (Settings, ACutOffFileWithAKeyTwiceIsRewrittenWithItsFirstValue)
{
    AppFolderScope folder;
    // autoUpdateCheck appears twice with 0 first, and one favourites element repeats preset; both
    // files are cut off.
    writeRaw (ovn::settingsFile(), "<ORVANE_SETTINGS autoUpdateCheck=\"0\" autoUpdateCheck=\"1\" latestVersion=\"1.0.1\"");
    writeRaw (ovn::favouritesFile(), "<ORVANE_FAVORITES><FAVORITE preset=\"Bass/First\" preset=\"Bass/Second\"/><FAV");

    ovn::setSettings ({ { keys::skippedVersion, "1.0.1" } });
    const auto root = parse (ovn::settingsFile());
    ASSERT_NE (root, nullptr);
    // Rewriting keeps the first of the two values, so the stored refusal survives the repair.
    EXPECT_EQ (root->getStringAttribute (keys::autoUpdateCheck), "0");
    EXPECT_FALSE (ovn::updates::isAutomaticCheckingOn());

    // Only the element's first preset is recovered.
    EXPECT_EQ (ovn::loadFavourites(), juce::StringArray ("Bass/First"));
}

TEST (Settings, WritingOverAnUnreadableFileKeepsItAndItsChoice)
{
    AppFolderScope folder;
    // latestPage holds an escaped ampersand, and the file ends inside an unfinished attribute
    // name.
    const juce::String broken ("<ORVANE_SETTINGS latestVersion=\"1.0.1\" latestPage=\"https://a.example/?a=1&amp;b=2\" last");
    writeRaw (ovn::settingsFile(), broken);

    ovn::setSettings ({ { keys::skippedVersion, "1.0.1" } });

    const auto root = parse (ovn::settingsFile());
    ASSERT_NE (root, nullptr);
    // Recovered keys keep their order, then autoUpdateCheck="0" is written out so the off state
    // read from the broken file persists, then the new key.
    EXPECT_EQ (attributeNames (*root),
               juce::StringArray ({ keys::latestVersion, keys::latestPage, keys::autoUpdateCheck, keys::skippedVersion }));
    // The recovered value comes back decoded.
    EXPECT_EQ (root->getStringAttribute (keys::latestPage), "https://a.example/?a=1&b=2");
    EXPECT_EQ (root->getStringAttribute (keys::autoUpdateCheck), "0");
    EXPECT_FALSE (ovn::updates::isAutomaticCheckingOn());

    const auto aside = movedAside (ovn::settingsFile());
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), broken);

    // The RACK menu turns it back on.
    EXPECT_TRUE (ovn::updates::toggleAutomaticChecking());
    EXPECT_TRUE (ovn::updates::isAutomaticCheckingOn());
}

//==============================================================================
// Another instance (a second host, or the standalone program) rewrites these
// files at any moment. A read must never call a file unreadable because it
// changed while it was read: that moved the user's settings aside and turned
// automatic checks off.
struct AfterReadHook
{
    // Installs the hook for its lifetime and clears it in the destructor, so no later test runs
    // it.
    explicit AfterReadHook (std::function<void()> hook) { ovn::setAfterReadHookForTesting (std::move (hook)); }
    ~AfterReadHook() { ovn::setAfterReadHookForTesting (nullptr); }
};

TEST (SettingsAndFavourites, AFileChangedWhileItWasReadIsReadAgain)
{
    // Each cut text is a prefix of its whole text, which the in-place finish relies on to append
    // only the rest.
    const std::string settingsCut ("<ORVANE_SETTINGS latestVersion=\"1.0.1\" autoUpdateCheck=\"1\" lat");
    const std::string settingsWhole ("<ORVANE_SETTINGS latestVersion=\"1.0.1\" autoUpdateCheck=\"1\" latestPage=\"p\"/>");
    const std::string favouritesCut ("<ORVANE_FAVORITES><FAVORITE preset=\"Bass/A\"/><FAVO");
    const std::string favouritesWhole ("<ORVANE_FAVORITES><FAVORITE preset=\"Bass/A\"/><FAVORITE preset=\"Keys/B\"/></ORVANE_FAVORITES>");

    struct Case { const char* name; bool renamed; };
    for (const auto& c : { Case { "renamed over", true }, Case { "finished in place", false } })
    {
        SCOPED_TRACE (c.name);
        AppFolderScope folder;
        const auto settings = ovn::settingsFile();
        const auto favourites = ovn::favouritesFile();

        // Each file is caught half written at its first read; the writer
        // finishes right after.
        const auto finish = [&c] (const juce::File& file, const std::string& whole)
        {
            // The whole text goes to a sibling first and then moves onto the file, like a writer
            // that renames a finished file into place.
            if (c.renamed)
            {
                const auto next = file.getSiblingFile ("next.xml");
                next.replaceWithData (whole.data(), whole.size());
                next.moveFileTo (file);
            }
            else
            {
                juce::FileOutputStream out (file);   // appends, as a writer in place goes on
                // Writes from the current end onward, so the result equals the whole text.
                out.write (whole.data() + out.getPosition(), whole.size() - (size_t) out.getPosition());
            }
        };

        writeRaw (settings, settingsCut);
        writeRaw (favourites, favouritesCut);
        int reads = 0;
        {
            const AfterReadHook hook ([&]
            {
                // The writer finishes only after the first read, so the second read sees the whole
                // file.
                if (++reads == 1)
                    finish (settings, settingsWhole);
            });
            EXPECT_TRUE (ovn::updates::isAutomaticCheckingOn());
            EXPECT_EQ (ovn::getSetting (keys::latestPage, {}), "p");
            ovn::setSettings ({ { keys::skippedVersion, "1.0.1" } });
        }
        EXPECT_EQ (reads, 4);   // the check reads twice, the value and the write once each
        // No read took the half-written file for a broken one.
        EXPECT_TRUE (movedAside (settings).isEmpty());
        EXPECT_EQ (ovn::getSetting (keys::latestPage, {}), "p");

        reads = 0;
        {
            const AfterReadHook hook ([&]
            {
                if (++reads == 1)
                    finish (favourites, favouritesWhole);
            });
            EXPECT_EQ (ovn::loadFavourites(), juce::StringArray ({ "Bass/A", "Keys/B" }));
        }
        // The toggle writes over a whole file, so nothing is moved aside.
        EXPECT_TRUE (ovn::toggleFavourite ("Pads", "C"));
        EXPECT_TRUE (movedAside (favourites).isEmpty());
        EXPECT_EQ (ovn::loadFavourites(), juce::StringArray ({ "Bass/A", "Keys/B", "Pads/C" }));
    }
}

TEST (SettingsAndFavourites, AFileThatNeverStopsChangingIsReadAFewTimesOnly)
{
    AppFolderScope folder;
    writeRaw (ovn::settingsFile(), "<ORVANE_SETTINGS latestVersion=\"1.0.1\" la");
    int reads = 0;
    {
        // Every read is followed by another byte, so no two reads ever agree.
        const AfterReadHook hook ([&reads] { ++reads; ovn::settingsFile().appendText ("x"); });
        EXPECT_EQ (ovn::getSetting (keys::latestVersion, {}), "1.0.1");   // recovered from the last read
    }
    // The reader gives up after five reads and recovers latestVersion from the last, still cut-off
    // text.
    EXPECT_EQ (reads, 5);
}

//==============================================================================
#if OVN_TEST_HAS_CHILD_LIMITS
// Every file in a folder, recursively, with its bytes.
std::map<juce::String, juce::MemoryBlock> contentsOf (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> contents;
    // Keys are paths relative to the folder, so moved-aside copies and rewrites both change the
    // map.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        f.loadFileAsData (contents[f.getRelativePathFrom (folder)]);
    return contents;
}

// A host with a large session can run out of file handles for a moment. The
// files are then there and whole but cannot be opened: they must not be taken
// for broken files, moved aside and replaced (which lost every favourite and
// turned automatic update checks back on), and the change that needed them is
// not made.
TEST (SettingsAndFavourites, AFileThatCannotBeOpenedIsLeftAsItIsAndTheChangeIsNotMade)
{
    AppFolderScope folder;
    // Five favourites and two settings are written while handles are available, then snapshotted.
    const juce::StringArray starred { "Bass/Acid", "Bass/Dub", "Keys/Clav", "Leads/Saw", "Pads/Glass" };
    for (const auto& key : starred)
        ASSERT_TRUE (ovn::toggleFavourite (key.upToFirstOccurrenceOf ("/", false, false),
                                           key.fromFirstOccurrenceOf ("/", false, false)));
    ovn::setSettings ({ { keys::autoUpdateCheck, "0" }, { keys::latestVersion, "1.0.1" } });
    const auto before = contentsOf (folder.get());
    constexpr juce::int64 now = 1'700'000'000'000;

    // The lambda runs in a child process that cannot open files and returns its result; each bit
    // records one expectation, so 7 means all three held.
    const int result = ovn::test::inChildWithoutFileHandles ([]
    {
        const bool starStaysUnset = ! ovn::toggleFavourite ("Bass", "Reese");
        ovn::setSettings ({ { keys::skippedVersion, "1.0.1" } });
        // skipVersion and recordAnswer must fail quietly too; the unchanged snapshot afterwards
        // shows none of them wrote.
        ovn::updates::skipVersion ("1.0.2");
        ovn::updates::recordAnswer (true, true, { "1.0.3", "https://a.example/p", "", "" }, now);
        ovn::updates::toggleAutomaticChecking();   // the RACK menu: the click is lost, not stored as on
        return (starStaysUnset ? 1 : 0)
             | (! ovn::updates::isAutomaticCheckingOn() ? 2 : 0)
             | (! ovn::updates::shouldCheckOnOpen (now) ? 4 : 0);
    });
    EXPECT_EQ (result, 7);

    EXPECT_EQ (contentsOf (folder.get()), before);   // nothing moved aside, nothing rewritten
    EXPECT_EQ (ovn::loadFavourites(), starred);
    EXPECT_FALSE (ovn::updates::isAutomaticCheckingOn());
    // The skippedVersion set in the child is absent.
    EXPECT_EQ (ovn::getSetting (keys::skippedVersion, "none"), "none");
}

// A broken file is kept aside only once its replacement is whole: a write
// that fails (a full disk) left nothing in its place, so automatic checks the
// user had turned off came back on and were due at once, and every star was
// gone. The old file stays in place, and reads recover from it as before.
TEST (SettingsAndFavourites, ABrokenFileStaysInPlaceWhenItsReplacementCannotBeWritten)
{
    AppFolderScope folder;
    constexpr juce::int64 now = 1'700'000'000'000;
    const auto settings = ovn::settingsFile();
    const auto favourites = ovn::favouritesFile();
    // A cut-off settings file with checking refused, and a favourites file with five whole stars
    // and a cut-off sixth.
    const juce::String settingsText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ORVANE_SETTINGS autoUpdateCheck=\"0\""
                                     " lastUpdateCheck=\"" + juce::String (now - 3'600'000) + "\" latestVersion=\"1.0.1\" skippedVer");
    juce::String favouritesText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ORVANE_FAVORITES>\r\n");
    const juce::StringArray starred { "Bass/Acid", "Bass/Dub", "Keys/Clav", "Leads/Saw", "Pads/Glass" };
    for (const auto& key : starred)
        favouritesText << "  <FAVORITE preset=\"" << key << "\"/>\r\n";
    favouritesText << "  <FAVORITE preset=\"Pads/Sh";
    writeRaw (settings, settingsText);
    writeRaw (favourites, favouritesText);
    const auto before = contentsOf (folder.get());

    // Files in the child are limited to 64 bytes, less than either replacement, so every write
    // fails; the toggle maps its failure to 1.
    const int result = ovn::test::inChildWithFileSizeLimit (64, []
    {
        ovn::setSettings ({ { keys::skippedVersion, "1.0.2" } });
        ovn::updates::toggleAutomaticChecking();   // lost: the file cannot be written
        return ovn::toggleFavourite ("Bass", "Reese") ? 0 : 1;
    });
    EXPECT_EQ (result, 1);

    EXPECT_EQ (contentsOf (folder.get()), before);   // nothing moved aside, nothing written
    // Reads still recover from the broken files left in place: checking stays off and is not due.
    EXPECT_FALSE (ovn::updates::isAutomaticCheckingOn());
    EXPECT_FALSE (ovn::updates::shouldCheckOnOpen (now));
    EXPECT_EQ (ovn::getSetting (keys::latestVersion, {}), "1.0.1");
    EXPECT_EQ (ovn::loadFavourites(), starred);

    // With room, each is kept aside as it was and replaced by what it held.
    ovn::setSettings ({ { keys::skippedVersion, "1.0.2" } });
    EXPECT_TRUE (ovn::toggleFavourite ("Bass", "Reese"));
    ASSERT_EQ (movedAside (settings).size(), 1);
    ASSERT_EQ (movedAside (favourites).size(), 1);
    // Each moved-aside copy holds the broken text byte for byte.
    EXPECT_EQ (movedAside (settings)[0].loadFileAsString(), settingsText);
    EXPECT_EQ (movedAside (favourites)[0].loadFileAsString(), favouritesText);
    // The rewritten settings keep checking off, carried over from the broken file.
    EXPECT_FALSE (ovn::updates::isAutomaticCheckingOn());
    EXPECT_FALSE (ovn::updates::shouldCheckOnOpen (now));
    EXPECT_EQ (ovn::getSetting (keys::skippedVersion, {}), "1.0.2");
    auto expected = starred;
    expected.add ("Bass/Reese");
    EXPECT_EQ (ovn::loadFavourites(), expected);
}

// Checks the user left on must not come on by themselves either: while the
// file cannot be opened nothing is known, so nothing runs.
TEST (Settings, AFileThatCannotBeOpenedMeansNoAutomaticCheck)
{
    // Both a stored refusal and a stored acceptance must read as no automatic check while files
    // cannot be opened.
    for (const char* stored : { "0", "1" })
    {
        SCOPED_TRACE (stored);
        AppFolderScope folder;
        ovn::setSettings ({ { keys::autoUpdateCheck, stored } });
        EXPECT_EQ (ovn::test::inChildWithoutFileHandles ([] { return ovn::updates::isAutomaticCheckingOn() ? 1 : 0; }), 0);
        // Back in the parent the stored value is intact and readable.
        EXPECT_EQ (ovn::getSetting (keys::autoUpdateCheck, "1"), stored);
    }
}
#endif

} // namespace

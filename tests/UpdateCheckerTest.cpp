/*
 * Tests the update check in three layers. The pure helpers come first: version comparison,
 * cleaning of release versions and links, the strict JSON check and reading the answer. Next are
 * the schedule and stored settings that decide what an editor shows. Last, a Checker is run
 * against a loopback HTTP server. Most pure tests feed a table of cases through one function and
 * use SCOPED_TRACE so a failure names its row. The settings tests each hold an AppFolderScope and
 * call recordAnswer, noticeOnOpen and shouldCheckOnOpen in the order an editor would. The checker
 * tests get their answer through a callback and pump messages until it arrives or a time-out
 * passes.
 */
#include "engine/PluginProcessor.h"
#include "support/LoopbackHttpServer.h"
#include "support/AppFolderScope.h"
#include "support/MessagePump.h"
#include "ui/editor/SettingsFiles.h"
#include "updates/Checker.h"
#include "updates/MakerSite.h"
#include "updates/Schedule.h"
#include "updates/StrictJson.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace ovn::updates;
using Server = ovn::test::LoopbackHttpServer;
using Reply = Server::Reply;
using ovn::test::pumpMessagesUntil;

//==============================================================================
// Pure functions

TEST (UpdateVersions, CompareVersionsPartByPart)
{
    // expected is 1 when a is the newer version, -1 when b is, and 0 when the two count as equal.
    struct Case { const char* a; const char* b; int expected; };
    // Parts compare as numbers, not text: "2" against "10" gives -1 and "1.10" against "1.9" gives
    // 1. A missing trailing part counts as 0, so "1.0" equals "1.0.0". Leading zeros drop before
    // digits are compared, so "1.000000000000000000007" equals "1.7".
    const Case cases[] {
        { "1.0.1", "1.0.0", 1 },
        { "1.0", "1.0.0", 0 },
        { "1.10", "1.9", 1 },
        { "2", "10", -1 },
        { "1.0.0", "1.0.1", -1 },
        { "1..2", "1.0.2", 0 },          // an empty part counts as 0
        { " 1.2 ", "1.2", 0 },
        { "1.2a", "1.2", 0 },            // leading digits only
        { "1.x", "1.0", 0 },
        { "", "0.0", 0 },
        // Parts too long for an int compare by their digits, without wrapping.
        { "1.2147483648", "1.2147483647", 1 },
        { "1.4294967296", "1.1", 1 },
        { "99999999999999999999.0", "99999999999999999998.0", 1 },
        { "1.000000000000000000007", "1.7", 0 },
        { "1.123456789012345678901234567890", "1.123456789012345678901234567891", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " vs " + c.b);
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected);
        // With the negated expectation every row is checked in both orders, so a 0 row asserts
        // that equality is symmetric and a 1 row asserts that the reverse gives -1.
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected);
    }
}

TEST (UpdateVersions, CleaningKeepsOnlyPlainVersions)
{
    // kept is the version isSafeRelease leaves in its cleaned copy, or empty when it drops the
    // version.
    struct Case { const char* version; const char* kept; };
    // Surrounding whitespace and a trailing line end are trimmed. A single part such as "2", a
    // suffix such as "-beta", a comma or an empty string drops the version. The two long rows mark
    // the length limit: the 20-character version is kept and the 21-character one is dropped.
    const Case cases[] {
        { "1.2.0", "1.2.0" },
        { "  1.2.0 ", "1.2.0" },
        { "1.2.0\n", "1.2.0" },
        { "1.2.0-beta", "" },
        { "2", "" },
        { "", "" },
        { "1.2345678901234567.8", "1.2345678901234567.8" },   // 20 characters
        { "1.23456789012345678.9", "" },                      // 21
        { "1,2", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        // Only the version field is examined here, so the three link fields of the Release are
        // left empty.
        EXPECT_EQ (isSafeRelease ({ c.version, {}, {}, {} }).version, juce::String (c.kept));
    }
}

TEST (UpdateVersions, CleaningKeepsOnlyWellFormedHttpsLinks)
{
    // Pads the path with 'a' so the whole link is exactly length characters, for the 500 and 501
    // rows below.
    const auto longLink = [] (int length)
    {
        const juce::String start ("https://www.mirefold.example/");
        return start + juce::String::repeatedString ("a", length - start.length());
    };

    // kept means the link survives, trimmed; otherwise the cleaned field is expected to be empty.
    struct Case { juce::String link; bool kept; };
    // Kept: https in any letter case, a numeric port with query and fragment, a bare host, and up
    // to 500 characters. Dropped: plain http, no host or a host of ".", spaces, quotes, angle
    // brackets, tabs and other control characters, DEL, non-ASCII, user info before an @, a
    // backslash before @, an empty or non-numeric port, and other schemes.
    const Case cases[] {
        { "https://www.mirefold.example/orvane", true },
        { "HTTPS://WWW.MIREFOLD.EXAMPLE/X", true },
        { "https://www.mirefold.example:8443/x?y=1#z", true },
        { "https://www.mirefold.example", true },
        { longLink (500), true },
        { longLink (501), false },
        { "http://www.mirefold.example/orvane", false },
        { "https://", false },
        { "https:///path", false },
        { "https://./x", false },
        { "https://www.mirefold.example/a b", false },
        { "https://www.mirefold.example/\"x", false },
        { "https://www.mirefold.example/<x>", false },
        { "https://www.mirefold.example/a\tb", false },
        { "https://www.mirefold.example/a" + juce::String::charToString (1), false },
        { "https://www.mirefold.example/a" + juce::String::charToString (0x7f), false },
        { "https://www.mirefold.example/" + juce::String::charToString (0xe9), false },
        { "https://user@elsewhere.example/", false },
        { "https://www.mirefold.example\\@elsewhere.example/", false },
        { "https://www.mirefold.example:/x", false },
        { "https://www.mirefold.example:84x/", false },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        // The same link goes in as page, mac and windows, so one row checks that all three fields
        // follow the same rule.
        const auto clean = isSafeRelease ({ "1.0.1", c.link, c.link, c.link });
        const juce::String expected = c.kept ? c.link.trim() : juce::String();
        EXPECT_EQ (clean.page, expected);
        EXPECT_EQ (clean.mac, expected);
        EXPECT_EQ (clean.windows, expected);
    }

    // None of the table's links carries surrounding spaces, so this line shows the trim on its
    // own: the padding goes and the link is kept.
    EXPECT_EQ (isSafeRelease ({ {}, "  https://www.mirefold.example/x  ", {}, {} }).page, "https://www.mirefold.example/x");
}

TEST (UpdateVersions, AnswerIsAJsonObjectWithOrWithoutARelease)
{
    // ok: whether the body counts as an answer at all; a check whose body is
    // no JSON object fails as a lost connection does.
    struct Case { const char* body; bool ok; Release expected; };
    // Any JSON object counts as an answer, even with no release under the key. A numeric version
    // 1.5 reads as "1.5", and an http page is emptied while the version stays. Arrays, bare
    // strings, numbers, null, HTML, trailing text and strict JSON that the parser refuses are no
    // answer at all.
    const Case cases[] {
        { R"({"orvane":{"version":"1.0.1","page":"https://a.example/p","mac":"https://a.example/m","windows":"https://a.example/w"}})",
          true, { "1.0.1", "https://a.example/p", "https://a.example/m", "https://a.example/w" } },
        { R"({"other":1,"orvane":{"version":" 2.0 ","extra":[1,2]}})", true, { "2.0", {}, {}, {} } },
        { R"({"orvane":{"version":1.5}})", true, { "1.5", {}, {}, {} } },
        { R"({"orvane":{"version":"1.0.1","page":"http://a.example/p"}})", true, { "1.0.1", {}, {}, {} } },
        { R"({"orvane":{"version":"1.0.1","page":"\\u0000"}})", true, { "1.0.1", {}, {}, {} } },   // an escaped backslash
        { R"({"orvane":"1.0.1"})", true, {} },
        { R"({"elsewhere":{"version":"1.0.1"}})", true, {} },
        { "{}", true, {} },

        { R"(["orvane"])", false, {} },
        { R"("orvane")", false, {} },
        { "12", false, {} },
        { "null", false, {} },
        { "not json", false, {} },
        { "", false, {} },
        { "<!DOCTYPE html><html><body>Sign in to the hotel network</body></html>", false, {} },
        { R"({"orvane":{"version":"1.0.1"}} and more)", false, {} },
        // Strict JSON that the framework's parser refuses.
        { R"({"orvane":{"version":"1.0.1","page":"\u0000"}})", false, {} },
        { R"({"":1,"orvane":{"version":"1.0.1"}})", false, {} },
        { R"({"orvane":{"version":"1.0.1","":{}}})", false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        // readAnswer returns an empty optional when the body is no answer, and otherwise the
        // cleaned release, which may itself be empty.
        const auto answer = readAnswer (c.body, "orvane");
        ASSERT_EQ (answer.has_value(), c.ok);
        // value_or supplies a default Release for the failed rows, so the field checks below
        // expect empty strings there.
        const auto r = answer.value_or (Release());
        EXPECT_EQ (r.version, c.expected.version);
        EXPECT_EQ (r.page, c.expected.page);
        EXPECT_EQ (r.mac, c.expected.mac);
        EXPECT_EQ (r.windows, c.expected.windows);
        // parseRelease must give the same version as readAnswer on every row, including an empty
        // one where readAnswer refused the body.
        EXPECT_EQ (parseRelease (c.body, "orvane").version, c.expected.version);
    }
}

TEST (UpdateVersions, StrictJsonCheckFollowsTheStandard)
{
    struct Case { const char* text; bool strict; };
    const Case cases[] {
        { "{}", true },
        { "[]", true },
        { " {\"a\" : [ 1 , 2 ] }\r\n\t", true },
        { R"([0,-0,1.5,-0.25e+3,2E-2,10e5,true,false,null])", true },
        { R"({"a":"\"\\\/\b\f\n\r\t\u00e9\uABCD'[{"})", true },
        { R"({"a":{"b":[]}})", true },        // three levels: the limit here
        { "\"text\"", true },
        { "12", true },
        { R"(["", "\u0001", "\\u0000", "\u1000"])", true },
        { R"({"a":"", "b ":{"\u0041":0}})", true },
        { "[123456789012345678, -123456789012345678.5, 0.12345678901234567890123, 1e123456789, 1E-999999999]", true },

        { "", false },
        { "  ", false },
        { R"({"a":{"b":[[]]}})", false },   // four levels
        { "[1,]", false },
        { R"({"a":1,})", false },
        { "{'a':1}", false },
        { "['a']", false },
        { "[01]", false },
        { "[1.]", false },
        { "[.5]", false },
        { "[+1]", false },
        { "[-]", false },
        { "[- 1]", false },
        { "[1e]", false },
        { "[1e+]", false },
        { "[-\"]", false },
        { "[-[]]", false },
        { R"(["\x"])", false },
        { R"(["\'"])", false },
        { R"(["\u12g4"])", false },
        { R"(["\u12"])", false },
        { "[\"a", false },
        { "[\"a\\", false },
        { "[\"a\tb\"]", false },             // a raw control character
        { "[tru]", false },
        { "[truex]", false },
        { "[True]", false },
        { R"({"a"})", false },
        { R"({"a":})", false },
        { R"({"a" 1})", false },
        { "{1:2}", false },
        { "[1 2]", false },
        { "[]]", false },
        { "]", false },
        { "]{}", false },
        { "{}x", false },
        { "{}{}", false },
        { "[", false },
        { "{\"a\":", false },
        // What the framework's parser refuses of strict JSON: a character 0
        // and an empty member name.
        { R"(["\u0000"])", false },
        { R"(["a\u0000b"])", false },
        { R"({"\u0000":1})", false },
        { R"({"":1})", false },
        { R"({"a":1,"":2})", false },
        { R"([{"a":{"":[]}}])", false },
        // Numbers whose digits would overflow the parser's sums.
        { "[1234567890123456789]", false },
        { "[-1234567890123456789.5]", false },
        { "[1e1234567890]", false },
        { "[1.5E-1234567890]", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (isStrictJson (c.text, 3), c.strict);
    }
}

// parseRelease on a thread with the stack some hosts give their threads, so
// that an answer which leads the JSON parser deep crashes here as it would there.
Release parseOnSmallStack (const juce::String& body)
{
    // A JUCE thread whose second constructor argument sets a 512 KiB stack. run stores
    // parseRelease's result in release for the caller.
    struct Parser final : juce::Thread
    {
        explicit Parser (const juce::String& text) : juce::Thread ("small stack", 512 * 1024), body (text) {}
        void run() override { release = parseRelease (body, "orvane"); }
        const juce::String body;
        Release release;
    };

    Parser parser (body);
    parser.startThread();
    // The wait gives up after 20000 ms, and this expectation then fails instead of the test
    // hanging.
    EXPECT_TRUE (parser.waitForThreadToExit (20000));
    return parser.release;
}

TEST (UpdateVersions, DeeplyNestedAnswerIsRefusedNotRecursedInto)
{
    const auto repeat = [] (const char* text, int times) { return juce::String::repeatedString (text, times); };
    // 65000 brackets keeps every row, with its short prefix, at or under 65536 bytes, the cap
    // checked below.
    const auto deep = repeat ("[", 65000);

    // strict is what isStrictJson should say at maxAnswerNesting; version is what parseRelease on
    // the small stack should return.
    struct Case { const char* what; juce::String body; bool strict; const char* version; };
    // Each of the first rows pairs a construct that hides brackets or seems to balance them with a
    // run deep enough to exhaust a recursive parse. The constructs are quotes of either kind,
    // escapes, a sign before a quote, closers inside strings, closers before openers, and unclosed
    // strings. Every one must fail the check and give an empty version. The "as deep as allowed"
    // row nests maxAnswerNesting - 2 arrays inside two object levels, maxAnswerNesting in all; the
    // next row goes one level past it.
    const Case cases[] {
        { "nothing but brackets, as large as the cap allows", repeat ("[", 64 * 1024), false, "" },
        { "a single-quoted string hides no brackets", R"({"orvane":['"',)" + deep, false, "" },
        { "an escaped single quote", R"({"orvane":['\'',)" + deep, false, "" },
        { "an escaped double quote", R"({"orvane":["\"",)" + deep, false, "" },
        { "an escaped backslash before the closing quote", R"({"orvane":["\\",)" + deep, false, "" },
        { "a sign the parser reads a quote into", R"({"orvane":[-",)" + deep, false, "" },
        { "closers in single quotes", R"({"orvane":[')" + repeat ("]", 32000) + "'," + repeat ("[", 32000), false, "" },
        { "closers in double quotes", R"({"orvane":[")" + repeat ("]", 32000) + "\"," + repeat ("[", 32000), false, "" },
        { "closers before any opener", repeat ("]", 100) + repeat ("[", 130), false, "" },
        { "a single-quoted string that never closes", R"({"orvane":[')" + deep, false, "" },
        { "a double-quoted string that never closes", R"({"orvane":[")" + deep, false, "" },

        // Real answers, as a web server writes them.
        { "brackets inside strings", R"({"orvane":{"version":"1.0.1","page":"https://a.example/[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["}})",
          true, "1.0.1" },
        { "escaped slashes and a line end", "{\"orvane\":{\"version\":\"1.0.1\",\"page\":\"https:\\/\\/a.example\\/p\"}}\n",
          true, "1.0.1" },
        { "as deep as allowed", R"({"orvane":{"version":"1.0.1","extra":)" + repeat ("[", maxAnswerNesting - 2)
                                    + repeat ("]", maxAnswerNesting - 2) + "}}", true, "1.0.1" },
        { "one level deeper", R"({"orvane":{"version":"1.0.1","extra":)" + repeat ("[", maxAnswerNesting - 1)
                                  + repeat ("]", maxAnswerNesting - 1) + "}}", false, "" },
        // Not JSON, though the framework's parser would take them.
        { "a single-quoted value", R"({"orvane":{"version":'1.0.1'}})", false, "" },
        { "text after the answer", R"({"orvane":{"version":"1.0.1"}} and more)", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LE (c.body.getNumBytesAsUTF8(), (size_t) 64 * 1024);   // each fits the body cap
        EXPECT_EQ (isStrictJson (c.body, maxAnswerNesting), c.strict);
        // The parse runs on the 512 KiB thread and must return the version only for rows the check
        // passed.
        EXPECT_EQ (parseOnSmallStack (c.body).version, juce::String (c.version));
    }

    // parseRelease decodes the \/ escapes, so the page comes back with plain slashes.
    EXPECT_EQ (parseRelease ("{\"orvane\":{\"version\":\"1.0.1\",\"page\":\"https:\\/\\/a.example\\/p\"}}", "orvane").page,
               "https://a.example/p");
}

TEST (UpdateVersions, NewerThanSkipsEmptyEqualOlderAndSkipped)
{
    // skipped is the version the user chose to skip; newer is the expected result of isNewerThan
    // against the current "1.0.0".
    struct Case { const char* version; const char* skipped; bool newer; };
    // A release is newer only when its version is above 1.0.0 and is not the skipped one. Skipping
    // 1.0.2 does not hide 1.0.1, and an empty version is never newer.
    const Case cases[] {
        { "1.0.1", "", true },
        { "1.0.1", "1.0.2", true },
        { "1.0.1", "1.0.1", false },
        { "1.0.0", "", false },
        { "0.9", "", false },
        { "", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        const Release release { c.version, {}, {}, {} };
        EXPECT_EQ (release.isNewerThan ("1.0.0", c.skipped), c.newer);
    }
}

TEST (UpdateVersions, DownloadLinkIsTheInstallerForTheSystemThenThePageThenHomePage)
{
    using System = Release::System;
    const juce::String page ("https://a.example/p"), mac ("https://a.example/m"), windows ("https://a.example/w");
    const auto home = makerHomePage();

    struct Case { Release release; System system; juce::String link; };
    // The order is the installer for the given system, else the page, else makerHomePage.
    // System::other has no installer, so it goes straight to the page, and with no page it goes to
    // the home page.
    const Case cases[] {
        { { "1.0.1", page, mac, windows }, System::windows, windows },
        { { "1.0.1", page, mac, windows }, System::mac, mac },
        { { "1.0.1", page, mac, windows }, System::other, page },
        { { "1.0.1", page, mac, {} }, System::windows, page },
        { { "1.0.1", page, {}, windows }, System::mac, page },
        { { "1.0.1", {}, mac, windows }, System::other, home },
        { { "1.0.1", {}, mac, {} }, System::windows, home },
        { { "1.0.1", {}, {}, windows }, System::mac, home },
        { {}, System::windows, home },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.system);
        EXPECT_EQ (c.release.downloadLink (c.system), c.link);
    }

    // These tests run on Linux, which has no installer: DOWNLOAD opens the page.
    EXPECT_EQ (Release::thisSystem(), System::other);
    // The extra parentheses keep the braced Release's commas from splitting the macro's arguments.
    EXPECT_EQ ((Release { "1.0.1", page, mac, windows }.downloadLink()), page);
    // The home page is https, then makerHost, then a single trailing slash.
    EXPECT_EQ (home, "https://" + makerHost() + "/");
}

TEST (UpdateVersions, CurrentVersionIsThePluginVersion)
{
    EXPECT_EQ (currentVersion(), "1.0.0");
    EXPECT_EQ (upToDateMessage(), "Orvane 1.0.0 is the latest version.");
    EXPECT_EQ (unreachableMessage(), "Couldn't reach " + makerDomain() + ". Check your internet connection and try again.");
    // The menu line is the name and version, two spaces, one separator character, two spaces and
    // the domain.
    EXPECT_EQ (versionMenuLine(), "Orvane 1.0.0  " + juce::String::charToString (0xb7) + "  " + makerDomain());
}

TEST (UpdateSchedule, DueRuleAroundADay)
{
    // A fixed time in milliseconds, so the rows are the same on every run.
    const juce::int64 now = 1'700'000'000'000;
    struct Case { juce::String stored; bool due; };
    // A stored time exactly 86,400,000 ms before now is due, and 1 ms later is not. Surrounding
    // spaces are tolerated. A future time, zero, a negative value, unparsable or empty text, and
    // digits beyond 64 bits all make a check due, so no stored value can stop checks.
    const Case cases[] {
        { juce::String (now - 86'399'999), false },
        { juce::String (now - 86'400'000), true },
        { juce::String (now), false },
        { " " + juce::String (now - 1000) + " ", false },
        { juce::String (now + 1), true },
        { "0", true },
        { "-5", true },
        { "12a", true },
        { "", true },
        { "1000000000000000", true },                   // sixteen digits
        { "999999999999999", true },                    // fifteen, in the future
        { "99999999999999999999999999999999", true },   // far beyond 64 bits
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        // isCheckDue takes the stored text and the current time in milliseconds.
        EXPECT_EQ (isCheckDue (c.stored, now), c.due);
    }
}

//==============================================================================
// The stored answer and the decisions the editor acts on

const Release newer { "1.0.1", "https://www.mirefold.example/orvane-1-0-1", "https://www.mirefold.example/Orvane.dmg",
                      "https://www.mirefold.example/Orvane.exe" };

TEST (UpdateSchedule, AutomaticCheckingFollowsTheSetting)
{
    ovn::test::AppFolderScope folder;
    const juce::int64 now = 1'700'000'000'000;

    struct Case { const char* value; bool on; };
    // Only "0" turns automatic checking off; "1", "false" and an empty value all leave it on.
    const Case cases[] { { "1", true }, { "false", true }, { "", true }, { "0", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ovn::setSettings ({ { ovn::settingKeys::autoUpdateCheck, c.value } });
        EXPECT_EQ (isAutomaticCheckingOn(), c.on);
        // shouldCheckOnOpen follows the setting row by row, false whenever checking is off.
        EXPECT_EQ (shouldCheckOnOpen (now), c.on);
    }

    // The menu item flips it, twice back to where it was.
    EXPECT_TRUE (toggleAutomaticChecking());
    EXPECT_FALSE (toggleAutomaticChecking());
    // The fallback passed is "1", so reading "0" proves the second toggle stored its value.
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::autoUpdateCheck, "1"), "0");
}

TEST (UpdateSchedule, SuccessIsStoredAndGoodForADay)
{
    ovn::test::AppFolderScope folder;
    const juce::int64 now = 1'700'000'000'000;

    EXPECT_TRUE (shouldCheckOnOpen (now));
    // recordAnswer takes whether the check was manual, whether it succeeded, the release and the
    // time. Here an automatic success with a newer release asks for the notice.
    EXPECT_EQ (recordAnswer (false, true, newer, now), CheckOutcome::showNotice);

    // A success stores the time as the last check, along with the release's version and links.
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::lastUpdateCheck, {}), juce::String (now));
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::latestVersion, {}), "1.0.1");
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::latestWindows, {}), newer.windows);
    // A check is due again exactly checkIntervalMs after the stored time, and not a millisecond
    // before.
    EXPECT_FALSE (shouldCheckOnOpen (now + checkIntervalMs - 1));
    EXPECT_TRUE (shouldCheckOnOpen (now + checkIntervalMs));

    // The next editor shows the stored release at once.
    EXPECT_EQ (noticeOnOpen().version, "1.0.1");
}

TEST (UpdateSchedule, FailureStoresNothingAndOnlyAManualCheckSays)
{
    ovn::test::AppFolderScope folder;
    // A failed automatic check leads to nothing; a failed manual one reports the site unreachable.
    EXPECT_EQ (recordAnswer (false, false, {}, 5), CheckOutcome::nothing);
    EXPECT_EQ (recordAnswer (true, false, {}, 5), CheckOutcome::showUnreachable);
    // Neither failure wrote a settings file.
    EXPECT_FALSE (ovn::settingsFile().exists());

    // A success with the current version is silent when automatic and says up-to-date when manual.
    // Both still store time 5 as the last check.
    EXPECT_EQ (recordAnswer (false, true, { "1.0.0", {}, {}, {} }, 5), CheckOutcome::nothing);
    EXPECT_EQ (recordAnswer (true, true, { "1.0.0", {}, {}, {} }, 5), CheckOutcome::showUpToDate);
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::lastUpdateCheck, {}), "5");
}

TEST (UpdateSchedule, SkipPersistsAndAManualCheckShowsTheNoticeAgain)
{
    ovn::test::AppFolderScope folder;
    recordAnswer (false, true, newer, 5);
    skipVersion ("1.0.1");

    // The skipped release no longer shows when an editor opens.
    EXPECT_EQ (noticeOnOpen().version, juce::String());
    // An automatic check that finds the skipped release stays quiet. A manual one shows it anyway,
    // and neither clears the skip.
    EXPECT_EQ (recordAnswer (false, true, newer, 6), CheckOutcome::nothing);
    EXPECT_EQ (recordAnswer (true, true, newer, 7), CheckOutcome::showNotice);
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::skippedVersion, {}), "1.0.1");

    // A still newer release is shown again.
    EXPECT_EQ (recordAnswer (false, true, { "1.0.2", {}, {}, {} }, 8), CheckOutcome::showNotice);
}

TEST (UpdateSchedule, StoredLinksAreCleanedAgainOnOpen)
{
    ovn::test::AppFolderScope folder;
    // Links that isSafeRelease would drop are written straight into the settings, bypassing
    // recordAnswer.
    ovn::setSettings ({ { ovn::settingKeys::latestVersion, "1.0.1" },
                        { ovn::settingKeys::latestPage, "javascript:alert(1)" },
                        { ovn::settingKeys::latestWindows, "https://" } });

    // noticeOnOpen cleans what it reads, so the stored version survives and the bad links come
    // back empty.
    const auto shown = noticeOnOpen();
    EXPECT_EQ (shown.version, "1.0.1");
    EXPECT_EQ (shown.page, juce::String());
    EXPECT_EQ (shown.windows, juce::String());
    // With the page and this system's installer both empty, downloadLink falls through to the home
    // page.
    EXPECT_EQ (shown.downloadLink(), makerHomePage());
}

//==============================================================================
// The checker against a server of the test's own

constexpr const char* goodAnswer =
    R"({"orvane":{"version":"1.0.1","page":"https://www.mirefold.example/orvane-1-0-1",)"
    R"("mac":"https://www.mirefold.example/Orvane.dmg","windows":"https://www.mirefold.example/Orvane.exe"}})";

// Holds what a check's callback delivered. arrived turns true only when the callback runs, so a
// test can tell a missing answer from a failed one.
struct Answer
{
    bool arrived = false;
    // ok and release mean something only once arrived is true.
    bool ok = false;
    Release release;
};

// Starts a check and returns the Answer its callback fills. The lambda holds a copy of the
// shared_ptr, so the Answer stays alive for the callback even after the caller drops its own copy.
// then runs inside the callback after the fill, for tests that ask again from there.
std::shared_ptr<Answer> ask (Checker& checker, std::function<void (const Answer&)> then = {})
{
    auto answer = std::make_shared<Answer>();
    checker.check ([answer, then] (bool ok, const Release& release)
    {
        *answer = { true, ok, release };
        if (then)
            then (*answer);
    });
    return answer;
}

// On time-out the returned copy still has arrived false, which callers assert on.
Answer askAndWait (Checker& checker, int timeoutMs = 20000)
{
    const auto answer = ask (checker);
    pumpMessagesUntil ([&] { return answer->arrived; }, timeoutMs);
    return *answer;
}

double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

TEST (UpdateChecker, ScheduledCheckSendsOneRequestStoresAndShowsTheNotice)
{
    ovn::test::AppFolderScope folder;
    Server server (Reply::json, goodAnswer);
    // Checker::create without limits takes the defaults; the address points the checker at the
    // loopback server.
    auto checker = Checker::create (server.address());
    const juce::int64 now = 1'700'000'000'000;

    // What a newly opened editor does, once its delay has passed.
    ASSERT_EQ (noticeOnOpen().version, juce::String());
    ASSERT_TRUE (shouldCheckOnOpen (now));
    std::optional<CheckOutcome> outcome;
    // The callback records the outcome as an editor would, passing false for an automatic check.
    checker->check ([&] (bool ok, const Release& release) { outcome = recordAnswer (false, ok, release, now); });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return outcome.has_value(); }, 20000));

    EXPECT_EQ (*outcome, CheckOutcome::showNotice);
    EXPECT_EQ (server.requestCount(), 1);

    // The first request line must be a GET of the latest-release path over HTTP/1.1.
    const auto request = juce::StringArray::fromLines (server.lastRequest());
    EXPECT_EQ (request[0], "GET /wp-json/ovn/v1/latest HTTP/1.1");
    // Header names compare case-insensitively; exactly one Accept header may appear, and it must
    // ask for JSON.
    int acceptLines = 0;
    for (const auto& line : request)
        if (line.upToFirstOccurrenceOf (":", false, false).equalsIgnoreCase ("Accept"))
        {
            ++acceptLines;
            EXPECT_EQ (line.fromFirstOccurrenceOf (":", false, false).trim(), "application/json");
        }
    EXPECT_EQ (acceptLines, 1);

    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::latestVersion, {}), "1.0.1");
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::latestWindows, {}), "https://www.mirefold.example/Orvane.exe");
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::lastUpdateCheck, {}), juce::String (now));
    // The check just stored now, so one second later nothing is due.
    EXPECT_FALSE (shouldCheckOnOpen (now + 1000));
}

TEST (UpdateChecker, AutomaticCheckingOffSendsNothing)
{
    ovn::test::AppFolderScope folder;
    Server server (Reply::json, goodAnswer);
    auto checker = Checker::create (server.address());
    ovn::setSettings ({ { ovn::settingKeys::autoUpdateCheck, "0" } });

    // Follows the editor's path: ask only when shouldCheckOnOpen allows it, which with "0" stored
    // it does not.
    if (shouldCheckOnOpen (1'700'000'000'000))
        ask (*checker);

    // Waits 300 ms for a request that must never come.
    EXPECT_FALSE (server.waitForRequest (300));
    EXPECT_EQ (server.requestCount(), 0);
}

TEST (UpdateChecker, AnswersCountOnlyWithStatus200AndABody)
{
    struct Case { Reply reply; const char* body; bool ok; const char* version; };
    const Case cases[] {
        { Reply::json, goodAnswer, true, "1.0.1" },
        { Reply::json, "{}", true, "" },                         // a success that can show no notice
        { Reply::json, R"({"elsewhere":{"version":"1.0.1"}})", true, "" },
        { Reply::json, R"({"orvane": {"version": )", false, "" },  // cut short
        { Reply::json, R"(["orvane",{"version":"1.0.1"}])", false, "" },
        { Reply::htmlPage, "<!DOCTYPE html><html><body>Sign in to the hotel network</body></html>", false, "" },
        { Reply::gzipped, goodAnswer, false, "" },
        { Reply::json, R"({"orvane":{"version":"1.0.1","page":"https://www.mirefold.example/\u0000"}})", false, "" },
        { Reply::json, R"({"orvane":{"version":"1.0.1"},"":0})", false, "" },
        { Reply::emptyBody, "", false, "" },
        { Reply::serverError, goodAnswer, false, "" },
        { Reply::slow, goodAnswer, true, "1.0.1" },
        { Reply::oversized, "", false, "" },                     // beyond the size cap
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.reply);
        // A fresh server and checker for each row, so requestCount covers only this row's request.
        Server server (c.reply, c.body);
        auto checker = Checker::create (server.address());
        const auto answer = askAndWait (*checker);
        ASSERT_TRUE (answer.arrived);
        EXPECT_EQ (answer.ok, c.ok);
        EXPECT_EQ (answer.release.version, juce::String (c.version));
        // Every row sends exactly one request; no reply leads to a second one.
        EXPECT_EQ (server.requestCount(), 1);
    }
}

TEST (UpdateChecker, AnAnswerThatIsNoJsonObjectChangesNothingStored)
{
    const juce::int64 now = 1'700'000'000'000;
    // Twice the interval before now, so a check is due both before and after the failed answers.
    const auto lastCheck = juce::String (now - 2 * checkIntervalMs);

    struct Case { Reply reply; const char* body; };
    const Case cases[] {
        { Reply::htmlPage, "<!DOCTYPE html><html><body>Sign in to the train's network</body></html>" },
        { Reply::gzipped, goodAnswer },
        { Reply::json, R"({"orvane":{"version":"1.0.2","page":"\u0000"}})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.reply);
        // A fresh settings folder for each row, seeded with the newer release stored 2 *
        // checkIntervalMs before now.
        ovn::test::AppFolderScope folder;
        recordAnswer (false, true, newer, now - 2 * checkIntervalMs);
        ASSERT_EQ (ovn::getSetting (ovn::settingKeys::lastUpdateCheck, {}), lastCheck);

        Server server (c.reply, c.body);
        auto checker = Checker::create (server.address());
        std::vector<CheckOutcome> outcomes;
        // Two checks on one checker, the manual one first; the indices below expect the manual
        // outcome at 0.
        for (const bool manual : { true, false })
            checker->check ([&outcomes, manual, now] (bool ok, const Release& release)
                            { outcomes.push_back (recordAnswer (manual, ok, release, now)); });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return outcomes.size() == 2; }, 20000));

        // As if the network were down: only the manual check says so.
        EXPECT_EQ (outcomes[0], CheckOutcome::showUnreachable);
        // A body that is no JSON object is treated like a lost connection: only the manual check
        // reports it.
        EXPECT_EQ (outcomes[1], CheckOutcome::nothing);

        // The stored release still shows on opening, and the check is still due.
        EXPECT_EQ (ovn::getSetting (ovn::settingKeys::lastUpdateCheck, {}), lastCheck);
        EXPECT_EQ (ovn::getSetting (ovn::settingKeys::latestWindows, {}), newer.windows);
        EXPECT_EQ (noticeOnOpen().version, "1.0.1");
        // The failed answers left the last-check time untouched, so a check is still due now.
        EXPECT_TRUE (shouldCheckOnOpen (now));
    }
}

TEST (UpdateChecker, BadLinksAreStoredEmpty)
{
    ovn::test::AppFolderScope folder;
    Server server (Reply::json, R"({"orvane":{"version":"1.0.1","page":"http://www.mirefold.example/p",)"
                                R"("mac":"https://","windows":"https://www.mirefold.example/\u0007x"}})");
    auto checker = Checker::create (server.address());
    const auto answer = askAndWait (*checker);
    // Bad links do not make the answer fail.
    ASSERT_TRUE (answer.ok);

    EXPECT_EQ (recordAnswer (false, answer.ok, answer.release, 5), CheckOutcome::showNotice);
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::latestVersion, "?"), "1.0.1");
    // The fallback "?" shows that each key was stored empty, not left unset.
    for (const auto* key : { ovn::settingKeys::latestPage, ovn::settingKeys::latestMac, ovn::settingKeys::latestWindows })
        EXPECT_EQ (ovn::getSetting (key, "?"), juce::String()) << key;
    EXPECT_EQ (noticeOnOpen().downloadLink(), makerHomePage());
}

TEST (UpdateChecker, TwoAsksAtOnceShareOneRequest)
{
    // The slow reply keeps the first request open while the second ask arrives.
    Server server (Reply::slow, goodAnswer);
    auto checker = Checker::create (server.address());
    const auto first = ask (*checker);
    const auto second = ask (*checker);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return first->arrived && second->arrived; }, 20000));
    EXPECT_TRUE (first->ok);
    EXPECT_TRUE (second->ok);
    // Both callbacks were served by one request.
    EXPECT_EQ (server.requestCount(), 1);
}

TEST (UpdateChecker, AskingRightAfterAnAnswerStillGetsOne)
{
    Server server (Reply::json, goodAnswer);
    auto checker = Checker::create (server.address());

    // From inside the answer's callback, and at once after it, while the
    // thread may still be finishing the request before.
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        std::shared_ptr<Answer> again;
        // The callback asks again from inside itself, so again is set while first's answer is
        // being delivered.
        const auto first = ask (*checker, [&] (const Answer&) { again = ask (*checker); });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return first->arrived; }, 20000));
        // right asks just after first's answer, while again's request is already pending.
        const auto right = ask (*checker);
        // again starts null and is set only inside the callback, so it is tested for null before
        // it is read.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return again != nullptr && again->arrived && right->arrived; }, 20000));
        EXPECT_TRUE (again->ok);
        EXPECT_TRUE (right->ok);
    }
    // In each round first takes one request, and again and right, both asked before again's
    // answer, share a second. That makes 5 rounds times 2, which is 10.
    EXPECT_EQ (server.requestCount(), 10);
}

TEST (UpdateChecker, UnansweredRequestFailsAfterTheTimeOut)
{
    Server server (Reply::silent);
    auto checker = Checker::create (server.address());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto answer = askAndWait (*checker);
    const auto elapsed = millisecondsSince (start);

    ASSERT_TRUE (answer.arrived);
    EXPECT_FALSE (answer.ok);
    EXPECT_GE (elapsed, 4000.0);    // the framework's time-out, 5 s
    // The upper bound is well under askAndWait's 20 s wait, so a hang fails here instead of only
    // timing out.
    EXPECT_LE (elapsed, 11000.0);   // and never beyond the deadline
}

TEST (UpdateChecker, EndlessAnswerFailsAtTheDeadline)
{
    // Faster than the framework's 100 bytes a second, so only the deadline
    // ends these, in headers or in body.
    for (const auto reply : { Reply::trickleBody, Reply::trickleHeaders })
    {
        SCOPED_TRACE ((int) reply);
        Server server (reply);
        Checker::Limits limits;
        // A 1.5 s deadline keeps the test short and well below the framework's own time-out.
        limits.deadlineMs = 1500;
        auto checker = Checker::create (server.address(), limits);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto answer = askAndWait (*checker);
        const auto elapsed = millisecondsSince (start);

        ASSERT_TRUE (answer.arrived);
        EXPECT_FALSE (answer.ok);
        // Between 1400 and 3500 ms: the deadline ended the reply, not the 5 s time-out or
        // askAndWait's 20 s.
        EXPECT_GE (elapsed, 1400.0);
        EXPECT_LE (elapsed, 3500.0);
    }
}

TEST (UpdateChecker, ReleasingTheCheckerEndsARequestWithinASecond)
{
    for (const auto reply : { Reply::trickleBody, Reply::trickleHeaders, Reply::silent })
    {
        SCOPED_TRACE ((int) reply);
        Server server (reply);
        auto checker = Checker::create (server.address());
        const auto answer = ask (*checker);
        // Waits until the request reached the server, so releasing the checker interrupts work
        // already under way.
        ASSERT_TRUE (server.waitForRequest (5000));
        if (reply != Reply::silent)
        {
            // For trickling replies, waits until bytes flow, so the release lands mid-answer.
            ASSERT_TRUE (server.waitForTrickle (5000));
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Releasing the checker must return within 1.5 s, although the server would keep the
        // request open.
        checker.reset();
        EXPECT_LE (millisecondsSince (start), 1500.0);

        // A request cut short answers nobody.
        pumpMessagesUntil ([] { return false; }, 100);
        // After 100 ms of pumping, any callback that had been posted would have run, and none did.
        EXPECT_FALSE (answer->arrived);
    }
}

TEST (UpdateChecker, ReleasedOnAnotherThreadWithAnAnswerUnderWay)
{
    Server server (Reply::json, goodAnswer);
    auto checker = Checker::create (server.address());
    const auto answer = ask (*checker);
    // The whole reply has been sent, so the answer may already be posted to the message thread or
    // on its way.
    ASSERT_TRUE (server.waitForReplyEnd (20000));

    // The checker is released on another thread and joined before any message is pumped.
    std::thread releaser ([&checker] { checker.reset(); });
    releaser.join();

    // Whatever was posted finds no checker and calls nobody.
    pumpMessagesUntil ([] { return false; }, 200);
    // 200 ms of pumping gives a posted answer time to run, and it must reach no one.
    EXPECT_FALSE (answer->arrived);
}

// Runs the program that starts a check and quits (tests/child), and tells
// how it ended: its exit status, or the signal that ended it.
juce::String runQuittingProgram (const juce::String& siteAddress, int microseconds, const char* how)
{
    // The program path, site address, delay in microseconds and quitting mode go in as arguments.
    // They are held in std::strings that live until the spawn returns.
    const std::string program (OVN_UPDATE_CHECK_QUIT), address (siteAddress.toStdString()),
                      delay (std::to_string (microseconds));
    // posix_spawn takes a null-terminated array of char pointers; the const_casts only satisfy its
    // signature.
    char* const arguments[] { const_cast<char*> (program.c_str()), const_cast<char*> (address.c_str()),
                              const_cast<char*> (delay.c_str()), const_cast<char*> (how), nullptr };
    pid_t child = 0;
    // A spawn failure returns a distinct string, which fails the caller's comparison with "exit
    // 0".
    if (posix_spawn (&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return "not started";

    // A hang is a fault too; the deadline keeps it from holding up the run.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    int status = 0;
    // waitpid with WNOHANG polls every millisecond without blocking, so the 10 s deadline can be
    // checked.
    while (waitpid (child, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            // Kill, then reap with a blocking wait, so the child does not linger as a zombie.
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            return "hung";
        }
        juce::Thread::sleep (1);
    }

    // A death by signal reads as "signal N" and a normal exit as "exit N"; the caller wants "exit
    // 0".
    if (WIFSIGNALED (status))
        return "signal " + juce::String (WTERMSIG (status));
    return "exit " + juce::String (WEXITSTATUS (status));
}

TEST (UpdateChecker, QuittingWhileTheFirstRequestStartsEndsNormally)
{
    // Each run is a new process, so each request is its process's first. Most
    // runs quit within a few milliseconds, while the request's threads and the
    // network library start; the longer ones reach the connection, the answer
    // (the framework's stream polls every 100 ms while it has no socket yet)
    // and its hand-over. Half the runs shut the framework down first.
    const int delaysUs[] { 0, 0, 0, 50, 100, 250, 500, 1000, 2000, 5000, 20000, 100000, 110000, 120000, 150000, 200000 };
    // One server serves all 64 runs: 2 rounds times 16 delays times 2 ways of quitting.
    Server server (Reply::json, goodAnswer);
    for (int round = 0; round < 2; ++round)
        for (const int microseconds : delaysUs)
            for (const char* how : { "quit", "exit" })
            {
                SCOPED_TRACE (juce::String (how) + " after " + juce::String (microseconds) + " us");
                EXPECT_EQ (runQuittingProgram (server.address(), microseconds, how), "exit 0");
            }
    // Some runs last long enough to send their request, so the server sees at least one.
    EXPECT_GT (server.requestCount(), 0);
}

TEST (UpdateChecker, ProcessorsShareOneCheckerWhileAnyExists)
{
    // A weak_ptr watches the shared checker without keeping it alive.
    std::weak_ptr<Checker> shared;
    {
        OrvaneAudioProcessor first;
        OrvaneAudioProcessor second;
        ASSERT_NE (first.updateChecker, nullptr);
        // Both processors hold the same checker, and getShared returns it while they live.
        EXPECT_EQ (first.updateChecker, second.updateChecker);
        EXPECT_EQ (first.updateChecker, Checker::getShared());
        shared = first.updateChecker;
    }
    // With both processors gone, nothing holds the checker any more and it has been destroyed.
    EXPECT_TRUE (shared.expired());

    OrvaneAudioProcessor later;
    // A processor made afterwards still gets a checker.
    EXPECT_NE (later.updateChecker, nullptr);
}

} // namespace

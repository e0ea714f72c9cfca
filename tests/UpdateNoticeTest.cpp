/*
 * Tests the update notice band: it starts hidden, lays its buttons out from the right edge, opens
 * the release page or the home page, stores a skipped version and paints its colours. On Linux it
 * also checks how a link reaches the browser launcher. NoticeRig owns one notice and records each
 * link it opens and each onClosed call. Clicks go through the button's own click path plus a short
 * dispatch loop. FakeBrowser puts a recording xdg-open first on PATH, and endedChildren reads
 * /proc to find launchers that ended but were never waited for.
 */
#include "updates/MakerSite.h"
#include "updates/Notice.h"
#include "updates/Schedule.h"
#include "ui/editor/LookAndFeel.h"
#include "ui/editor/SettingsFiles.h"
#include "ui/rack/Drawing.h"

#include "support/Offscreen.h"
#include "support/AppFolderScope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

using namespace ovn::test;
using ovn::updates::Release;

namespace
{

// The expected button rectangles below follow from these sizes: a height of 34 with 24-pixel
// buttons gives y = (34 - 24) / 2 = 5.
constexpr int bandWidth = 1400, bandHeight = 34;

// A notice as the editor holds it: the look-and-feel, the band's size, and
// every link it opens and every close recorded.
struct NoticeRig
{
    // Declared before the notice, so it is destroyed after it, and the destructor detaches it
    // first.
    OvnLookAndFeel lookAndFeel;
    UpdateNotice notice;
    juce::StringArray opened;
    int closed = 0;

    NoticeRig()
    {
        notice.setLookAndFeel (&lookAndFeel);
        notice.setSize (bandWidth, bandHeight);
        // Both callbacks capture this, so a rig must stay where it was built and never be copied.
        notice.openLink = [this] (const juce::String& link) { opened.add (link); };
        notice.onClosed = [this] { ++closed; };
    }

    // Clears the notice's pointer before the look-and-feel member is destroyed.
    ~NoticeRig() { notice.setLookAndFeel (nullptr); }

    // Through the button's own click path, which the framework delivers as a message.
    void click (juce::Button& button)
    {
        button.triggerClick();
        // triggerClick reaches the button as a message, so the loop must run before opened or
        // closed can be checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    juce::Image render()
    {
        // Paints the notice and its buttons into an image of the band's size at scale 1.
        return renderOffscreen (bandWidth, bandHeight, 1.0f,
                                [this] (juce::Graphics& g) { notice.paintEntireComponent (g, false); });
    }
};

// Every link uses https, so each button here opens the release page rather than a fallback.
const Release fullRelease { "1.0.1", "https://www.mirefold.example/orvane-1-0-1",
                            "https://downloads.mirefold.example/Orvane-1.0.1.dmg",
                            "https://downloads.mirefold.example/Orvane-1.0.1.exe" };

} // namespace

//==============================================================================
TEST (UpdateNotice, StartsHiddenAndShowingItRelaysOutOnce)
{
    NoticeRig rig;
    EXPECT_FALSE (rig.notice.isVisible());

    rig.notice.setRelease (fullRelease);
    EXPECT_TRUE (rig.notice.isVisible());
    // onClosed also fires when the notice is shown, so closed counts relayouts and not only
    // closes.
    EXPECT_EQ (rig.closed, 1);
    EXPECT_EQ (rig.notice.titleText(), "ORVANE 1.0.1 IS AVAILABLE");

    // A release given while the notice is visible changes only the title.
    rig.notice.setRelease ({ "1.0.2", {}, {}, {} });   // already showing: no second relayout
    EXPECT_EQ (rig.closed, 1);
    EXPECT_EQ (rig.notice.titleText(), "ORVANE 1.0.2 IS AVAILABLE");
}

TEST (UpdateNotice, ButtonsAreLaidOutFromTheRight)
{
    NoticeRig rig;
    rig.notice.setRelease (fullRelease);
    // Skip sits 14 px from the right edge (1400 - 14 - 28 = 1358), and each gap is 8 px: 1358 - 8
    // - 120 = 1230, then 1230 - 8 - 124 = 1098.
    EXPECT_EQ (rig.notice.getSkipButton().getBounds(), juce::Rectangle<int> (1358, 5, 28, 24));
    EXPECT_EQ (rig.notice.getDownloadButton().getBounds(), juce::Rectangle<int> (1230, 5, 120, 24));
    EXPECT_EQ (rig.notice.getWhatsNewButton().getBounds(), juce::Rectangle<int> (1098, 5, 124, 24));

    // Too narrow: each piece takes what is left, none goes negative.
    rig.notice.setSize (100, bandHeight);
    // At width 100, skip is at 100 - 14 - 28 = 58. Download ends at 50 and keeps a 14 px left
    // margin, which leaves a width of 36. Nothing is left over for WHAT'S NEW.
    EXPECT_EQ (rig.notice.getSkipButton().getBounds(), juce::Rectangle<int> (58, 5, 28, 24));
    EXPECT_EQ (rig.notice.getDownloadButton().getBounds(), juce::Rectangle<int> (14, 5, 36, 24));
    EXPECT_EQ (rig.notice.getWhatsNewButton().getWidth(), 0);
}

TEST (UpdateNotice, ButtonsCarryTheirTextsAndTooltips)
{
    NoticeRig rig;
    auto& download = rig.notice.getDownloadButton();
    auto& whatsNew = rig.notice.getWhatsNewButton();
    auto& skip = rig.notice.getSkipButton();

    EXPECT_EQ (download.getButtonText(), "DOWNLOAD");
    // This property marks DOWNLOAD as the accent pill that the painting test looks for.
    EXPECT_TRUE ((bool) download.getProperties()[OvnLookAndFeel::primaryProperty]);
    EXPECT_EQ (download.getTooltip(), "Download the installer for this computer. Free update: install it over this version");
    EXPECT_EQ (whatsNew.getButtonText(), "WHAT'S NEW");
    EXPECT_EQ (whatsNew.getTooltip(), "What's new, on " + ovn::updates::makerDomain());
    EXPECT_EQ (skip.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x00D7));
    EXPECT_EQ (skip.getTooltip(), "Skip this version");

    for (auto* b : { &download, &whatsNew, &skip })
    {
        EXPECT_TRUE (b->isVisible());
        EXPECT_FALSE (b->getWantsKeyboardFocus());
        EXPECT_EQ (b->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    }
}

TEST (UpdateNotice, LinkButtonsOpenOnlyCleanLinksWithTheirFallbacks)
{
    // On Linux, where these tests run, there is no installer to download:
    // DOWNLOAD opens the release page, never the Windows or macOS installer.
    ASSERT_EQ (Release::thisSystem(), Release::System::other);
    const auto home = ovn::updates::makerHomePage();
    const juce::String page = fullRelease.page;

    struct Case { const char* what; Release release; juce::String download, whatsNew; };
    // On this system both buttons open the same place: the release page when the notice accepts
    // it, and the home page otherwise. The installer links only change which case applies, never
    // what opens.
    const Case cases[] {
        { "all links", fullRelease, page, page },
        { "no windows link", { "1.0.1", page, fullRelease.mac, {} }, page, page },
        { "installers only", { "1.0.1", {}, fullRelease.mac, fullRelease.windows }, home, home },
        { "plain http", { "1.0.1", page, {}, "http://downloads.mirefold.example/x.exe" }, page, page },
        { "nothing", { "1.0.1", {}, {}, {} }, home, home },
        { "bare scheme and a control character",
          { "1.0.1", "https://", {}, "https://downloads.mirefold.example/x\x01.exe" }, home, home },
        { "script and a user before the host",
          { "1.0.1", "javascript:alert(1)", {}, "https://user@evil.example/x.exe" }, home, home },
        { "blank inside", { "1.0.1", "https://www.mirefold.example/a b", {}, {} }, home, home },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NoticeRig rig;
        rig.notice.setRelease (c.release);
        rig.click (rig.notice.getDownloadButton());
        rig.click (rig.notice.getWhatsNewButton());
        // Both clicks are recorded in order, and opening a link leaves the notice showing.
        EXPECT_EQ (rig.opened, juce::StringArray (c.download, c.whatsNew));
        EXPECT_TRUE (rig.notice.isVisible());
    }
}

TEST (UpdateNotice, AnOpenerThatIsNotSetOpensNothing)
{
    NoticeRig rig;
    // With no opener set, a click does nothing, and the notice stays visible.
    rig.notice.openLink = nullptr;
    rig.notice.setRelease (fullRelease);
    rig.click (rig.notice.getDownloadButton());
    rig.click (rig.notice.getWhatsNewButton());
    EXPECT_TRUE (rig.notice.isVisible());
}

TEST (UpdateNotice, SkipHidesStoresTheVersionAndRelaysOut)
{
    AppFolderScope folder;
    // Stores a latest version first, so the effect of the skip on noticeOnOpen can be seen.
    ovn::setSettings ({ { ovn::settingKeys::latestVersion, "1.0.1" } });
    ASSERT_EQ (ovn::updates::noticeOnOpen().version, "1.0.1");

    NoticeRig rig;
    rig.notice.setRelease (fullRelease);
    // Resets the count because showing the notice already counted one relayout.
    rig.closed = 0;

    rig.click (rig.notice.getSkipButton());
    EXPECT_FALSE (rig.notice.isVisible());
    EXPECT_EQ (rig.closed, 1);
    EXPECT_TRUE (rig.opened.isEmpty());
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::skippedVersion, {}), "1.0.1");
    // Once the shown version is stored as skipped, noticeOnOpen offers nothing.
    EXPECT_TRUE (ovn::updates::noticeOnOpen().version.isEmpty());   // the next editor stays quiet

    // The owner may take the skip over; a shown-again notice relays out again.
    juce::StringArray skipped;
    // When onSkip is set, the version goes to it, and the stored skipped version stays 1.0.1.
    rig.notice.onSkip = [&skipped] (const juce::String& v) { skipped.add (v); };
    rig.notice.setRelease ({ "1.0.2", {}, {}, {} });
    EXPECT_EQ (rig.closed, 2);
    rig.click (rig.notice.getSkipButton());
    EXPECT_EQ (skipped, juce::StringArray ({ "1.0.2" }));
    EXPECT_EQ (rig.closed, 3);
    EXPECT_EQ (ovn::getSetting (ovn::settingKeys::skippedVersion, {}), "1.0.1");
}

TEST (UpdateNotice, PaintsTheGreenBandWithTitleAndSentence)
{
    NoticeRig rig;
    rig.notice.setRelease (fullRelease);
    const auto image = rig.render();
    const juce::Colour green (0xFF4FD17C), background (0xFF12201A);

    // A tolerance of 0 requires these exact colours at these points, with black on the band's
    // bottom row.
    EXPECT_TRUE (pixelNear (image, 2, 17, green, 0));
    EXPECT_TRUE (pixelNear (image, 700, 2, background, 0));
    EXPECT_TRUE (pixelNear (image, 700, 33, juce::Colours::black, 0));

    // Title in green from x 18, then the sentence in ink, both left of WHAT'S NEW.
    int greenRight = 0, inkLeft = bandWidth, inkRight = 0, greenLeft = bandWidth;
    // Scans the rows between the button tops and bottoms, left of WHAT'S NEW, to find how far the
    // green title and the ink sentence reach; 30 allows for anti-aliased edges.
    for (int y = 6; y < 28; ++y)
        for (int x = 6; x < rig.notice.getWhatsNewButton().getX(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (channelDistance (c, green) < 30)              { greenLeft = std::min (greenLeft, x); greenRight = std::max (greenRight, x); }
            if (channelDistance (c, ovn::palette::ink) < 30)  { inkLeft = std::min (inkLeft, x); inkRight = std::max (inkRight, x); }
        }
    EXPECT_NEAR (greenLeft, 19, 2);
    EXPECT_LT (greenRight, inkLeft);
    EXPECT_GT (inkRight, inkLeft + 100);
    EXPECT_LT (inkRight, rig.notice.getWhatsNewButton().getX() - 12);

    // DOWNLOAD is the accent pill.
    const auto download = rig.notice.getDownloadButton().getBounds();
    // Samples 8 px inside the pill's left edge at its vertical centre, away from the text; 60
    // allows for the rounded edge.
    EXPECT_TRUE (pixelNear (image, (float) download.getX() + 8, (float) download.getCentreY(), ovn::palette::accent, 60));
}

#if JUCE_LINUX
// A stand-in xdg-open, first on the search path, that records what it was given.
struct FakeBrowser
{
    FakeBrowser()
    {
        // The script writes its first argument to a .part file next to itself, then renames it, so
        // recordedLink never reads half a link. ready is false if any step fails.
        ready = dir.createDirectory()
                && browser.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.part\" && mv \"$0.part\" \""
                                            + record.getFullPathName() + "\"\n", false, false, "\n")
                && browser.setExecutePermission (true);
        // Putting the directory first on PATH makes the launcher find this xdg-open; the
        // destructor puts the old PATH back.
        setenv ("PATH", (dir.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~FakeBrowser()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        dir.deleteRecursively();
    }

    // The link the last launch recorded, once it is there (or nothing after 10 s).
    juce::String recordedLink() const
    {
        // Polls because the launcher runs as a separate process and may finish after
        // openLinkInBrowser returns.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (! record.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
        return record.loadFileAsString();
    }

    const juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("ovn-fake-browser-" + juce::Uuid().toString());
    const juce::File record = dir.getChildFile ("opened.txt");
    const juce::File browser = dir.getChildFile ("xdg-open");
    const juce::String oldPath { std::getenv ("PATH") };
    bool ready = false;
};

TEST (UpdateNotice, ALinkReachesTheBrowserAsOneArgumentThatNoShellReads)
{
    const FakeBrowser fake;
    ASSERT_TRUE (fake.ready);
    const auto marker = fake.dir.getChildFile ("shell-ran");

    // If any shell read this link, the command substitutions in it would create the marker file.
    // The test needs the record to equal the link exactly and the marker to be absent.
    const auto link = "https://www.mirefold.example/$(touch${IFS}" + marker.getFullPathName() + ")`touch${IFS}"
                      + marker.getFullPathName() + "`";
    EXPECT_TRUE (ovn::updates::openLinkInBrowser (link));

    EXPECT_EQ (fake.recordedLink(), link);
    EXPECT_FALSE (marker.exists());
}

// Children of this process that ended and were never waited for.
std::set<int> endedChildren()
{
    std::set<int> ended;
    // Entries under /proc that are not processes give no stat line, so they have too few fields
    // and are skipped.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // "pid (name) state ppid ...": the name may hold spaces, so read after
        // its last ')'. The file claims a size of 0, so it is read as a stream.
        std::ifstream in (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
        std::string line;
        std::getline (in, line);
        const auto stat = juce::String (line);
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), false);
        // After the name, the first field is the state and the second is the parent id: Z with our
        // pid means an ended child not yet waited for.
        if (fields.size() > 1 && fields[0] == "Z" && fields[1].getIntValue() == (int) getpid())
            ended.insert (entry.getFile().getFileName().getIntValue());
    }
    return ended;
}

TEST (UpdateNotice, ABrowserLauncherThatEndedIsWaitedForWhenTheNextLinkOpens)
{
    const FakeBrowser fake;
    ASSERT_TRUE (fake.ready);
    // Children that had already ended are left out, so only the new launcher is counted.
    const auto before = endedChildren();

    EXPECT_TRUE (ovn::updates::openLinkInBrowser ("https://www.mirefold.example/first"));
    EXPECT_EQ (fake.recordedLink(), "https://www.mirefold.example/first");

    std::set<int> launcher;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // Polls for up to 10 s because the launcher ends on its own after the script writes its
    // record.
    while (launcher.empty() && juce::Time::getMillisecondCounter() < deadline)
    {
        for (const int pid : endedChildren())
            if (before.count (pid) == 0)
                launcher.insert (pid);
        juce::Thread::sleep (10);
    }
    ASSERT_EQ (launcher.size(), 1u) << "the stand-in ends at once";

    EXPECT_TRUE (ovn::updates::openLinkInBrowser ("https://www.mirefold.example/second"));
    // After the second open, the first launcher no longer shows as ended, so opening a link waits
    // for launchers that ended earlier.
    EXPECT_EQ (endedChildren().count (*launcher.begin()), 0u);
}
#endif

// The standalone program as a user starts it, in a process of its own with a
// home folder of the test's: without a display it says so and ends with an
// error code; with one, a damaged session file neither ends nor stalls it.

#include "engine/StandaloneStateFile.h"
#include "engine/XmlGate.h"
#include "support/HostileFiles.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if OVN_TEST_HAS_PROGRAM_RUNS
namespace ovn
{
namespace
{

using namespace test;

class StandaloneProgram : public ::testing::Test
{
protected:
    StandaloneProgram()
    {
        // No update check leaves the machine.
        const auto settings = config.getChildFile ("Mirefold").getChildFile ("Orvane").getChildFile ("Settings.xml");
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText ("<ORVANE_SETTINGS autoUpdateCheck=\"0\"/>");
    }

    ~StandaloneProgram() override { home.deleteRecursively(); }

    const juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("ovn-home-" + juce::Uuid().toString());
    const juce::File config = home.getChildFile (".config");
    const juce::File session = config.getChildFile ("Orvane.settings");
    const std::string homeVariable = "HOME=" + home.getFullPathName().toStdString();
};

// A display number that no server answers on this machine.
std::string displayNobodyServes()
{
    for (int number = 4242;; ++number)
        if (! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists())
            return ":" + std::to_string (number);
}

TEST_F (StandaloneProgram, WithoutADisplayItSaysSoAndEndsWithAnErrorCode)
{
    struct Row { const char* name; std::vector<std::string> set, unset; const char* said; };
    const auto nowhere = displayNobodyServes();
    const Row rows[] {
        { "DISPLAY unset", { homeVariable }, { "DISPLAY", "WAYLAND_DISPLAY" }, "(DISPLAY is not set)" },
        { "DISPLAY pointing nowhere", { homeVariable, "DISPLAY=" + nowhere }, { "WAYLAND_DISPLAY" }, "(DISPLAY is :" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto run = runProgram (OVN_STANDALONE_PROGRAM, environmentWith (row.set, row.unset), 30000);
        ASSERT_TRUE (run.started);
        EXPECT_TRUE (run.finished);
        EXPECT_EQ (run.signal, 0);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_NE (run.errors.find ("Orvane: no display could be opened"), std::string::npos) << run.errors;
        EXPECT_NE (run.errors.find (row.said), std::string::npos) << run.errors;
        EXPECT_FALSE (session.exists());   // nothing of the user's was touched
    }
}

// Once the editor is up, it has installed the factory patches.
bool editorIsUp (const juce::File& config)
{
    const auto patches = config.getChildFile ("Mirefold").getChildFile ("Orvane").getChildFile ("Patches");
    return patches.findChildFiles (juce::File::findFiles, false, ".factory-presets-v*", juce::File::FollowSymlinks::no).size() > 0;
}

// The 106-byte file whose state size is -1 ended the program with an uncaught
// allocation failure at every start, and a FIFO in its place stalled it.
TEST_F (StandaloneProgram, StartsPastADamagedSessionFileAndKeepsItAside)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "needs a display: run under xvfb-run";

    struct Row { const char* name; std::function<bool (const juce::File&)> make; };
    const std::string damaged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                "  <VALUE name=\"filterState\" val=\"-1.\"/>\n</PROPERTIES>\n";
    std::vector<Row> rows {
        { "a state of size -1", [&damaged] (const juce::File& f) { return writeBytes (f, damaged); } },
    };
   #if OVN_TEST_HAS_FIFOS
    rows.push_back ({ "FIFO", [] (const juce::File& f) { return makeFifo (f); } });
   #endif

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        session.getParentDirectory().getChildFile ("Mirefold").deleteRecursively();
        ASSERT_TRUE (row.make (session));
        const bool wasRegular = isRegularFile (session);

        const auto run = runProgram (OVN_STANDALONE_PROGRAM, environmentWith ({ homeVariable }), 60000,
                                     [this] { return editorIsUp (config); });
        ASSERT_TRUE (run.started);
        EXPECT_TRUE (run.interrupted) << "the program never showed its editor";
        EXPECT_TRUE (run.finished);
        EXPECT_EQ (run.signal, 0);
        EXPECT_EQ (run.exitCode, 0) << run.errors;

        // The damaged file lies aside as it was; the new session reads.
        const auto aside = config.getChildFile ("Orvane (unreadable).settings");
        EXPECT_TRUE (aside.exists());
        EXPECT_EQ (isRegularFile (aside), wasRegular);
        if (wasRegular)
        {
            EXPECT_EQ (aside.loadFileAsString().toStdString(), damaged);
        }
        const StandaloneStateFile next (session);
        EXPECT_EQ (next.found(), StandaloneStateFile::Found::read);
        aside.deleteFile();
        session.deleteFile();
    }
}

} // namespace
} // namespace ovn
#endif

// The standalone program's session file keeps the framework's format, so a
// session saved by any earlier build opens, and it is written whole or not at
// all: on a full disk the last session stays.

#include "engine/PluginProcessor.h"
#include "engine/StandaloneStateFile.h"
#include "support/ChildProcess.h"
#include "support/HostileFiles.h"
#include "support/ProcessorState.h"

#include <gtest/gtest.h>

#include <memory>

namespace ovn
{
namespace
{

class StandaloneStateFileTest : public ::testing::Test
{
protected:
    StandaloneStateFileTest() { folder.createDirectory(); }
    ~StandaloneStateFileTest() override { folder.deleteRecursively(); }

    // What the standalone window stores: the processor's state as base64,
    // the audio setup as XML, the window's place as numbers.
    static void storeSession (juce::PropertySet& settings, const juce::String& presetName)
    {
        OrvaneAudioProcessor processor;
        processor.loadBasicPolysynth();
        processor.setPresetInfo ("Pads", presetName);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        juce::XmlElement audio ("DEVICESETUP");
        audio.setAttribute ("deviceType", "ALSA");
        audio.setAttribute ("audioOutputDeviceName", "default");
        settings.setValue ("audioSetup", &audio);
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.setValue ("windowX", 120);
        settings.setValue ("windowY", 80);
    }

    // The preset a stored session restores.
    static juce::String presetIn (juce::PropertySet& settings)
    {
        juce::MemoryBlock state;
        if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.isEmpty())
            return {};
        OrvaneAudioProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        return processor.getPresetName();
    }

    static juce::PropertiesFile::Options frameworkOptions()
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("ovn-standalone-" + juce::Uuid().toString());
    const juce::File file = folder.getChildFile ("Orvane.settings");
};

TEST_F (StandaloneStateFileTest, WritesTheFrameworksFormatAndReadsItsFiles)
{
    {
        StandaloneStateFile state (file);
        storeSession (state, "Velvet");
    }   // saved as it goes

    // Byte for byte what the framework's own writer makes of the same values.
    const auto ours = file.loadFileAsString();
    {
        juce::PropertiesFile framework (folder.getChildFile ("framework.settings"), frameworkOptions());
        storeSession (framework, "Velvet");
        ASSERT_TRUE (framework.save());
    }
    EXPECT_EQ (ours, folder.getChildFile ("framework.settings").loadFileAsString());

    // And the framework's reader takes it, as ours takes the framework's file.
    juce::PropertiesFile reread (file, frameworkOptions());
    EXPECT_EQ (presetIn (reread), "Velvet");
    EXPECT_EQ (reread.getIntValue ("windowX"), 120);
    EXPECT_EQ (reread.getXmlValue ("audioSetup")->getStringAttribute ("deviceType"), "ALSA");

    StandaloneStateFile fromFramework (folder.getChildFile ("framework.settings"));
    EXPECT_EQ (presetIn (fromFramework), "Velvet");
    EXPECT_TRUE (fromFramework.getBoolValue ("shouldMuteInput"));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 2);
}

TEST_F (StandaloneStateFileTest, NothingIsWrittenUntilAValueChanges)
{
    {
        StandaloneStateFile state (file);
        EXPECT_TRUE (state.saveIfNeeded());
    }
    EXPECT_FALSE (file.exists());

    {
        StandaloneStateFile state (file);
        state.setValue ("windowX", 10);
        EXPECT_TRUE (state.saveIfNeeded());
        EXPECT_TRUE (file.existsAsFile());
        ASSERT_TRUE (file.deleteFile());
        EXPECT_TRUE (state.saveIfNeeded());   // already saved
        state.setValue ("windowX", 10);       // the same value is no change
    }
    EXPECT_FALSE (file.exists());
}

// The framework's holder allocates the size before the dot unchecked: only a
// size of plain digits, within what the processor restores and what the text
// after the dot can hold, reaches it.
TEST_F (StandaloneStateFileTest, APluginStateReachesTheHolderOnlyWhenItCanBeDecoded)
{
    OrvaneAudioProcessor processor;
    const auto written = test::stateOf (processor).toBase64Encoding();
    const auto body = written.fromFirstOccurrenceOf (".", false, false);

    struct Case { juce::String encoded; bool restorable; };
    const Case cases[] {
        { written, true },
        { "0.", true },
        { "3.AAAA", true },                 // four characters carry three bytes
        { "4.AAAA", false },
        { juce::String (body.length() * 3 / 4) + "." + body, true },
        { juce::String (body.length() * 3 / 4 + 1) + "." + body, false },
        { "-1.", false },
        { "4294967295.", false },
        { "18446744073709551615." + body, false },
        { juce::String (StandaloneStateFile::maxPluginStateBytes() + 1) + "." + body, false },
        { "+3.AAAA", false },
        { " 3.AAAA", false },
        { "3", false },
        { ".AAAA", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.encoded.substring (0, 40));
        EXPECT_EQ (StandaloneStateFile::isRestorablePluginState (c.encoded), c.restorable);
    }
}

// A state that cannot be decoded is dropped, and the program starts with the
// Starter Patch on the audio setup and in the place it had; the file that
// held it goes aside whole at the first save, never overwritten.
TEST_F (StandaloneStateFileTest, ADamagedStateIsDroppedAndItsFileKeptAsideWithTheRestKept)
{
    {
        StandaloneStateFile state (file);
        storeSession (state, "Velvet");
        state.setValue ("filterState", "-1.");
    }
    const auto damaged = file.loadFileAsString();

    {
        StandaloneStateFile state (file);
        EXPECT_EQ (state.found(), StandaloneStateFile::Found::refused);
        EXPECT_FALSE (state.containsKey ("filterState"));
        EXPECT_EQ (state.getIntValue ("windowX"), 120);
        EXPECT_EQ (state.getXmlValue ("audioSetup")->getStringAttribute ("deviceType"), "ALSA");
        EXPECT_EQ (file.loadFileAsString(), damaged);   // nothing is written before a save
        EXPECT_TRUE (state.save());
    }

    EXPECT_EQ (folder.getChildFile ("Orvane (unreadable).settings").loadFileAsString(), damaged);
    StandaloneStateFile after (file);
    EXPECT_EQ (after.found(), StandaloneStateFile::Found::read);
    EXPECT_EQ (after.getIntValue ("windowY"), 80);

    // Once more: the next damaged file takes the next name, the first stays.
    {
        StandaloneStateFile state (file);
        state.setValue ("filterState", "4294967295.");
    }
    StandaloneStateFile again (file);
    EXPECT_TRUE (again.save());
    EXPECT_EQ (folder.getChildFile ("Orvane (unreadable).settings").loadFileAsString(), damaged);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "Orvane (unreadable)*").size(), 2);
}

// The framework reads the audio setup's numbers with a reader that
// overflows on a long exponent ("1e4294967297" read as 10 Hz): such a number
// is left out, so the device's own rate applies; the rest of the setup stays.
TEST_F (StandaloneStateFileTest, AudioSetupNumbersThatAreNoPlainDecimalReadAsMissing)
{
    const std::pair<const char*, bool> rates[] = {
        { "48000.0", true }, { "44100", true }, { "1e4294967297", false }, { "nan", false }, { "96000Hz", false },
    };
    for (const auto& [rate, kept] : rates)
    {
        SCOPED_TRACE (rate);
        {
            StandaloneStateFile state (file);
            juce::XmlElement audio ("DEVICESETUP");
            audio.setAttribute ("deviceType", "ALSA");
            audio.setAttribute ("audioDeviceRate", rate);
            audio.setAttribute ("audioDeviceBufferSize", kept ? "512" : rate);
            state.setValue ("audioSetup", &audio);
        }

        StandaloneStateFile state (file);
        const auto audio = state.getXmlValue ("audioSetup");
        ASSERT_NE (audio, nullptr);
        EXPECT_EQ (audio->getStringAttribute ("deviceType"), "ALSA");
        EXPECT_EQ (audio->hasAttribute ("audioDeviceRate"), kept);
        EXPECT_EQ (audio->getStringAttribute ("audioDeviceRate", "missing"), kept ? juce::String (rate) : "missing");
        EXPECT_EQ (audio->hasAttribute ("audioDeviceBufferSize"), kept);
    }
}

#if OVN_TEST_HAS_FIFOS
// The session file may be a link the user made to a file kept elsewhere: the
// link stays, and the file it leads to is kept aside beside itself.
TEST_F (StandaloneStateFileTest, ARefusedFileBehindALinkIsKeptAsideWhereItLies)
{
    const auto elsewhere = folder.getChildFile ("kept").getChildFile ("session.xml");
    ASSERT_TRUE (elsewhere.getParentDirectory().createDirectory());
    ASSERT_TRUE (elsewhere.replaceWithText ("<PROPERTIES><VALUE name=\"filterState\" val=\"-1.\"/></PROPERTIES>"));
    ASSERT_TRUE (elsewhere.createSymbolicLink (file, true));

    {
        StandaloneStateFile state (file);
        EXPECT_EQ (state.found(), StandaloneStateFile::Found::refused);
        state.setValue ("windowX", 5);
    }

    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_TRUE (elsewhere.getSiblingFile ("session (unreadable).xml").existsAsFile());
    StandaloneStateFile after (file);
    EXPECT_EQ (after.getIntValue ("windowX"), 5);
}
#endif

#if OVN_TEST_HAS_CHILD_LIMITS
// A file that could not be opened at the start (the process had no file
// handles left) says nothing about what it holds: it is never written over in
// that run, and reads as it did afterwards.
TEST_F (StandaloneStateFileTest, AFileThatCouldNotBeReadIsNeverWrittenOver)
{
    {
        StandaloneStateFile state (file);
        storeSession (state, "Old Session");
    }
    const auto before = file.loadFileAsString();

    const int result = test::inChildWithoutFileHandles ([this]
    {
        auto state = std::make_unique<StandaloneStateFile> (file);
        const bool notRead = state->found() == StandaloneStateFile::Found::notRead && state->getAllProperties().size() == 0;
        state->setValue ("windowX", 1);
        const bool saved = state->save();
        state.reset();
        return notRead && ! saved ? 1 : 0;
    });
    EXPECT_EQ (result, 1);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

// A damaged file stays where it is until a whole new file can take its
// place: a save that fails on a full disk leaves it there, and nothing aside.
TEST_F (StandaloneStateFileTest, ADamagedFileStaysInPlaceWhenTheNewOneCannotBeWritten)
{
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"filterState\" val=\"-1.\"/></PROPERTIES>"));
    const auto damaged = file.loadFileAsString();

    const int result = test::inChildWithFileSizeLimit (1024, [this]
    {
        StandaloneStateFile state (file);
        storeSession (state, "Too Big");
        return state.save() ? 1 : 0;
    });
    EXPECT_EQ (result, 0);
    EXPECT_EQ (file.loadFileAsString(), damaged);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

// With 4 KB left, the framework's own writer makes a 6 KB session a 4,096-byte
// cut-off file: the next start shows the Starter Patch, and both sessions are
// gone. Here the last session stays whole.
TEST_F (StandaloneStateFileTest, AFullDiskKeepsTheLastSessionWhole)
{
    {
        StandaloneStateFile state (file);
        storeSession (state, "Old Session");
    }
    const auto before = file.loadFileAsString();
    ASSERT_GT (before.getNumBytesAsUTF8(), 4096u) << "the session fits: the test shows nothing";

    const int result = test::inChildWithFileSizeLimit (4096, [this]
    {
        auto state = std::make_unique<StandaloneStateFile> (file);
        storeSession (*state, "New Session");
        const bool saved = state->save();
        state.reset();   // and once more as the program quits
        return saved ? 1 : 0;
    });
    EXPECT_EQ (result, 0);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);

    StandaloneStateFile state (file);
    EXPECT_EQ (presetIn (state), "Old Session");

    // With room enough the new session is written.
    EXPECT_EQ (test::inChildWithFileSizeLimit (1 << 20, [this]
    {
        StandaloneStateFile next (file);
        storeSession (next, "New Session");
        return next.save() ? 1 : 0;
    }), 1);
    StandaloneStateFile after (file);
    EXPECT_EQ (presetIn (after), "New Session");
}
#endif

} // namespace
} // namespace ovn

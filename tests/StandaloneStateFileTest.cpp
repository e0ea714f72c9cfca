// The standalone program's session file keeps the framework's format, so a
// session saved by any earlier build opens, and it is written whole or not at
// all: on a full disk the last session stays.

#include "engine/PluginProcessor.h"
#include "engine/StandaloneStateFile.h"
#include "support/ChildProcess.h"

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

#if OVN_TEST_HAS_CHILD_LIMITS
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

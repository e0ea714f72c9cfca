// Loads the built Orvane.vst3 bundle the way a host does, through JUCE's own
// VST3 hosting, and drives it through the processor interface only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{

juce::File bundleFolder()
{
    // The binary lies at Orvane.vst3/Contents/<arch>/Orvane.so.
    return juce::File (OVN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        formatManager.addFormat (new juce::VST3PluginFormat());
        auto* format = formatManager.getFormat (0);

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundleFolder().getFullPathName());
        ASSERT_EQ (found.size(), 1) << bundleFolder().getFullPathName();
        description = *found[0];

        juce::String error;
        plugin = formatManager.createPluginInstance (description, 48000.0, 256, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    std::unique_ptr<juce::AudioPluginInstance> makeInstance()
    {
        juce::String error;
        return formatManager.createPluginInstance (description, 48000.0, 256, error);
    }

    static juce::MidiBuffer chord (int frame)
    {
        juce::MidiBuffer midi;
        for (int note : { 60, 64, 67 })
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), frame);
        return midi;
    }

    static void render (juce::AudioProcessor& p, int blocks, juce::MidiBuffer firstMidi = {})
    {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi = firstMidi;
            p.processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int j = 0; j < buffer.getNumSamples(); ++j)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, j)));
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formatManager;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (Vst3Host, IdentifiesItselfAsAnInstrument)
{
    EXPECT_EQ (description.name, "Orvane");
    EXPECT_EQ (description.manufacturerName, "Mirefold Tools");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST_F (Vst3Host, HasOneStereoOutputBusAndNoInput)
{
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

TEST_F (Vst3Host, RendersFiniteBlocksWithNotes)
{
    plugin->prepareToPlay (48000.0, 256);
    render (*plugin, 20, chord (10));
    plugin->releaseResources();
}

TEST_F (Vst3Host, StateRoundTripsIntoANewInstance)
{
    plugin->prepareToPlay (48000.0, 256);
    render (*plugin, 4, chord (0));

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    auto other = makeInstance();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());
    other->prepareToPlay (48000.0, 256);
    render (*other, 4);

    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_EQ (again, state);
}

} // namespace

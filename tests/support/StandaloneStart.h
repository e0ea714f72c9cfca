#pragma once

// The standalone program's start as far as its session file goes, without a
// window: the framework's holder reads the file through the program's state
// file, opens the audio setup it holds and restores the plug-in's state from
// it, all in its constructor, as the program does before it shows a window.

#include "engine/PluginProcessor.h"
#include "engine/StandaloneStateFile.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace ovn::test
{

// The holder marks the process as a standalone program while it makes its
// processor; this puts the mark back, for the tests that come after.
struct WrapperTypeScope
{
    ~WrapperTypeScope()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }
};

class StandaloneStart
{
public:
    explicit StandaloneStart (const juce::File& sessionFile)
    {
        const WrapperTypeScope wrapperType;
        session = new StandaloneStateFile (sessionFile);
        holder = std::make_unique<juce::StandalonePluginHolder> (session, true);
    }

    OrvaneAudioProcessor& processor() const
    {
        return *dynamic_cast<OrvaneAudioProcessor*> (holder->processor.get());
    }

    // Quits as the program does: the plug-in's state, then the audio setup,
    // and the file is saved as it goes.
    void quit()
    {
        holder->savePluginState();
        holder.reset();
    }

    StandaloneStateFile* session = nullptr;   // owned by the holder
    std::unique_ptr<juce::StandalonePluginHolder> holder;
};

} // namespace ovn::test

#pragma once

#include "PatchFile.h"
#include "Rack.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace ovn::updates { class Checker; }

// The plug-in processor of both deliverables: declares the output bus and the
// 64 macro parameters, owns the rack, renders host blocks through it and keeps
// the whole state (macros, patch, view settings).
class OrvaneAudioProcessor final : public juce::AudioProcessor,
                                   private juce::ValueTree::Listener
{
public:
    OrvaneAudioProcessor();
    ~OrvaneAudioProcessor() override;

    static juce::String macroParameterId (int index);

    // The longest state text that is restored: the patch (a patch file's root
    // less its name and category), the preset's name and category, the macro
    // values and the view settings, with room; and as much again for a
    // preset name as long as a whole patch file, which a state that an
    // earlier version saved may hold. Every state the plug-in writes stays
    // far below it.
    static constexpr juce::int64 stateMaxTextBytes = 2 * ovn::kPatchFileMaxBytes + (1 << 20);

    //==== juce::AudioProcessor ====
    const juce::String getName() const override { return "Orvane"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    // One program. VST3 requires every program to have a name, so it has a
    // fixed one; the preset name lives in the patch library instead.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double rate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==== Patches ====
    void loadEmptyRack();
    void loadBasicPolysynth();
    void loadStarterPatch();
    bool loadPatchFile (const juce::File& file);
    // The same, and says why nothing was loaded.
    bool loadPatchFile (const juce::File& file, ovn::PatchFileRead& outcome);
    void setPresetInfo (const juce::String& category, const juce::String& name);
    juce::String getPresetName() const;
    juce::String getPresetCategory() const;
    bool isPresetEdited() const;

    // The loudest sample of channel 0 since the last call.
    float takeOutputPeak() noexcept { return outputPeak.exchange (0.0f); }

    // All notes off on every MIDI channel through the keyboard state, then
    // the rack's reset request: the editor's PANIC button. Message thread.
    void panic();

    // Members in construction order; the editor reads them directly.
    juce::ValueTree uiState { "UI" };
    ovn::Rack rack;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    std::shared_ptr<ovn::updates::Checker> updateChecker;   // the process's one checker
    double sampleRate = 0.0;
    int blockSize = 0;
    std::atomic<juce::int64> blocksProcessed { 0 };
    std::atomic<juce::int64> midiEventsProcessed { 0 };
    std::atomic<int> lastChannelCount { 0 };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<int> cleanStamp { 0 };
    std::array<const std::atomic<float>*, ovn::kMacroCount> macroValues {};

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createMacroLayout();
    int currentStamp() const noexcept;
    void applyUiState (const juce::ValueTree& restored);
    void refreshUiSnapshot();
    juce::ValueTree copyUiSnapshot() const;

    // The host's MIDI plus the keyboard state's own events, in a buffer
    // reserved so that neither ever makes it grow on the audio thread.
    const juce::MidiBuffer& mergeKeyboardEvents (const juce::MidiBuffer& hostMidi, int frames) noexcept;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { refreshUiSnapshot(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override               { refreshUiSnapshot(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override        { refreshUiSnapshot(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override                { refreshUiSnapshot(); }
    void valueTreeRedirected (juce::ValueTree&) override                                 { refreshUiSnapshot(); }

    // Hosts may save or restore state off the message thread, while the editor
    // edits uiState on it. The state functions therefore never touch uiState
    // there: they read this copy (kept current by the listener) and hand a
    // restored tree to the message thread.
    juce::CriticalSection uiSnapshotLock;
    juce::ValueTree uiSnapshot;

    juce::MidiBuffer blockMidi;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrvaneAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneAudioProcessor)
};

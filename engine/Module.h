#pragma once

#include "ModuleInfo.h"
#include "simd/VoiceLimits.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ovn
{

constexpr int kPanelValues = 40;
constexpr int kMacroCount = 64;

// 32 zeros that every voice reads from an input with no signal for it.
const float* silentFrames() noexcept;

struct OutputPort
{
    alignas (32) float samples[kMaxVoices][kSubBlockFrames] {};
    int channels = 1;
    bool connected = false;

    float* channel (int c) noexcept             { return samples[c]; }
    const float* channel (int c) const noexcept { return samples[c]; }

    // Channel count as a reader may trust it: whatever a module wrote, it never
    // makes the rack index past the port.
    int safeChannels() const noexcept           { return juce::jlimit (1, kMaxVoices, channels); }
};

struct InputPort
{
    alignas (32) float samples[kMaxVoices][kSubBlockFrames] {};
    int channels = 0;
    const OutputPort* source = nullptr;
    const OutputPort* previousSource = nullptr;
    int fadeLeft = 0;

    bool isConnected() const noexcept { return channels > 0; }

    // The voice reading rule: one channel feeds every voice, otherwise voice v
    // reads channel v, and voices past the count read silence.
    const float* read (int voice) const noexcept
    {
        if (channels == 1)
            return samples[0];
        if (voice < channels)
            return samples[voice];
        return silentFrames();
    }

    // Fills the port from its source(s) for the next sub-block (rack, audio thread).
    void pull (int frames) noexcept;
};

struct ProcessContext
{
    double sampleRate = 48000.0;
    const juce::MidiBuffer* midi = nullptr;
    int offset = 0;
    int frames = 0;
    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool playing = false;
    bool positionValid = false;
    bool gateDrivesEnvelope = false;
    int voiceMask = 0;

    // A voice nobody holds and no envelope still sounds needs no computing,
    // but only when the patch lets envelopes tell us so.
    bool isVoiceIdle (int voice, int voiceCount) const noexcept
    {
        return gateDrivesEnvelope && voiceCount >= 2 && (voiceMask & (1 << voice)) == 0;
    }
};

// Linear smoothing of a knob value across one sub-block: reaches the target on
// the last frame, jumps on first use, never steps afterwards.
struct ParamRamp
{
    float current = 0.0f;
    float step = 0.0f;
    bool started = false;

    // Starts the ramp of one sub-block towards target; at (j) is then frame j's value.
    void begin (float target, int frames) noexcept
    {
        if (! started)
        {
            current = target;
            started = true;
        }
        from = current;
        step = (target - current) / (float) juce::jmax (frames, 1);
        current = frames > 0 ? target : current;
    }

    float at (int frame) const noexcept { return from + (float) (frame + 1) * step; }

    void reset() noexcept { started = false; current = step = from = 0.0f; }

private:
    float from = 0.0f;
};

// The samples a module hands to the host in the current sub-block, each
// kSubBlockFrames long. Only output modules have any; the rack adds them into
// the host channels after every sub-block.
struct HostOutput
{
    const float* left = nullptr;
    const float* right = nullptr;

    bool exists() const noexcept { return left != nullptr && right != nullptr; }
};

// Process-wide seed counter: two modules created in the same millisecond
// still get different random streams.
std::int64_t nextModuleSeed() noexcept;

// Tests only: the seed the next module takes, so two racks built alike get
// the same random streams.
void setNextModuleSeedForTesting (std::int64_t seed) noexcept;

class Module
{
public:
    explicit Module (const ModuleInfo& info);
    virtual ~Module();

    virtual void prepare (double newSampleRate);
    virtual void process (const ProcessContext& context) = 0;
    virtual void reset() {}
    virtual int activeVoices() const { return 0; }
    virtual void saveExtraState (juce::ValueTree& moduleTree, bool light) const;
    virtual void loadExtraState (const juce::ValueTree& moduleTree);
    virtual juce::String getUserFileName (int paramIndex) const;
    virtual void paramEdited (int paramIndex);
    virtual juce::String getUserFileWildcard() const;
    virtual bool loadUserFile (const juce::File& file, juce::String& error);
    virtual void randomise (int part, int mode, juce::Random& random);
    virtual HostOutput hostOutput() const noexcept;

    float getParam (int index) const noexcept { return params[(size_t) index].load (std::memory_order_relaxed); }
    float getParamNormalised (int index) const;
    void setParamNormalised (int index, float normalised);
    void setParam (int index, float value);
    int paramCount() const noexcept { return (int) info.params.size(); }

    // Choice and stepped parameters read as ints, rounded to the nearest step.
    int getChoice (int index) const noexcept { return (int) std::lround (getParam (index)); }

    double getSampleRate() const noexcept { return sampleRate; }

    const ModuleInfo& info;
    int id = 0;
    std::vector<int> macroMap;
    std::vector<InputPort> inputs;
    std::vector<OutputPort> outputs;
    std::array<std::atomic<float>, kPanelValues> panelValues {};
    std::unique_ptr<std::atomic<int>[]> outputChannels;

protected:
    double sampleRate = 48000.0;

    // Largest channel count among the inputs, at least 1: the voice count rule.
    int voiceCountFromInputs() const noexcept;

    // Writes the voice count into every output.
    void setOutputChannels (int channels) noexcept;

private:
    std::unique_ptr<std::atomic<float>[]> params;

    JUCE_DECLARE_NON_COPYABLE (Module)
};

using ModulePtr = std::shared_ptr<Module>;

} // namespace ovn

// One host block on the audio thread: hand-over, panic, macros, then the plan
// in sub-blocks of at most 32 frames. Nothing here allocates, locks or frees.

#include "Rack.h"

#include <cmath>

namespace ovn
{
namespace
{

constexpr double maxBpm = 2000.0;
constexpr double fallbackBpm = 120.0;
constexpr double maxPpqMagnitude = 1e9;
constexpr double hardSwapFadeSeconds = 0.006;
constexpr float macroChangeThreshold = 1e-6f;

// Absurd host timing is replaced rather than passed on to every module.
ProcessContext contextFor (const Transport& transport, double sampleRate, const juce::MidiBuffer& midi) noexcept
{
    ProcessContext context;
    context.sampleRate = sampleRate;
    context.midi = &midi;

    const double bpm = transport.bpm;
    context.bpm = std::isfinite (bpm) && bpm > 1.0 ? juce::jmin (bpm, maxBpm) : fallbackBpm;

    const double ppq = transport.ppqPosition;
    const bool ppqValid = std::isfinite (ppq) && std::abs (ppq) < maxPpqMagnitude;
    context.ppqPosition = ppqValid ? ppq : 0.0;
    context.playing = transport.playing && ppqValid;
    context.positionValid = transport.positionValid && ppqValid;
    return context;
}

void addOutputModules (const Rack::Graph& plan, float* left, float* right, int offset, int frames) noexcept
{
    for (auto* module : plan.outputModules)
    {
        const auto output = module->hostOutput();
        if (left != nullptr)
            for (int j = 0; j < frames; ++j)
                left[offset + j] += output.left[j];
        if (right != nullptr)
            for (int j = 0; j < frames; ++j)
                right[offset + j] += output.right[j];
    }
}

} // namespace

// The macros are read once per block, in the block's order. A macro that
// moved is not written at once: moveMacros spreads its move over the block's
// sub-blocks, so that each sub-block's parameter ramps get a target of their
// own and a host's automation does not step at its buffer rate. The first
// block of a plan sets every link at once.
// A move counts from the value last applied, not the value last read: a slow
// ramp at small buffers moves less than the threshold in every block, and its
// steps must add up rather than each be dropped.
void Rack::readMacros (const std::atomic<float>* const* macroValues) noexcept
{
    const auto& bindings = currentGraph->macroBindings;
    movingMacros = 0;
    for (int i = 0; i < kMacroCount; ++i)
    {
        const auto* pointer = macroValues != nullptr ? macroValues[i] : nullptr;
        const float v = pointer != nullptr ? pointer->load (std::memory_order_relaxed) : 0.0f;
        auto& applied = lastMacroValues[(size_t) i];

        if (forceMacroRefresh)
        {
            for (const auto& binding : bindings)
                if (binding.macro == i)
                    binding.module->setParamNormalised (binding.param, v);
            applied = v;
        }
        else if (std::abs (v - applied) > macroChangeThreshold)
        {
            movingMacros |= std::uint64_t { 1 } << i;
            applied = v;
        }
    }
    forceMacroRefresh = false;
}

// Before a sub-block of `frames` with framesLeft frames of the block still to
// render (this sub-block's among them): every link of a moving macro goes
// from where it stands, where the last sub-block or a panel left it, its
// share of the way to the macro's value; the last sub-block reaches it.
void Rack::moveMacros (int frames, int framesLeft) noexcept
{
    const bool last = frames >= framesLeft;
    const float share = last ? 1.0f : (float) frames / (float) framesLeft;
    for (const auto& binding : currentGraph->macroBindings)
    {
        const auto i = (size_t) binding.macro;
        if ((movingMacros & (std::uint64_t { 1 } << i)) == 0)
            continue;
        auto& module = *binding.module;
        const float to = lastMacroValues[i];
        if (last)
        {
            module.setParamNormalised (binding.param, to);
        }
        else
        {
            const float from = module.getParamNormalised (binding.param);
            module.setParamNormalised (binding.param, from + (to - from) * share);
        }
    }
}

void Rack::processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                         const std::atomic<float>* const* macroValues, const Transport& transport) noexcept
{
    const int n = buffer.getNumSamples();
    if (! buffer.hasBeenCleared())
        buffer.clear();

    const juce::MidiBuffer* modulesMidi = &midi;
    handOver (modulesMidi, midi);

    if (currentGraph == nullptr)
    {
        updateNoteTable (midi);
        return;
    }
    const auto& plan = *currentGraph;

    if (resetRequest.exchange (false))
    {
        for (const auto& module : plan.order)
            module->reset();
        noteTable.clear();
    }

    readMacros (macroValues);

    const int hostChannels = buffer.getNumChannels();
    float* left = hostChannels >= 1 ? buffer.getWritePointer (0) : nullptr;
    float* right = hostChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    auto context = contextFor (transport, sampleRate, *modulesMidi);
    context.gateDrivesEnvelope = plan.gateDrivesEnvelope;
    const auto fadeStep = (float) (1.0 / juce::jmax (sampleRate * hardSwapFadeSeconds, 1.0));
    const float snapMargin = 0.5f * fadeStep;
    const size_t moduleCount = plan.order.size();

    for (int offset = 0; offset < n; offset += kSubBlockFrames)
    {
        const int frames = juce::jmin (n - offset, kSubBlockFrames);
        if (movingMacros != 0)
            moveMacros (frames, n - offset);
        context.offset = offset;
        context.frames = frames;
        context.voiceMask = previousVoiceMask | voiceMask;

        int envelopeVoices = 0;
        for (size_t k = 0; k < moduleCount; ++k)
        {
            auto& module = *plan.order[k];
            for (auto& input : module.inputs)
                input.pull (frames);
            module.process (context);

            // MIDI inputs run first, so every module after them sees their voices.
            if (plan.marks[k] == markMidiIn)
                context.voiceMask |= module.activeVoices();
            else if (plan.marks[k] == markEnvelope)
                envelopeVoices |= module.activeVoices();
        }
        previousVoiceMask = voiceMask;
        voiceMask = envelopeVoices;

        addOutputModules (plan, left, right, offset, frames);

        if (fadeState != fadeNone)
        {
            for (int j = offset; j < offset + frames; ++j)
            {
                fadeGain = fadeState == fadingOut ? fadeGain - fadeStep : fadeGain + fadeStep;
                // Rounding must not add a frame to either end: 288 steps of 1/288 make a fade.
                if (fadeGain < snapMargin)
                    fadeGain = 0.0f;
                else if (fadeGain > 1.0f - snapMargin)
                    fadeGain = 1.0f;
                if (left != nullptr)
                    left[j] *= fadeGain;
                if (right != nullptr)
                    right[j] *= fadeGain;
            }
            if (fadeState == fadingIn && fadeGain >= 1.0f)
                fadeState = fadeNone;
        }
    }

    // A block without frames still leaves every link at its macro's value.
    if (n <= 0 && movingMacros != 0)
        moveMacros (0, 0);

    for (const auto& module : plan.order)
        for (size_t i = 0; i < module->outputs.size(); ++i)
            module->outputChannels[i].store (module->outputs[i].safeChannels(), std::memory_order_relaxed);

    updateNoteTable (midi);
    retire (n);
}

} // namespace ovn

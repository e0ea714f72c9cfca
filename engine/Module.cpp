/*
 * Holds the per-module plumbing of the rack. InputPort::pull copies a source output's samples into
 * an input once per sub-block, cleaning each sample and crossfading over 64 frames while a fade is
 * pending. Module keeps its parameters as relaxed atomics, snapped into each spec's range, and
 * gives empty defaults for its optional virtuals. A process-wide counter hands out random seeds.
 */
#include "Module.h"
#include "simd/lanes/LaneKernels.h"


#include <cmath>

namespace ovn
{

const float* silentFrames() noexcept
{
    // Zero-initialised once and never written, so every reader of a missing channel shares the
    // same silent block.
    alignas (32) static const float zeros[kSubBlockFrames] {};
    return zeros;
}

namespace
{
    std::int64_t startupMillis()
    {
        const auto now = juce::Time::getCurrentTime();
        return now.toMilliseconds();
    }

    // Starts at the clock's milliseconds. Each fetch_add returns the old value, so a counter at T
    // gives T, then T + 7919, then T + 15838.
    std::atomic<std::int64_t> seedCounter { startupMillis() };

    constexpr std::int64_t seedStep = 7919;
}

std::int64_t nextModuleSeed() noexcept
{
    return seedCounter.fetch_add (seedStep);
}

void setNextModuleSeedForTesting (std::int64_t seed) noexcept
{
    seedCounter.store (seed);
}

namespace
{
    constexpr int crossfadeFrames = 64;

    // NaN becomes 0, and anything else, infinities included, is clamped to ±1000, so a broken
    // module upstream cannot pass non-finite values on.
    float sanitise (float x) noexcept
    {
        return std::isnan (x) ? 0.0f : juce::jlimit (-1000.0f, 1000.0f, x);
    }

    // sanitise, a register of frames at a time, on the lane kernels.
    // Registers run past `count` within the 32-frame arrays; nobody reads
    // those frames this sub-block.
    void copySanitised (float* dest, const float* src, int count) noexcept
    {
        static_assert (kSubBlockFrames % 8 == 0, "whole registers per port");
        laneKernels().copySanitised (dest, src, count);
    }

    // A single-channel source feeds every channel c. With more channels, a c past the count reads
    // silence, as does a missing source.
    const float* sourceChannel (const OutputPort* source, int c) noexcept
    {
        if (source == nullptr)
            return silentFrames();
        const int count = source->safeChannels();
        if (count == 1)
            return source->samples[0];
        return c < count ? source->samples[c] : silentFrames();
    }
}

void InputPort::pull (int frames) noexcept
{
    if (fadeLeft > 0)
    {
        const int oldCount = previousSource != nullptr ? previousSource->safeChannels() : 0;
        const int newCount = source != nullptr ? source->safeChannels() : 0;
        // As many channels as the wider of the two sources, and at least one.
        channels = juce::jmax (oldCount, newCount, 1);

        for (int c = 0; c < channels; ++c)
        {
            const float* oldSamples = sourceChannel (previousSource, c);
            const float* newSamples = sourceChannel (source, c);
            for (int j = 0; j < frames; ++j)
            {
                // k counts the frames left in the fade, and w rises by 1/64 per frame. With
                // fadeLeft 64 and 32 frames, w goes from 0 to 31/64. The next pull, with fadeLeft
                // 32, goes from 32/64 to 63/64. Frames past the fade get w = 1.
                const int k = juce::jmax (fadeLeft - j, 0);
                const float w = 1.0f - (float) k * (1.0f / (float) crossfadeFrames);
                samples[c][j] = sanitise (oldSamples[j] + w * (newSamples[j] - oldSamples[j]));
            }
        }

        // An unplugged input keeps its channels until the fade has run its full
        // length; the next pull finds no source and reports it unconnected.
        fadeLeft = juce::jmax (fadeLeft - frames, 0);
        if (fadeLeft == 0)
            previousSource = nullptr;
        return;
    }

    previousSource = nullptr;
    if (source == nullptr)
    {
        channels = 0;
        return;
    }

    // safeChannels keeps the count within 1 to kMaxVoices, which also keeps the single run below
    // inside both arrays.
    channels = source->safeChannels();
    // A full sub-block fills whole channels, which lie end to end in both
    // ports: one run over all of them instead of one per channel.
    if (frames == kSubBlockFrames)
    {
        copySanitised (samples[0], source->samples[0], channels * kSubBlockFrames);
        return;
    }
    for (int c = 0; c < channels; ++c)
        copySanitised (samples[c], source->samples[c], frames);
}

// macroMap starts at -1 for every parameter, meaning no macro. Both atomic arrays get at least one
// element, each output reporting one channel and each parameter its spec default.
Module::Module (const ModuleInfo& infoIn)
    : info (infoIn),
      macroMap (infoIn.params.size(), -1),
      inputs (infoIn.inputs.size()),
      outputs (infoIn.outputs.size()),
      outputChannels (new std::atomic<int>[juce::jmax ((size_t) 1, infoIn.outputs.size())]),
      params (new std::atomic<float>[juce::jmax ((size_t) 1, infoIn.params.size())])
{
    for (auto& v : panelValues)
        v.store (0.0f);
    for (size_t i = 0; i < juce::jmax ((size_t) 1, infoIn.outputs.size()); ++i)
        outputChannels[i].store (1);
    for (size_t i = 0; i < infoIn.params.size(); ++i)
        params[i].store (infoIn.params[i].defaultValue);
}

Module::~Module() = default;

void Module::prepare (double newSampleRate)                 { sampleRate = newSampleRate; }
void Module::saveExtraState (juce::ValueTree&, bool) const  {}
void Module::loadExtraState (const juce::ValueTree&)        {}
juce::String Module::getUserFileName (int) const            { return {}; }
void Module::paramEdited (int)                              {}
juce::String Module::getUserFileWildcard() const            { return {}; }
bool Module::loadUserFile (const juce::File&, juce::String&) { return false; }
void Module::randomise (int, int, juce::Random&)            {}
HostOutput Module::hostOutput() const noexcept              { return {}; }

float Module::getParamNormalised (int index) const
{
    return info.params[(size_t) index].range.convertTo0to1 (getParam (index));
}

void Module::setParamNormalised (int index, float normalised)
{
    const auto& spec = info.params[(size_t) index];
    // NaN skips the clamp and becomes the default after conversion. Anything else is clamped
    // first, so 1.5 stores the range's end.
    float v = spec.range.convertFrom0to1 (std::isnan (normalised) ? normalised : juce::jlimit (0.0f, 1.0f, normalised));
    if (std::isnan (v))
        v = spec.defaultValue;
    params[(size_t) index].store (spec.range.snapToLegalValue (v), std::memory_order_relaxed);
}

void Module::setParam (int index, float value)
{
    const auto& spec = info.params[(size_t) index];
    if (std::isnan (value))
        value = spec.defaultValue;
    params[(size_t) index].store (spec.range.snapToLegalValue (value), std::memory_order_relaxed);
}

// Inputs with 0, 4 and 2 channels give 4, and no connected input gives 1.
int Module::voiceCountFromInputs() const noexcept
{
    int voices = 1;
    for (const auto& in : inputs)
        voices = juce::jmax (voices, in.channels);
    return juce::jmin (voices, kMaxVoices);
}

void Module::setOutputChannels (int channels) noexcept
{
    // Stores the count unclamped; readers go through safeChannels.
    for (auto& out : outputs)
        out.channels = channels;
}

} // namespace ovn

/*
 * Shared pieces for stereo effect modules: summing polyphonic inputs into one channel per side,
 * setting the standard jack layout, and a StereoFx base class. Its process sums the inputs into
 * the dry buffers and copies them into the wet buffers. It then lets the subclass's processStereo
 * work on the wet copy and crossfades dry and wet by the mix parameter. When the subclass reports
 * latency, the dry path is delayed through a ring by the same amount so that both sides line up.
 */
#include "StereoFx.h"

#include <algorithm>

namespace ovn
{

void sumInputChannels (const InputPort& in, float* out, int frames) noexcept
{
    // Cleared first, so an input with no channels gives silence.
    std::fill (out, out + frames, 0.0f);
    for (int c = 0; c < in.channels; ++c)
        for (int j = 0; j < frames; ++j)
            out[j] += in.samples[c][j];
}

void sumStereoInputs (const InputPort& left, const InputPort& right, float* outL, float* outR, int frames) noexcept
{
    sumInputChannels (left, outL, frames);
    if (right.isConnected())
        sumInputChannels (right, outR, frames);
    else
        std::copy (outL, outL + frames, outR);
}

void initStereoFxInfo (ModuleInfo& info, const char* typeId, const char* shortName, const char* title,
                       int widthHP, int scheme, std::uint32_t colour)
{
    info.typeId = typeId;
    info.shortName = shortName;
    info.title = title;
    info.category = "Effects";
    info.widthHP = widthHP;
    info.scheme = scheme;
    info.colour = colour;

    // 8 HP panels use closer jack spacing than wider ones.
    const bool narrow = widthHP == 8;
    const float leftX = narrow ? 11.0f : 13.0f;
    const float rightX = narrow ? 29.6f : 38.0f;
    info.inputs = { { "left", "L", leftX, 89.0f }, { "right", "R", rightX, 89.0f } };
    info.outputs = { { "left", "L", leftX, 108.0f }, { "right", "R", rightX, 108.0f } };
}

StereoFx::StereoFx (const ModuleInfo& descriptor, int mixParamIndex)
    : Module (descriptor), mixIndex (mixParamIndex)
{
}

void StereoFx::process (const ProcessContext& context)
{
    const int frames = context.frames;
    for (auto& out : outputs)
        out.channels = 1;

    sumStereoInputs (inputs[0], inputs[1], dryL, dryR, frames);

    // The effect works on copies, so the dry buffers stay untouched for the crossfade.
    std::copy (dryL, dryL + frames, wetL);
    std::copy (dryR, dryR + frames, wetR);
    processStereo (context, wetL, wetR, frames);

    if (latency > 0)
        delayDry (frames);

    mix.begin (getParam (mixIndex), frames);
    float* outL = outputs[0].samples[0];
    float* outR = outputs[1].samples[0];
    for (int j = 0; j < frames; ++j)
    {
        const float w = mix.at (j);
        // A linear crossfade: a weight of 0 gives only dry and 1 gives only wet.
        outL[j] = dryL[j] + (wetL[j] - dryL[j]) * w;
        outR[j] = dryR[j] + (wetR[j] - dryR[j]) * w;
    }
}

void StereoFx::delayDry (int frames) noexcept
{
    // The lag is clamped to maxLatency.
    const int lag = juce::jlimit (0, maxLatency, latency);
    for (int j = 0; j < frames; ++j)
    {
        dryRingL[dryRingPos] = dryL[j];
        dryRingR[dryRingPos] = dryR[j];
        // Reads lag samples behind the write; adding ringSize keeps the index non-negative.
        // Because the write comes first, a lag of 0 returns the same sample.
        const int r = (dryRingPos - lag + ringSize) % ringSize;
        dryL[j] = dryRingL[r];
        dryR[j] = dryRingR[r];
        dryRingPos = (dryRingPos + 1) % ringSize;
    }
}

} // namespace ovn

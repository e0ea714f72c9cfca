#pragma once

#include "engine/Module.h"

#include <cstdint>

namespace ovn
{

// Clears out[0..frames) and adds every channel of the input: voices are summed
// into one mono signal once, before any effect runs; an unpatched input is silence.
void sumInputChannels (const InputPort& in, float* out, int frames) noexcept;

// The stereo pair every effect starts from: both inputs summed to mono, and an
// unpatched right input following the left one (a patched silent one does not).
void sumStereoInputs (const InputPort& left, const InputPort& right, float* outL, float* outR, int frames) noexcept;

// The part every stereo effect's descriptor shares: identity, category and the
// left and right jacks, which are therefore always inputs and outputs 0 and 1.
void initStereoFxInfo (ModuleInfo& info, const char* typeId, const char* shortName, const char* title,
                       int widthHP, int scheme, std::uint32_t colour);

// Base of the stereo effects: gathers the left and right inputs (right follows
// left when unpatched), runs the effect kernel on a copy and blends dry and wet
// by the effect's "mix" parameter, ramped across each sub-block.
class StereoFx : public Module
{
public:
    StereoFx (const ModuleInfo& descriptor, int mixIndex);

    void process (const ProcessContext& context) final;

    // Turns left[0..frames) and right[0..frames) into the wet signal in place.
    virtual void processStereo (const ProcessContext& context, float* left, float* right, int frames) = 0;

    static constexpr int maxLatency = 255;

    // Frames by which the wet signal, and with it the dry one, trails the input.
    int reportedLatency() const noexcept { return latency; }

protected:
    // Frames the kernel's output lags its input; the dry signal is held back to match.
    int latency = 0;

    // Channel 0 of an extra input, or null when nothing is patched there.
    const float* cvInput (int index) const noexcept
    {
        return inputs[(size_t) index].isConnected() ? inputs[(size_t) index].samples[0] : nullptr;
    }

private:
    static constexpr int ringSize = maxLatency + 1;

    void delayDry (int frames) noexcept;

    const int mixIndex;
    ParamRamp mix;

    float dryRingL[ringSize] {}, dryRingR[ringSize] {};
    int dryRingPos = 0;

    alignas (32) float dryL[kSubBlockFrames] {};
    alignas (32) float dryR[kSubBlockFrames] {};
    alignas (32) float wetL[kSubBlockFrames] {};
    alignas (32) float wetR[kSubBlockFrames] {};
};

} // namespace ovn

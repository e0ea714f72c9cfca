#pragma once

// What a module hands a voice-parallel kernel: plain pointers and numbers, so
// that kernels built for any instruction set read the same records. Only
// constants and plain structures here, no functions.

#include "engine/VoiceLimits.h"

#include <cstddef>
#include <cstdint>

namespace ovn
{

// Sections in the direct and delayed paths of each 2x half-band stage (stage
// 0 nearest the host rate): the framework's standard-quality design.
constexpr int halfBandUpDirect[2] { 3, 2 }, halfBandUpDelayed[2] { 2, 2 };
constexpr int halfBandDownDirect[2] { 2, 2 }, halfBandDownDelayed[2] { 2, 1 };
constexpr int halfBandStateRows = 9;

// One direction of a half-band resampler over a sub-block, voice-minor rows
// in and out. Lanes are run a register at a time; a register that holds a
// running lane runs whole, but the state of its other lanes is kept as it was.
struct HalfBandJob
{
    const float* coefficients[2];   // per stage: the direct path's, then the delayed path's
    VoiceRow* state;                // halfBandStateRows rows
    const VoiceRow* in;
    VoiceRow* out;
    int frames;                     // at the host rate
    int stages;                     // 1 for 2x, 2 for 4x
    std::uint32_t running;          // bit v: lane v runs
};

// The wavefolder's sub-block: voices 0 .. active - 1 go up, through the
// fold and down again; the DC blocker follows, except for idle voices,
// which give zeros and keep their blocker's state.
struct WavefolderJob
{
    const float* in[kMaxVoices];    // by the voice reading rule
    const float* cv[kMaxVoices];    // fold CV per voice; null when unpatched
    float* out[kMaxVoices];
    const float* fold;              // the fold knob's ramp, frame by frame
    float cvDepth;                  // the CV knob x 0.1
    float bias;                     // 0.5 x symmetry
    int frames;
    int active;
    std::uint32_t idle;             // bit v: voice v is idle
    HalfBandJob up, down;           // in, out and running are set by the kernel
    VoiceRow* dry;                  // kSubBlockFrames rows
    VoiceRow* drive;                // kSubBlockFrames rows
    VoiceRow* wide;                 // 4 kSubBlockFrames rows
    VoiceRow* wet;                  // kSubBlockFrames rows
    float* dcIn;                    // kMaxVoices
    float* dcOut;                   // kMaxVoices
};

} // namespace ovn

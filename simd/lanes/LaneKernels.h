#pragma once

// The voice-parallel inner loops, built once for every vector width the
// program carries: four lanes on the baseline instruction set (SSE2 on x86-64,
// NEON on ARM), and on x86-64 eight lanes with AVX2, without and with FMA.
// Each width is its own set of translation units in its own namespace; the
// modules reach them only through the table below, which is chosen once,
// while the program loads, from what the processor and the system support.
//
// Nothing here but plain data and declarations: the wide units include this
// header too, and must share no function with the rest of the program.

#include "LaneJobs.h"

namespace ovn
{

struct LaneKernels
{
    const char* name;       // "4 lanes", "8 lanes", "8 lanes, FMA"
    int lanes;

    // dest[j] = src[j] held to +-1000, NaN as 0, for j < count rounded up
    // to whole registers (both arrays must hold that many).
    void (*copySanitised) (float* dest, const float* src, int count) noexcept;
    void (*halfBandUp) (const HalfBandJob&) noexcept;
    void (*halfBandDown) (const HalfBandJob&) noexcept;
    void (*wavefolder) (const WavefolderJob&) noexcept;
    void (*vcfControls) (const VcfControlsJob&) noexcept;
    void (*vcfFilter) (const VcfFilterJob&) noexcept;
    void (*tripleOscVoice) (const TripleOscJob&) noexcept;
    void (*wavetable) (const WavetableJob&) noexcept;
    void (*vco) (const VcoJob&) noexcept;
};

// The kernels of this processor, chosen while the program loads.
const LaneKernels& laneKernels() noexcept;

// Every set of kernels this processor can run, the baseline first and the
// one laneKernels() chooses last.
struct RunnableLaneKernels
{
    const LaneKernels* sets[3];
    int count;
};
RunnableLaneKernels runnableLaneKernels() noexcept;

// Tests only: until called again with nullptr, laneKernels() gives these
// (one of runnableLaneKernels()), so that modules created meanwhile run them.
// Message thread, while no module is being created.
void useLaneKernelsForTesting (const LaneKernels* kernels) noexcept;

} // namespace ovn

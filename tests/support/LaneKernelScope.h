#pragma once

// Runs the modules created within a scope on one set of lane kernels (one
// of runnableLaneKernels()), and the program's own choice again after.

#include "modules/dsp/lanes/LaneKernels.h"

#include <vector>

namespace ovn::test
{

class LaneKernelScope
{
public:
    explicit LaneKernelScope (const LaneKernels& kernels) noexcept { useLaneKernelsForTesting (&kernels); }
    ~LaneKernelScope() { useLaneKernelsForTesting (nullptr); }

    LaneKernelScope (const LaneKernelScope&) = delete;
    LaneKernelScope& operator= (const LaneKernelScope&) = delete;
};

// Every set of kernels this processor runs, the baseline first.
inline std::vector<const LaneKernels*> everyRunnableLaneKernels()
{
    const auto runnable = runnableLaneKernels();
    return { runnable.sets, runnable.sets + runnable.count };
}

} // namespace ovn::test

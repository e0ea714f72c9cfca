#pragma once

// Runs the modules created within a scope on one set of lane kernels (one
// of runnableLaneKernels()), and those of before the scope again after.

#include "simd/lanes/LaneKernels.h"

#include <vector>

namespace ovn::test
{

class LaneKernelScope
{
public:
    explicit LaneKernelScope (const LaneKernels& kernels) noexcept : previous (laneKernels())
    {
        useLaneKernelsForTesting (&kernels);
    }

    ~LaneKernelScope() { useLaneKernelsForTesting (&previous); }

    LaneKernelScope (const LaneKernelScope&) = delete;
    LaneKernelScope& operator= (const LaneKernelScope&) = delete;

private:
    const LaneKernels& previous;
};

// Every set of kernels this processor runs, the baseline first.
inline std::vector<const LaneKernels*> everyRunnableLaneKernels()
{
    const auto runnable = runnableLaneKernels();
    return { runnable.sets, runnable.sets + runnable.count };
}

} // namespace ovn::test

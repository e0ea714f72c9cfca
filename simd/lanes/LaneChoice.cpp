#include "LaneKernels.h"

#include <juce_core/juce_core.h>

#include <atomic>

#if OVN_WIDE_LANES
 #if defined (_MSC_VER)
  #include <immintrin.h>
  #include <intrin.h>
 #else
  #include <cpuid.h>
 #endif
#endif

namespace ovn
{

namespace lanes4 { extern const LaneKernels kernels; }
#if OVN_WIDE_LANES
namespace lanes8 { extern const LaneKernels kernels; }
namespace lanes8fma { extern const LaneKernels kernels; }
#endif

namespace
{

#if OVN_WIDE_LANES
// The processor may have AVX2 while the system does not save the wide
// registers on a task switch (an old system, or a virtual machine that hides
// them): then AVX code must not run. Asked of the processor itself.
bool systemKeepsWideRegisters() noexcept
{
    constexpr unsigned osUsesXsave = 1u << 27;
    constexpr unsigned sseAndAvxState = 0x6;
 #if defined (_MSC_VER)
    int info[4] {};
    __cpuid (info, 1);
    if (((unsigned) info[2] & osUsesXsave) == 0)
        return false;
    return (_xgetbv (0) & sseAndAvxState) == sseAndAvxState;
 #else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid (1, &a, &b, &c, &d) == 0 || (c & osUsesXsave) == 0)
        return false;
    unsigned low = 0, high = 0;
    __asm__ volatile ("xgetbv" : "=a" (low), "=d" (high) : "c" (0));
    return (low & sseAndAvxState) == sseAndAvxState;
 #endif
}
#endif

RunnableLaneKernels findRunnable() noexcept
{
    RunnableLaneKernels found { { &lanes4::kernels, nullptr, nullptr }, 1 };
#if OVN_WIDE_LANES
    if (juce::SystemStats::hasAVX2() && systemKeepsWideRegisters())
    {
        found.sets[found.count++] = &lanes8::kernels;
        if (juce::SystemStats::hasFMA3())
            found.sets[found.count++] = &lanes8fma::kernels;
    }
#endif
    return found;
}

std::atomic<const LaneKernels*> testKernels { nullptr };

} // namespace

RunnableLaneKernels runnableLaneKernels() noexcept
{
    static const RunnableLaneKernels runnable = findRunnable();
    return runnable;
}

namespace
{
    // Asked once while the program or plug-in loads: the framework learns the
    // processor's features by reading a system file into strings, which the
    // audio thread (where an input port may ask first) must never do.
    [[maybe_unused]] const RunnableLaneKernels chosenAtLoad = runnableLaneKernels();
}

const LaneKernels& laneKernels() noexcept
{
    if (const auto* forced = testKernels.load (std::memory_order_relaxed))
        return *forced;
    const auto runnable = runnableLaneKernels();
    return *runnable.sets[runnable.count - 1];
}

void useLaneKernelsForTesting (const LaneKernels* kernels) noexcept
{
    testKernels.store (kernels, std::memory_order_relaxed);
}

} // namespace ovn

#pragma once

#include "engine/Module.h"

#include <cstddef>

// Counts heap allocations made by the calling thread, to show that audio-thread
// code allocates nothing. The test binary routes malloc and friends (and so
// operator new and JUCE's heap blocks) through a counter; sanitizer builds keep
// their own allocator and report the counter as unavailable.

namespace ovn::test
{

class AllocationCounter
{
public:
    AllocationCounter() noexcept;

    static bool available() noexcept;

    // Allocations this thread made since construction, their bytes in all,
    // and the largest single one (the newest counter on a thread owns that).
    long count() const noexcept;
    long long bytes() const noexcept;
    std::size_t largest() const noexcept;

private:
    long start;
    long long startBytes;
};

// Allocations made while a module's inputs are pulled and it is processed for
// a number of full sub-blocks, the way the rack's audio thread runs it.
inline long allocationsWhileProcessing (Module& module, ProcessContext context, int subBlocks)
{
    context.frames = kSubBlockFrames;
    const AllocationCounter counter;
    for (int b = 0; b < subBlocks; ++b)
    {
        for (auto& in : module.inputs)
            in.pull (kSubBlockFrames);
        module.process (context);
    }
    return counter.count();
}

} // namespace ovn::test

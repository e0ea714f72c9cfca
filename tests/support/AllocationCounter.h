#pragma once

// Counts heap allocations (operator new in every form, and malloc, calloc,
// realloc and the aligned allocators) made by the calling thread while an
// AllocationCounter lives on it. Other threads are never counted.
//
//     ovn::test::AllocationCounter counter;
//     renderSomething();
//     EXPECT_EQ (counter.count(), 0);
//
// Under a sanitizer, which owns the allocator itself, nothing is hooked and
// `available` is false: tests that need the counter skip.

namespace ovn::test
{

class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter() noexcept;

    // Allocations on this thread since construction.
    long count() const noexcept;

    static bool available() noexcept;

private:
    long start;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};

} // namespace ovn::test

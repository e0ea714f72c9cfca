/*
 * In glibc builds without a sanitizer, this code replaces malloc and its relatives so that each
 * call bumps per-thread counters before forwarding to glibc's allocator. AllocationCounter takes a
 * snapshot of those counters when it is built and reports the difference since then. Elsewhere
 * counting is compiled out, available() reports false and the counters never move. The
 * largest-size figure is reset by each counter that is built, so all counters on a thread share
 * it.
 */
#include "AllocationCounter.h"

#include <cstddef>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // Counting stays off under sanitizers, which keep their own allocator.
 #define OVN_COUNT_ALLOCATIONS 0
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define OVN_COUNT_ALLOCATIONS 0
 #endif
#endif

#if ! defined (OVN_COUNT_ALLOCATIONS) && defined (__GLIBC__)
 // Counting is on only where glibc's __libc_* entry points exist to forward to.
 #define OVN_COUNT_ALLOCATIONS 1
#elif ! defined (OVN_COUNT_ALLOCATIONS)
 #define OVN_COUNT_ALLOCATIONS 0
#endif

namespace
{
    // Plain thread_locals: constant-initialised, safe to touch from inside malloc.
    thread_local long allocationsOnThisThread = 0;
    thread_local long long bytesOnThisThread = 0;
    thread_local std::size_t largestOnThisThread = 0;

    // Must not allocate, since it runs inside malloc itself.
    inline void counted (std::size_t size) noexcept
    {
        ++allocationsOnThisThread;
        bytesOnThisThread += (long long) size;
        if (size > largestOnThisThread)
            largestOnThisThread = size;
    }
}

#if OVN_COUNT_ALLOCATIONS
// The definitions below take the place of the C library's entry points in this
// executable and forward to glibc's own allocator.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        counted (size);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        // When count * size would wrap, SIZE_MAX is recorded instead, so an oversized request
        // still shows in largest.
        counted (count > 0 && size > (std::size_t) -1 / count ? (std::size_t) -1 : count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // A realloc counts as one allocation of its new size, even when it shrinks the block.
        counted (size);
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        counted (size);
        return __libc_memalign (alignment, size);
    }

    // aligned_alloc forwards to the same glibc memalign.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        counted (size);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        counted (size);
        void* p = __libc_memalign (alignment, size);
        // posix_memalign reports failure through its return value and leaves *result untouched.
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }
}
#endif

namespace ovn::test
{

AllocationCounter::AllocationCounter() noexcept
    : start (allocationsOnThisThread), startBytes (bytesOnThisThread)
{
    // Resetting this drops the maximum seen by any older counter on this thread.
    largestOnThisThread = 0;
}

bool AllocationCounter::available() noexcept { return OVN_COUNT_ALLOCATIONS != 0; }

long AllocationCounter::count() const noexcept { return allocationsOnThisThread - start; }

long long AllocationCounter::bytes() const noexcept { return bytesOnThisThread - startBytes; }

std::size_t AllocationCounter::largest() const noexcept { return largestOnThisThread; }

} // namespace ovn::test

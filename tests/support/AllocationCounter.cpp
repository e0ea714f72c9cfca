#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define OVN_ALLOCATOR_OWNED_BY_SANITIZER 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define OVN_ALLOCATOR_OWNED_BY_SANITIZER 1
#endif

namespace
{
// Plain thread-locals of the executable itself: reading them never allocates,
// which matters inside malloc.
thread_local int armedCounters = 0;
thread_local long allocations = 0;

inline void noteAllocation() noexcept
{
    if (armedCounters > 0)
        ++allocations;
}
} // namespace

namespace ovn::test
{

AllocationCounter::AllocationCounter() noexcept : start (allocations) { ++armedCounters; }
AllocationCounter::~AllocationCounter() noexcept  { --armedCounters; }
long AllocationCounter::count() const noexcept     { return allocations - start; }

#if OVN_ALLOCATOR_OWNED_BY_SANITIZER
bool AllocationCounter::available() noexcept { return false; }
#else
bool AllocationCounter::available() noexcept { return true; }
#endif

} // namespace ovn::test

#if ! OVN_ALLOCATOR_OWNED_BY_SANITIZER

// glibc lets a program replace malloc and friends; forwarding to its own entry
// points keeps a single heap, whoever frees what.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size) noexcept              { noteAllocation(); return __libc_malloc (size); }
void* calloc (size_t count, size_t size) noexcept  { noteAllocation(); return __libc_calloc (count, size); }
void* realloc (void* p, size_t size) noexcept    { noteAllocation(); return __libc_realloc (p, size); }
void free (void* p) noexcept                     { __libc_free (p); }
void* memalign (size_t alignment, size_t size) noexcept      { noteAllocation(); return __libc_memalign (alignment, size); }
void* aligned_alloc (size_t alignment, size_t size) noexcept { noteAllocation(); return __libc_memalign (alignment, size); }

int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

namespace
{
void* allocate (std::size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)                                            { return allocate (size); }
void* operator new[] (std::size_t size)                                          { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept            { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept          { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a)                        { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                      { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { noteAllocation(); return __libc_memalign ((size_t) a, size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_memalign ((size_t) a, size == 0 ? 1 : size); }

void operator delete (void* p) noexcept                                          { __libc_free (p); }
void operator delete[] (void* p) noexcept                                        { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept                             { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept                           { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                   { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                 { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept                        { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                      { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept           { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept         { __libc_free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }

#endif

/*
 * Counts heap allocations per thread by replacing every global operator new and operator delete.
 * On glibc builds without a sanitizer, malloc, calloc, realloc and free are replaced as well. Each
 * allocating replacement calls noteAllocation, then forwards to the C library's allocator. A
 * ScopedAllocationCounter records the thread's running total when it is built and switches
 * counting on. Its destructor restores whatever the flag was before, so counters can nest.
 * getCount is the growth of the total since construction. Where malloc is not replaced, operator
 * new goes through std::malloc and only operator new calls are counted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Sanitizers intercept malloc themselves, so replacing it is switched off in those builds.
 #define QUILMA_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define QUILMA_SANITIZED 1
 #endif
#endif

#if defined(__GLIBC__) && ! defined(QUILMA_SANITIZED)
 #define QUILMA_COUNT_MALLOC 1
#else
 #define QUILMA_COUNT_MALLOC 0
#endif

namespace
{
// thread_local, so allocations on other threads never reach this count. The total only grows; each
// counter subtracts its own starting value.
thread_local long allocationCount = 0;
thread_local bool counting = false;

inline void noteAllocation() noexcept
{
    // Allocations count only while at least one counter on this thread is alive.
    if (counting)
        ++allocationCount;
}
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (allocationCount),
      wasActive (counting)
{
    // With nesting, an inner counter's destructor puts back true, so an outer counter keeps
    // counting. Each counter's getCount still includes the allocations made inside inner scopes.
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    counting = wasActive;
}

long ScopedAllocationCounter::getCount() const noexcept
{
    return allocationCount - startCount;
}

bool ScopedAllocationCounter::countsMalloc() noexcept
{
    return QUILMA_COUNT_MALLOC != 0;
}

//==============================================================================
#if QUILMA_COUNT_MALLOC
// glibc exports its allocator under these names, so the replacements can forward to it.
extern "C"
{
// The replacements forward to these glibc entry points. Calling malloc instead would go back into
// the replacement.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    noteAllocation();
    // realloc counts as one allocation whatever its arguments, including a null pointer or a
    // shrink.
    return __libc_realloc (p, size);
}

// Releases are not counted; only allocations are.
void free (void* p)
{
    __libc_free (p);
}
}

namespace
{
void* allocate (std::size_t size)
{
    // A zero-size request still needs a unique non-null pointer, so it is made one byte.
    if (size == 0)
        size = 1;

    // Going straight to __libc_malloc means an operator new counts once, not a second time through
    // the replaced malloc.
    if (void* p = __libc_malloc (size))
        return p;

    // Failure throws bad_alloc, as the throwing forms of operator new must.
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (size == 0)
        size = 1;

    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    __libc_free (p);
}
} // namespace
#else
namespace
{
void* allocate (std::size_t size)
{
    if (size == 0)
        size = 1;

    if (void* p = std::malloc (size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become 128. A size of 0 rounds to 0, so one alignment's worth is
    // allocated instead.
    const auto rounded = (size + align - 1) / align * align;

    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    std::free (p);
}
} // namespace
#endif

void* operator new (std::size_t size)
{
    noteAllocation();
    return allocate (size);
}

void* operator new[] (std::size_t size)
{
    noteAllocation();
    return allocate (size);
}

// The nothrow forms count first, then turn any bad_alloc into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();

    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();

    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    return allocateAligned (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    return allocateAligned (size, alignment);
}

// Every form of delete goes to the release that matches this build's allocator. Aligned blocks
// from memalign or aligned_alloc are freed the same way.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }

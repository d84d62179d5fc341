#pragma once

/** Counts heap allocations made by the calling thread while a ScopedAllocationCounter lives.
    The test program replaces the global operator new and, where the C library allows it,
    malloc, calloc and realloc, so allocations inside the framework are counted too.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    long getCount() const noexcept;

    /** True when malloc and friends are counted as well as operator new. */
    static bool countsMalloc() noexcept;

private:
    long startCount;
    bool wasActive;
};

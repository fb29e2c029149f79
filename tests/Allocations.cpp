// The counting operator new of Allocations.hpp; in a unit of its own, so that no caller
// inlines it.
#include "Allocations.hpp"

#include <cstdlib>
#include <new>

std::atomic<long> test::allocations{0};

void* operator new(std::size_t n)
{
    ++test::allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

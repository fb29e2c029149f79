// Every allocation through operator new in a test program that links Allocations.cpp,
// counted, so that a test can see what a call allocated.
#pragma once

#include <atomic>

namespace test {
extern std::atomic<long> allocations;
}

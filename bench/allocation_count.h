// Counts every allocation of the program that links allocation_count.cpp: it replaces the
// global operator new (paired with free by the replaced operator delete).
#pragma once

#include <cstdint>

namespace bench {

// The number of allocations made so far.
uint64_t allocationCount();

} // namespace bench

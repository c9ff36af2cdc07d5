// Allocation counter of the benchmark binary: operator new is replaced once, in
// frames_bench.cpp, and counts every call (any thread).
#pragma once
#include <cstdint>

namespace zrn::bench {

uint64_t allocationCount() noexcept;

}  // namespace zrn::bench

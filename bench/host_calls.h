#pragma once

namespace zrn::bench {

// Run as "zrn_bench --host-calls <shared library> access|threads": loads the library,
// starts the largest cabin against the simulator and prints its call figures beside a
// host's own map, one line each, "get|set|threads<n> library_ns map_ns ratio" (access: get
// and set on one pinned thread; threads: getValue from 1, 2, 4 and 8 threads), then
// "cores <n>", the cores it could run on. Exit 0 when it ran.
int hostCallsProbe(const char* library, const char* what);

}  // namespace zrn::bench

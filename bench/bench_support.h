// What the benchmarks share: targets that can be missed (the binary then exits with 1),
// median of batch figures, pinning the measuring thread, and the processor time of the
// library's own threads.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zrn::bench {

// The performance counter in microseconds, the clock every benchmark times with.
double nowUs();

double median(std::vector<double> v);
double percentile(std::vector<double> v, double p);  // p in 0..1

// Sets the counters "<name>" and "<name>_target" and records whether value <= limit under the
// benchmark's label. Every target is listed again after the run, and a missed one makes the
// run's exit code 1.
void expectAtMost(benchmark::State& state, const std::string& label, const std::string& name, double value,
                  double limit);
#define ZRN_EXPECT_AT_MOST(state, name, value, limit) \
  ::zrn::bench::expectAtMost(state, __func__, name, value, limit)

// Prints the table of targets; true when every one was met.
bool reportTargets();

// Keeps the calling thread on the core it runs on until destroyed.
class PinnedThread {
 public:
  PinnedThread();
  ~PinnedThread();
  PinnedThread(const PinnedThread&) = delete;
  PinnedThread& operator=(const PinnedThread&) = delete;

 private:
  std::vector<unsigned char> saved_;
  bool pinned_ = false;
};

// start_ZRNTelvo2 with the two overlay files absent. The threads that appear during the
// first start of the process are taken as the library's own (the benchmarks start no other
// thread within it).
int startLibrary(const std::string& configPath);
// Processor seconds the library's own threads have used so far (0 before the first start).
double libraryThreadsCpuSeconds();
int libraryThreadCount();
// The cores this process may run on.
std::vector<int> affinityCores();
// Keeps the library's own threads on these cores. False when a thread could not be moved
// or none is known.
bool pinLibraryThreads(const std::vector<int>& cores);
// Keeps the calling thread on these cores.
void pinCallingThread(const std::vector<int>& cores);

// Runs this benchmark program again as a child with these arguments (each quoted) and
// gives what it printed; false when it could not run or did not exit with 0.
bool runSelf(const std::vector<std::string>& args, std::string* output);

// Loads the shared library at path in this process and prints the growth of its anonymous
// resident memory (RssAnon, kB) and of its file-backed one (RssFile, the code): "anon file".
// The exit code is 0 when it loaded.
int residentProbe(const char* path);
// Loads it, starts the cabin at configPath (no module needs to answer) and prints the growth
// of the anonymous resident memory (kB) with the library started and after its close, from
// just before the start: "started closed". Exit 0 when it started.
int startedResidentProbe(const char* path, const char* configPath);

}  // namespace zrn::bench

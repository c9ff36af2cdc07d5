/*
 * Supports the benchmarks with timing, statistics, target checks, thread pinning and child-process
 * memory probes. Recorded targets gather in one process-wide list, which reportTargets later
 * groups and judges by median. The first library start fills a second shared list with the thread
 * ids that appeared during it; the processor-time and pinning functions work from that list, so
 * they have nothing to act on before a start. Neither list is locked.
 */
#include "bench_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/platform.h"
#include "zrntelvo.h"

namespace zrn::bench {
namespace {

struct Target {
  std::string bench, name;
  double value, limit;
};
std::vector<Target>& targets() {
  static std::vector<Target> t;
  return t;
}

std::set<int> taskIds() {
  std::set<int> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(std::atoi(e->d_name));
    closedir(d);
  }
  return ids;
}

// Stays empty until a start has added threads; startLibrary reads emptiness as "no start yet".
std::vector<int>& libraryThreads() {
  static std::vector<int> ids;
  return ids;
}

}  // namespace

double nowUs() {
  static const double usPerTick = [] {
    int64_t f = 1;
    platform::perfFrequency(&f);
    return 1e6 / static_cast<double>(f);
  }();
  return static_cast<double>(platform::perfCounter()) * usPerTick;
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// Nearest rank, without interpolation. Four values at p 0.5 give index 0.5 * 3 + 0.5 = 2, the
// upper of the middle two; 200 values at 0.99 give index 197. An empty input yields 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void expectAtMost(benchmark::State& state, const std::string& label, const std::string& name, double value,
                  double limit) {
  state.counters[name] = value;
  state.counters[name + "_target"] = limit;
  targets().push_back({label, name, value, limit});
}

bool reportTargets() {
  // A benchmark run more than once (its first sizing run, repetitions) records a figure each
  // time: the table shows the median of them.
  std::vector<Target> rows;
  std::vector<std::vector<double>> values;
  for (const Target& t : targets()) {
    std::size_t i = 0;
    while (i < rows.size() && (rows[i].bench != t.bench || rows[i].name != t.name)) ++i;
    // The first record of a benchmark and figure makes the row and fixes its limit; later ones add
    // only their value.
    if (i == rows.size()) {
      rows.push_back(t);
      values.emplace_back();
    }
    values[i].push_back(t.value);
  }
  bool all = true;
  if (!rows.empty()) std::printf("\n%-44s %-18s %12s %10s %5s\n", "benchmark", "figure", "measured", "target", "runs");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double v = median(values[i]);
    // The median decides, not each run: 0.9, 1.2 and 0.95 against 1.0 give 0.95, which is met.
    const bool met = v <= rows[i].limit;
    all = all && met;
    std::printf("%-44s %-18s %12.3f %10.3f %5zu  %s\n", rows[i].bench.c_str(), rows[i].name.c_str(), v,
                rows[i].limit, values[i].size(), met ? "met" : "MISSED");
  }
  return all;
}

PinnedThread::PinnedThread() {
  cpu_set_t old;
  CPU_ZERO(&old);
  if (sched_getaffinity(0, sizeof old, &old) != 0) return;
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return;
  // Saved only once the pinning worked, so after any earlier return the destructor leaves the
  // affinity alone.
  saved_.assign(reinterpret_cast<unsigned char*>(&old), reinterpret_cast<unsigned char*>(&old) + sizeof old);
  pinned_ = true;
}

PinnedThread::~PinnedThread() {
  // Id 0 means the calling thread, so the object must be destroyed on the thread that made it.
  if (pinned_) sched_setaffinity(0, saved_.size(), reinterpret_cast<cpu_set_t*>(saved_.data()));
}

int startLibrary(const std::string& configPath) {
  const bool first = libraryThreads().empty();
  // Must be taken before the start: the library's threads are the ids missing from this set
  // afterwards.
  const std::set<int> before = first ? taskIds() : std::set<int>{};
  const int rc = start_ZRNTelvo2(configPath.c_str(), "none.ini", "none.ini");
  if (first)
    for (int id : taskIds())
      if (!before.count(id)) libraryThreads().push_back(id);
  return rc;
}

double libraryThreadsCpuSeconds() {
  double total = 0;
  for (int id : libraryThreads()) {
    // The per-thread processor clock of a thread known by its id (Linux).
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(id) << 3) | 6u);
    // The clock id holds the complemented thread id above three low bits, 4 for per-thread and 2
    // for scheduler time: id 5 gives 0xFFFFFFD6.
    timespec t{};
    // A thread that has ended has no clock and adds nothing, so the total can fall between two
    // calls.
    if (clock_gettime(clock, &t) == 0) total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  return total;
}

int libraryThreadCount() { return static_cast<int>(libraryThreads().size()); }

std::vector<int> affinityCores() {
  cpu_set_t s;
  CPU_ZERO(&s);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof s, &s) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &s)) cores.push_back(c);
  return cores;
}

namespace {
cpu_set_t coreSet(const std::vector<int>& cores) {
  cpu_set_t s;
  CPU_ZERO(&s);
  for (int c : cores) CPU_SET(c, &s);
  return s;
}
}  // namespace

void pinCallingThread(const std::vector<int>& cores) {
  const cpu_set_t s = coreSet(cores);
  sched_setaffinity(0, sizeof s, &s);
}

bool pinLibraryThreads(const std::vector<int>& cores) {
  const cpu_set_t s = coreSet(cores);
  bool ok = !libraryThreads().empty();
  // The call stands before "&& ok" so that the remaining threads are still moved after one fails.
  for (int id : libraryThreads()) ok = sched_setaffinity(id, sizeof s, &s) == 0 && ok;
  return ok;
}

namespace {
// Takes the field name without its colon. Gives -1 when the file cannot be opened or the field is
// absent.
long statusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb;
}
}  // namespace

bool runSelf(const std::vector<std::string>& args, std::string* output) {
  char self[4096] = {};
  // readlink writes no terminator; the zeroed buffer and the byte held back supply it. The path is
  // resolved here because in popen's shell the link would name another program.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  std::string command = std::string("'") + self + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  output->clear();
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output->append(buf, n);
  return pclose(p) == 0;
}

int residentProbe(const char* path) {
  const long anon0 = statusKb("RssAnon"), file0 = statusKb("RssFile");
  // RTLD_NOW resolves the functions during the load, so that memory is part of the growth. The
  // handle stays open while the figures are read.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::printf("%ld %ld\n", statusKb("RssAnon") - anon0, statusKb("RssFile") - file0);
  return 0;
}

int startedResidentProbe(const char* path, const char* configPath) {
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using StartFn = int (*)(const char*, const char*, const char*);
  using CloseFn = bool (*)();
  // Looked up through the handle, so the library at path is measured and not one linked into this
  // program.
  const auto start = reinterpret_cast<StartFn>(dlsym(h, "start_ZRNTelvo2"));
  const auto close = reinterpret_cast<CloseFn>(dlsym(h, "close_ZRNTelvo"));
  if (!start || !close) return 1;
  // Read after the load, which keeps the load's own memory out of both figures.
  const long anon0 = statusKb("RssAnon");
  const int rc = start(configPath, "none.ini", "none.ini");
  if (rc != 1 && rc != -3) return 1;
  timespec pause{0, 300 * 1000 * 1000};  // some hundred cycles
  nanosleep(&pause, nullptr);
  const long started = statusKb("RssAnon") - anon0;
  close();
  std::printf("%ld %ld\n", started, statusKb("RssAnon") - anon0);
  return 0;
}

}  // namespace zrn::bench

// The host's calls as a simulator makes them: in a fresh process that loads the shared
// library through the public header's functions (dlopen), the largest cabin started with
// every module answered by the simulator, so that the cycle writes the records while the
// host reads them. Beside each figure, in the same rounds on the same cores, what a host
// programmer would write instead: an ordinary case-folding std::unordered_map of the same
// names, looked up by the same mixed-case C strings.
#include "host_calls.h"

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "largest_cabin.h"
#include "platform/platform.h"
#include "tools/sim/sim.h"

namespace zrn::bench {
namespace {

// ASCII folded through a 256-entry table, as a host's own code folds.
constexpr std::array<unsigned char, 256> kFold = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}();

struct FoldHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : s) h = (h ^ kFold[c]) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};
struct FoldEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])]) return false;
    return true;
  }
};
using HostMap = std::unordered_map<std::string, float, FoldHash, FoldEqual>;

using StartFn = int (*)(const char*, const char*, const char*);
using CloseFn = bool (*)();
using GetFn = float (*)(const char*);
using SetFn = bool (*)(const char*, float);

double nowNs() { return nowUs() * 1e3; }

void pinTo(int core) { pinCallingThread({core}); }

// Threads that run a batch together on call, the calling thread being one of them; the
// caller times the whole parallel section, from releasing the others to the last one done,
// so that a thread waiting for a core counts. While the crew is awake its threads wait for a
// batch and for one another by polling and yielding, not by sleeping, so that a wake-up's
// latency is not in the figure and a thread that waits gives its core to one that works;
// between its turns it rests, blocked, so that it takes no core from another crew. The
// threads live as long as the crew, as a host's threads do: every call of a thread passes
// the host gate with the counter its first call was given.
class Crew {
 public:
  // Thread t runs on the t-th of the cores (round the list again when there are more
  // threads than cores); the calling thread is thread 0 while the crew is awake.
  explicit Crew(int n) : n_(n), cores_(affinityCores()) {
    if (cores_.empty()) cores_.push_back(sched_getcpu());
    for (int t = 1; t < n; ++t)
      threads_.emplace_back([this, t] {
        pinTo(cores_[static_cast<std::size_t>(t) % cores_.size()]);
        unsigned turn = 0, seen = 0;
        for (;;) {
          const unsigned e = epoch_.load(std::memory_order_acquire);
          if (!(e & 1u)) {  // resting
            epoch_.wait(e, std::memory_order_acquire);
            continue;
          }
          if (e != turn) {
            turn = e;
            ready_.fetch_add(1, std::memory_order_acq_rel);
          }
          const unsigned g = generation_.load(std::memory_order_acquire);
          if (g == seen) {
            std::this_thread::yield();
            continue;
          }
          seen = g;
          if (quit_.load(std::memory_order_relaxed)) return;
          (*work_)(t);
          done_.fetch_add(1, std::memory_order_acq_rel);
        }
      });
  }
  ~Crew() {
    quit_ = true;
    if (!(epoch_.load() & 1u)) wake();
    generation_.fetch_add(1, std::memory_order_release);
    for (auto& t : threads_) t.join();
    pinCallingThread(cores_);
  }
  // Returns once every thread polls.
  void wake() {
    pinTo(cores_[0]);
    ready_.store(0, std::memory_order_relaxed);
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    epoch_.notify_all();
    while (ready_.load(std::memory_order_acquire) != n_ - 1) std::this_thread::yield();
  }
  void rest() {
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    pinCallingThread(cores_);
  }
  double sectionNs(const std::function<void(int)>& f) {
    work_ = &f;
    done_.store(0, std::memory_order_relaxed);
    const double t0 = nowNs();
    generation_.fetch_add(1, std::memory_order_release);
    f(0);
    while (done_.load(std::memory_order_acquire) != n_ - 1) std::this_thread::yield();
    return nowNs() - t0;
  }

 private:
  const int n_;
  std::vector<int> cores_;
  const std::function<void(int)>* work_ = nullptr;
  std::atomic<unsigned> epoch_{0};  // odd while awake
  std::atomic<int> ready_{0};
  std::atomic<unsigned> generation_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> quit_{false};
  std::vector<std::thread> threads_;
};

struct Figures {
  double library = 0, anchor = 0, ratio = 0;
  double scaling = 0, anchorScaling = 0;  // per call, over one thread's in the same round
};

// Rounds of the library and of the map in turn, each thread making every call of the order
// kPasses times from its own starting point. The cost of one call at n threads is the
// section's time over the calls the busiest core had to make: with more threads than cores,
// the crew's pinning gives some cores one thread more than others, each core runs its
// threads one after the other, and the section lasts as long as that core's share; so an
// unchanged cost per call means the calls did not slow one another. Each
// round measures every count of threads in turn, each with a crew of its own (the others
// resting, so that no idle thread of another count takes a core from them) and an untimed
// section of each first; a count's scaling is the median over the rounds of its
// cost per call over one thread's in the same round, so that the machine's drift between
// rounds is in neither side of a ratio.
template <class Library, class Anchor>
std::vector<Figures> interleaved(const std::vector<const char*>& order, const std::vector<int>& counts, int rounds,
                                 Library library, Anchor anchor) {
  constexpr int kPasses = 16;
  const std::size_t k = order.size();
  const std::size_t cores = affinityCores().size();
  std::vector<std::vector<double>> lib(counts.size()), base(counts.size()), ratio(counts.size()),
      scaling(counts.size()), baseScaling(counts.size());
  std::vector<std::unique_ptr<Crew>> crews;
  for (int n : counts) crews.push_back(std::make_unique<Crew>(n));
  const std::function<void(int)> libraryPass = [&](int t) {
    for (int p = 0; p < kPasses; ++p)
      for (std::size_t i = 0; i < k; ++i) library(order[(i + static_cast<std::size_t>(t) * 101) % k]);
  };
  const std::function<void(int)> anchorPass = [&](int t) {
    for (int p = 0; p < kPasses; ++p)
      for (std::size_t i = 0; i < k; ++i) anchor(order[(i + static_cast<std::size_t>(t) * 101) % k]);
  };
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < counts.size(); ++c) {
      const int n = counts[c];
      const std::size_t busiest = (static_cast<std::size_t>(n) + cores - 1) / cores;  // threads on one core
      const double perCall = 1.0 / (static_cast<double>(busiest) * static_cast<double>(k) * kPasses);
      Crew& crew = *crews[c];
      crew.wake();
      crew.sectionNs(libraryPass);
      crew.sectionNs(anchorPass);
      const double a = crew.sectionNs(libraryPass);
      const double b = crew.sectionNs(anchorPass);
      crew.rest();
      lib[c].push_back(a * perCall);
      base[c].push_back(b * perCall);
      ratio[c].push_back(a / b);
      scaling[c].push_back(lib[c].back() / lib[0].back());
      baseScaling[c].push_back(base[c].back() / base[0].back());
    }
  }
  std::vector<Figures> out;
  for (std::size_t c = 0; c < counts.size(); ++c)
    out.push_back({median(lib[c]), median(base[c]), median(ratio[c]), median(scaling[c]), median(baseScaling[c])});
  return out;
}

}  // namespace

int hostCallsProbe(const char* library, const char* what) {
  const bool threads = std::string_view(what) == "threads";
  if (!threads && std::string_view(what) != "access") return 2;
  void* h = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const auto start = reinterpret_cast<StartFn>(dlsym(h, "start_ZRNTelvo2"));
  const auto close = reinterpret_cast<CloseFn>(dlsym(h, "close_ZRNTelvo"));
  const auto get = reinterpret_cast<GetFn>(dlsym(h, "getValue_ZRNTelvo"));
  const auto set = reinterpret_cast<SetFn>(dlsym(h, "setValue_ZRNTelvo"));
  if (!start || !close || !get || !set) return 1;

  // The largest cabin; the low-CPU wait leaves the host threads the cores the cycle's
  // busy wait would take, and the cycle still runs every millisecond.
  CabinFolder folder(withOptions(largestCabinText(), "LOW_CPU_WAIT=true\r\n"));
  std::vector<sim::ModuleSpec> specs;
  std::string error;
  if (!sim::readModules(folder.path("main.ini").c_str(), &specs, &error)) return 1;
  sim::Simulator modules(specs);
  modules.setScenario(true);
  if (!modules.start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (start(folder.path("main.ini").c_str(), "none.ini", "none.ini") != 1) return 1;
  platform::sleepMs(300);  // every module linked

  // The same names in another case, shuffled; setValue takes the numeric ones (a text
  // signal answers it with an error line in the log, which is not the path measured).
  HostMap map;
  std::vector<std::string> spelt;
  std::vector<bool> text;
  unsigned seed = 1;
  for (const std::string& n : largestCabinNames()) {
    map.emplace(n, 0.0f);
    spelt.push_back(otherCase(n, seed++));
    text.push_back(n.rfind("DISPLAY_TEXT_", 0) == 0 || n.rfind("SIM_VALUE_4_", 0) == 0);
  }
  std::vector<const char*> order, numeric;
  std::vector<std::size_t> shuffled(spelt.size());
  for (std::size_t i = 0; i < shuffled.size(); ++i) shuffled[i] = i;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (std::size_t i : shuffled) {
    order.push_back(spelt[i].c_str());
    if (!text[i]) numeric.push_back(spelt[i].c_str());
  }
  for (const char* n : numeric)
    if (!set(n, 0.5f) || map.find(std::string_view(n)) == map.end()) return 1;

  auto libGet = [&](const char* n) { benchmark::DoNotOptimize(get(n)); };
  auto mapGet = [&](const char* n) {
    auto it = map.find(std::string_view(n));
    benchmark::DoNotOptimize(it == map.end() ? -1.0f : it->second);
  };
  auto libSet = [&](const char* n) { benchmark::DoNotOptimize(set(n, 0.5f)); };
  auto mapSet = [&](const char* n) {
    auto it = map.find(std::string_view(n));
    if (it != map.end()) it->second = 0.5f;
    benchmark::DoNotOptimize(it != map.end());
  };
  if (!threads) {
    PinnedThread pin;
    const Figures g = interleaved(order, {1}, 100, libGet, mapGet)[0];
    const Figures s = interleaved(numeric, {1}, 100, libSet, mapSet)[0];
    std::printf("get %.3f %.3f %.4f\nset %.3f %.3f %.4f\n", g.library, g.anchor, g.ratio, s.library, s.anchor,
                s.ratio);
  } else {
    const std::vector<int> counts = {1, 2, 4, 8};
    const std::vector<Figures> f = interleaved(order, counts, 40, libGet, mapGet);
    for (std::size_t c = 0; c < counts.size(); ++c)
      std::printf("threads%d %.3f %.3f %.4f %.4f %.4f\n", counts[c], f[c].library, f[c].anchor, f[c].ratio,
                  f[c].scaling, f[c].anchorScaling);
  }
  std::printf("cores %zu\n", affinityCores().size());
  close();
  modules.stop();
  return 0;
}

}  // namespace zrn::bench

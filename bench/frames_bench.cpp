// Building the output frame and decoding the input frame of every module type with every
// channel it carries declared, with the name slots resolved as after a start, in a map
// of realistic size. Each benchmark reports the allocations made inside its loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "link/module_types.h"
#include "run/lifecycle.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zrn::bench {
uint64_t allocationCount() noexcept { return gAllocations.load(std::memory_order_relaxed); }
}  // namespace zrn::bench

namespace zrn {
namespace {

constexpr int kTypes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 99, 100};

// Module 0 of the given type with every channel of its frames declared, plus 300 other
// signals so the map has the size of a real cabin.
void fillCabin(int type) {
  resetCabin();
  cabin.moduleCount = 1;
  cabin.modules[0].type = type;
  copyText(cabin.modules[0].address, sizeof cabin.modules[0].address, "127.0.0.2");
  for (int i = 0; i < 300; ++i) cabin.signals.insert("CABIN_SIGNAL_" + std::to_string(i));
  auto declare = [](bool list, int kind, int count, int16_t signalType, const char* prefix) {
    for (int ch = 0; ch < count; ++ch) {
      const std::string name = prefix + std::to_string(ch);
      cabin.names.set(0, list, kind, ch, name);
      SignalRecord* r = cabin.signals.insert(name);
      r->signalType = signalType;
      r->channel = static_cast<int16_t>(ch);
      r->rawValue = ch & 1;
      r->minValue = 0.5f;
      r->maxValue = 4.5f;
      r->deadzone = ch % 3 == 0 ? 10.0f : 0.0f;
      r->center = ch % 4 == 0 ? 2.5f : 0.0f;
      storeText(r->text, kTextLen, "BENCHMARK TEXT OF THE DISPLAY");
    }
  };
  if (type >= 99) {
    declare(true, kListOutBin, type == 99 ? 200 : 64, kOutputSignalBin, "OB");
    declare(true, kListInBin, type == 99 ? 200 : 64, kInputSignalBin, "IB");
    declare(true, kListInFloat, 10, kInputSignalFloat, "IF");
    declare(true, kListOutFloat, 22, kOutputSignalFloat, "OF");
    declare(true, kListOutChar, 1, kOutputSignalChar, "OC");
  } else {
    const ModuleType& t = *physicalModuleType(type);
    declare(false, kKindBO, t.boChannels, kBO, "BO");
    declare(false, kKindBI, t.biChannels, kBI, "BI");
    declare(false, kKindAI, t.aiChannels, kAI, "AI");
    declare(false, kKindPWM, t.pwmCount, kPWM, "PWM");
    declare(false, kKindRELAY, 1, kRELAY, "RELAY");
    declare(false, kKindCHAR, 1, kCHAR, "CHAR");
  }
  resolveSignalSlots();
}

// range(1) 0: the slots resolved as after a start; 1: every name looked up in the map.
void BM_BuildOutputFrame(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  fillCabin(type);
  if (state.range(1)) invalidateSignalSlots();
  int len = 0;
  const uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    const uint8_t* f = buildOutputFrame(0, &len);
    benchmark::DoNotOptimize(f);
  }
  state.counters["allocs"] = static_cast<double>(bench::allocationCount() - before);
  state.counters["bytes"] = len;
}

void BM_DecodeInputFrame(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  fillCabin(type);
  if (state.range(1)) invalidateSignalSlots();
  std::vector<uint8_t> f(static_cast<std::size_t>(frameLength(type)));
  std::mt19937 rng(1);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  f[0] = 0;
  f[1] = 0;
  const uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    decodeInputFrame(f.data(), f.size());
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = static_cast<double>(bench::allocationCount() - before);
}

void types(benchmark::internal::Benchmark* b) {
  for (int t : kTypes) b->Args({t, 0});
  b->Args({15, 1});
  b->ArgNames({"type", "lookups"});
}

BENCHMARK(BM_BuildOutputFrame)->Apply(types);
BENCHMARK(BM_DecodeInputFrame)->Apply(types);

}  // namespace
}  // namespace zrn

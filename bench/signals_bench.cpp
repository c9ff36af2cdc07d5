// Cost of the host's per-call signal access on a map of a large cabin's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/records.h"
#include "zrntelvo.h"

namespace {

std::vector<std::string> fillMap(int n) {
  zrn::signalMap.clear();
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SIGNAL_%04d", i);
    zrn::SignalRecord* r = zrn::signalMap.insert(name);
    r->signalType = i % 2 ? zrn::kVirtual : zrn::kBO;
    names.emplace_back(name);
  }
  for (const char* n : {"AIN5", "AIN2", "HWRET1", "HWRET2", "HWRET3"}) zrn::signalMap.insert(n)->signalType = zrn::kAI;
  return names;
}

void BM_getValuePlain(benchmark::State& state) {
  auto names = fillMap(static_cast<int>(state.range(0)));
  zrn::resetSettings();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getValue_ZRNTelvo(names[i].c_str()));
    i = (i + 7) % names.size();
  }
}
BENCHMARK(BM_getValuePlain)->Arg(100)->Arg(2000);

void BM_getValueSpecialAllOptions(benchmark::State& state) {
  fillMap(2000);
  zrn::resetSettings();
  zrn::options.manetasFake = zrn::options.hackReziziv = zrn::options.hackVeskan = true;
  zrn::options.gasBrakeCombinedPedals = true;
  const char* names[] = {"RET5", "WIPER3", "GEAR", "BRAKE", "LUZLARGA"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getValue_ZRNTelvo(names[i]));
    i = (i + 1) % 5;
  }
  zrn::resetSettings();
}
BENCHMARK(BM_getValueSpecialAllOptions);

void BM_setValue(benchmark::State& state) {
  auto names = fillMap(2000);
  zrn::resetSettings();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(setValue_ZRNTelvo(names[i].c_str(), 1.0f));
    i = (i + 7) % names.size();
  }
}
BENCHMARK(BM_setValue);

}  // namespace

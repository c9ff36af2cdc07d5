// What the flight recorder's tap adds to the cycle: every datagram the library sends or
// receives is copied into the diagnostics channel's ring while a viewer asks for them.
// Batches of loopback sends through the library's door (sendDatagram) with the tap off and
// on, taken in turn so that both meet the same machine state. Goals: ratio (on / off) at
// most 1.15, and at most 300 ns added per datagram.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "core/state.h"
#include "link/tap.h"
#include "platform/platform.h"
#include "run/diagnostics_fleet.h"
#include "run/diagnostics_fleet_publisher.h"

namespace {

namespace pf = zrn::platform;

class NoSink : public zrn::FleetSink {
 public:
  void toAll(const uint8_t*, std::size_t, bool) noexcept override {}
  bool toOne(const pf::Endpoint&, const uint8_t*, std::size_t) noexcept override { return true; }
};

void BM_DatagramTapRecordingVsOff(benchmark::State& state) {
  pf::socketsInit();
  uint32_t loop = 0;
  pf::parseIPv4("127.0.0.1", &loop);
  pf::Socket out = pf::udpSocket(), in = pf::udpSocket();
  pf::socketNonBlocking(in);
  pf::socketBind(out, pf::Endpoint{loop, 0});
  // The platform has no local-address query: the receiving end takes a port it can bind.
  pf::Endpoint to{loop, 0};
  for (uint16_t p = 47311; p < 47400 && to.port == 0; ++p)
    if (pf::socketBind(in, pf::Endpoint{loop, p})) to.port = p;
  uint8_t frame[120] = {};
  uint8_t drain[2048];
  const pf::Endpoint viewer{loop, 40000};
  const zrn::FleetPublisher::Subscribed subs[1] = {{viewer, false}};
  NoSink sink;
  std::vector<double> on, off, ratio;
  int64_t freq = 0;
  pf::perfFrequency(&freq);
  const double nsPerTick = 1e9 / static_cast<double>(freq);
  constexpr int kBatch = 200;
  auto batch = [&]() {
    const int64_t t0 = pf::perfCounter();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(zrn::sendDatagram(out, frame, sizeof frame, to));
    const double ns = static_cast<double>(pf::perfCounter() - t0) * nsPerTick / kBatch;
    while (pf::socketRecvFrom(in, drain, sizeof drain, nullptr, nullptr) >= 0) {
    }
    return ns;
  };
  {
    zrn::FleetPublisher fleet(1, nullptr);
    double now = 0;
    for (auto _ : state) {
      off.push_back(batch());
      fleet.takeRequest(viewer, reinterpret_cast<const uint8_t*>(zrn::diag::kWantDatagrams), 4, now);
      fleet.step(sink, subs, 1, now);  // installs the tap, drains the ring
      on.push_back(batch());
      fleet.step(sink, subs, 1, now);
      fleet.step(sink, subs, 0, now);  // nobody asks: the tap goes
      now += 10;
      ratio.push_back(on.back() / off.back());
    }
  }
  pf::socketClose(in);
  pf::socketClose(out);
  const double onNs = zrn::bench::median(on), offNs = zrn::bench::median(off);
  state.counters["on_ns"] = onNs;
  state.counters["off_ns"] = offNs;
  ZRN_EXPECT_AT_MOST(state, "ratio", zrn::bench::median(ratio), 1.15);
  ZRN_EXPECT_AT_MOST(state, "added_ns", onNs - offNs, 300);
}
BENCHMARK(BM_DatagramTapRecordingVsOff)->Iterations(300);

}  // namespace

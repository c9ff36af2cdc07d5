#include "run/diagnostics.h"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "core/clock.h"
#include "core/cycle_trace.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "core/traffic.h"
#include "platform/platform.h"
#include "run/diagnostics_fleet_publisher.h"
#include "run/diagnostics_wire.h"

namespace zrn {
namespace {

namespace pf = zrn::platform;

constexpr uint32_t kTraceFrames = 2048;  // 2 s at 1 kHz: the thread reads every 20 ms
constexpr uint32_t kPeriodMs = 20;
constexpr double kModulesEveryMs = 250;
constexpr double kCatalogueEveryMs = 1000;
constexpr double kRoundTripWindowMs = 5000;

struct Subscriber {
  pf::Endpoint to;
  double seenMs = 0;
  bool fresh = false;  // gets the catalogue at once
};

struct Channel {
  std::unique_ptr<CycleTrace> trace;
  pf::Socket socket = pf::kInvalidSocket;
  pf::Thread thread;
  std::atomic<bool> run{false};
  uint32_t generation = 0;
  Subscriber subscribers[diag::kMaxSubscribers];
  int subscriberCount = 0;
  uint64_t next = 0;  // the next trace frame to send
  std::vector<float> raw, values;
  uint8_t buf[diag::kMaxDatagram];
  std::unique_ptr<FleetPublisher> fleet;  // run/diagnostics_fleet_publisher.h
};
Channel* gChannel = nullptr;
uint32_t gGeneration = 0;

double nowMs() noexcept { return pf::processClockMs(); }

void sendAll(Channel& c, const uint8_t* data, std::size_t len, bool freshOnly = false) noexcept {
  for (int i = 0; i < c.subscriberCount; ++i)
    if (!freshOnly || c.subscribers[i].fresh) pf::socketSendTo(c.socket, data, len, c.subscribers[i].to);
}

void takeSubscriptions(Channel& c, double now) noexcept {
  uint8_t in[64];
  for (int i = 0; i < 64; ++i) {
    pf::Endpoint from;
    const int n = pf::socketRecvFrom(c.socket, in, sizeof in, &from, nullptr);
    if (n < 0) break;
    if (c.fleet && c.fleet->takeRequest(from, in, static_cast<std::size_t>(n), now)) continue;
    const bool join = diag::tagIs(in, static_cast<std::size_t>(n), diag::kSubscribe);
    if (!join && !diag::tagIs(in, static_cast<std::size_t>(n), diag::kUnsubscribe)) continue;
    Subscriber* s = nullptr;
    for (int k = 0; k < c.subscriberCount; ++k)
      if (c.subscribers[k].to.addr == from.addr && c.subscribers[k].to.port == from.port) s = &c.subscribers[k];
    if (!join) {
      if (s) *s = c.subscribers[--c.subscriberCount];
      continue;
    }
    if (!s && c.subscriberCount < diag::kMaxSubscribers) {
      s = &c.subscribers[c.subscriberCount++];
      s->to = from;
      s->fresh = true;
    }
    if (s) s->seenMs = now;
  }
  for (int k = 0; k < c.subscriberCount;)
    if (now - c.subscribers[k].seenMs > diag::kSubscriberTimeoutMs)
      c.subscribers[k] = c.subscribers[--c.subscriberCount];
    else
      ++k;
}

void sendCatalogue(Channel& c, bool freshOnly) noexcept {
  const auto& signals = c.trace->signals();
  // Count the parts first: each holds what fits in one datagram.
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at < signals.size() || starts.empty()) {
    starts.push_back(at);
    std::size_t size = 14;
    while (at < signals.size()) {
      const std::size_t entry = 1 + strnlen(signals[at]->name, kNameSlot) + 20 + 1;
      if (size + entry > diag::kMaxDatagram) break;
      size += entry;
      ++at;
    }
  }
  for (std::size_t part = 0; part < starts.size(); ++part) {
    const std::size_t from = starts[part], to = part + 1 < starts.size() ? starts[part + 1] : signals.size();
    diag::Writer w(c.buf, sizeof c.buf);
    w.bytes(diag::kCatalogue, 4);
    w.put<uint32_t>(c.generation);
    w.put<uint16_t>(static_cast<uint16_t>(part));
    w.put<uint16_t>(static_cast<uint16_t>(starts.size()));
    w.put<uint16_t>(static_cast<uint16_t>(to - from));
    for (std::size_t i = from; i < to; ++i) {
      const SignalRecord& r = *signals[i];
      w.text(r.name);
      w.put<int16_t>(r.signalType);
      w.put<int32_t>(r.inputType);
      w.put<int32_t>(r.inputCode);
      w.put<int16_t>(r.module);
      w.put<float>(r.minValue);
      w.put<float>(r.maxValue);
    }
    sendAll(c, c.buf, w.used(), freshOnly);
  }
}

void sendModules(Channel& c) noexcept {
  diag::Writer w(c.buf, sizeof c.buf);
  const int n = cabin.moduleCount;
  w.bytes(diag::kModules, 4);
  w.put<uint32_t>(c.generation);
  w.put<uint16_t>(static_cast<uint16_t>(n));
  for (int m = 0; m < n && m < kMaxModules; ++m) {
    const ModuleRecord& r = cabin.modules[m];
    const ModuleTraffic& t = r.traffic;
    w.text(r.name);
    w.put<int32_t>(r.type);
    w.text(r.address);
    w.put<int32_t>(r.linkState);
    w.put<uint64_t>(t.framesSent);
    w.put<uint64_t>(t.answersAccepted);
    w.put<uint64_t>(t.sendErrors);
    w.put<uint64_t>(t.silentPeriods);
    for (int k = 0; k < kRejectReasons; ++k) w.put<uint64_t>(t.rejected[k]);
    w.put<double>(r.lastContact > 0 ? clockMs() - r.lastContact : -1.0);
    const RoundTripFigures f = roundTripFigures(t, clockMs(), kRoundTripWindowMs);
    w.put<float>(static_cast<float>(f.medianMs));
    w.put<float>(static_cast<float>(f.worstMs));
    w.put<int32_t>(f.samples);
  }
  sendAll(c, c.buf, w.used());
}

void sendFrames(Channel& c) noexcept {
  const uint64_t written = c.trace->written();
  const uint32_t cap = c.trace->frames();
  if (written - c.next > cap) c.next = written - cap;  // overtaken: the viewers see the gap
  const std::size_t n = c.trace->signalCount();
  const std::size_t frameBytes = 8 + 8 * n;
  const std::size_t perDatagram = frameBytes + 20 > diag::kMaxDatagram ? 0 : (diag::kMaxDatagram - 20) / frameBytes;
  if (c.subscriberCount == 0 || perDatagram == 0) {
    c.next = written;
    return;
  }
  while (c.next < written) {
    diag::Writer w(c.buf, sizeof c.buf);
    w.bytes(diag::kFrames, 4);
    w.put<uint32_t>(c.generation);
    w.put<uint64_t>(c.next);
    const std::size_t countAt = w.used();
    w.put<uint16_t>(0);
    w.put<uint16_t>(static_cast<uint16_t>(n));
    uint16_t frames = 0;
    const uint64_t first = c.next;
    for (; c.next < written && frames < perDatagram; ++c.next) {
      double ms = 0;
      if (!c.trace->read(c.next, &ms, c.raw.data(), c.values.data())) {
        if (frames == 0) continue;  // overwritten: the next datagram starts later
        break;
      }
      if (frames == 0 && c.next != first) {
        // The first readable frame names the datagram.
        diag::Writer head(c.buf + 8, 8);
        head.put<uint64_t>(c.next);
      }
      w.put<double>(ms);
      for (std::size_t i = 0; i < n; ++i) {
        w.put<float>(c.raw[i]);
        w.put<float>(c.values[i]);
      }
      ++frames;
    }
    if (frames == 0) break;
    std::memcpy(c.buf + countAt, &frames, sizeof frames);
    sendAll(c, c.buf, w.used());
  }
}

// The subscribers as the fleet part sees them, taken before the catalogue's send clears
// who is fresh.
int fleetTargets(const Channel& c, FleetPublisher::Subscribed (&out)[diag::kMaxSubscribers]) noexcept {
  for (int k = 0; k < c.subscriberCount; ++k) out[k] = {c.subscribers[k].to, c.subscribers[k].fresh};
  return c.subscriberCount;
}

void channelMain(void* arg) {
  Channel& c = *static_cast<Channel*>(arg);
  double lastModules = 0, lastCatalogue = 0;
  while (c.run.load(std::memory_order_acquire)) {
    const double now = nowMs();
    takeSubscriptions(c, now);
    FleetPublisher::Subscribed targets[diag::kMaxSubscribers];
    const int targetCount = fleetTargets(c, targets);
    bool anyFresh = false;
    for (int k = 0; k < c.subscriberCount; ++k) anyFresh |= c.subscribers[k].fresh;
    if (c.subscriberCount > 0 && (anyFresh || now - lastCatalogue >= kCatalogueEveryMs)) {
      sendCatalogue(c, anyFresh && now - lastCatalogue < kCatalogueEveryMs);
      if (!anyFresh || now - lastCatalogue >= kCatalogueEveryMs) lastCatalogue = now;
      for (int k = 0; k < c.subscriberCount; ++k) c.subscribers[k].fresh = false;
    }
    if (c.subscriberCount > 0 && now - lastModules >= kModulesEveryMs) {
      sendModules(c);
      lastModules = now;
    }
    sendFrames(c);
    if (c.fleet) c.fleet->step(c.socket, targets, targetCount, now);
    pf::sleepMs(kPeriodMs);
  }
}

}  // namespace

void startDiagnosticsChannel() noexcept {
  stopDiagnosticsChannel();
  const int32_t port = cabin.settings.options.diagnosticsPort;
  if (port == 0) return;
  if (port < 1 || port > 65535) {
    logf("DIAGNOSTICS_PORT=%d fuera de rango (1 a 65535): canal de diagnostico desactivado", static_cast<int>(port));
    return;
  }
  auto* c = new (std::nothrow) Channel;
  if (!c) return;
  std::vector<SignalRecord*> signals;
  for (auto& [name, r] : cabin.signals)
    if (r.signalType != kFree || r.inputType != 0) signals.push_back(&r);
  c->raw.resize(signals.size());
  c->values.resize(signals.size());
  c->trace = std::make_unique<CycleTrace>(std::move(signals), kTraceFrames);
  c->generation = ++gGeneration;
  c->fleet.reset(new (std::nothrow) FleetPublisher(c->generation, c->trace.get()));
  c->socket = pf::udpSocket();
  if (c->socket == pf::kInvalidSocket || !pf::socketNonBlocking(c->socket) ||
      !pf::socketBind(c->socket, pf::Endpoint{0, static_cast<uint16_t>(port)})) {
    logf("Canal de diagnostico: no se puede abrir el puerto UDP %d (error %d)", static_cast<int>(port),
         pf::socketLastError());
    if (c->socket != pf::kInvalidSocket) pf::socketClose(c->socket);
    delete c;
    return;
  }
  c->run = true;
  int code = 0;
  if (!pf::threadCreate(&c->thread, &channelMain, c, &code)) {
    logf("Canal de diagnostico: no se puede crear su hilo (error %d)", code);
    pf::socketClose(c->socket);
    delete c;
    return;
  }
  setCycleTrace(c->trace.get());
  gChannel = c;
  logf("Canal de diagnostico activo en el puerto UDP %d", static_cast<int>(port));
}

void stopDiagnosticsChannel() noexcept {
  Channel* c = gChannel;
  if (!c) return;
  setCycleTrace(nullptr);
  c->run = false;
  pf::threadJoin(&c->thread);
  pf::socketClose(c->socket);
  gChannel = nullptr;
  delete c;
}

}  // namespace zrn

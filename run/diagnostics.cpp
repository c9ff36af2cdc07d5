/*
 * Runs one publishing thread over a UDP socket, with a Channel object that owns everything the
 * thread uses. startDiagnosticsChannel builds the Channel, binds the port, starts channelMain and
 * only then attaches the trace that the I/O cycle fills. About every 20 ms channelMain takes
 * subscriptions, sends the catalogue and module figures when due, drains new trace frames and lets
 * the fleet publisher take its step. The senders here build their datagrams in the one Channel
 * buffer, so each must be sent before the next is begun. stopDiagnosticsChannel detaches the trace
 * and joins the thread before it sends the farewell and frees the Channel.
 */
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
#include "run/diagnostics_viewers.h"
#include "run/diagnostics_wire.h"

namespace zrn {
namespace {

namespace pf = zrn::platform;

constexpr uint32_t kTraceFrames = 2048;  // 2 s at 1 kHz: the thread reads every 20 ms
constexpr uint32_t kPeriodMs = 20;
constexpr double kModulesEveryMs = 250;
constexpr double kCatalogueEveryMs = 1000;
constexpr double kRoundTripWindowMs = 5000;

constexpr std::size_t kModulesReserve = 4096;  // the module figures' datagram, at most

// Once started, it belongs to the channel thread: buf, next, raw, values and viewers have no lock.
// Another thread may touch them only before threadCreate or after threadJoin; run is the signal
// between the two sides.
struct Channel {
  std::unique_ptr<CycleTrace> trace;
  pf::Socket socket = pf::kInvalidSocket;
  pf::Thread thread;
  std::atomic<bool> run{false};
  uint32_t generation = 0;
  diag::Viewers viewers;  // the subscription protocol (run/diagnostics_viewers.h)
  std::size_t reserve = 0;  // bytes each viewer's budget keeps for the catalogue and figures
  uint64_t next = 0;  // the next trace frame to send
  std::vector<float> raw, values;
  uint8_t buf[diag::kMaxDatagram];
  // Holds a plain pointer to *trace. Members are destroyed in reverse order, so keep this one
  // declared after trace.
  std::unique_ptr<FleetPublisher> fleet;  // run/diagnostics_fleet_publisher.h
};
// Set only once a start has fully succeeded, so a null here means there is nothing to stop. It has
// no lock: start and stop must not run at the same time.
Channel* gChannel = nullptr;
uint32_t gGeneration = 0;

double nowMs() noexcept { return pf::processClockMs(); }

// Sends to every viewer whose bytes a second allow it. What may wait (the frames: the
// viewer sees a gap) keeps room in the budget for what may not (keep: the catalogue and
// the module figures).
void sendAll(Channel& c, const uint8_t* data, std::size_t len, bool freshOnly = false, bool mayWait = false) noexcept {
  c.viewers.send(c.socket, data, len, freshOnly, mayWait ? c.reserve : 0);
}

void takeSubscriptions(Channel& c, double now) noexcept { c.viewers.take(c.socket, now, c.generation); }

// Where each part of the catalogue starts: each holds what fits in one datagram. *bytes:
// the whole catalogue's size.
std::vector<std::size_t> catalogueParts(const std::vector<SignalRecord*>& signals, std::size_t* bytes = nullptr) {
  std::vector<std::size_t> starts;
  std::size_t at = 0, total = 0;
  // The test for an empty list yields one part even with no signals, so viewers still receive a
  // catalogue, with zero entries.
  while (at < signals.size() || starts.empty()) {
    starts.push_back(at);
    // 14 is the header sendCatalogue writes: tag 4, generation 4, then part, part count and entry
    // count at 2 each. The 20 in each entry is its fixed fields: 2 + 4 + 4 + 2 + 4 + 4. Change
    // both sums together with that function, or parts will no longer match what fits.
    std::size_t size = 14;
    while (at < signals.size()) {
      const std::size_t entry = 1 + strnlen(signals[at]->name, kNameSlot) + 20 + 1;
      if (size + entry > diag::kMaxDatagram) break;
      size += entry;
      ++at;
    }
    total += size;
  }
  if (bytes) *bytes = total;
  return starts;
}

void sendCatalogue(Channel& c, bool freshOnly) noexcept {
  const auto& signals = c.trace->signals();
  const std::vector<std::size_t> starts = catalogueParts(signals);
  for (std::size_t part = 0; part < starts.size(); ++part) {
    // A part ends where the next one starts, and the last ends at the list's end. With starts {0,
    // 40} and 65 signals, part 0 carries signals 0 to 39 and part 1 carries 40 to 64.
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
    // The age is taken with clockMs, not with the process clock that times this thread's sends. -1
    // stands for a module whose lastContact was never set above 0.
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
  // With 5000 frames written, next at 1000 and a ring of 2048, the 4000 pending exceed the ring,
  // so sending resumes at 2952, the oldest frame it can still hold.
  if (written - c.next > cap) c.next = written - cap;  // overtaken: the viewers see the gap
  const std::size_t n = c.trace->signalCount();
  // A frame is one f64 time plus a raw and a converted f32 per signal: 10 signals take 88 bytes.
  // The 20 taken off below is the header: tag 4, generation 4, first frame number 8, frame count
  // 2, signal count 2. A frame too big for one datagram gives 0 and is not sent at all.
  const std::size_t frameBytes = 8 + 8 * n;
  const std::size_t perDatagram = frameBytes + 20 > diag::kMaxDatagram ? 0 : (diag::kMaxDatagram - 20) / frameBytes;
  if (c.viewers.count() == 0 || perDatagram == 0) {
    // Keeps pace with the writer while nothing can be sent, so the next viewer starts at the
    // present and not with up to a whole ring of old frames.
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
      // The header names only the first frame, so those in one datagram must be consecutive. An
      // unreadable frame after some readable ones therefore closes the datagram without advancing
      // next; the following pass meets it again with frames at 0 and steps over it.
      if (!c.trace->read(c.next, &ms, c.raw.data(), c.values.data())) {
        if (frames == 0) continue;  // overwritten: the next datagram starts later
        break;
      }
      if (frames == 0 && c.next != first) {
        // The first readable frame names the datagram.
        diag::Writer head(c.buf + 8, 8);
        // Offset 8 is the frame number's place, after the 4-byte tag and the 4-byte generation. It
        // was written before the unreadable frames at the start were skipped.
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
    // The count is known only now, so it replaces the 0 put at countAt.
    std::memcpy(c.buf + countAt, &frames, sizeof frames);
    sendAll(c, c.buf, w.used(), false, true);
  }
}

// The fleet part's sends, through the viewers' budgets: what it sends may wait.
class FleetThroughViewers : public FleetSink {
 public:
  explicit FleetThroughViewers(Channel& c) : c_(c) {}
  void toAll(const uint8_t* d, std::size_t n, bool freshOnly) noexcept override {
    c_.viewers.send(c_.socket, d, n, freshOnly, c_.reserve);
  }
  bool toOne(const pf::Endpoint& to, const uint8_t* d, std::size_t n) noexcept override {
    return c_.viewers.sendTo(c_.socket, to, d, n, c_.reserve);
  }

 private:
  Channel& c_;
};

void takeFleetRequest(void* ctx, const pf::Endpoint& from, const uint8_t* d, std::size_t n, double now) {
  Channel& c = *static_cast<Channel*>(ctx);
  // The fleet part is missing when its allocation failed at start; the request is then dropped.
  if (c.fleet) c.fleet->takeRequest(from, d, n, now);
}

// The viewers as the fleet part sees them, taken before the catalogue's send clears who is
// fresh.
int fleetTargets(const Channel& c, FleetPublisher::Subscribed (&out)[diag::kMaxSubscribers]) noexcept {
  pf::Endpoint to[diag::kMaxSubscribers];
  bool fresh[diag::kMaxSubscribers];
  const int n = c.viewers.list(to, fresh, diag::kMaxSubscribers);
  for (int k = 0; k < n; ++k) out[k] = {to[k], fresh[k]};
  return n;
}

void channelMain(void* arg) {
  Channel& c = *static_cast<Channel*>(arg);
  double lastModules = 0, lastCatalogue = 0;
  while (c.run.load(std::memory_order_acquire)) {
    const double now = nowMs();
    takeSubscriptions(c, now);
    FleetPublisher::Subscribed targets[diag::kMaxSubscribers];
    const int targetCount = fleetTargets(c, targets);
    const bool anyFresh = c.viewers.anyFresh();
    if (c.viewers.count() > 0 && (anyFresh || now - lastCatalogue >= kCatalogueEveryMs)) {
      // A fresh viewer between two rounds gets the catalogue alone, and lastCatalogue stays put so
      // the others' round is not delayed. With the last round at 5000 ms and a new viewer at 5400,
      // only that viewer is served, and the full round still falls due at 6000.
      sendCatalogue(c, anyFresh && now - lastCatalogue < kCatalogueEveryMs);
      if (!anyFresh || now - lastCatalogue >= kCatalogueEveryMs) lastCatalogue = now;
      c.viewers.clearFresh();
    }
    if (c.viewers.count() > 0 && now - lastModules >= kModulesEveryMs) {
      sendModules(c);
      lastModules = now;
    }
    sendFrames(c);
    if (c.fleet) {
      FleetThroughViewers sink(c);
      c.fleet->step(sink, targets, targetCount, now);
    }
    pf::sleepMs(kPeriodMs);
  }
}

// Who may watch: the address listened on, and whether viewers beyond this PC need a token.
void logChannelAccess(uint32_t bindAddr) noexcept {
  const OptionSettings& o = cabin.settings.options;
  if (diag::isLoopback(bindAddr)) {
    logf("Canal de diagnostico: solo visores de este PC (%s); DIAGNOSTICS_ADDRESS abre otra direccion",
         o.diagnosticsAddress);
  } else if (o.diagnosticsToken[0] == '\0') {
    logf("Canal de diagnostico: escucha en %s, pero sin DIAGNOSTICS_TOKEN solo acepta visores de este PC",
         o.diagnosticsAddress);
  } else {
    logf("Canal de diagnostico: escucha en %s; los visores de otros PC dan DIAGNOSTICS_TOKEN y confirman su "
         "direccion",
         o.diagnosticsAddress);
  }
}

}  // namespace

void startDiagnosticsChannel() noexcept {
  // Ends a channel left from an earlier start, so at most one holds the port, the log tail and the
  // datagram ring.
  stopDiagnosticsChannel();
  const int32_t port = cabin.settings.options.diagnosticsPort;
  if (port == 0) return;
  if (port < 1 || port > 65535) {
    logf("DIAGNOSTICS_PORT=%d fuera de rango (1 a 65535): canal de diagnostico desactivado", static_cast<int>(port));
    return;
  }
  const OptionSettings& o = cabin.settings.options;
  uint32_t bindAddr = 0;
  if (!pf::parseIPv4(o.diagnosticsAddress, &bindAddr)) {
    logf("DIAGNOSTICS_ADDRESS=%s no es una direccion IPv4: canal de diagnostico desactivado", o.diagnosticsAddress);
    return;
  }
  auto* c = new (std::nothrow) Channel;
  if (!c) return;
  // The trace keeps pointers into cabin.signals, and sendCatalogue reads through them on the
  // channel thread: those records must stay in place until the channel stops.
  std::vector<SignalRecord*> signals;
  for (auto& [name, r] : cabin.signals)
    if (r.signalType != kFree || r.inputType != 0) signals.push_back(&r);
  // Sized before the list is moved into the trace, since a moved-from vector no longer tells the
  // count. sendFrames reads one float per signal into each of these.
  c->raw.resize(signals.size());
  c->values.resize(signals.size());
  c->trace = std::make_unique<CycleTrace>(std::move(signals), kTraceFrames);
  std::size_t catalogueBytes = 0;
  catalogueParts(c->trace->signals(), &catalogueBytes);
  c->reserve = catalogueBytes + kModulesReserve;
  c->viewers.configure(o.diagnosticsToken, c->reserve);
  // Goes into the datagrams sent here, so a viewer can tell a restarted channel, whose frame
  // numbers begin again, from the one before.
  c->generation = ++gGeneration;
  c->fleet.reset(new (std::nothrow) FleetPublisher(c->generation, c->trace.get()));
  c->viewers.setOther(&takeFleetRequest, c);
  c->socket = pf::udpSocket();
  if (c->socket == pf::kInvalidSocket || !pf::socketNonBlocking(c->socket) ||
      !pf::socketBind(c->socket, pf::Endpoint{bindAddr, static_cast<uint16_t>(port)})) {
    logf("Canal de diagnostico: no se puede abrir el puerto UDP %d en %s (error %d)", static_cast<int>(port),
         o.diagnosticsAddress, pf::socketLastError());
    if (c->socket != pf::kInvalidSocket) pf::socketClose(c->socket);
    delete c;
    return;
  }
  // Must precede threadCreate: channelMain tests run first and would return at once on false.
  c->run = true;
  int code = 0;
  if (!pf::threadCreate(&c->thread, &channelMain, c, &code)) {
    logf("Canal de diagnostico: no se puede crear su hilo (error %d)", code);
    pf::socketClose(c->socket);
    delete c;
    return;
  }
  // Attached last, so the failure paths above can delete the Channel without detaching anything
  // from the cycle.
  addCycleTrace(c->trace.get());
  gChannel = c;
  logf("Canal de diagnostico activo en el puerto UDP %d", static_cast<int>(port));
  logChannelAccess(bindAddr);
}

void stopDiagnosticsChannel() noexcept {
  Channel* c = gChannel;
  if (!c) return;
  // Detached first, so the cycle stops writing to a trace about to be freed. The join may wait out
  // the thread's 20 ms sleep.
  removeCycleTrace(c->trace.get());
  c->run = false;
  pf::threadJoin(&c->thread);
  if (c->fleet) {
    // With the thread joined, this caller alone uses the viewers and the fleet buffer. The socket
    // must still be open for this last send.
    FleetThroughViewers sink(*c);
    c->fleet->farewell(sink);
  }
  pf::socketClose(c->socket);
  gChannel = nullptr;
  delete c;
}

}  // namespace zrn

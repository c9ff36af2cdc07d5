/*
 * Turns raw counters and datagrams into what the monitor shows and saves. Samples of a module's
 * counters collect in a deque, and the figures come from the difference between its oldest and
 * newest entry. The link and stall watches compare each look with the last and write changes to an
 * event log that readers follow by sequence number. For captures, a tap function copies datagrams
 * into one buffer of the process, and a recorder empties it into a file at each drain, so the tap
 * itself never writes to disk.
 */
#include "tools/monitor/stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/records.h"
#include "core/state.h"
#include "link/tap.h"
#include "platform/platform.h"
#include "tools/monitor/beast.h"

namespace zrn::monitor {

namespace pf = zrn::platform;

ModuleCounters readCounters(int module) {
  ModuleCounters c;
  if (module < 0 || module >= kMaxModules) return c;
  const ModuleTraffic& t = cabin.modules[module].traffic;
  // The counters are read one after another while traffic goes on, so one sample can hold an
  // answer whose frame it does not count yet.
  c.framesSent = t.framesSent;
  c.sendErrors = t.sendErrors;
  c.answersAccepted = t.answersAccepted;
  c.silentPeriods = t.silentPeriods;
  for (int k = 0; k < kRejectReasons; ++k) c.rejected[k] = t.rejected[k];
  return c;
}

void addSample(std::deque<CounterSample>& h, double nowMs, const ModuleCounters& c, double windowS) {
  // At most four samples a second. The trimming below keeps two at least, so that windowFigures()
  // has a span to work on even after a long gap.
  if (!h.empty() && nowMs - h.back().t < 250) return;
  h.push_back(CounterSample{nowMs, c});
  while (h.size() > 2 && nowMs - h.front().t > windowS * 1000) h.pop_front();
}

nlohmann::json windowFigures(const std::deque<CounterSample>& h) {
  nlohmann::json j = nlohmann::json::object();
  // One sample has no span, so the object stays empty instead of showing zeros.
  if (h.size() < 2) return j;
  const CounterSample& a = h.front();
  const CounterSample& b = h.back();
  const double dt = (b.t - a.t) / 1000.0;
  const double sent = static_cast<double>(b.c.framesSent - a.c.framesSent);
  const double answered = static_cast<double>(b.c.answersAccepted - a.c.answersAccepted);
  const double late = static_cast<double>(b.c.rejected[kRejectLate] - a.c.rejected[kRejectLate]);
  j["windowS"] = dt;
  j["sentPerS"] = dt > 0 ? sent / dt : 0;
  j["answeredPerS"] = dt > 0 ? answered / dt : 0;
  // Left out when nothing was sent, as there is no share to give. Answers to frames sent before
  // the window can outnumber its own frames, hence the floor at 0.
  if (sent > 0) j["lossPct"] = std::max(0.0, (sent - answered) / sent * 100), j["latePct"] = late / sent * 100;
  // A total, like sendErrors and rejected; the keys with "Window" count only what came between the
  // two samples.
  j["silentPeriods"] = b.c.silentPeriods;
  j["silentWindow"] = b.c.silentPeriods - a.c.silentPeriods;
  j["sendErrors"] = b.c.sendErrors;
  nlohmann::json rejected = nlohmann::json::object(), inWindow = nlohmann::json::object();
  for (int k = 0; k < kRejectReasons; ++k) {
    rejected[rejectReasonName(k)] = b.c.rejected[k];
    inWindow[rejectReasonName(k)] = b.c.rejected[k] - a.c.rejected[k];
  }
  j["rejected"] = rejected;
  j["rejectedWindow"] = inWindow;
  return j;
}

namespace {
std::string secondsText(double ms) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f s", ms / 1000.0);
  return t;
}
}  // namespace

void EventLog::add(const std::string& kind, const std::string& text) {
  const double wall = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
  // The log has a lock of its own, so a caller may hold another one, as the backend's tick() does.
  pf::LockGuard g(mu_);
  events_.push_back(Event{next_++, wall, kind, text});
  while (events_.size() > kKept) events_.pop_front();
}

// *next is the number of the newest event, to be passed as seq next time: with events up to 5,
// since(3) returns 4 and 5 and sets it to 5. Events already pushed out of the log are missing from
// the answer.
nlohmann::json EventLog::since(uint64_t seq, uint64_t* next) const {
  nlohmann::json out = nlohmann::json::array();
  pf::LockGuard g(mu_);
  for (const Event& e : events_)
    if (e.seq > seq) out.push_back({{"seq", e.seq}, {"t", e.wallMs}, {"kind", e.kind}, {"text", e.text}});
  *next = next_ - 1;
  return out;
}

void LinkWatch::check(std::size_t module, const std::string& name, bool fake, int link, bool contacted,
                      EventLog& log) {
  // -1 stands for "not looked at yet". A link that is up at the first look is therefore no event,
  // while one that is down reads as lost or as never answered, depending on contacted.
  if (last_.size() <= module) last_.resize(module + 1, -1);
  if (fake) return;
  const int was = last_[module];
  last_[module] = link;
  if (was == link) return;
  if (link == 0 && (was == 1 || contacted))
    log.add("link", name + ": link lost (no answer for 1 s)");
  else if (link == 1 && was == 0)
    log.add("link", name + ": link back");
  else if (link == 0 && was == -1)
    log.add("link", name + ": never answered yet");
}

// Any difference counts as progress, also a counter that starts over at a lower value. A stall is
// logged once, and its length runs from the last change: no change from 1000 ms until 4500 ms
// reads as 3.5 s.
void StallWatch::check(double nowMs, uint64_t progress, bool autoCalibrating, EventLog& log) {
  if (lastChangeMs_ >= 0 && progress != last_) moved_ = true;
  if (lastChangeMs_ < 0 || progress != last_) {
    if (stalled_)
      log.add("stall", "the cycle runs again after " + secondsText(nowMs - lastChangeMs_));
    stalled_ = false;
    last_ = progress;
    lastChangeMs_ = nowMs;
    return;
  }
  // Not before the cycles were seen to run: an attached trace starts after its catalogue.
  if (moved_ && !stalled_ && nowMs - lastChangeMs_ >= kStallMs) {
    stalled_ = true;
    log.add("stall", autoCalibrating ? "the cycle stalls: the automatic calibration measures (by design)"
                                     : "the cycle stalls: no cycle for " + std::to_string(static_cast<int>(kStallMs)) +
                                           " ms");
  }
}

namespace {

// One buffer for the process: the tap is a plain function. Records are a fixed header and
// the datagram's bytes, back to back; each drain takes them all and empties the buffer.
struct RecordHeader {
  int64_t timeUs;
  uint32_t remoteAddr;
  uint16_t remotePort, localPort;
  uint32_t length;
  uint8_t sent;
  uint8_t pad[3];
};
// A datagram of 100 bytes takes 124 with its header, so about 135,000 of them fit between two
// drains.
constexpr std::size_t kBufferBytes = std::size_t{16} << 20;

struct Buffer {
  pf::Mutex mu;
  uint8_t* data = nullptr;  // allocated once, kept to the end of the process
  std::size_t used = 0;
  uint64_t dropped = 0;
  int64_t epochUs = 0;  // wall clock at process clock 0
};
// Shared by every recorder, and open() empties it, so only one may record at a time.
Buffer gBuffer;

void onDatagram(TapWay way, const pf::Endpoint& remote, uint16_t localPort, const uint8_t* data, std::size_t len) {
  const RecordHeader h{gBuffer.epochUs + static_cast<int64_t>(pf::processClockMs() * 1000.0), remote.addr,
                       remote.port, localPort, static_cast<uint32_t>(len), static_cast<uint8_t>(way == TapWay::kSent),
                       {}};
  pf::LockGuard g(gBuffer.mu);
  // Compared by subtraction, as used never exceeds the size. A datagram that does not fit is
  // dropped whole and counted, so the buffer holds only complete records.
  if (!gBuffer.data || kBufferBytes - gBuffer.used < sizeof h + len) {
    gBuffer.dropped += 1;
    return;
  }
  std::memcpy(gBuffer.data + gBuffer.used, &h, sizeof h);
  std::memcpy(gBuffer.data + gBuffer.used + sizeof h, data, len);
  gBuffer.used += sizeof h + len;
}

}  // namespace

Recorder::Recorder() = default;
Recorder::~Recorder() { close(); }

bool Recorder::open(const std::string& path, std::string* error) {
  // The file comes first: when it cannot be opened, no tap is installed.
  if (!writer_.open(path, error)) return false;
  {
    pf::LockGuard g(gBuffer.mu);
    if (!gBuffer.data) gBuffer.data = new uint8_t[kBufferBytes];
    gBuffer.used = 0;
    gBuffer.dropped = 0;
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Wall time minus process time: at wall 1,000,000 us and process clock 200 ms this is 800,000,
    // and a datagram at 250 ms is stamped 1,050,000. A wall clock set during the capture does not
    // disturb the stamps.
    gBuffer.epochUs = wall - static_cast<int64_t>(pf::processClockMs() * 1000.0);
  }
  // Only now, as onDatagram() needs the buffer and epochUs.
  setDatagramTap(&onDatagram);
  open_ = true;
  bytes_ = 24;  // the file's header
  startedMs_ = pf::processClockMs();
  return true;
}

void Recorder::drain() {
  if (!open_) return;
  // Static to keep its memory between calls; all recorders share it, so drains must not overlap.
  static std::vector<uint8_t> batch;
  {
    // Copy out under the lock, write to the file outside it.
    pf::LockGuard g(gBuffer.mu);
    batch.assign(gBuffer.data, gBuffer.data + gBuffer.used);
    gBuffer.used = 0;
  }
  for (std::size_t p = 0; p + sizeof(RecordHeader) <= batch.size();) {
    RecordHeader h;
    std::memcpy(&h, batch.data() + p, sizeof h);
    const uint8_t* bytes = batch.data() + p + sizeof h;
    const uint32_t local = localAddressFor(h.remoteAddr);
    // The source goes first: this PC for a sent datagram, the remote for a received one.
    if (h.sent)
      writer_.write(h.timeUs, local, h.localPort, h.remoteAddr, h.remotePort, bytes, h.length);
    else
      writer_.write(h.timeUs, h.remoteAddr, h.remotePort, local, h.localPort, bytes, h.length);
    p += sizeof h + h.length;
    // A payload of 100 bytes adds 144.
    bytes_ += 16 + 28 + h.length;  // record header, IPv4 and UDP headers, payload
  }
}

uint32_t Recorder::localAddressFor(uint32_t remote) {
  if (const auto it = localAddress_.find(remote); it != localAddress_.end()) return it->second;
  // A UDP socket "connected" to the remote: the system picks the source it would send from.
  namespace asio = boost::asio;
  uint32_t local = 0;
  asio::io_context io;
  asio::ip::udp::socket probe(io);
  boost::system::error_code ec;
  uint8_t b[4];
  std::memcpy(b, &remote, 4);
  probe.open(asio::ip::udp::v4(), ec);
  // Connecting a UDP socket sends nothing, it only fixes the route, so the remote need not answer.
  if (!ec) probe.connect({asio::ip::address_v4({b[0], b[1], b[2], b[3]}), 9}, ec);
  if (!ec) {
    const auto ep = probe.local_endpoint(ec);
    if (!ec) {
      const auto bytes = ep.address().to_v4().to_bytes();
      std::memcpy(&local, bytes.data(), 4);
    }
  }
  // A failure is remembered too, as 0, so the probe runs once per remote.
  localAddress_[remote] = local;
  return local;
}

bool Recorder::close() {
  if (!open_) return true;
  // The tap goes first so that nothing new arrives, then the rest is written; open_ is cleared
  // after that because drain() returns at once without it.
  setDatagramTap(nullptr);
  drain();
  open_ = false;
  return writer_.close();
}

uint64_t Recorder::dropped() const {
  pf::LockGuard g(gBuffer.mu);
  return gBuffer.dropped;
}

}  // namespace zrn::monitor

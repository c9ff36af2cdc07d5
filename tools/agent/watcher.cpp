/*
 * Subscribes to the library's diagnostics channel over UDP and turns its datagrams into figures, a
 * dashboard view, recorder entries and reasons to freeze a bundle. The owner calls open() once and
 * then poll() again and again; poll() renews the subscription, drains the socket and passes each
 * datagram to take(), which picks a reader by tag. A change of generation means the library
 * restarted, and newGeneration() clears what belonged to the old start. Parsing state belongs to
 * the polling thread, while f_, view_, lostFloor_ and roundTrips_ are guarded by mu_ because
 * figures() and view() may run on another.
 */
#include "tools/agent/watcher.h"

#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "run/diagnostics_fleet.h"
#include "run/diagnostics_wire.h"
#include "zrntelvo.h"

namespace zrn::agent {
namespace {

namespace pf = zrn::platform;
using nlohmann::json;

// Calendar time for the recorder. The now that poll() passes around is milliseconds on another
// clock, so the two must not be mixed.
int64_t wallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The generation sits in bytes 4 to 7, after the tag. A datagram too short to hold it gives 0.
uint32_t generationOf(const uint8_t* d, std::size_t n) {
  uint32_t g = 0;
  if (n >= 8) std::memcpy(&g, d + 4, 4);
  return g;
}

// The wire carries one count more than there are bounds, for what lies above the last one: 3
// bounds come with 4 counts, then the sum. The bounds are read by the caller, as several
// histograms can share them.
bool readHistogram(diag::Reader& r, uint16_t buckets, const std::vector<double>& bounds, Histogram* h) {
  h->boundsMs = bounds;
  h->counts.assign(buckets + 1u, 0);
  for (uint16_t b = 0; b <= buckets; ++b) h->counts[b] = r.get<uint64_t>();
  h->sumMs = r.get<double>();
  return !r.bad();
}

}  // namespace

Watcher::Watcher(WatchOptions o, FlightRecorder& recorder, std::string token)
    : o_(std::move(o)), recorder_(recorder), token_(std::move(token)) {
  f_.cabin = o_.cabin;
  f_.agentVersion = ZRNTELVO_VERSION_STRING;
}

Watcher::~Watcher() {
  // Without a socket there is nobody to unsubscribe and nothing to close.
  if (socket_ == pf::kInvalidSocket) return;
  pf::socketSendTo(socket_, diag::kUnsubscribe, sizeof diag::kUnsubscribe, o_.channel);
  pf::socketClose(socket_);
}

bool Watcher::open(std::string* error) {
  socket_ = pf::udpSocket();
  // The agent's own end on loopback when the channel is there: nothing else reaches it.
  uint32_t loop = 0;
  pf::parseIPv4("127.0.0.1", &loop);
  // The first octet is the low byte of addr, so this matches the whole 127.x.x.x range. Otherwise
  // 0 binds every interface.
  const uint32_t local = (o_.channel.addr & 0xFF) == 127 ? loop : 0;
  // The order matters: the later calls need a valid socket. Port 0 lets the system choose one.
  if (socket_ == pf::kInvalidSocket || !pf::socketNonBlocking(socket_) || !pf::socketBind(socket_, pf::Endpoint{local, 0}))
    return *error = "cannot open a UDP socket for the diagnostics channel", false;
  return true;
}

// Joystick names, bundle counts and the net figures are kept on purpose, as they outlive a library
// restart.
void Watcher::newGeneration(uint32_t gen) {
  generation_ = gen;
  haveGeneration_ = true;
  pending_ = monitor::makeAttachView(o_.windowS);
  // With 0 the first line of the new start is not taken for a gap in the numbering.
  logNext_ = 0;
  lastLinks_.clear();
  stallCount_ = 0;
  pf::LockGuard g(mu_);
  // This gives up the watcher's share alone. A thread that got the old view from view() keeps it
  // alive until it lets go.
  view_.reset();
  f_.generation = gen;
  f_.libraryStarts += 1;
  f_.modules.clear();
  f_.joysticks.clear();
  lostFloor_.clear();
  roundTrips_.clear();
}

WatchEvents Watcher::poll(double now) {
  WatchEvents ev;
  // The starting value of lastSubscribe_ lies so far back that the first poll subscribes at once.
  if (now - lastSubscribe_ >= diag::kSubscribeEveryMs / 2) {
    pf::socketSendTo(socket_, diag::kSubscribe, sizeof diag::kSubscribe, o_.channel);
    if (o_.record) pf::socketSendTo(socket_, diag::kWantDatagrams, sizeof diag::kWantDatagrams, o_.channel);
    lastSubscribe_ = now;
  }
  // Static, hence shared by all watchers: poll() must stay on one thread.
  static uint8_t buf[diag::kMaxDatagram + 16];
  // The limit lets the loop get on with its other work even when datagrams arrive faster than they
  // are read.
  for (int i = 0; i < 4096; ++i) {
    pf::Endpoint from;
    const int n = pf::socketRecvFrom(socket_, buf, sizeof buf, &from, nullptr);
    // The socket does not block, so a negative result ends the round, usually because nothing is
    // waiting.
    if (n < 0) break;
    if (from.addr != o_.channel.addr || from.port != o_.channel.port) continue;  // only the channel's
    take(buf, static_cast<std::size_t>(n), now, &ev);
  }
  // With staleMs at 1500 and the last datagram at 10000, the library is up at 11499 and down at
  // 11500. The silence is reported once and armed again when the stream returns.
  const bool up = everHeard_ && now - heard_ < o_.staleMs;
  if (everHeard_ && !up && !silentTold_) {
    ev.silent = true;
    silentTold_ = true;
  }
  if (up) silentTold_ = false;
  {
    // The recorder takes its own lock inside this one. Keep that order everywhere: the recorder
    // must not call back into the watcher.
    pf::LockGuard g(mu_);
    f_.up = up;
    f_.recorderDatagrams = recorder_.datagramsTaken();
    f_.recorderBytes = recorder_.bytes();
    f_.recorderSpanS = recorder_.spanS();
  }
  return ev;
}

void Watcher::take(const uint8_t* d, std::size_t n, double now, WatchEvents* ev) {
  if (n < 8) return;
  const uint32_t gen = generationOf(d, n);
  // With generation 7 current, a datagram of 8 starts over whatever its tag, while one of 6 does
  // so only if it carries the status.
  if (!haveGeneration_ || gen != generation_) {
    // Only a datagram of the figures starts a new view: a late frame of the old start
    // after the new one's first datagram must not bring the old back.
    if (haveGeneration_ && gen < generation_ && !diag::tagIs(d, n, diag::kStatus)) return;
    newGeneration(gen);
    ev->newStart = true;
    recorder_.addLogLine("--- zrntelvo-agent: library start, generation " + std::to_string(gen) + " ---");
  }
  // Set after the check above, so late datagrams of an old start do not make the library look
  // alive.
  heard_ = now;
  everHeard_ = true;
  if (diag::tagIs(d, n, diag::kCatalogue) || diag::tagIs(d, n, diag::kModules) || diag::tagIs(d, n, diag::kFrames)) {
    // Until its catalogue is complete the backend is private to this thread; afterwards the same
    // object is reached through view_. The local shared pointer holds the view while the datagram
    // is taken.
    monitor::AttachView* b = pending_ ? pending_.get() : nullptr;
    std::shared_ptr<StartView> v;
    if (!b) {
      pf::LockGuard g(mu_);
      v = view_;
    }
    if (v) b = v->backend.get();
    if (!b) return;
    b->take(d, n, now);
    if (pending_ && pending_->ready()) {
      auto made = std::make_shared<StartView>();
      // Moving the pointer leaves the backend at its address, so the dashboard is built on the
      // object that took the catalogue. The pair is published under the lock once both halves
      // exist.
      made->backend = std::move(pending_);
      made->dashboard = std::make_unique<monitor::Dashboard>(*made->backend, token_);
      pf::LockGuard g(mu_);
      view_ = made;
    }
    if (diag::tagIs(d, n, diag::kModules)) takeModules(ev);
  } else if (diag::tagIs(d, n, diag::kStatus)) {
    takeStatus(d, n, now, ev);
  } else if (diag::tagIs(d, n, diag::kRoundTrips)) {
    takeRoundTrips(d, n);
  } else if (diag::tagIs(d, n, diag::kJoysticks)) {
    takeJoysticks(d, n);
  } else if (diag::tagIs(d, n, diag::kLogLines)) {
    takeLogLines(d, n);
  } else if (diag::tagIs(d, n, diag::kDatagrams)) {
    takeDatagrams(d, n, now);
  }
}

// Runs after the backend has parsed the datagram and reads the result from whichever place the
// backend is in now.
void Watcher::takeModules(WatchEvents* ev) {
  std::vector<monitor::AttachedModule> ms;
  {
    std::shared_ptr<StartView> v;
    {
      pf::LockGuard g(mu_);
      v = view_;
    }
    if (pending_) ms = pending_->moduleFigures();
    else if (v) ms = v->backend->moduleFigures();
  }
  if (ms.empty()) return;
  // An unlink is a change from link 1 to something else. After a new start lastLinks_ is empty, so
  // the first figures raise no event.
  if (lastLinks_.size() == ms.size())
    for (std::size_t m = 0; m < ms.size(); ++m)
      if (lastLinks_[m] == 1 && ms[m].link != 1) ev->freeze.push_back("unlink");
  lastLinks_.assign(ms.size(), 0);
  for (std::size_t m = 0; m < ms.size(); ++m) lastLinks_[m] = ms[m].link;
  json line = {{"t_ms", static_cast<double>(wallUs()) / 1000.0}, {"generation", generation_}};
  json mods = json::array();
  // Held to the end, because the recorded line also takes safe, cycles and calibrating from the
  // last status in f_.
  pf::LockGuard g(mu_);
  f_.modules.resize(ms.size());
  lostFloor_.resize(ms.size(), 0);
  for (std::size_t m = 0; m < ms.size(); ++m) {
    ModuleFigure& x = f_.modules[m];
    const monitor::AttachedModule& a = ms[m];
    x.index = static_cast<int>(m);
    x.name = a.name;
    x.address = a.address;
    x.type = a.type;
    x.linked = a.link == 1;
    // Lost: frames sent less answers taken, less the one frame of the cycle under way
    // whose answer may still come (a cycle sends each module one frame); a counter never
    // goes back.
    const uint64_t answered = a.c.answersAccepted + 1;
    // 100 sent and 97 answered gives 100 - 98 = 2 lost. The comparison comes first because the
    // counters are unsigned and 100 - 101 would wrap. If a late answer then brings the result down
    // to 1, the floor keeps showing 2.
    const uint64_t lost = a.c.framesSent > answered ? a.c.framesSent - answered : 0;
    if (lost > lostFloor_[m]) lostFloor_[m] = lost;
    x.lost = lostFloor_[m];
    x.framesSent = a.c.framesSent;
    x.answers = a.c.answersAccepted;
    x.sendErrors = a.c.sendErrors;
    x.unlinks = a.c.silentPeriods;
    for (int k = 0; k < 3; ++k) x.rejected[k] = a.c.rejected[k];
    x.sinceAnswerMs = a.sinceMs;
    mods.push_back({{"module", m},
                    {"name", a.name},
                    {"link", a.link},
                    {"sent", a.c.framesSent},
                    {"answers", a.c.answersAccepted},
                    {"late", a.c.rejected[2]},
                    {"rejected", {a.c.rejected[0], a.c.rejected[1], a.c.rejected[2]}},
                    {"unlinks", a.c.silentPeriods},
                    {"since_answer_ms", a.sinceMs},
                    {"rtt_median_ms", a.rttMedian},
                    {"rtt_worst_ms", a.rttWorst}});
  }
  line["modules"] = mods;
  line["safe"] = f_.safe;
  line["cycles"] = f_.cycles;
  line["calibrating"] = f_.calibrating;
  recorder_.addFigures(wallUs(), monitor::dumpJson(line));
}

// Everything is read into locals and checked first, so a cut datagram leaves the figures as they
// were.
void Watcher::takeStatus(const uint8_t* d, std::size_t n, double now, WatchEvents* ev) {
  diag::Reader r(d, n);
  r.get<uint32_t>();
  r.get<uint32_t>();
  r.get<double>();  // the channel's clock
  CabinFigures s;
  s.started = r.get<uint8_t>() != 0;
  s.calibrating = r.get<uint8_t>() != 0;
  s.cycles = r.get<uint64_t>();
  s.hostTimeoutMs = r.get<int32_t>();
  s.safe = r.get<uint8_t>() != 0;
  s.safeEntries = r.get<uint64_t>();
  s.lastWriteAgeMs = r.get<double>();
  for (uint64_t& l : s.logLines) l = r.get<uint64_t>();
  const uint16_t buckets = r.get<uint16_t>();
  // The limit is checked before the count is used to size anything.
  if (r.bad() || buckets > 64) return;
  std::vector<double> bounds(buckets);
  for (double& b : bounds) b = r.get<double>();
  if (!readHistogram(r, buckets, bounds, &s.period)) return;
  const std::string version = r.text();
  if (r.bad()) return;
  // A period of stallMs or more, outside the automatic calibration: the cycle stalled.
  uint64_t stalls = 0;
  // Bucket b starts at bounds[b - 1]. With bounds 100, 250, 500 and stallMs 250, the last two
  // buckets count. With stallMs 300 only the one above 500 does, so a limit between two bounds
  // acts like the next higher one.
  for (std::size_t b = 1; b < s.period.counts.size(); ++b)
    if (bounds[b - 1] >= o_.stallMs) stalls += s.period.counts[b];
  // No cycle for longer than the stall limit while started: stalled now.
  if (s.cycles != lastCycles_ || !s.started) {
    lastCycles_ = s.cycles;
    cyclesChangedMs_ = now;
  }
  const bool stalled = s.started && now - cyclesChangedMs_ > o_.stallMs;
  pf::LockGuard g(mu_);
  // Compared with the previous status, so a lasting safe state freezes one bundle and not one per
  // status.
  if (s.safe && !f_.safe) ev->freeze.push_back("safe_state");
  // Either a new long period or the beginning of a standstill counts. The status right after a
  // calibration is excused too, as it may still bring the calibration's long periods.
  if (((stalls > stallCount_) || (stalled && !f_.stalled)) && !s.calibrating && !wasCalibrating_)
    ev->freeze.push_back("stall");
  f_.stalled = stalled;
  // Updated even when no event was raised, or the calibration's periods would be reported as a
  // stall later.
  stallCount_ = stalls;
  wasCalibrating_ = s.calibrating;
  // Copied field by field because f_ also holds modules, joysticks and counts that a status does
  // not carry.
  f_.libraryVersion = version;
  f_.started = s.started;
  f_.calibrating = s.calibrating;
  f_.cycles = s.cycles;
  f_.period = s.period;
  f_.hostTimeoutMs = s.hostTimeoutMs;
  f_.safe = s.safe;
  f_.safeEntries = s.safeEntries;
  f_.lastWriteAgeMs = s.lastWriteAgeMs;
  std::memcpy(f_.logLines, s.logLines, sizeof f_.logLines);
}

void Watcher::takeRoundTrips(const uint8_t* d, std::size_t n) {
  diag::Reader r(d, n);
  r.get<uint32_t>();
  r.get<uint32_t>();
  const uint16_t modules = r.get<uint16_t>(), buckets = r.get<uint16_t>();
  if (r.bad() || buckets > 64) return;
  std::vector<double> bounds(buckets);
  for (double& b : bounds) b = r.get<double>();
  std::vector<Histogram> hs(modules);
  for (Histogram& h : hs)
    if (!readHistogram(r, buckets, bounds, &h)) return;
  pf::LockGuard g(mu_);
  // Replaced as a whole once every module's histogram was read; figures() joins them to the
  // modules by index.
  roundTrips_ = std::move(hs);
}

void Watcher::takeJoysticks(const uint8_t* d, std::size_t n) {
  diag::Reader r(d, n);
  r.get<uint32_t>();
  r.get<uint32_t>();
  const uint8_t count = r.get<uint8_t>();
  std::vector<JoystickFigure> js;
  for (uint8_t i = 0; i < count && !r.bad(); ++i) {
    JoystickFigure j;
    j.index = i;
    j.present = r.get<uint8_t>() != 0;
    j.device = r.get<int16_t>();
    j.name = r.text();
    j.vendor = r.get<uint16_t>();
    j.product = r.get<uint16_t>();
    j.serial = r.text();
    j.path = r.text();
    js.push_back(j);
  }
  if (r.bad()) return;
  // The list grows but does not shrink, so a joystick that vanishes keeps its name here. If index
  // 2 was called "Yoke" and now reports no name, lastName still says "Yoke".
  if (lastNames_.size() < js.size()) lastNames_.resize(js.size());
  for (std::size_t i = 0; i < js.size(); ++i) {
    if (!js[i].name.empty()) lastNames_[i] = js[i].name;
    js[i].lastName = lastNames_[i];
  }
  pf::LockGuard g(mu_);
  f_.joysticks = js;
}

void Watcher::takeLogLines(const uint8_t* d, std::size_t n) {
  diag::Reader r(d, n);
  r.get<uint32_t>();
  r.get<uint32_t>();
  const uint16_t count = r.get<uint16_t>();
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t number = r.get<uint64_t>();
    r.get<uint8_t>();  // level: the counts come with the status
    const uint16_t len = r.get<uint16_t>();
    if (r.bad() || r.left() < len) return;
    // n - r.left() is the reader's position in the datagram; the loop below then moves the reader
    // past the text.
    std::string text(reinterpret_cast<const char*>(d + (n - r.left())), len);
    for (uint16_t k = 0; k < len; ++k) r.get<uint8_t>();
    if (number < logNext_) continue;  // seen already
    // If 41 was expected and 44 comes, 3 lines are reported lost and 45 is expected next.
    if (logNext_ != 0 && number > logNext_)
      recorder_.addLogLine("--- zrntelvo-agent: " + std::to_string(number - logNext_) + " lines lost ---");
    logNext_ = number + 1;
    recorder_.addLogLine(std::move(text));
  }
}

void Watcher::takeDatagrams(const uint8_t* d, std::size_t n, double) {
  diag::Reader r(d, n);
  r.get<uint32_t>();
  r.get<uint32_t>();
  const double channelMs = r.get<double>();
  const uint64_t lost = r.get<uint64_t>();
  const uint16_t count = r.get<uint16_t>();
  if (r.bad()) return;
  // Taken once, so all records of this datagram are placed against the same moment.
  const int64_t now = wallUs();
  for (uint16_t i = 0; i < count; ++i) {
    const bool received = r.get<uint8_t>() != 0;
    const uint32_t addr = r.get<uint32_t>();
    const uint16_t port = r.get<uint16_t>(), localPort = r.get<uint16_t>();
    const double ms = r.get<double>();
    const uint16_t kept = r.get<uint16_t>();
    r.get<uint16_t>();  // its length before the cut
    if (r.bad() || r.left() < kept) return;
    const uint8_t* bytes = d + (n - r.left());
    for (uint16_t k = 0; k < kept; ++k) r.get<uint8_t>();
    // Only the age on the channel's clock is used, so the two clocks need no common zero. A
    // datagram stamped 4988 in a message stamped 5000 is 12 ms old and is recorded at now - 12000
    // microseconds.
    recorder_.addDatagram(now - static_cast<int64_t>((channelMs - ms) * 1000.0), received, addr, port, localPort, bytes,
                          kept);
  }
  pf::LockGuard g(mu_);
  // Assigned and not added up: the library sends a running total.
  f_.recorderLost = lost;
}

// Returns a copy, so the caller can format it without holding the lock.
CabinFigures Watcher::figures() const {
  pf::LockGuard g(mu_);
  CabinFigures f = f_;
  // The histograms come in their own datagram, maybe before the first module figures.
  for (std::size_t m = 0; m < f.modules.size() && m < roundTrips_.size(); ++m) f.modules[m].roundTrip = roundTrips_[m];
  return f;
}

std::shared_ptr<StartView> Watcher::view() const {
  pf::LockGuard g(mu_);
  return view_;
}

// These two read fields of the polling thread without the lock, so call them from there.
double Watcher::lastHeardMs() const { return heard_; }
bool Watcher::everHeard() const { return everHeard_; }
bool Watcher::started() const {
  pf::LockGuard g(mu_);
  return f_.started;
}

void Watcher::noteBundle(const std::string& reason) {
  pf::LockGuard g(mu_);
  f_.bundles[reason] += 1;
}

// All five change under one lock, so a reader does not see a mix of old and new values.
void Watcher::setNet(bool armed, bool active, uint64_t activations, uint64_t frames, double lastTimeToSafeMs) {
  pf::LockGuard g(mu_);
  f_.netArmed = armed;
  f_.netActive = active;
  f_.netActivations = activations;
  f_.netFramesSent = frames;
  f_.netLastTimeToSafeMs = lastTimeToSafeMs;
}

}  // namespace zrn::agent

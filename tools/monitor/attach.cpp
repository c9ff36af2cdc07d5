/*
 * Feeds a dashboard from the UDP datagrams of a running cabin's diagnostics channel, without
 * controlling that cabin. The backend subscribes, answers the channel's challenge, gathers the
 * catalogue parts and module figures of one generation, and then builds the signal list and a
 * CycleTrace that later frames fill. attachMain polls it until that build is done, then makes the
 * Dashboard and the HTTP server, and keeps polling on its own thread while the server reads. The
 * mutex mu_ guards the module figures and last values the two threads share; the signal list and
 * the trace pointer stay fixed once built.
 */
#include "tools/monitor/attach.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/cycle_trace.h"
#include "platform/platform.h"
#include "run/diagnostics_wire.h"
#include "tools/monitor/cabin_view.h"
#include "tools/monitor/dashboard.h"
#include "tools/monitor/http_server.h"
#include "tools/monitor/stats.h"

namespace zrn::monitor {
namespace {

namespace pf = zrn::platform;
using nlohmann::json;

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }


using Module = AttachedModule;

// Works with a socket of its own after open(), or without one when its owner passes datagrams to
// take(). trace_ marks the phase: while it is null the catalogue is gathered; once it is set,
// signals_ and generation_ no longer change and frames are accepted.
class AttachBackend : public AttachView {
 public:
  AttachBackend(double windowS, std::string token) : windowS_(windowS), token_(std::move(token)) {}

  bool open(const pf::Endpoint& channel, std::string* error) {
    channel_ = channel;
    socket_ = pf::udpSocket();
    if (socket_ == pf::kInvalidSocket || !pf::socketNonBlocking(socket_) || !pf::socketBind(socket_, pf::Endpoint{}))
      return *error = "cannot open a UDP socket", false;
    return true;
  }
  // A backend that was never opened has no socket and sends nothing here. Otherwise the channel is
  // told that this viewer leaves, with the cookie it gave, before the socket closes.
  ~AttachBackend() override {
    if (socket_ == pf::kInvalidSocket) return;
    uint8_t bye[16];
    pf::socketSendTo(socket_, bye, diag::writeUnsubscribe(bye, cookie_), channel_);
    pf::socketClose(socket_);
  }

  // Subscribes again when due, takes every datagram that came. True once the catalogue of
  // one generation is complete.
  bool poll(double now) {
    // lastSubscribe_ starts at -1e9, so the first poll subscribes at once. Half the interval means
    // that one lost request still leaves another within it.
    if (now - lastSubscribe_ >= diag::kSubscribeEveryMs / 2) subscribe(now);
    static uint8_t buf[diag::kMaxDatagram + 16];
    // The cap bounds one poll when datagrams arrive as fast as they are read, so the caller's stop
    // and time checks still get their turn.
    for (int i = 0; i < 4096; ++i) {
      pf::Endpoint from;
      const int n = pf::socketRecvFrom(socket_, buf, sizeof buf, &from, nullptr);
      if (n < 0) break;
      if (from.addr != channel_.addr || from.port != channel_.port) continue;
      take(buf, static_cast<std::size_t>(n), now);
    }
    // The channel carries links and cycles: the events the page can tell of an attached cabin.
    stall_.check(now, framesTaken_, false, events_);
    return ready();
  }
  bool ready() const override { return trace_ != nullptr; }
  // Why the channel refused this viewer, empty while it did not.
  const std::string& refused() const { return refused_; }
  uint32_t generation() const override { return generation_; }
  std::vector<AttachedModule> moduleFigures() const override {
    pf::LockGuard g(mu_);
    return modules_;
  }
  uint64_t gaps() const { return gaps_; }

  bool readOnly() const override { return true; }
  const std::vector<SignalInfo>& signals() const override { return signals_; }
  json modulesInfo() const override {
    pf::LockGuard g(mu_);
    json out = json::array();
    for (const Module& m : modules_) out.push_back({{"name", m.name}, {"type", m.type}, {"address", m.address}});
    return out;
  }
  // One snapshot for the page, built under the lock so that figures and values do not change
  // midway. Calibration, step and record are reported as off, because this backend refuses them.
  json state() override {
    pf::LockGuard g(mu_);
    json modules = json::array();
    for (std::size_t m = 0; m < modules_.size(); ++m) {
      const Module& x = modules_[m];
      json j = m < history_.size() ? windowFigures(history_[m]) : json::object();
      j["link"] = x.link;
      j["fake"] = x.type < 0;
      j["contacted"] = x.sinceMs >= 0;
      if (x.rttSamples > 0) j["rttMedianMs"] = x.rttMedian, j["rttWorstMs"] = x.rttWorst;
      if (x.sinceMs >= 0) j["sinceMs"] = x.sinceMs;
      modules.push_back(j);
    }
    json values = json::array();
    // Text signals get null and an empty text: a frame carries two floats for a signal and no
    // characters.
    for (std::size_t i = 0; i < signals_.size(); ++i)
      values.push_back(signals_[i].text ? json{nullptr, ""} : json{lastRaw_[i], lastValue_[i]});
    return {{"modules", modules},
            {"values", values},
            {"calibration", {{"running", false}, {"done", false}}},
            {"step", {{"on", false}}},
            {"record", {{"on", false}, {"available", false}, {"elsewhere", false}}}};
  }
  const CycleTrace* trace() const override { return trace_.get(); }
  std::string setNumber(int, double) override { return kReadOnly; }
  std::string setText(int, const std::string&) override { return kReadOnly; }
  std::string calibrate(int, const std::string&) override { return kReadOnly; }
  std::string stepThrough(bool) override { return kReadOnly; }
  std::string record(bool) override { return kReadOnly; }
  bool captureFile(std::string*) override { return false; }
  EventLog* events() override { return &events_; }

  static constexpr const char* kReadOnly = "read-only: attached to a cabin another program runs";

  struct Entry {
    std::string name;
    int16_t type = 0, module = 0;
    int32_t inputType = 0, inputCode = 0;
    float min = 0, max = 0;
  };

  // The subscription (run/diagnostics_wire.h): the token, and the cookie once the channel
  // challenged this viewer's address.
  void subscribe(double now) {
    diag::Subscription sub;
    sub.token = token_;
    sub.cookie = cookie_;
    uint8_t buf[diag::kSubscribeBytes];
    pf::socketSendTo(socket_, buf, diag::writeSubscribe(buf, sub), channel_);
    lastSubscribe_ = now;
  }

  // The channel's answers to the subscription; false for a datagram of data.
  bool takeAnswer(const uint8_t* d, std::size_t n, double now) {
    diag::Reader r(d, n);
    r.get<uint32_t>();
    const uint16_t version = r.get<uint16_t>();
    if (diag::tagIs(d, n, diag::kChallenge)) {
      const uint64_t cookie = r.get<uint64_t>();
      // A cookie already known is not answered, so repeated challenges cause no extra
      // subscriptions; a new one is sent back at once rather than at the next due time.
      if (!r.bad() && cookie != cookie_) {
        cookie_ = cookie;
        subscribe(now);  // proves this viewer receives here
      }
      return true;
    }
    if (diag::tagIs(d, n, diag::kRefused)) {
      const auto why = static_cast<diag::Refusal>(r.get<uint8_t>());
      std::string text = r.text();
      if (r.bad()) text = "refused";
      if (why == diag::Refusal::kVersion)
        text += " (the cabin's version " + std::to_string(version) + ", this monitor's " +
                std::to_string(diag::kVersion) + ")";
      if (!trace_) refused_ = text;
      return true;
    }
    if (diag::tagIs(d, n, diag::kWelcome)) {
      refused_.clear();
      return true;
    }
    return false;
  }

  // A data datagram has the generation after its tag, and that decides whether it counts. Modules
  // are matched against the catalogue being gathered until the page is built, then against the
  // page's own generation: with catalogueGen_ 7 and no trace, modules of generation 6 are dropped.
  // build() is tried after each data datagram until it succeeds, because either the last catalogue
  // part or the modules may come last.
  void take(const uint8_t* d, std::size_t n, double now) override {
    if (takeAnswer(d, n, now)) return;
    diag::Reader r(d, n);
    r.get<uint32_t>();  // tag
    const uint32_t gen = r.get<uint32_t>();
    if (diag::tagIs(d, n, diag::kCatalogue)) {
      takeCatalogue(r, gen);
    } else if (diag::tagIs(d, n, diag::kModules)) {
      if (gen == (trace_ ? generation_ : catalogueGen_)) takeModules(r, now);
    } else if (diag::tagIs(d, n, diag::kFrames) && trace_ && gen == generation_) {
      takeFrames(r);  // frames of another start have signals we do not know
    }
    if (!trace_) build();
  }

 private:

  void takeCatalogue(diag::Reader& r, uint32_t gen) {
    if (trace_) return;  // the first complete catalogue fixes the page's signals
    const uint16_t part = r.get<uint16_t>(), parts = r.get<uint16_t>(), count = r.get<uint16_t>();
    if (r.bad() || parts == 0 || part >= parts) return;
    // A new generation or a different number of parts starts the collection over, so parts of two
    // catalogues are not mixed. A repeated part just replaces itself.
    if (gen != catalogueGen_ || parts != parts_.size()) {
      catalogueGen_ = gen;
      parts_.assign(parts, {});
      have_.assign(parts, false);
    }
    // Read into a local list first: a truncated datagram returns from the loop and leaves the part
    // as it was, to be filled when it comes again.
    std::vector<Entry> entries;
    for (uint16_t i = 0; i < count; ++i) {
      Entry e;
      e.name = r.text();
      e.type = r.get<int16_t>();
      e.inputType = r.get<int32_t>();
      e.inputCode = r.get<int32_t>();
      e.module = r.get<int16_t>();
      e.min = r.get<float>();
      e.max = r.get<float>();
      if (r.bad()) return;
      entries.push_back(e);
    }
    parts_[part] = entries;
    have_[part] = true;
  }

  // Once every part of the catalogue and the module names came: the page's signals.
  void build() {
    if (have_.empty()) return;
    for (bool h : have_)
      if (!h) return;
    pf::LockGuard g(mu_);
    if (modules_.empty()) return;  // module names first, to name each signal's module
    // The order here, parts by number and entries as sent, becomes the signal index that frames
    // use for their columns.
    for (const auto& p : parts_)
      for (const Entry& e : p) {
        std::string module;
        if (e.inputType == 1) module = "joystick";
        else if (e.inputType == 2) module = "keyboard";
        else if (e.type != kVirtual && e.module >= 0 && static_cast<std::size_t>(e.module) < modules_.size())
          module = modules_[static_cast<std::size_t>(e.module)].name;
        signals_.push_back(describeSignal(e.name, e.type, e.inputType, e.inputCode, module, e.min, e.max));
      }
    generation_ = catalogueGen_;
    raw_.assign(signals_.size(), 0);
    values_.assign(signals_.size(), 0);
    lastRaw_.assign(signals_.size(), 0);
    lastValue_.assign(signals_.size(), 0);
    // Set last, as ready() and the other handlers take a non-null trace_ to mean that signals_ and
    // the value buffers are complete.
    trace_ = std::make_unique<CycleTrace>(signals_.size(), traceFramesFor(signals_.size()));
  }

  // The fields are read in wire order into a local list, which replaces modules_ only if the
  // reader did not run short. A short datagram therefore changes nothing, and the loop stops at
  // the module where the data ended instead of running up to n.
  void takeModules(diag::Reader& r, double now) {
    const uint16_t n = r.get<uint16_t>();
    std::vector<Module> ms;
    for (uint16_t i = 0; i < n && !r.bad(); ++i) {
      Module m;
      m.name = r.text();
      m.type = r.get<int32_t>();
      m.address = r.text();
      m.link = r.get<int32_t>();
      m.c.framesSent = r.get<uint64_t>();
      m.c.answersAccepted = r.get<uint64_t>();
      m.c.sendErrors = r.get<uint64_t>();
      m.c.silentPeriods = r.get<uint64_t>();
      for (int k = 0; k < kRejectReasons; ++k) m.c.rejected[k] = r.get<uint64_t>();
      m.sinceMs = r.get<double>();
      m.rttMedian = r.get<float>();
      m.rttWorst = r.get<float>();
      m.rttSamples = r.get<int32_t>();
      ms.push_back(m);
    }
    if (r.bad()) return;
    pf::LockGuard g(mu_);
    for (std::size_t m = 0; m < ms.size(); ++m)
      links_.check(m, ms[m].name, ms[m].type < 0, ms[m].link, ms[m].sinceMs >= 0, events_);
    modules_ = ms;
    history_.resize(ms.size());
    for (std::size_t m = 0; m < ms.size(); ++m) addSample(history_[m], now, ms[m].c, windowS_);
  }

  void takeFrames(diag::Reader& r) {
    const uint64_t first = r.get<uint64_t>();
    const uint16_t frames = r.get<uint16_t>(), count = r.get<uint16_t>();
    // The rest must be exactly one double and two floats per signal for each frame: 3 frames of 10
    // signals are 3 * (8 + 80) = 264 bytes. This lets the loops below read without checking for a
    // short datagram and keeps the indexes within raw_ and values_.
    if (r.bad() || count != signals_.size() || r.left() != frames * (8 + 8 * std::size_t{count})) return;
    // Frames 100 to 104 set expected_ to 105; if the next datagram starts at 110, gaps_ grows by
    // 5. Zero means that no frames came yet, so a viewer joining late counts no gap for what went
    // before.
    if (expected_ != 0 && first > expected_) gaps_ += first - expected_;
    expected_ = first + frames;
    pf::LockGuard g(mu_);
    for (uint16_t f = 0; f < frames; ++f) {
      const double ms = r.get<double>();
      for (std::size_t i = 0; i < count; ++i) {
        raw_[i] = r.get<float>();
        values_[i] = r.get<float>();
      }
      trace_->captureValues(ms, raw_.data(), values_.data());
    }
    framesTaken_ += frames;
    lastRaw_ = raw_;
    lastValue_ = values_;
  }

  double windowS_;
  std::string token_;
  uint64_t cookie_ = 0;
  std::string refused_;
  pf::Endpoint channel_;
  pf::Socket socket_ = pf::kInvalidSocket;
  double lastSubscribe_ = -1e9;
  uint32_t catalogueGen_ = 0, generation_ = 0;
  std::vector<std::vector<Entry>> parts_;
  std::vector<bool> have_;
  std::vector<SignalInfo> signals_;
  std::unique_ptr<CycleTrace> trace_;
  uint64_t expected_ = 0, gaps_ = 0;
  std::vector<float> raw_, values_;

  mutable pf::Mutex mu_;  // what the server's thread reads
  std::vector<Module> modules_;
  std::vector<std::deque<CounterSample>> history_;
  std::vector<float> lastRaw_, lastValue_;
  EventLog events_;
  LinkWatch links_;
  StallWatch stall_;
  uint64_t framesTaken_ = 0;
};

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: zrntelvo-monitor --attach [HOST:]PORT --http [ADDR:]PORT [options]\n"
               "  shows the dashboard of a cabin another program runs, read-only, from the\n"
               "  library's diagnostics channel (DIAGNOSTICS_PORT in OTHER_SETTINGS; host 127.0.0.1\n"
               "  unless given)\n"
               "  --token TOKEN      the cabin's DIAGNOSTICS_TOKEN, needed from another PC\n"
               "  --allow-host NAME  a name the dashboard answers to besides its address and localhost\n"
               "  --window SECONDS   span of the per-module rates and loss (default 5)\n"
               "  --seconds N        stop after N seconds (default: until Ctrl-C)\n"
               "  --timeout SECONDS  give up when no catalogue came that long (default 10)\n");
}


}  // namespace

std::unique_ptr<AttachView> makeAttachView(double windowS) { return std::make_unique<AttachBackend>(windowS, ""); }

int attachMain(int argc, char** argv) {
  std::string attach, http, token;
  double windowS = 5, seconds = 0, timeoutS = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Guards argv[i + 1]: an option given last without its value falls through to the bad argument
    // branch. So does a number that parseNumber refuses, since i moves on only after a value was
    // taken.
    const bool more = i + 1 < argc;
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    }
    if (a == "--attach" && more) {
      attach = argv[++i];
    } else if (a == "--http" && more) {
      http = argv[++i];
    } else if (a == "--token" && more) {
      token = argv[++i];
    } else if (a == "--window" && more && parseNumber(argv[i + 1], 0.5, 3600, &windowS)) {
      ++i;
    } else if (a == "--seconds" && more && parseNumber(argv[i + 1], 0, 1e7, &seconds)) {
      ++i;
    } else if (a == "--timeout" && more && parseNumber(argv[i + 1], 0.1, 1e6, &timeoutS)) {
      ++i;
    } else {
      std::fprintf(stderr, "zrntelvo-monitor: bad argument %s%s\n", a.c_str(), more ? "" : " (or its value missing)");
      usage(stderr);
      return 2;
    }
  }
  std::string channelHost, httpAddress;
  uint16_t channelPort = 0, httpPort = 0;
  uint32_t channelAddr = 0;
  // Port 0 cannot be a channel to send to, but it is allowed for HTTP, where the port printed
  // later is the one the server reports.
  if (attach.empty() || http.empty() || !parseListenAddress(attach, &channelHost, &channelPort) || channelPort == 0 ||
      !pf::parseIPv4(channelHost.c_str(), &channelAddr) || !parseListenAddress(http, &httpAddress, &httpPort)) {
    usage(stderr);
    return 2;
  }
  pf::socketsInit();
  if (token.size() > diag::kMaxTokenBytes) {
    std::fprintf(stderr, "zrntelvo-monitor: --token holds at most %zu characters\n", diag::kMaxTokenBytes);
    return 2;
  }
  AttachBackend backend(windowS, token);
  std::string error;
  if (!backend.open(pf::Endpoint{channelAddr, channelPort}, &error)) {
    std::fprintf(stderr, "zrntelvo-monitor: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const double t0 = pf::processClockMs();
  // Both limits count from t0. After a refusal at 200 ms the loop goes on asking until 1500 ms
  // have passed, unless --timeout is shorter; silence is borne until timeoutS, 10000 ms by
  // default.
  while (!gStop && !backend.poll(pf::processClockMs())) {
    if (!backend.refused().empty() && pf::processClockMs() - t0 > 1500) {
      // Asked again for a moment: a slot may free itself, a restarted cabin answer.
      std::fprintf(stderr, "zrntelvo-monitor: %s:%u refused this viewer: %s\n", channelHost.c_str(),
                   static_cast<unsigned>(channelPort), backend.refused().c_str());
      return 1;
    }
    if (pf::processClockMs() - t0 > timeoutS * 1000) {
      std::fprintf(stderr,
                   "zrntelvo-monitor: no catalogue from %s:%u within %.1f s (is DIAGNOSTICS_PORT set, the cabin "
                   "started, and from another PC DIAGNOSTICS_ADDRESS open to it?)\n",
                   channelHost.c_str(), static_cast<unsigned>(channelPort), timeoutS);
      return 1;
    }
    pf::sleepMs(10);
  }
  if (gStop) return 0;
  Dashboard dashboard(backend, newToken());
  HttpServer server(dashboard);
  if (!server.start(httpAddress, httpPort, &error)) {
    std::fprintf(stderr, "zrntelvo-monitor: %s\n", error.c_str());
    return 1;
  }
  // The token only resets the diagnosis and downloads nothing here: the cabin stays read-only.
  std::printf("attached to %s:%u: %zu signals\ndashboard: http://%s:%u/?token=%s (read-only)\n", channelHost.c_str(),
              static_cast<unsigned>(channelPort), backend.signals().size(), httpAddress.c_str(),
              static_cast<unsigned>(server.port()), dashboard.token().c_str());
  std::fflush(stdout);
  // 0 stands for no limit; with --seconds 5 the end is 5000 ms from now, counted from when the
  // server listens and not from the program's start.
  const double end = seconds > 0 ? pf::processClockMs() + seconds * 1000 : 0;
  while (!gStop && (end == 0 || pf::processClockMs() < end)) {
    backend.poll(pf::processClockMs());
    pf::sleepMs(5);
  }
  // Stopped before dashboard and backend go out of scope, as the server answers from the dashboard
  // and the dashboard from the backend.
  server.stop();
  std::printf("frames missed on the way: %llu\n", static_cast<unsigned long long>(backend.gaps()));
  return 0;
}

}  // namespace zrn::monitor

/*
 * Attaches to a cabin library's diagnostics channel, records what passes, and answers HTTP
 * requests with metrics, findings, support bundles and a dashboard. agentMain() parses the
 * arguments, settles the token, then calls step() about every 5 ms until a signal or a time limit.
 * step() polls the watcher, turns its events into delayed bundle reasons, drives the optional
 * safety net and trims the recorder. Due reasons pass through a queue to the bundler's thread,
 * which writes them to disk, while requests for a bundle build one in handle() under the same
 * lock. start() must succeed before step(), and stop() ends the server first, then lets the
 * bundler empty its queue.
 */
#include "tools/agent/agent.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/agent/bundle.h"
#include "tools/agent/metrics.h"
#include "tools/check/check.h"
#include "tools/check/devices.h"
#include "zrntelvo.h"

namespace zrn::agent {
namespace {

using zrn::monitor::parseNumber;

namespace pf = zrn::platform;
namespace fs = std::filesystem;
using monitor::HttpRequest;
using monitor::HttpResponse;

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler. The loop in agentMain() reads it once a turn and then shuts down in the ordinary way.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// Shared by the names written to disk, the download names and the check in bundleName(). Changing
// it leaves bundles already on disk outside both the listing and the size cap.
constexpr const char* kBundlePrefix = "zrntelvo-bundle-";

// Wall time in microseconds since the epoch. It can jump when the clock is set, so step() measures
// its gaps and delays with the clock its caller passes in and takes this one just for trimming,
// names and file times.
int64_t wallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The local date and time, "20270104-215100" (compact) or "2027-01-04 21:51:00".
std::string stamp(bool compact) {
  const pf::LocalTime t = pf::localTime();
  char b[40];
  std::snprintf(b, sizeof b, compact ? "%04d%02d%02d-%02d%02d%02d" : "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return b;
}

// With no '?' find() gives npos and substr() returns the whole target.
std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }
std::string queryValue(const std::string& target, const std::string& key) {
  const std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  // Walks the pairs between '&' signs; the first match wins and nothing is percent-decoded. In
  // "/api/bundle?x=1&token=abc" the '?' is at 11, "x=1" spans 12 to 14, and "token=" matches at
  // 16, so the value is the 3 characters from 22. The bound at <= size() matters, because
  // compare() throws for a start beyond the end.
  for (std::size_t at = q + 1; at <= target.size();) {
    std::size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    if (target.compare(at, key.size() + 1, key + "=") == 0) return target.substr(at + key.size() + 1, end - at - key.size() - 1);
    at = end + 1;
  }
  return {};
}

bool sameToken(const std::string& a, const std::string& b) {
  // Two empty tokens do not match, so an agent whose token is empty authorises nobody.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char d = 0;
  // Differences are gathered over the full length instead of stopping at the first one, so the
  // time taken does not tell how many leading characters were right.
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// A file name the bundle routes accept: the agent's own names only, never a path.
bool bundleName(const std::string& n) {
  // The length test comes before the suffix test because size() - 7 would wrap around for a
  // shorter name.
  if (n.rfind(kBundlePrefix, 0) != 0 || n.size() < 8 || n.compare(n.size() - 7, 7, ".tar.gz") != 0) return false;
  // No slash, backslash or colon gets through, so the name stays a plain entry of the bundle
  // folder when handle() joins it to bundleDir. The cast is needed because isalnum() is undefined
  // for negative char values.
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return n.find("..") == std::string::npos;
}

// A label-safe piece of a file name.
std::string fileSafe(const std::string& s) {
  std::string out;
  // Each other character becomes '_', so "Cabin 3/B" gives "Cabin_3_B". The result stays within
  // what bundleName() accepts, which is what lets the agent find its own files again.
  for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  return out.empty() ? "cabin" : out.substr(0, 40);
}

HttpResponse text(int status, const std::string& body, const char* type = "text/plain; charset=utf-8") {
  HttpResponse r;
  r.status = status;
  r.contentType = type;
  r.body = body;
  return r;
}

}  // namespace

// Members are built in the order the header declares them, not the order written here. o_ has to
// stay declared ahead of recorder_ and watcher_, since both are built from its fields.
Agent::Agent(AgentOptions o)
    : o_(std::move(o)), recorder_(o_.recorder), watcher_(o_.watch, recorder_, o_.token) {}

// Also covers a start() that failed half way, for instance when the HTTP port is taken after the
// bundler's thread is already running. A second stop() after an explicit one finds nothing left to
// do.
Agent::~Agent() { stop(); }

// The HTTP server starts last, because requests may arrive at once on its side and handle() reads
// findings_ without a lock; findings_ is not written again after this. error must not be null:
// several failures assign through it.
bool Agent::start(std::string* error) {
  if (!watcher_.open(error)) return false;
  // The loader fills this process's records: before the safety net loads them for itself.
  if (!o_.configPaths.empty()) findings_ = check::formatJson(check::checkConfiguration(o_.configPaths));
  if (o_.net.enabled) {
    net_ = SafetyNet::make(o_.net, o_.configPaths, error);
    if (!net_) return false;
  }
  if (!o_.bundleDir.empty()) {
    std::error_code ec;
    fs::create_directories(o_.bundleDir, ec);
    // The folder itself is tested, not the result of create_directories(), which is also false
    // when the folder already exists. The comma expression stores the message and then returns
    // false.
    if (!fs::is_directory(o_.bundleDir, ec)) return *error = "cannot make the bundle folder " + o_.bundleDir, false;
  }
  int code = 0;
  // The thread runs even without a bundle folder; freeze() then queues nothing and it sleeps until
  // stop().
  if (!pf::threadCreate(&bundler_, &Agent::bundlerMain, this, &code))
    return *error = "cannot start the bundler's thread (" + std::to_string(code) + ")", false;
  bundlerStarted_ = true;
  server_ = std::make_unique<monitor::HttpServer>(static_cast<monitor::HttpHandler&>(*this));
  for (const std::string& name : o_.allowHosts) server_->allowHost(name);
  if (!server_->start(o_.httpAddress, o_.httpPort, error)) return false;
  return true;
}

// Gives 0 before start() has made the server and again after stop().
uint16_t Agent::httpPort() const { return server_ ? server_->port() : 0; }

void Agent::stop() {
  if (server_) server_->stop();
  server_.reset();
  if (bundlerStarted_) {
    {
      pf::LockGuard g(queueMu_);
      // Set under queueMu_, so it cannot slip in between the bundler's check of the flag and its
      // wait, which would lose the wake-up and hang the join.
      quit_ = true;
      queueCv_.notifyAll();
    }
    // May take as long as writing every bundle still queued. Reasons still waiting in pending_ for
    // their delay are not queued and end with the loop.
    pf::threadJoin(&bundler_);
    bundlerStarted_ = false;
  }
}

void Agent::bundlerMain(void* self) {
  Agent& a = *static_cast<Agent*>(self);
  for (;;) {
    std::string reason;
    {
      // The lock covers just the queue, not the writing, so freeze() on the loop's thread never
      // waits for a bundle to be built. The wait sits in a loop because a condition variable may
      // wake without cause.
      pf::LockGuard g(a.queueMu_);
      while (a.queue_.empty() && !a.quit_) a.queueCv_.wait(a.queueMu_);
      // Quitting counts only once the queue is empty, so bundles asked for before stop() are still
      // written.
      if (a.queue_.empty()) return;  // quit, nothing left to write
      reason = a.queue_.front();
      a.queue_.erase(a.queue_.begin());
    }
    a.writeBundle(reason);
  }
}

std::string Agent::metrics() const { return renderMetrics(watcher_.figures()); }

void Agent::step(double now) {
  // Polling comes first, so the safety net further down judges silence by what this turn has just
  // read. pending_, lastFrozen_ and lastTrimMs_ have no lock: step() must stay on a single thread.
  const WatchEvents ev = watcher_.poll(now);
  for (const std::string& reason : ev.freeze) {
    bool recent = false;
    // With the defaults of 2 s and 30 s, an event at 10000 ms is frozen at 12000. Repeats up to
    // then are dropped by the pending_ test below, and repeats before 42000 by this one; the gap
    // runs from the freeze, not from the event. Different reasons do not hold each other back.
    for (const auto& [r, at] : lastFrozen_) recent |= r == reason && now - at < o_.freezeGapS * 1000;
    for (const Pending& p : pending_) recent |= p.reason == reason;
    if (!recent) pending_.push_back({reason, now + o_.freezeAfterS * 1000});
  }
  if (net_) {
    net_->step(now, watcher_.lastHeardMs(), watcher_.started(), watcher_.everHeard());
    watcher_.setNet(true, net_->active(), net_->activations(), net_->framesSent(), net_->lastTimeToSafeMs());
  }
  // The index moves on only when nothing was erased, since erasing shifts the next entry into the
  // same place.
  for (std::size_t i = 0; i < pending_.size();) {
    if (pending_[i].atMs <= now) {
      // A copy, because the erase below destroys the entry it comes from.
      const std::string reason = pending_[i].reason;
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      // The old entry goes before the new one is added, so lastFrozen_ holds at most one per
      // reason and does not grow with time.
      lastFrozen_.erase(std::remove_if(lastFrozen_.begin(), lastFrozen_.end(),
                                       [&](const auto& x) { return x.first == reason; }),
                        lastFrozen_.end());
      lastFrozen_.emplace_back(reason, now);
      freeze(reason);
    } else {
      ++i;
    }
  }
  if (now - lastTrimMs_ >= 500) {
    // Two clocks meet here: the half-second pace follows now, while the recorder is given wall
    // time.
    recorder_.trim(wallUs());
    lastTrimMs_ = now;
  }
}

std::string Agent::bundle(const std::string& reason) {
  // Held until the archive is finished, so a request may wait for a bundle the bundler is
  // building, and the other way round. It does not touch queueMu_, so the loop can go on queueing.
  pf::LockGuard g(bundleMu_);
  // Taken first, so the capture, log and figures belong to the moment of the call and are not aged
  // by the slower work below. metrics.txt and versions.txt read the watcher later and can be
  // slightly newer.
  const RecorderSnapshot s = recorder_.snapshot();
  const int64_t mtime = wallUs() / 1000000;
  TarGz t;
  std::string readme = "ZRNTelvo support bundle\ncabin: " + o_.watch.cabin + "\nreason: " + reason +
                       "\nmade (local time): " + stamp(false) +
                       "\n\ncapture.pcap   every datagram both ways of the last seconds (Wireshark with "
                       "tools/wireshark/zrntelvo.lua)\nlog-tail.txt   the library's last log lines\n"
                       "figures.jsonl  the module figures, 4 a second\nmetrics.txt    /metrics at this moment\n"
                       "versions.txt   the agent's and the library's versions\ndevices.txt    zrntelvo-check --devices\n"
                       "config/        the cabin's configuration files\n"
                       "findings.json  what zrntelvo-check finds in them (read at the agent's start)\n";
  t.add("README.txt", readme, mtime);
  // The pcap through the project's writer, by way of a file of its own.
  std::error_code ec;
  // The time in the name keeps runs apart, and bundleMu_ keeps two bundles of this process from
  // sharing the file. It is removed below whether or not the capture succeeded.
  const fs::path tmp = fs::temp_directory_path(ec) / ("zrntelvo-agent-" + std::to_string(wallUs()) + ".pcap");
  std::string error, pcap;
  if (FlightRecorder::writePcap(s.datagrams, tmp.string(), &error) && pf::fileRead(tmp.string().c_str(), &pcap, std::size_t{1} << 30))
    t.add("capture.pcap", pcap, mtime);
  else
    t.add("capture-error.txt", error + "\n", mtime);
  fs::remove(tmp, ec);
  std::string log;
  for (const std::string& l : s.logLines) log += l + "\n";
  t.add("log-tail.txt", log, mtime);
  std::string figures;
  for (const std::string& l : s.figures) figures += l + "\n";
  t.add("figures.jsonl", figures, mtime);
  const CabinFigures f = watcher_.figures();
  t.add("metrics.txt", renderMetrics(f), mtime);
  t.add("versions.txt",
        "zrntelvo-agent " ZRNTELVO_VERSION_STRING "\nlibrary " + (f.libraryVersion.empty() ? "unknown" : f.libraryVersion) +
            "\nlibrary generation " + std::to_string(f.generation) + "\nlibrary starts seen " +
            std::to_string(f.libraryStarts) + "\n",
        mtime);
  t.add("devices.txt", check::deviceReport(o_.configPaths), mtime);
  // Findings date from start() while the configuration files are read now, so the two can disagree
  // if a file was edited in between.
  if (!findings_.empty()) t.add("findings.json", findings_, mtime);
  for (const std::string& p : o_.configPaths) {
    std::string bytes;
    const std::string name = "config/" + fs::path(p).filename().string();
    // A file that cannot be read leaves a note in its place, so one bad path does not cost the
    // rest of the bundle.
    if (pf::fileRead(p.c_str(), &bytes)) t.add(name, bytes, mtime);
    else t.add(name + ".unreadable", "cannot read " + p + "\n", mtime);
  }
  return t.finish();
}

void Agent::freeze(const std::string& reason) {
  // Counted before the folder is looked at, so the figures show events even when no bundles are
  // kept. Bundles made on request do not come through here and are not counted by this call.
  watcher_.noteBundle(reason);
  if (o_.bundleDir.empty()) return;  // counted; nowhere to keep it
  pf::LockGuard g(queueMu_);
  queue_.push_back(reason);
  queueCv_.notifyAll();
}

void Agent::writeBundle(const std::string& reason) {
  const std::string bytes = bundle(reason);
  // The microseconds tell apart bundles made within one second. They are not padded, so names do
  // not sort strictly by time. reason goes in as it is and must hold only characters bundleName()
  // accepts, or the file would be neither listed nor capped.
  const std::string name = std::string(kBundlePrefix) + fileSafe(o_.watch.cabin) + "-" + stamp(true) + "-" +
                           std::to_string(wallUs() % 1000000) + "-" + reason + ".tar.gz";
  const std::string path = (fs::path(o_.bundleDir) / name).string();
  // On failure the reason is reported and dropped, not queued again, and older bundles are left
  // alone.
  if (!pf::fileReplace(path.c_str(), bytes.data(), bytes.size())) {
    std::fprintf(stderr, "zrntelvo-agent: cannot write %s\n", path.c_str());
    return;
  }
  std::printf("bundle frozen (%s): %s, %zu bytes\n", reason.c_str(), path.c_str(), bytes.size());
  std::fflush(stdout);
  keepWithinCap();
}

// The newest bundleKeep bundles within bundleMaxBytes stay; the others go, oldest first.
void Agent::keepWithinCap() {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> all;
  // Files with other names are passed over, so anything else kept in the folder is neither counted
  // nor deleted.
  for (const auto& e : fs::directory_iterator(o_.bundleDir, ec))
    if (e.is_regular_file(ec) && bundleName(e.path().filename().string())) all.emplace_back(e.last_write_time(ec), e.path());
  // Newest first by write time, so the index below is also the bundle's rank by age.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t total = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Removed bundles still count towards the total, so once the cap is passed everything older
    // goes too. With a 256 MB cap and sizes of 100, 100, 100 and 10 MB, the totals are 100, 200,
    // 300 and 310: the last two go, though the 10 MB one alone would have fitted.
    total += static_cast<std::size_t>(fs::file_size(all[i].second, ec));
    // The size cap spares i == 0, so a single bundle larger than the cap is kept until a newer one
    // replaces it.
    if (i >= static_cast<std::size_t>(o_.bundleKeep) || (i > 0 && total > o_.bundleMaxBytes)) fs::remove(all[i].second, ec);
  }
}

bool Agent::authorised(const HttpRequest& r) const {
  // A token in the header hides the one in the query: a wrong header is refused even if ?token= is
  // right.
  const std::string given = !r.token.empty() ? r.token : queryValue(r.target, "token");
  return sameToken(given, o_.token);
}

HttpResponse Agent::handle(const HttpRequest& r) {
  const std::string path = pathOf(r.target);
  // HEAD takes the same path as GET here and builds the same response, a whole bundle included.
  const bool get = r.method == "GET" || r.method == "HEAD";
  if (path == "/metrics") {
    if (!get) return monitor::errorResponse(405, "use GET for /metrics");
    return text(200, metrics(), "text/plain; version=0.0.4; charset=utf-8");
  }
  if (path == "/healthz") return text(200, "ok\n");
  if (path == "/api/findings") {
    if (!get) return monitor::errorResponse(405, "use GET for /api/findings");
    // 401 means no token was given at all, 403 that one was given and did not match.
    if (!authorised(r)) return monitor::errorResponse(r.token.empty() && queryValue(r.target, "token").empty() ? 401 : 403,
                                                      "token required (X-Token header or ?token=)");
    if (findings_.empty()) return monitor::errorResponse(404, "the agent reads no configuration (no --config)");
    HttpResponse out;
    out.body = findings_;
    return out;
  }
  // The prefix also catches the single-bundle routes and near misses such as "/api/bundlesX",
  // which end in the 404 below instead of reaching the dashboard.
  if (path == "/api/bundle" || path.rfind("/api/bundles", 0) == 0) {
    if (!get) return monitor::errorResponse(405, "use GET for " + path);
    if (r.token.empty() && queryValue(r.target, "token").empty())
      return monitor::errorResponse(401, "token required (X-Token header or ?token=): it was printed at the agent's start");
    if (!authorised(r)) return monitor::errorResponse(403, "wrong token");
    if (path == "/api/bundle") {
      HttpResponse out;
      out.contentType = "application/gzip";
      // Built while the request waits and sent from memory: nothing is stored in the bundle
      // folder, so this works without one and does not push out older bundles.
      out.body = bundle("request");
      out.disposition = "attachment; filename=\"" + std::string(kBundlePrefix) + fileSafe(o_.watch.cabin) + "-" +
                        stamp(true) + "-request.tar.gz\"";
      return out;
    }
    if (o_.bundleDir.empty()) return monitor::errorResponse(404, "the agent keeps no bundles (no --bundle-dir)");
    std::error_code ec;
    if (path == "/api/bundles") {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& e : fs::directory_iterator(o_.bundleDir, ec))
        if (bundleName(e.path().filename().string()))
          list.push_back({{"name", e.path().filename().string()}, {"bytes", e.file_size(ec)}});
      HttpResponse out;
      out.body = monitor::dumpJson({{"bundles", list}});
      return out;
    }
    // substr() cannot throw here: the path starts with the 12 characters of "/api/bundles" and is
    // not equal to them, so it has at least 13, the length skipped.
    const std::string name = path.substr(std::strlen("/api/bundles/"));
    if (path.size() <= std::strlen("/api/bundles/") || !bundleName(name))
      return monitor::errorResponse(404, "no such bundle");
    HttpResponse out;
    // The bundler may delete a bundle between the listing and this read; that ends in the same 404
    // as an unknown name.
    if (!pf::fileRead((fs::path(o_.bundleDir) / name).string().c_str(), &out.body, std::size_t{1} << 30))
      return monitor::errorResponse(404, "no such bundle");
    out.contentType = "application/gzip";
    out.disposition = "attachment; filename=\"" + name + "\"";
    return out;
  }
  // The shared pointer keeps this start's dashboard alive until the answer is made, even if the
  // watcher moves to a new start meanwhile.
  const std::shared_ptr<StartView> v = watcher_.view();
  if (!v)
    return monitor::errorResponse(503, "no library attached yet: is DIAGNOSTICS_PORT set in OTHER_SETTINGS and the "
                                       "cabin started?");
  return v->dashboard->handle(r);
}

bool Agent::openStream(const HttpRequest& r, monitor::StreamCursor* c) {
  const std::shared_ptr<StartView> v = watcher_.view();
  // The view that opened the stream is remembered with the cursor, because nextEvent() must go
  // back to that same dashboard and not to whichever is current.
  if (!v || !v->dashboard->openStream(r, c)) return false;
  pf::LockGuard g(streamMu_);
  // A cursor's place may be taken by a later stream's: the newest wins.
  streams_.erase(std::remove_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s.first == c; }),
                 streams_.end());
  // Entries leave only when their cursor's address is used again or through this cap: the 257th
  // stream pushes out the oldest, which from then on gets empty events. The cap also bounds how
  // many ended starts are kept alive by their streams.
  if (streams_.size() >= 256) streams_.erase(streams_.begin());
  streams_.emplace_back(c, v);
  return true;
}

std::string Agent::nextEvent(monitor::StreamCursor* c) {
  std::shared_ptr<StartView> v;
  {
    // The lock covers the lookup alone; the dashboard is asked after it is released, so one slow
    // stream does not hold up the others.
    pf::LockGuard g(streamMu_);
    for (const auto& s : streams_)
      if (s.first == c) v = s.second;
  }
  // A stream of a start that ended stays idle: the page reloads to follow the new one.
  if (!v || v != watcher_.view()) return {};
  return v->dashboard->nextEvent(c);
}

namespace {

void usage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: zrntelvo-agent --channel [HOST:]PORT [options]\n"
      "  The cabin agent: attaches to the running library over its diagnostics channel\n"
      "  (DIAGNOSTICS_PORT in OTHER_SETTINGS; host 127.0.0.1 unless given) and serves:\n"
      "    GET /metrics            Prometheus text format, no token\n"
      "    GET /                   the read-only dashboard (as zrntelvo-monitor --attach), no token\n"
      "    GET /api/bundle         a support bundle of this moment (tar.gz), token\n"
      "    GET /api/bundles[/NAME] the bundles it froze by itself, token\n"
      "    GET /api/findings       what zrntelvo-check finds in the configuration (--json), token\n"
      "  The token goes in the X-Token header or ?token=. Nothing served writes to the cabin.\n"
      "options:\n"
      "  --channel [HOST:]PORT  the library's diagnostics channel on this PC (required; HOST 127.x.x.x)\n"
      "  --http [ADDR:]PORT     where to serve (default 127.0.0.1:9612; 0.0.0.0:9612 for the fleet)\n"
      "  --allow-host NAME      a name Prometheus or a browser reaches this PC by (the Host header);\n"
      "                         its addresses and localhost are always allowed (repeatable)\n"
      "  --cabin NAME           the cabin label of every series (default: the computer's name)\n"
      "  --token-file PATH      the token, first line of the file (default: a new one, printed)\n"
      "  --config PATH          a configuration file of the cabin: main, then default, then local\n"
      "                         (up to three times; bundles, device list, safety net)\n"
      "  --bundle-dir DIR       keep the bundles frozen on events there (default: counted only)\n"
      "  --bundle-keep N        newest bundles kept (default 5)\n"
      "  --bundle-max-mb MB     their size cap (default 256)\n"
      "  --freeze-after S       an event's bundle waits this long for what follows (default 2)\n"
      "  --record-seconds S     span of the flight recorder (default 60)\n"
      "  --record-mb MB         its byte cap (default 64)\n"
      "  --no-record            do not ask the library for its datagrams (no capture in bundles)\n"
      "  --stale-ms MS          no datagram that long: zrntelvo_up 0 (default 1500)\n"
      "  --stall-ms MS          a cycle period this long freezes a bundle (default 250)\n"
      "  --safety-net           arm the safety net for a frozen host (needs --config)\n"
      "  --net-silence-ms MS    silence of a started library before it takes over (default 300)\n"
      "  --net-every-ms MS      safe frames this often while it holds (default 50)\n"
      "  --seconds N            stop after N seconds (default: until SIGINT or SIGTERM)\n"
      "  --version              print the version and exit\n"
      "  -h, --help             this text\n"
      "exit codes: 0 ran, 1 could not start, 2 bad arguments\n");
}


// Tries COMPUTERNAME, which Windows sets, then /etc/hostname, then HOSTNAME, and falls back to a
// fixed word, so the cabin label is never empty.
std::string computerName() {
  if (const char* n = std::getenv("COMPUTERNAME"); n && *n) return n;
  std::string s;
  if (pf::fileRead("/etc/hostname", &s, 4096)) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    if (!s.empty()) return s;
  }
  if (const char* n = std::getenv("HOSTNAME"); n && *n) return n;
  return "cabin";
}

}  // namespace

int agentMain(int argc, char** argv) {
  AgentOptions o;
  std::string channel, http = "127.0.0.1:9612", tokenFile;
  o.watch.cabin = "";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    double v = 0;
    // Moves past the value only if it parses and lies in the range. Otherwise the option's test
    // fails and the chain runs on to the last else: "--bundle-keep 0" is below 1, so it is
    // reported as a bad argument and the exit code is 2.
    auto num = [&](double lo, double hi) { return more && parseNumber(argv[i + 1], lo, hi, &v) && (++i, true); };
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("zrntelvo-agent %s\n", ZRNTELVO_VERSION_STRING);
      return 0;
    }
    // Each test includes its own conditions, so a missing value, an empty name or a fourth
    // --config also falls through to the error at the end.
    if (a == "--channel" && more) channel = argv[++i];
    else if (a == "--http" && more) http = argv[++i];
    else if (a == "--cabin" && more && argv[i + 1][0] != '\0') o.watch.cabin = argv[++i];
    else if (a == "--allow-host" && more && argv[i + 1][0] != '\0') o.allowHosts.push_back(argv[++i]);
    else if (a == "--token-file" && more) tokenFile = argv[++i];
    else if (a == "--config" && more && o.configPaths.size() < 3) o.configPaths.push_back(argv[++i]);
    else if (a == "--bundle-dir" && more) o.bundleDir = argv[++i];
    else if (a == "--bundle-keep" && num(1, 1000)) o.bundleKeep = static_cast<int>(v);
    else if (a == "--bundle-max-mb" && num(1, 1e6)) o.bundleMaxBytes = static_cast<std::size_t>(v * 1048576);
    else if (a == "--freeze-after" && num(0, 60)) o.freezeAfterS = v;
    else if (a == "--record-seconds" && num(1, 3600)) o.recorder.spanS = v;
    else if (a == "--record-mb" && num(1, 4096)) o.recorder.maxBytes = static_cast<std::size_t>(v * 1048576);
    else if (a == "--no-record") o.watch.record = false;
    else if (a == "--stale-ms" && num(50, 600000)) o.watch.staleMs = v;
    else if (a == "--stall-ms" && num(1, 600000)) o.watch.stallMs = v;
    else if (a == "--safety-net") o.net.enabled = true;
    else if (a == "--net-silence-ms" && num(20, 600000)) o.net.silenceMs = v;
    else if (a == "--net-every-ms" && num(1, 10000)) o.net.everyMs = v;
    else if (a == "--seconds" && num(0, 1e9)) o.seconds = v;
    else {
      std::fprintf(stderr, "zrntelvo-agent: bad argument %s%s\n", a.c_str(), more ? "" : " (or its value missing)");
      usage(stderr);
      return 2;
    }
  }
  std::string channelHost, httpAddress;
  uint16_t channelPort = 0, httpPort = 0;
  uint32_t channelAddr = 0;
  if (channel.empty()) {
    std::fprintf(stderr, "zrntelvo-agent: --channel [HOST:]PORT is required (DIAGNOSTICS_PORT of the cabin)\n");
    usage(stderr);
    return 2;
  }
  // Port 0 is refused for the channel, since there must be a definite port to attach to; the HTTP
  // address below has no such test.
  if (!monitor::parseListenAddress(channel, &channelHost, &channelPort) || channelPort == 0 ||
      !pf::parseIPv4(channelHost.c_str(), &channelAddr)) {
    std::fprintf(stderr, "zrntelvo-agent: bad --channel %s (expected [HOST:]PORT, an IPv4 host)\n", channel.c_str());
    return 2;
  }
  if ((channelAddr & 0xFF) != 127) {
    // The agent runs on the cabin's PC: the channel it reads is this PC's own.
    std::fprintf(stderr, "zrntelvo-agent: --channel %s is not on this PC (127.x.x.x): the agent runs beside the cabin\n",
                 channel.c_str());
    return 2;
  }
  if (!monitor::parseListenAddress(http, &httpAddress, &httpPort)) {
    std::fprintf(stderr, "zrntelvo-agent: bad --http %s (expected [ADDR:]PORT)\n", http.c_str());
    return 2;
  }
  if (o.net.enabled && o.configPaths.empty()) {
    std::fprintf(stderr, "zrntelvo-agent: --safety-net needs the cabin's configuration (--config)\n");
    return 2;
  }
  bool tokenMade = false;
  if (!tokenFile.empty() && !pf::fileExists(tokenFile.c_str())) {
    // First start of the unit: the token is made once and kept for the next starts.
    const std::string t = monitor::newToken() + "\n";
    if (!pf::fileReplace(tokenFile.c_str(), t.data(), t.size())) {
      std::fprintf(stderr, "zrntelvo-agent: cannot write a new token to %s\n", tokenFile.c_str());
      return 1;
    }
    tokenMade = true;
  }
  // A token just written is read back as well, so new and old files pass through the same trimming
  // and length check.
  if (!tokenFile.empty()) {
    std::string t;
    if (!pf::fileRead(tokenFile.c_str(), &t, 4096)) {
      std::fprintf(stderr, "zrntelvo-agent: cannot read the token file %s\n", tokenFile.c_str());
      return 1;
    }
    // Only the first line counts. A 16-character token followed by two blanks and a line end is
    // accepted, while one of 15 characters is refused however many blanks follow.
    t = t.substr(0, t.find_first_of("\r\n"));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (t.size() < 16) {
      std::fprintf(stderr, "zrntelvo-agent: the token in %s is shorter than 16 characters\n", tokenFile.c_str());
      return 1;
    }
    o.token = t;
  } else {
    // This token lasts for the one run and is printed below; a token from a file is not printed,
    // only the file's path.
    o.token = monitor::newToken();
  }
  if (o.watch.cabin.empty()) o.watch.cabin = computerName();
  o.watch.channel = pf::Endpoint{channelAddr, channelPort};
  o.httpAddress = httpAddress;
  o.httpPort = httpPort;
  // Comes before the agent, whose start() opens sockets.
  pf::socketsInit();
  // The options are copied, not moved, because the lines printed below still read o.
  Agent agent(o);
  std::string error;
  if (!agent.start(&error)) {
    std::fprintf(stderr, "zrntelvo-agent: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Asked of the running server, so the printed addresses carry the port it reports and not the
  // one requested.
  const unsigned port = agent.httpPort();
  std::printf("zrntelvo-agent %s: cabin %s, channel %s:%u\n", ZRNTELVO_VERSION_STRING, o.watch.cabin.c_str(),
              channelHost.c_str(), static_cast<unsigned>(channelPort));
  std::printf("metrics: http://%s:%u/metrics\ndashboard: http://%s:%u/ (read-only)\n", httpAddress.c_str(), port,
              httpAddress.c_str(), port);
  if (!agent.netDescription().empty()) std::printf("%s\n", agent.netDescription().c_str());
  if (tokenFile.empty()) std::printf("token: %s\n", o.token.c_str());
  else std::printf("token: %s %s\n", tokenMade ? "made and written to" : "from", tokenFile.c_str());
  // Output to a pipe or a file is buffered, and without this the token and addresses might not
  // appear until the agent ends.
  std::fflush(stdout);
  // 0 stands for no limit, so "--seconds 0" runs until a signal, like leaving the option out.
  const double end = o.seconds > 0 ? pf::processClockMs() + o.seconds * 1000 : 0;
  while (!gStop && (end == 0 || pf::processClockMs() < end)) {
    agent.step(pf::processClockMs());
    // Sets the grain of all that step() times: freezes, trimming and the safety net act up to a
    // turn late.
    pf::sleepMs(5);
  }
  agent.stop();
  return 0;
}

}  // namespace zrn::agent

/*
 * Turns the dashboard's HTTP requests into answers from a DashBackend: JSON for state, events and
 * the signal list, the page's own assets, and server-sent event streams. handle() routes a request
 * and passes the POST paths to write(), which checks size, rights, token and body before it calls
 * the backend. For a stream, openStream() fills a cursor that repeated nextEvent() calls move
 * forward, so what a page has been sent lives in its cursor. A viewer's diagnosis is kept in
 * viewers_ instead, under viewerMu_, and serves both polling and streaming.
 */
#include "tools/monitor/dashboard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <random>

#include "core/cycle_trace.h"
#include "tools/monitor/diagnosis.h"
#include "tools/monitor/stats.h"

namespace zrn::monitor {
namespace {

using nlohmann::json;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

HttpResponse ok() {
  HttpResponse r;
  r.body = "{\"ok\":true}";
  return r;
}

// The path and the query's value of a key (no escapes: names are plain ASCII).
std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }
// Walks the parts between the & signs and returns the first match, so for the key viewer
// "/api/live?viewer=a&signals=X" gives a. Comparing the key together with its = sign keeps signal
// from matching signals=X. A missing key and an empty value both give an empty string.
std::string queryValue(const std::string& target, const std::string& key) {
  const std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::size_t at = q + 1;
  while (at <= target.size()) {
    std::size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string part = target.substr(at, end - at);
    if (part.compare(0, key.size() + 1, key + "=") == 0) return part.substr(key.size() + 1);
    at = end + 1;
  }
  return {};
}

const json* member(const json& j, const char* key) {
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

constexpr int kStreamHistory = 1000;   // frames sent when a stream opens without history=
constexpr int kMaxEventFrames = 4000;  // frames in one event at most
constexpr std::size_t kMaxStreamSignals = 64;
constexpr double kMaxHistoryS = 120;   // the page's longest window
constexpr double kStatusEveryMs = 200;     // figures, calibration, step, record, texts
constexpr double kDiagnosisEveryMs = 500;  // the viewer's diagnosis

double wallMsNow() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// Compares bits and not numbers: a NaN equals the same NaN and is not sent again and again, while
// 0 and -0 count as different.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A number for the page: non-finite readings become null.
json number(float v) { return std::isfinite(v) ? json(static_cast<double>(v)) : json(nullptr); }

}  // namespace

// Names from a configuration may be Windows-1252: bytes that are not UTF-8 become U+FFFD.
std::string dumpJson(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Goes over the whole text whatever differs, so the time taken does not tell how many leading
// characters were right. Only a different length ends it early.
bool sameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

bool changesOrExports(const HttpRequest& r) {
  return (r.method != "GET" && r.method != "HEAD") || pathOf(r.target) == "/api/capture.pcap";
}

HttpResponse errorResponse(int status, const std::string& why) {
  HttpResponse r;
  r.status = status;
  r.body = dumpJson(json{{"ok", false}, {"error", why}});
  return r;
}

// Four 32-bit draws of 8 digits each make 32 hex characters; the padding in %08x keeps that length
// when a draw has leading zeros. The buffer holds 8 digits and the terminating null.
std::string newToken() {
  std::random_device rd;
  std::string t;
  char hex[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(rd()));
    t += hex;
  }
  return t;
}

// Frames that fit in 64 MiB at two floats per signal and 24 bytes more: 100 signals take 824 bytes
// a frame, which gives 81442. The result is held between 4096 and 262144, so 10 signals get 262144
// rather than 645277, and above 2045 signals the minimum of 4096 frames exceeds the budget.
uint32_t traceFramesFor(std::size_t signals) {
  constexpr std::size_t kBudget = std::size_t{64} << 20;  // bytes
  const std::size_t perFrame = signals * 2 * sizeof(float) + 24;
  return static_cast<uint32_t>(std::clamp<std::size_t>(kBudget / perFrame, 4096, std::size_t{1} << 18));
}

// The empty id passes, because requests without a viewer share one viewer under that name.
bool validViewer(const std::string& id) {
  if (id.size() > 64) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// Indexes the names once, so the backend's signals must be complete and stay as they are while the
// dashboard lives. Of two names that differ only in case, the later one wins.
Dashboard::Dashboard(DashBackend& backend, std::string token) : backend_(backend), token_(std::move(token)) {
  const auto& s = backend_.signals();
  for (std::size_t i = 0; i < s.size(); ++i) byName_[upper(s[i].name)] = static_cast<int>(i);
}

Dashboard::~Dashboard() = default;

// Finds or makes the viewer and marks it as seen now. When kMaxViewers are held, the one seen
// longest ago makes room, and should it return it starts with a new diagnosis. The caller must
// hold viewerMu_, and the reference is good until a later call erases that viewer.
Dashboard::Viewer& Dashboard::viewer(const std::string& id) {
  auto it = viewers_.find(id);
  if (it == viewers_.end()) {
    if (viewers_.size() >= kMaxViewers) {
      auto oldest = viewers_.begin();
      for (auto v = viewers_.begin(); v != viewers_.end(); ++v)
        if (v->second.seenMs < oldest->second.seenMs) oldest = v;
      viewers_.erase(oldest);
    }
    it = viewers_.emplace(id, Viewer{}).first;
    it->second.diagnosis = std::make_unique<Diagnosis>(backend_.signals());
    it->second.sinceWallMs = wallMsNow();
  }
  it->second.seenMs = platform::processClockMs();
  return it->second;
}

json Dashboard::diagnosisOf(const std::string& id) {
  platform::LockGuard g(viewerMu_);
  Viewer& v = viewer(id);
  // Every frame since the last look: the trace keeps seconds, the page looks twice a second.
  if (const CycleTrace* t = backend_.trace()) {
    const uint64_t written = t->written();
    // A new viewer starts at the present frame and not with the trace's past. One that fell behind
    // jumps to the oldest frame still kept: with written 9000, next 1000 and 5000 frames kept,
    // next becomes 4000.
    if (!v.started) v.started = true, v.next = written;
    if (written - v.next > t->frames()) v.next = written - t->frames();
    scratchRaw_.resize(t->signalCount());
    scratchValues_.resize(t->signalCount());
    double ms = 0;
    for (; v.next < written; ++v.next)
      if (t->read(v.next, &ms, scratchRaw_.data(), scratchValues_.data())) v.diagnosis->add(scratchRaw_.data());
  }
  return {{"since", v.sinceWallMs}, {"channels", v.diagnosis->report()}};
}

void Dashboard::resetViewer(const std::string& id) {
  platform::LockGuard g(viewerMu_);
  Viewer& v = viewer(id);
  v.diagnosis->reset();
  v.sinceWallMs = wallMsNow();
  // Without moving next, frames written before the reset and not yet looked at would flow into the
  // new diagnosis.
  if (const CycleTrace* t = backend_.trace()) v.next = t->written(), v.started = true;
}

int Dashboard::signalIndex(const std::string& name) const {
  const auto it = byName_.find(upper(name));
  return it == byName_.end() ? -1 : it->second;
}

// The position of a signal in this list matters: live events refer to a signal by that index and
// not by its name.
HttpResponse Dashboard::info() const {
  json signals = json::array();
  for (const SignalInfo& s : backend_.signals())
    signals.push_back({{"name", s.name}, {"module", s.module}, {"kind", s.kind}, {"dir", s.dir}, {"unit", s.unit},
                       {"output", s.output}, {"text", s.text}, {"digital", s.digital}, {"pwm", s.pwm},
                       {"analogue", s.analogue}, {"calMin", s.calMin}, {"calMax", s.calMax},
                       {"physical", s.physical}, {"machinery", s.machinery}, {"order", s.order}});
  HttpResponse r;
  r.body = dumpJson(json{{"readOnly", backend_.readOnly()}, {"modules", backend_.modulesInfo()}, {"signals", signals}});
  return r;
}

// Write paths come first, so a GET on them gets a 405 that names POST instead of a 404. The viewer
// id is checked for whatever comes after /api/info, asset requests included, before it can reach
// viewers_.
HttpResponse Dashboard::handle(const HttpRequest& r) {
  const std::string path = pathOf(r.target);
  const bool get = r.method == "GET" || r.method == "HEAD";
  static const char* const kWrites[] = {"/api/set", "/api/calibrate", "/api/step", "/api/record",
                                        "/api/diagnosis/reset"};
  for (const char* w : kWrites)
    if (path == w) return r.method == "POST" ? write(r) : errorResponse(405, "use POST for " + path);
  if (!get) return errorResponse(405, "method " + r.method + " not allowed on " + path);
  if (path == "/api/info") return info();
  const std::string viewerId = queryValue(r.target, "viewer");
  if (!validViewer(viewerId)) return errorResponse(400, "viewer: 1 to 64 letters, digits, - or _");
  if (path == "/api/state") {
    HttpResponse s;
    json st = backend_.state();
    const json d = diagnosisOf(viewerId);
    st["diagnosis"] = d["channels"];
    st["diagnosisSince"] = d["since"];
    s.body = dumpJson(st);
    return s;
  }
  if (path == "/api/events") {
    EventLog* log = backend_.events();
    const std::string since = queryValue(r.target, "since");
    char* end = nullptr;
    const unsigned long long from = std::strtoull(since.c_str(), &end, 10);
    if (!since.empty() && *end != '\0') return errorResponse(400, "since: a whole number");
    uint64_t next = 0;
    HttpResponse e;
    e.body = dumpJson(json{{"events", log ? log->since(from, &next) : json::array()}, {"next", next}});
    return e;
  }
  if (path == "/api/stream" || path == "/api/live") {
    // This cursor only proves that the query is valid and is then dropped; the answer carries the
    // stream's type and no events.
    StreamCursor c;
    if (!openStream(r, &c))
      return errorResponse(400, "stream: give signals=NAME,NAME (1 to " + std::to_string(kMaxStreamSignals) +
                                    " known signals) and history=SECONDS (0 to 120) if any");
    HttpResponse s;
    s.stream = true;
    s.contentType = "text/event-stream";
    return s;
  }
  if (path == "/api/capture.pcap") {
    HttpResponse f;
    if (!backend_.captureFile(&f.body)) return errorResponse(404, "no capture recorded yet");
    f.contentType = "application/vnd.tcpdump.pcap";
    f.disposition = "attachment; filename=\"cabin.pcap\"";
    return f;
  }
  const std::string asset = path == "/" ? "/index.html" : path;
  for (std::size_t i = 0; i < kDashboardAssetCount; ++i)
    if (asset == kDashboardAssets[i].path) {
      HttpResponse a;
      a.contentType = kDashboardAssets[i].contentType;
      a.body.assign(reinterpret_cast<const char*>(kDashboardAssets[i].data), kDashboardAssets[i].size);
      return a;
    }
  return errorResponse(404, "no such page: " + path);
}

// Checks run in a fixed order and the first failure ends the request: body size before parsing,
// read-only before the token, the token before content type and JSON. An empty reason from the
// backend means success; a text becomes a 409 with that reason.
HttpResponse Dashboard::write(const HttpRequest& r) {
  if (r.body.size() > kMaxBody) return errorResponse(413, "body over " + std::to_string(kMaxBody) + " bytes");
  const std::string path = pathOf(r.target);
  const bool cabinWrite = path != "/api/diagnosis/reset";
  // A reset of a diagnosis changes no cabin, so a read-only dashboard takes it, with the token.
  if (cabinWrite && backend_.readOnly()) return errorResponse(403, "read-only: attached to a cabin another program runs");
  if (r.token.empty()) return errorResponse(401, "missing token: open the URL the monitor printed");
  if (!sameToken(r.token, token_)) return errorResponse(403, "bad token");
  // Compares the first 16 characters, so "application/json; charset=utf-8" passes too.
  if (r.contentType.compare(0, 16, "application/json") != 0)
    return errorResponse(415, "the body must be application/json");
  const json j = json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return errorResponse(400, "malformed JSON: an object is expected");
  if (path == "/api/diagnosis/reset") {
    const json* v = member(j, "viewer");
    if (v && (!v->is_string() || !validViewer(v->get<std::string>())))
      return errorResponse(400, "\"viewer\": 1 to 64 letters, digits, - or _");
    resetViewer(v ? v->get<std::string>() : std::string());
    return ok();
  }
  if (path == "/api/step") {
    // An action takes precedence over "on"; a body without one falls through to the on/off switch
    // below.
    if (const json* action = member(j, "action")) {
      static const char* const kActions[] = {"pause", "resume", "next", "back", "confirm"};
      for (const char* a : kActions)
        if (action->is_string() && *action == a) {
          const std::string why = backend_.stepAction(a);
          return why.empty() ? ok() : errorResponse(409, why);
        }
      return errorResponse(400, "\"action\" must be pause, resume, next, back or confirm");
    }
  }
  if (path == "/api/step" || path == "/api/record") {
    const json* on = member(j, "on");
    if (!on || !on->is_boolean()) return errorResponse(400, "\"on\" must be true or false");
    const std::string why = path == "/api/step" ? backend_.stepThrough(on->get<bool>()) : backend_.record(on->get<bool>());
    return why.empty() ? ok() : errorResponse(409, why);
  }
  const json* name = member(j, "signal");
  if (!name || !name->is_string()) return errorResponse(400, "\"signal\" must be a signal's name");
  const int i = signalIndex(name->get<std::string>());
  if (i < 0) return errorResponse(404, "unknown signal " + name->get<std::string>());
  const SignalInfo& s = backend_.signals()[static_cast<std::size_t>(i)];
  if (path == "/api/calibrate") {
    const json* step = member(j, "step");
    if (!step || !step->is_string() ||
        (*step != "rest" && *step != "end" && *step != "column"))
      return errorResponse(400, "\"step\" must be \"rest\", \"end\" or \"column\"");
    if (!s.analogue) return errorResponse(409, s.name + " is not an analogue input of a module");
    const std::string why = backend_.calibrate(i, step->get<std::string>());
    return why.empty() ? ok() : errorResponse(409, why);
  }
  // /api/set
  if (!s.output) return errorResponse(409, s.name + " is an input (" + s.kind + "), not an output");
  if (s.text) {
    const json* text = member(j, "text");
    if (!text || !text->is_string()) return errorResponse(400, "\"text\" must be a text for " + s.name);
    const std::string t = text->get<std::string>();
    if (t.size() > 200) return errorResponse(400, "text over 200 characters");
    for (char c : t)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
        return errorResponse(400, "text: printable ASCII characters only");
    const std::string why = backend_.setText(i, t);
    return why.empty() ? ok() : errorResponse(409, why);
  }
  const json* value = member(j, "value");
  if (!value || !value->is_number()) return errorResponse(400, "\"value\" must be a number for " + s.name);
  const double v = value->get<double>();
  // The order gives the most precise message: not finite first, then 0 or 1 for digital, 0 to 1
  // for pwm, and for the rest a magnitude of at most 1e6.
  if (!std::isfinite(v)) return errorResponse(400, "value out of range");
  if (s.digital && v != 0 && v != 1) return errorResponse(400, "value out of range: " + s.name + " takes 0 or 1");
  if (s.pwm && (v < 0 || v > 1)) return errorResponse(400, "value out of range: " + s.name + " takes 0 to 1");
  if (std::fabs(v) > 1e6) return errorResponse(400, "value out of range: at most 1e6");
  const std::string why = backend_.setNumber(i, v);
  return why.empty() ? ok() : errorResponse(409, why);
}

// Both kinds of stream are parsed here. /api/live needs an acceptable viewer and may have no
// signals; /api/stream needs at least one signal. On false the cursor may be half filled and must
// not be used.
bool Dashboard::openStream(const HttpRequest& r, StreamCursor* c) {
  const std::string path = pathOf(r.target);
  if (path != "/api/live" && path != "/api/stream") return false;
  *c = StreamCursor{};
  if (path == "/api/live") {
    c->live = true;
    c->viewer = queryValue(r.target, "viewer");
    if (!validViewer(c->viewer)) return false;
  }
  const std::string list = queryValue(r.target, "signals");
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    // "VOLT:raw" becomes VOLT with its rawOf entry set, while a bare ":raw" is too short for the
    // suffix test and is looked up as a name. A comma at the end of the list adds no entry.
    std::string name = list.substr(at, end - at);
    // NAME:raw plots the reading (volts for an analogue input) instead of the value.
    const bool raw = name.size() > 4 && name.compare(name.size() - 4, 4, ":raw") == 0;
    if (raw) name.resize(name.size() - 4);
    const int i = signalIndex(name);
    if (i < 0 || c->signals.size() >= kMaxStreamSignals) return false;
    c->signals.push_back(i);
    c->rawOf.push_back(raw);
    at = end + 1;
  }
  const std::string history = queryValue(r.target, "history");
  if (!history.empty()) {
    char* end = nullptr;
    const double h = std::strtod(history.c_str(), &end);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (*end != '\0' || !(h >= 0 && h <= kMaxHistoryS)) return false;
    c->historyS = h;
  }
  return c->live || !c->signals.empty();
}

std::string Dashboard::nextEvent(StreamCursor* c) {
  if (c->live) return liveEvent(c);
  const std::string frames = plotFrames(c);
  return frames.empty() ? std::string() : "data: " + frames + "\n\n";
}

// Sends frames from the cursor's position on, as one list of times and one list of values per
// plotted signal. The first call picks the start, later ones go on from c->next. An event holds at
// most kMaxEventFrames, so a longer history needs further calls to catch up.
std::string Dashboard::plotFrames(StreamCursor* c) {
  const CycleTrace* t = backend_.trace();
  if (!t) return {};
  const uint64_t written = t->written();
  if (!c->started) {
    c->started = true;
    c->raw.resize(t->signalCount());
    c->values.resize(t->signalCount());
    const uint64_t oldest = written > t->frames() ? written - t->frames() : 0;
    c->next = written > kStreamHistory ? written - kStreamHistory : 0;
    if (c->historyS >= 0 && written > oldest) {
      // The first frame within the history: times only grow, so halve the span kept.
      double last = 0, ms = 0;
      if (t->read(written - 1, &last, c->raw.data(), c->values.data())) {
        // With the last frame at 100000 ms and a history of 10 s, the search looks for the first
        // frame at or after 90000 ms. The last frame itself qualifies, so a history of 0 leaves
        // just that one.
        uint64_t lo = oldest, hi = written - 1;
        while (lo < hi) {
          const uint64_t mid = lo + (hi - lo) / 2;
          if (t->read(mid, &ms, c->raw.data(), c->values.data()) && ms < last - c->historyS * 1000)
            lo = mid + 1;
          else
            hi = mid;
        }
        c->next = lo;
      }
    }
  }
  if (written <= c->next) return {};
  // With 10000 frames written, next at 3000 and a ring of 4096, the cursor jumps to 5904 and 2904
  // frames count as lost.
  uint64_t lost = 0;
  // Frames the ring has overwritten since the last event are counted, not sent.
  if (written - c->next > t->frames()) lost = written - t->frames() - c->next, c->next = written - t->frames();
  const uint64_t first = c->next;
  std::string times;
  std::vector<std::string> series(c->signals.size());
  char num[32];
  int sent = 0;
  for (; c->next < written && sent < kMaxEventFrames; ++c->next) {
    double ms = 0;
    // The writer may overtake this loop, so a frame that was still in the ring above can be gone
    // by now.
    if (!t->read(c->next, &ms, c->raw.data(), c->values.data())) {
      ++lost;
      continue;
    }
    std::snprintf(num, sizeof num, "%s%.3f", sent ? "," : "", ms / 1000.0);
    times += num;
    for (std::size_t k = 0; k < c->signals.size(); ++k) {
      const std::size_t s = static_cast<std::size_t>(c->signals[k]);
      const std::vector<float>& from = c->rawOf[k] ? c->raw : c->values;
      const float v = s < from.size() ? from[s] : 0.0f;
      // The comma depends on sent and not on the frame number, so skipped frames leave no hole and
      // the lists stay equally long. NaN and infinity have no JSON form and go out as 0.
      std::snprintf(num, sizeof num, "%s%.6g", sent ? "," : "", std::isfinite(v) ? static_cast<double>(v) : 0.0);
      series[k] += num;
    }
    ++sent;
  }
  // n: the number of the first frame sent, so that a page reopening the stream with more
  // signals lays the new frames beside those it has.
  std::string e = "{\"n\":" + std::to_string(first) + ",\"lost\":" + std::to_string(lost) + ",\"t\":[" + times +
                  "],\"v\":[";
  for (std::size_t k = 0; k < series.size(); ++k) e += (k ? ",[" : "[") + series[k] + "]";
  e += "]}";
  return e;
}

// Only what changed since the last event: the values of the last cycle (texts with the
// figures), the figures every kStatusEveryMs, the viewer's diagnosis every
// kDiagnosisEveryMs, the events that came.
std::string Dashboard::liveEvent(StreamCursor* c) {
  const double now = platform::processClockMs();
  const std::size_t count = backend_.signals().size();
  json e = json::object();
  json changes = json::array();
  // A fresh cursor has empty lists. The zeros put here were never sent, so until sentAll is set
  // the numbers go out even where they are 0.
  if (c->sentRaw.size() != count) {
    c->sentRaw.assign(count, 0);
    c->sentValue.assign(count, 0);
    c->sentText.assign(count, std::string());
  }
  const CycleTrace* t = backend_.trace();
  if (t && t->written() > 0 && t->signalCount() == count) {
    c->raw.resize(count);
    c->values.resize(count);
    double ms = 0;
    if (t->read(t->written() - 1, &ms, c->raw.data(), c->values.data())) {
      const auto& info = backend_.signals();
      for (std::size_t i = 0; i < count; ++i) {
        if (info[i].text) continue;
        if (c->sentAll && sameBits(c->raw[i], c->sentRaw[i]) && sameBits(c->values[i], c->sentValue[i])) continue;
        c->sentRaw[i] = c->raw[i];
        c->sentValue[i] = c->values[i];
        changes.push_back({i, number(c->raw[i]), number(c->values[i])});
      }
      c->sentAll = true;
      e["at"] = ms;
      // The cycle's time on the wall clock, for the page to tell how late it shows it (the
      // trace of a cabin elsewhere runs on that process's clock).
      if (!backend_.readOnly()) e["atWall"] = wallMsNow() - (now - ms);
    }
  }
  if (now >= c->nextStatusMs) {
    c->nextStatusMs = now + kStatusEveryMs;
    json st = backend_.state();
    // Values are taken out of the state and sent as changes, in the same form of index, raw and
    // value as those from the trace.
    if (st.contains("values")) {
      const json& values = st["values"];
      for (std::size_t i = 0; i < count && i < values.size(); ++i) {
        const json& v = values[i];
        if (!v.is_array() || v.size() < 2) continue;
        const bool text = v[1].is_string();
        // Without a trace (attach before its first frame) every value comes from here.
        if (!text && t && t->written() > 0) continue;
        // The dumped text is what gets compared. sentText starts empty and a dump never is, so a
        // value handled here goes out the first time.
        const std::string shown = v.dump();
        if (c->sentText[i] == shown) continue;
        c->sentText[i] = shown;
        changes.push_back({i, v[0], v[1]});
      }
      st.erase("values");
    }
    e["s"] = st;
  }
  if (now >= c->nextDiagnosisMs) {
    c->nextDiagnosisMs = now + kDiagnosisEveryMs;
    // The call also renews the viewer's seen time, so a page with an active stream is not evicted
    // before idle ones.
    e["d"] = diagnosisOf(c->viewer);
  }
  if (EventLog* log = backend_.events()) {
    uint64_t next = 0;
    json events = log->since(c->eventSeq, &next);
    if (!events.empty()) e["e"] = events;
    c->eventSeq = next;
  }
  if (!changes.empty()) e["c"] = changes;
  // The plotted frames, as /api/stream sends them: one connection a page.
  const std::string frames = c->signals.empty() ? std::string() : plotFrames(c);
  if (frames.empty() && !e.contains("c") && !e.contains("s") && !e.contains("d") && !e.contains("e")) return {};
  const std::string rest = dumpJson(e);
  if (frames.empty()) return "data: " + rest + "\n\n";
  // Joins two JSON objects as text: with rest {"at":5} its opening brace is cut, giving
  // {"p":...,"at":5}. An empty rest is the two characters {}, and then a closing brace is enough.
  return "data: {\"p\":" + frames + (rest.size() > 2 ? "," + rest.substr(1) : "}") + "\n\n";
}

}  // namespace zrn::monitor

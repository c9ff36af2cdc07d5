#include "tools/monitor/dashboard.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/cycle_trace.h"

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

constexpr int kStreamHistory = 1000;   // frames sent when a stream opens
constexpr int kMaxEventFrames = 2000;  // frames in one event at most
constexpr std::size_t kMaxStreamSignals = 16;

}  // namespace

// Names from a configuration may be Windows-1252: bytes that are not UTF-8 become U+FFFD.
std::string dumpJson(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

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

Dashboard::Dashboard(DashBackend& backend, std::string token) : backend_(backend), token_(std::move(token)) {
  const auto& s = backend_.signals();
  for (std::size_t i = 0; i < s.size(); ++i) byName_[upper(s[i].name)] = static_cast<int>(i);
}

int Dashboard::signalIndex(const std::string& name) const {
  const auto it = byName_.find(upper(name));
  return it == byName_.end() ? -1 : it->second;
}

HttpResponse Dashboard::info() const {
  json signals = json::array();
  for (const SignalInfo& s : backend_.signals())
    signals.push_back({{"name", s.name}, {"module", s.module}, {"kind", s.kind}, {"dir", s.dir}, {"unit", s.unit},
                       {"output", s.output}, {"text", s.text}, {"digital", s.digital}, {"pwm", s.pwm},
                       {"analogue", s.analogue}, {"calMin", s.calMin}, {"calMax", s.calMax}});
  HttpResponse r;
  r.body = dumpJson(json{{"readOnly", backend_.readOnly()}, {"modules", backend_.modulesInfo()}, {"signals", signals}});
  return r;
}

HttpResponse Dashboard::handle(const HttpRequest& r) {
  const std::string path = pathOf(r.target);
  const bool get = r.method == "GET" || r.method == "HEAD";
  static const char* const kWrites[] = {"/api/set", "/api/calibrate", "/api/step", "/api/record",
                                        "/api/diagnosis/reset"};
  for (const char* w : kWrites)
    if (path == w) return r.method == "POST" ? write(r) : errorResponse(405, "use POST for " + path);
  if (!get) return errorResponse(405, "method " + r.method + " not allowed on " + path);
  if (path == "/api/info") return info();
  if (path == "/api/state") {
    HttpResponse s;
    s.body = dumpJson(backend_.state());
    return s;
  }
  if (path == "/api/stream") {
    StreamCursor c;
    if (!openStream(r, &c)) return errorResponse(400, "stream: give signals=NAME,NAME (1 to 16 known signals)");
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

HttpResponse Dashboard::write(const HttpRequest& r) {
  if (r.body.size() > kMaxBody) return errorResponse(413, "body over " + std::to_string(kMaxBody) + " bytes");
  const std::string path = pathOf(r.target);
  const bool cabinWrite = path != "/api/diagnosis/reset";
  if (cabinWrite) {
    if (backend_.readOnly()) return errorResponse(403, "read-only: attached to a cabin another program runs");
    if (r.token.empty()) return errorResponse(401, "missing token: open the URL the monitor printed");
    if (!sameToken(r.token, token_)) return errorResponse(403, "bad token");
  }
  if (r.contentType.compare(0, 16, "application/json") != 0)
    return errorResponse(415, "the body must be application/json");
  const json j = json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return errorResponse(400, "malformed JSON: an object is expected");
  if (path == "/api/diagnosis/reset") {
    backend_.resetDiagnosis();
    return ok();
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
  if (!std::isfinite(v)) return errorResponse(400, "value out of range");
  if (s.digital && v != 0 && v != 1) return errorResponse(400, "value out of range: " + s.name + " takes 0 or 1");
  if (s.pwm && (v < 0 || v > 1)) return errorResponse(400, "value out of range: " + s.name + " takes 0 to 1");
  if (std::fabs(v) > 1e6) return errorResponse(400, "value out of range: at most 1e6");
  const std::string why = backend_.setNumber(i, v);
  return why.empty() ? ok() : errorResponse(409, why);
}

bool Dashboard::openStream(const HttpRequest& r, StreamCursor* c) const {
  if (pathOf(r.target) != "/api/stream") return false;
  const std::string list = queryValue(r.target, "signals");
  c->signals.clear();
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const int i = signalIndex(list.substr(at, end - at));
    if (i < 0 || c->signals.size() >= kMaxStreamSignals) return false;
    c->signals.push_back(i);
    at = end + 1;
  }
  return !c->signals.empty();
}

std::string Dashboard::nextEvent(StreamCursor* c) const {
  const CycleTrace* t = backend_.trace();
  if (!t) return {};
  const uint64_t written = t->written();
  if (!c->started) {
    c->started = true;
    c->next = written > kStreamHistory ? written - kStreamHistory : 0;
    c->raw.resize(t->signalCount());
    c->values.resize(t->signalCount());
  }
  if (written <= c->next) return {};
  uint64_t lost = 0;
  // Frames the ring has overwritten since the last event are counted, not sent.
  if (written - c->next > t->frames()) lost = written - t->frames() - c->next, c->next = written - t->frames();
  std::string times;
  std::vector<std::string> series(c->signals.size());
  char num[32];
  int sent = 0;
  for (; c->next < written && sent < kMaxEventFrames; ++c->next) {
    double ms = 0;
    if (!t->read(c->next, &ms, c->raw.data(), c->values.data())) {
      ++lost;
      continue;
    }
    std::snprintf(num, sizeof num, "%s%.3f", sent ? "," : "", ms / 1000.0);
    times += num;
    for (std::size_t k = 0; k < c->signals.size(); ++k) {
      const std::size_t s = static_cast<std::size_t>(c->signals[k]);
      const float v = s < c->values.size() ? c->values[s] : 0.0f;
      std::snprintf(num, sizeof num, "%s%.6g", sent ? "," : "", std::isfinite(v) ? static_cast<double>(v) : 0.0);
      series[k] += num;
    }
    ++sent;
  }
  std::string e = "data: {\"lost\":" + std::to_string(lost) + ",\"t\":[" + times + "],\"v\":[";
  for (std::size_t k = 0; k < series.size(); ++k) e += (k ? ",[" : "[") + series[k] + "]";
  e += "]}\n\n";
  return e;
}

}  // namespace zrn::monitor

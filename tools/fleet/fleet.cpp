/*
 * Asks Prometheus for a set of samples and folds the answers into one JSON entry per cabin.
 * collectFleet runs the queries one after another and keeps the raw answers in FleetAnswers;
 * summariseFleet joins them by cabin and module in maps local to the call, so the two share no
 * state. A cabin exists as soon as one answer names it, and a number that was not measured stays
 * NaN until finite writes it as null. Summarise after collectFleet has returned true, since a
 * failure leaves later answers unfilled.
 */
#include "tools/fleet/fleet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/platform.h"
#include "tools/fleet/prometheus.h"

namespace zrn::fleet {

using nlohmann::json;

namespace {

std::string label(const json& metric, const char* key) {
  const auto it = metric.find(key);
  return it != metric.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A cabin's name: its `cabin` label, or the instance when the target has none.
std::string cabinOf(const json& metric) {
  std::string c = label(metric, "cabin");
  return c.empty() ? label(metric, "instance") : c;
}

// A sample's value ("NaN", "+Inf" too); NaN when malformed.
double valueOf(const json& sample) {
  if (!sample.is_array() || sample.size() != 2 || !sample[1].is_string()) return std::nan("");
  return std::strtod(sample[1].get<std::string>().c_str(), nullptr);
}

// Returns a reference into data, so data must outlive it. The static empty array gives a missing
// or odd "result" something lasting to refer to, and loops over it then do nothing.
const json& results(const json& data) {
  static const json none = json::array();
  const auto it = data.find("result");
  return it != data.end() && it->is_array() ? *it : none;
}

// Calls f(cabin, metric, value) for each sample of an instant vector.
template <class F>
void eachSample(const json& data, F f) {
  for (const json& r : results(data)) {
    if (!r.is_object() || !r.contains("metric") || !r["metric"].is_object()) continue;
    f(cabinOf(r["metric"]), r["metric"], valueOf(r.value("value", json())));
  }
}

// JSON has no NaN or infinity, so a number that is unknown goes out as null.
json finite(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// NaN means no sample came. linked starts true, so seenLinked is what tells a measured link from
// the default.
struct Module {
  std::string index, name, type, address;
  bool linked = true, seenLinked = false;
  double loss = std::nan(""), roundTrip = std::nan("");
  bool fake() const { return !type.empty() && type[0] == '-'; }
};

// The NaN defaults matter in comparisons: NaN == 0 is false, so a cabin without an `up` sample is
// not taken for down. safeToday starts at 0 because it is a sum.
struct Cabin {
  std::string name, instance;
  double up = std::nan(""), reporting = std::nan(""), started = std::nan(""), safeNow = std::nan("");
  double safeToday = 0;
  std::map<std::string, Module> modules;  // by index
  json alerts = json::array();
  // Two parallel arrays, times first and values second, always of equal length.
  json spark = json::array({json::array(), json::array()});
};

Module& moduleOf(Cabin& c, const json& metric) {
  Module& m = c.modules[label(metric, "module")];
  m.index = label(metric, "module");
  // The round-trip query groups by cabin and module, so its series bring no name, type or address.
  // Filling just the empty fields keeps what another series gave, whatever the order of the
  // answers.
  if (m.name.empty()) m.name = label(metric, "name");
  if (m.type.empty()) m.type = label(metric, "type");
  if (m.address.empty()) m.address = label(metric, "address");
  return m;
}

// The worst module first: one down (FAKE modules never answer), then the highest loss.
double badness(const Module& m, bool started) {
  // 2 ranks a dead link above a loss ratio of up to 1, and -1 below ranks a module without a loss
  // sample under one that lost nothing (0).
  if (m.seenLinked && !m.linked && !m.fake() && started) return 2;
  return std::isfinite(m.loss) ? m.loss : -1;
}

// The order of the tests is the priority: a failed scrape hides the alerts, and alerts hide
// silence and idleness. Pending alerts do not count, and a firing one of any severity but
// "critical" is a warning.
std::string status(const Cabin& c) {
  if (c.up == 0) return "down";
  bool critical = false, warning = false;
  for (const json& a : c.alerts) {
    if (a.value("state", "") != "firing") continue;
    (a.value("severity", "") == "critical" ? critical : warning) = true;
  }
  if (critical) return "fault";
  if (warning) return "warning";
  // A missing sample counts as silent here, while a missing `started` falls through to "ok".
  if (c.reporting == 0 || std::isnan(c.reporting)) return "silent";
  if (c.started == 0) return "idle";
  return "ok";
}

}  // namespace

double secondsSinceMidnight() {
  const platform::LocalTime t = platform::localTime();
  return std::max(60.0, t.hour * 3600.0 + t.minute * 60.0 + t.second);
}

bool collectFleet(const Prometheus& p, const std::string& job, double now, double daySeconds, FleetAnswers* out,
                  std::string* error) {
  // The job name enters the PromQL string unescaped, so it must hold no quote or backslash; main
  // admits it through plainName.
  const std::string sel = "{job=\"" + job + "\"}";
  const std::string rate1m = "[1m])";
  // Lost answers per frame sent over the last minute: 2 lost and 100 sent per second give 0.02.
  // With nothing sent the division is 0/0, which PromQL answers with NaN.
  const std::string loss = "rate(zrntelvo_module_answers_lost_total" + sel + rate1m +
                           " / rate(zrntelvo_module_frames_sent_total" + sel + rate1m;
  const struct {
    std::string promql;
    json* to;
  } instant[] = {
      {"up" + sel, &out->up},
      {"zrntelvo_up" + sel, &out->reporting},
      {"zrntelvo_started" + sel, &out->started},
      {"zrntelvo_module_linked" + sel, &out->linked},
      {loss, &out->loss},
      {"histogram_quantile(0.99, sum by (cabin, module, le) (rate(zrntelvo_module_round_trip_seconds_bucket" + sel +
           rate1m + "))",
       &out->roundTrip},
      {"zrntelvo_host_safe_state" + sel, &out->safeNow},
      {"round(increase(zrntelvo_host_safe_entries_total" + sel + "[" + std::to_string(static_cast<long>(daySeconds)) +
           "s]))",
       &out->safeToday},
  };
  for (const auto& q : instant)
    if (!p.query(q.promql, q.to, error)) return false;
  if (!p.alerts(&out->alerts, error)) return false;
  // An hour in 30 s steps gives at most 3600 / 30 + 1 = 121 points per cabin.
  return p.queryRange("max by (cabin) (" + loss + ")", now - 3600, now, 30, &out->spark, error);
}

json summariseFleet(const FleetAnswers& a) {
  std::map<std::string, Cabin> cabins;
  // Creates the cabin on first use. The map also sorts the output by name, so rows keep their
  // order between refreshes.
  auto cabin = [&](const std::string& name) -> Cabin& {
    Cabin& c = cabins[name];
    c.name = name;
    return c;
  };
  eachSample(a.up, [&](const std::string& n, const json& m, double v) {
    Cabin& c = cabin(n);
    c.up = v;
    c.instance = label(m, "instance");
  });
  eachSample(a.reporting, [&](const std::string& n, const json& m, double v) {
    Cabin& c = cabin(n);
    c.reporting = v;
    // The instance from `up` wins; this one serves a cabin that `up` did not name.
    if (c.instance.empty()) c.instance = label(m, "instance");
  });
  eachSample(a.started, [&](const std::string& n, const json&, double v) { cabin(n).started = v; });
  eachSample(a.safeNow, [&](const std::string& n, const json&, double v) { cabin(n).safeNow = v; });
  eachSample(a.safeToday, [&](const std::string& n, const json&, double v) {
    // Adds up, since a cabin may have several series; one NaN would spoil the whole sum.
    if (std::isfinite(v)) cabin(n).safeToday += v;
  });
  eachSample(a.linked, [&](const std::string& n, const json& m, double v) {
    Module& mod = moduleOf(cabin(n), m);
    mod.linked = v != 0;
    mod.seenLinked = true;
  });
  eachSample(a.loss, [&](const std::string& n, const json& m, double v) { moduleOf(cabin(n), m).loss = v; });
  eachSample(a.roundTrip, [&](const std::string& n, const json& m, double v) { moduleOf(cabin(n), m).roundTrip = v; });

  // The alerts answer holds its list under "alerts", not "result", so results() cannot read it.
  const auto alertList = a.alerts.find("alerts");
  if (alertList != a.alerts.end() && alertList->is_array()) {
    for (const json& al : *alertList) {
      if (!al.is_object() || !al.contains("labels") || !al["labels"].is_object()) continue;
      const json& l = al["labels"];
      const std::string n = cabinOf(l);
      // An alert with neither a cabin nor an instance label belongs to no row.
      if (n.empty()) continue;
      cabin(n).alerts.push_back({{"name", label(l, "alertname")}, {"severity", label(l, "severity")},
                                 {"state", al.value("state", "")}, {"module", label(l, "module")},
                                 {"moduleName", label(l, "name")},
                                 {"summary", al.contains("annotations") && al["annotations"].is_object()
                                                 ? al["annotations"].value("summary", "")
                                                 : ""}});
    }
  }
  for (const json& r : results(a.spark)) {
    if (!r.is_object() || !r.contains("metric") || !r.contains("values") || !r["values"].is_array()) continue;
    Cabin& c = cabin(cabinOf(r["metric"]));
    for (const json& s : r["values"]) {
      if (!s.is_array() || s.size() != 2 || !s[0].is_number()) continue;
      c.spark[0].push_back(s[0]);
      // A NaN is pushed as null rather than dropped, which keeps the values in step with the
      // times.
      c.spark[1].push_back(finite(valueOf(s)));
    }
  }

  json out = json::array();
  for (auto& [name, c] : cabins) {
    const bool started = c.started == 1;
    const Module* worst = nullptr;
    double loss = std::nan(""), roundTrip = std::nan("");
    for (const auto& [index, m] : c.modules) {
      // The strict comparison keeps the first module on a tie. Indexes are strings, so "10" comes
      // before "2".
      if (!worst || badness(m, started) > badness(*worst, started)) worst = &m;
      // Negating <= makes the test true while loss is still NaN, so the first finite value is
      // taken; after that just a larger one replaces it, as 0.03 does 0.01.
      if (std::isfinite(m.loss) && !(m.loss <= loss)) loss = m.loss;
      if (std::isfinite(m.roundTrip) && !(m.roundTrip <= roundTrip)) roundTrip = m.roundTrip;
    }
    json w = nullptr;
    // A cabin without modules keeps null here. A module whose link was never measured, or a fake
    // one, is reported as linked.
    if (worst)
      w = {{"module", worst->index}, {"name", worst->name}, {"address", worst->address},
           {"linked", worst->linked || !worst->seenLinked || worst->fake()}, {"loss", finite(worst->loss)},
           {"roundTrip", finite(worst->roundTrip)}};
    const std::string base = c.instance.empty() ? "" : "http://" + c.instance;
    out.push_back({{"cabin", name}, {"instance", c.instance}, {"status", status(c)}, {"up", finite(c.up)},
                   {"reporting", finite(c.reporting)}, {"started", finite(c.started)},
                   {"safeNow", finite(c.safeNow)}, {"safeToday", c.safeToday}, {"worst", w},
                   {"loss", finite(loss)}, {"roundTrip", finite(roundTrip)}, {"modules", c.modules.size()},
                   {"alerts", c.alerts}, {"spark", c.spark},
                   {"dashboard", base.empty() ? "" : base + "/"},
                   {"bundle", base.empty() ? "" : base + "/api/bundle"}});
  }
  return json{{"cabins", out}};
}

}  // namespace zrn::fleet

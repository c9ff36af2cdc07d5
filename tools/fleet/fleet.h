// The fleet's summary: what Prometheus knows of every cabin, one entry per cabin, as the
// fleet page shows it. Collecting (the queries) is apart from summarising (a pure function
// of their answers), so that a test can summarise answers it wrote itself.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace zrn::fleet {

class Prometheus;

// The "data" of each query's answer (the shapes of Prometheus's HTTP API).
struct FleetAnswers {
  nlohmann::json up, reporting, started, linked, loss, roundTrip, safeNow, safeToday, alerts, spark;
};

// Runs every query for the scrape job `job` at time `now` (seconds since 1970); the day's
// safe-state entries count over the last `daySeconds`. False with the first failure's reason.
bool collectFleet(const Prometheus& p, const std::string& job, double now, double daySeconds, FleetAnswers* out,
                  std::string* error);

// {"cabins": [...]}: per cabin its name, instance, status ("down", "fault", "warning",
// "silent", "idle", "ok"), worst module, loss, round-trip p99, safe entries today, alerts,
// sparkline (the worst module's loss over the last hour) and its agent's links.
nlohmann::json summariseFleet(const FleetAnswers& a);

// Seconds since the last local midnight (at least 60, so a query window is never empty).
double secondsSinceMidnight();

}  // namespace zrn::fleet

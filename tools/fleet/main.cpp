// zrntelvo-fleet PROMETHEUS_URL --http [ADDR:]PORT: every cabin of the fleet on one page,
// from what Prometheus scraped of their agents (deploy/prometheus/, docs/fleet.md).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/fleet/fleet.h"
#include "tools/fleet/page.h"
#include "tools/fleet/prometheus.h"
#include "tools/monitor/http_server.h"
#include "zrntelvo.h"

namespace {

using zrn::monitor::parseNumber;

using nlohmann::json;

// The handler does no more than set this flag, as little else is allowed in a signal handler; the
// polling loop and its wait both read it.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: zrntelvo-fleet PROMETHEUS_URL --http [ADDR:]PORT [options]\n"
               "  PROMETHEUS_URL     where Prometheus answers, like http://127.0.0.1:9090\n"
               "  --http [ADDR:]PORT serve the fleet page there (address 127.0.0.1 unless given; port 0: any)\n"
               "  --job NAME         the scrape job of the cabins' agents (default zrntelvo)\n"
               "  --refresh SECONDS  how often Prometheus is asked (default 5)\n"
               "  --allow-host NAME  a host name the page may be reached by, besides addresses and localhost\n"
               "  --seconds N        stop after N seconds (default: run until Ctrl-C)\n"
               "  --version          print the version and exit\n"
               "  --help, -h         print this help and exit\n");
}

// Admits characters that mean the same inside a quoted PromQL label value, so a job name needs no
// escaping. Host names for --allow-host pass the same test.
bool plainName(const std::string& s) {
  if (s.empty() || s.size() > 200) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':')) return false;
  return true;
}

}  // namespace

// Parses the options, starts the page's server, then polls Prometheus on this thread until a
// signal or the time limit. Exit codes: 2 for a bad command line, 1 when the server cannot start,
// 0 otherwise.
int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zrntelvo-fleet %s\n", ZRNTELVO_VERSION_STRING);
    return 0;
  }
  if (argc < 2 || argv[1][0] == '-') {
    usage(stderr);
    return 2;
  }
  std::string error;
  zrn::fleet::PrometheusUrl url;
  if (!zrn::fleet::parsePrometheusUrl(argv[1], &url, &error)) {
    std::fprintf(stderr, "zrntelvo-fleet: %s\n", error.c_str());
    return 2;
  }
  std::string listen, address, job = "zrntelvo";
  uint16_t port = 0;
  double refresh = 5, seconds = 0;
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Null after the last argument, so an option lacking its value fails its test and ends in the
    // error branch, as does one whose value is refused.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--http" && next) {
      listen = argv[++i];
    } else if (a == "--job" && next && plainName(next)) {
      job = argv[++i];
    } else if (a == "--refresh" && next && parseNumber(next, 0.5, 3600, &refresh)) {
      // parseNumber has already stored the value, so just the argument is skipped.
      ++i;
    } else if (a == "--seconds" && next && parseNumber(next, 0, 1e7, &seconds)) {
      ++i;
    } else if (a == "--allow-host" && next && plainName(next)) {
      names.push_back(argv[++i]);
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "zrntelvo-fleet: bad or incomplete option %s\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (listen.empty() || !zrn::monitor::parseListenAddress(listen, &address, &port)) {
    std::fprintf(stderr, "zrntelvo-fleet: give --http [ADDR:]PORT (like --http 8090 or --http 127.0.0.1:8090)\n");
    return 2;
  }

  // Guards snapshot, which the page's callback reads and the polling loop writes. Both are
  // declared before page and server, so they are destroyed after them.
  zrn::platform::Mutex lock;
  // A complete body from the start: a request before the first round gets no cabins and the
  // reason.
  json snapshot = {{"prometheus", url.text()}, {"job", job}, {"refresh", refresh}, {"updated", nullptr},
                   {"error", "not asked yet"}, {"cabins", json::array()}};
  zrn::fleet::FleetPage page([&] {
    zrn::platform::LockGuard g(lock);
    // By default dump throws on text that is not valid UTF-8; labels come from outside, so bad
    // bytes are replaced instead.
    return snapshot.dump(-1, ' ', false, json::error_handler_t::replace);
  });
  zrn::monitor::HttpLimits limits;
  limits.tokenSlots = 0;  // no client has a token to give
  zrn::monitor::HttpServer server(page, limits);
  for (const std::string& n : names) server.allowHost(n);
  if (!server.start(address, port, &error)) {
    std::fprintf(stderr, "zrntelvo-fleet: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const bool v6 = address.find(':') != std::string::npos;
  std::printf("zrntelvo-fleet: Prometheus %s, job %s\nfleet page: http://%s:%u/\n", url.text().c_str(), job.c_str(),
              (v6 ? "[" + address + "]" : address).c_str(), server.port());
  // Shows the address at once even when stdout is a pipe, which is normally buffered in full.
  std::fflush(stdout);

  const zrn::fleet::Prometheus prometheus(url, 3000);
  namespace pf = zrn::platform;
  // 0 stands for no limit; --seconds 10 ends 10000 ms from here, checked between rounds.
  const double end = seconds > 0 ? pf::processClockMs() + seconds * 1000 : 0;
  std::string lastError;
  while (!gStop && (end == 0 || pf::processClockMs() < end)) {
    const double now = static_cast<double>(std::time(nullptr));
    zrn::fleet::FleetAnswers answers;
    std::string why;
    // Queries and summary run before the lock is taken, so page requests do not wait for
    // Prometheus.
    const bool ok = zrn::fleet::collectFleet(prometheus, job, now, zrn::fleet::secondsSinceMidnight(), &answers, &why);
    json cabins = ok ? zrn::fleet::summariseFleet(answers)["cabins"] : json();
    {
      zrn::platform::LockGuard g(lock);
      // Empty after a good round, which clears the old error. After a failed one the cabins and
      // their "updated" time stay, so the page can show the last good state and its age.
      snapshot["error"] = why;
      if (ok) {
        snapshot["cabins"] = std::move(cabins);
        snapshot["updated"] = now;
      }
    }
    // Prints a reason when it changes, so a long outage with one cause gives one line, not one per
    // refresh.
    if (why != lastError && !why.empty()) std::fprintf(stderr, "zrntelvo-fleet: %s\n", why.c_str());
    if (why != lastError && why.empty() && !lastError.empty()) std::fprintf(stderr, "zrntelvo-fleet: Prometheus answers again\n");
    lastError = why;
    // Waits in 50 ms slices, so a signal ends the wait soon even with a refresh of an hour.
    for (double wake = pf::processClockMs() + refresh * 1000; !gStop && pf::processClockMs() < wake;) pf::sleepMs(50);
  }
  // Stops the server while the page, lock and snapshot it uses still exist.
  server.stop();
  return 0;
}

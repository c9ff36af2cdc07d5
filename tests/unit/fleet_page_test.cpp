// The fleet page: requests it refuses never read the fleet (who may ask at all is the
// monitor's HTTP server's check), Prometheus URLs it refuses say why, and the summary of
// hand-written Prometheus answers puts each fault on its cabin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/fleet/fleet.h"
#include "tools/fleet/page.h"
#include "tools/fleet/prometheus.h"

namespace zrn::fleet {
namespace {

using nlohmann::json;

TEST(FleetPage, RefusesWhatIsNotAReadAndNeverReadsTheFleetThen) {
  int reads = 0;
  // The comma operator counts the call before the answer is returned, so reads goes up once for
  // each time the page asks for the fleet.
  FleetPage page([&] { return ++reads, std::string("{\"cabins\":[]}"); });
  const struct {
    const char* method;
    const char* target;
    const char* body;
    int status;
  } cases[] = {
      {"GET", "/api/fleet", "", 200},
      {"HEAD", "/api/fleet", "", 200},
      {"GET", "/api/fleet?x=1", "", 200},
      {"POST", "/api/fleet", "", 405},
      {"PUT", "/api/fleet", "{}", 405},
      {"DELETE", "/", "", 405},
      {"OPTIONS", "/api/fleet", "", 405},
      {"GET", "/api/fleet", "{}", 400},
      {"GET", "/api/other", "", 404},
      {"GET", "/../etc/passwd", "", 404},
      {"GET", "/index.html/../x", "", 404},
  };
  // PUT with a body expects 405, not 400, so the method is judged before the body; a query string
  // does not stop /api/fleet from matching.
  for (const auto& c : cases) {
    const int before = reads;
    monitor::HttpRequest r;
    r.method = c.method;
    r.target = c.target;
    r.body = c.body;
    const monitor::HttpResponse out = page.handle(r);
    EXPECT_EQ(out.status, c.status) << c.method << " " << c.target << ": " << out.body;
    // Compares with the count taken before this request, so one wrong case does not spoil the ones
    // after it.
    EXPECT_EQ(reads - before, c.status == 200 ? 1 : 0) << c.method << " " << c.target;
    if (c.status != 200) {
      // The fallback is true, so a refusal that leaves out ok fails here just as one that says
      // true.
      EXPECT_EQ(json::parse(out.body).value("ok", true), false);
    }
  }
}

TEST(FleetPage, ServesItsPageWithTheDashboardsStyle) {
  // The fleet reader returns an empty string, so a non-empty body must be the page's own content.
  FleetPage page([] { return std::string(); });
  for (const char* path : {"/", "/fleet.js", "/fleet.css", "/style.css"}) {
    monitor::HttpRequest r;
    r.method = "GET";
    r.target = path;
    const monitor::HttpResponse out = page.handle(r);
    EXPECT_EQ(out.status, 200) << path;
    EXPECT_FALSE(out.body.empty()) << path;
    if (std::string(path) == "/") {
      EXPECT_EQ(out.contentType.rfind("text/html", 0), 0u);
    }
  }
}

TEST(FleetPrometheusUrl, TakesPlainHttpAndSaysWhatIsWrongOtherwise) {
  const struct {
    const char* text;
    const char* host;
    const char* port;
    const char* prefix;
    const char* error;  // a piece of the reason, "" when accepted
  } cases[] = {
      {"http://127.0.0.1:9090", "127.0.0.1", "9090", "", ""},
      {"http://127.0.0.1", "127.0.0.1", "9090", "", ""},
      {"http://desk:9091/prometheus/", "desk", "9091", "/prometheus", ""},
      {"http://[::1]:9090", "::1", "9090", "", ""},
      {"https://127.0.0.1:9090", "", "", "", "https is not supported"},
      {"127.0.0.1:9090", "", "", "", "must start with http://"},
      {"http://:9090", "", "", "", "no host"},
      {"http://127.0.0.1:99999", "", "", "", "bad port"},
      {"http://127.0.0.1:0", "", "", "", "bad port"},
      {"http://127.0.0.1:90a", "", "", "", "bad port"},
      {"http://user:pw@127.0.0.1:9090", "", "", "", "user or password"},
      {"http://127.0.0.1:9090/a?b", "", "", "", "path"},
      {"http://[::1:9090", "", "", "", "unclosed"},
  };
  // Accepted URLs are normalised: a missing port becomes 9090, the brackets of [::1] go, and the
  // slash ending /prometheus/ is dropped. A port must be a whole number in range, so 90a is
  // refused rather than read as 90.
  for (const auto& c : cases) {
    PrometheusUrl u;
    std::string error;
    const bool ok = parsePrometheusUrl(c.text, &u, &error);
    EXPECT_EQ(ok, *c.error == '\0') << c.text << ": " << error;
    if (ok) {
      EXPECT_EQ(u.host, c.host) << c.text;
      EXPECT_EQ(u.port, c.port) << c.text;
      EXPECT_EQ(u.prefix, c.prefix) << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
  }
  // Spaces become %20, not +, and the braces, quotes and equals signs of a query are escaped too.
  EXPECT_EQ(urlEncode("up{job=\"z\"} == 0"), "up%7Bjob%3D%22z%22%7D%20%3D%3D%200");
}

// Builds an instant-vector answer in Prometheus's shape, one result per label set. Each value is a
// pair of a time and a number written as a string, which is how NaN can appear in JSON; the time
// is fixed at 1.0.
json vec(std::vector<std::pair<json, std::string>> samples) {
  json r = json::array();
  for (auto& [m, v] : samples) r.push_back({{"metric", m}, {"value", json::array({1.0, v})}});
  return {{"resultType", "vector"}, {"result", r}};
}

// Label values are strings even for numbers, so the module index and type are passed as text.
json mod(const char* cabin, const char* index, const char* name, const char* type) {
  return {{"cabin", cabin}, {"module", index}, {"name", name}, {"type", type}, {"address", "127.0.0.2"}};
}

TEST(FleetSummary, PutsEachFaultOnItsCabinAndModule) {
  FleetAnswers a;
  // c3 is the one cabin that is down, and it is missing from the other answers, so its row can
  // come only from this one.
  a.up = vec({{{{"cabin", "c1"}, {"instance", "127.1.1.2:9612"}}, "1"},
              {{{"cabin", "c2"}, {"instance", "127.1.2.2:9612"}}, "1"},
              {{{"cabin", "c3"}, {"instance", "127.1.3.2:9612"}}, "0"},
              {{{"cabin", "c4"}, {"instance", "127.1.4.2:9612"}}, "1"},
              {{{"cabin", "c5"}, {"instance", "127.1.5.2:9612"}}, "1"}});
  a.reporting = vec({{{{"cabin", "c1"}}, "1"}, {{{"cabin", "c2"}}, "1"}, {{{"cabin", "c4"}}, "0"}, {{{"cabin", "c5"}}, "1"}});
  a.started = vec({{{{"cabin", "c1"}}, "1"}, {{{"cabin", "c2"}}, "1"}, {{{"cabin", "c5"}}, "0"}});
  a.linked = vec({{mod("c1", "0", "DASH", "0"), "1"}, {mod("c1", "1", "PEDALS", "3"), "1"},
                  {mod("c2", "0", "DASH", "0"), "0"}, {mod("c2", "1", "PEDALS", "3"), "1"},
                  {mod("c2", "2", "SPARE", "-1"), "0"}});
  // The NaN loss of c2's PEDALS must not make it that cabin's worst module.
  a.loss = vec({{mod("c1", "0", "DASH", "0"), "0.01"}, {mod("c1", "1", "PEDALS", "3"), "0.3"},
                {mod("c2", "0", "DASH", "0"), "1"}, {mod("c2", "1", "PEDALS", "3"), "NaN"}});
  a.roundTrip = vec({{mod("c1", "0", "DASH", "0"), "0.0004"}, {mod("c1", "1", "PEDALS", "3"), "0.0021"}});
  a.safeToday = vec({{{{"cabin", "c1"}}, "2"}});
  a.alerts = {{"alerts", json::array({
                             {{"labels", {{"alertname", "ZrntelvoModuleLoss"}, {"severity", "warning"}, {"cabin", "c1"},
                                          {"module", "1"}, {"name", "PEDALS"}}},
                              {"state", "firing"}},
                             {{"labels", {{"alertname", "ZrntelvoModuleDown"}, {"severity", "critical"}, {"cabin", "c2"},
                                          {"module", "0"}, {"name", "DASH"}}},
                              {"state", "firing"}},
                             {{"labels", {{"alertname", "ZrntelvoHeldSafe"}, {"severity", "critical"}, {"cabin", "c5"}}},
                              {"state", "pending"}},
                             {{"labels", {{"alertname", "Watchdog"}}}, {"state", "firing"}},
                         })}};
  a.spark = {{"resultType", "matrix"},
             {"result", json::array({{{"metric", {{"cabin", "c1"}}},
                                      {"values", json::array({json::array({10.0, "0.25"}), json::array({40.0, "NaN"})})}}})}};
  const json cabins = summariseFleet(a)["cabins"];
  // One row per cabin in up, c3 included; the Watchdog alert has no cabin label and adds none.
  ASSERT_EQ(cabins.size(), 5u);
  auto cabin = [&](const char* n) {
    for (const json& c : cabins)
      if (c["cabin"] == n) return c;
    // A fatal assertion cannot be used in a function that returns a value, so this records the
    // failure and a null is returned.
    ADD_FAILURE() << "no cabin " << n;
    return json();
  };
  const json c1 = cabin("c1"), c2 = cabin("c2"), c3 = cabin("c3"), c4 = cabin("c4"), c5 = cabin("c5");
  EXPECT_EQ(c1["status"], "warning");
  EXPECT_EQ(c1["worst"]["name"], "PEDALS");
  // The larger of 0.01 and 0.3, not their mean; the round trip below is likewise 0.0021, not the
  // 0.0004 of DASH.
  EXPECT_DOUBLE_EQ(c1["loss"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(c1["roundTrip"].get<double>(), 0.0021);
  EXPECT_EQ(c1["safeToday"], 2);
  // Both links are built from the instance label of the up sample, host and port together.
  EXPECT_EQ(c1["dashboard"], "http://127.1.1.2:9612/");
  EXPECT_EQ(c1["bundle"], "http://127.1.1.2:9612/api/bundle");
  // The [time, value] pairs turn into two parallel lists, times first, and NaN becomes null
  // because JSON has no such number.
  EXPECT_EQ(c1["spark"], json::parse("[[10.0, 40.0], [0.25, null]]"));
  // The module down is the worst, not the FAKE one that never answers.
  EXPECT_EQ(c2["status"], "fault");
  EXPECT_EQ(c2["worst"]["module"], "0");
  EXPECT_EQ(c2["worst"]["linked"], false);
  ASSERT_EQ(c2["alerts"].size(), 1u);
  EXPECT_EQ(c2["alerts"][0]["moduleName"], "DASH");
  EXPECT_EQ(c3["status"], "down");
  // c4 is up but its reporting is 0 and it has no started sample, which is told apart from c3,
  // where up itself is 0.
  EXPECT_EQ(c4["status"], "silent");
  EXPECT_EQ(c5["status"], "idle");  // a pending alert colours nothing yet
  // Though it leaves the status at idle, the pending alert is still listed with its state.
  EXPECT_EQ(c5["alerts"][0]["state"], "pending");
}

}  // namespace
}  // namespace zrn::fleet

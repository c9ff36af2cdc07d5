// The dashboard's request handling against a stand-in backend: every bad request gets its
// 4xx and reaches nothing; good writes reach the backend; the stream sends every frame of
// the cycle trace; the channel diagnosis flags what it should.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/cycle_trace.h"
#include "tools/monitor/dashboard.h"
#include "tools/monitor/diagnosis.h"

namespace zrn::monitor {
namespace {

using nlohmann::json;

class FakeBackend : public DashBackend {
 public:
  FakeBackend() {
    SignalInfo lamp{"LAMP1", "DASH", "BO", "out", "bit", true, false, true, false, false, 0, 0};
    SignalInfo fan{"FAN", "DASH", "PWM", "out", "counts", true, false, false, true, false, 0, 0};
    SignalInfo text{"DISPLAY", "DASH", "CHAR", "out", "", true, true, false, false, false, 0, 0};
    SignalInfo gas{"GAS", "PEDALS", "AI", "in", "V", false, false, false, false, true, 0.2f, 4.8f};
    SignalInfo key{"KEY_SW", "DASH", "BI", "in", "bit", false, false, true, false, false, 0, 0};
    signals_ = {lamp, fan, text, gas, key};
  }
  bool readOnly() const override { return readOnly_; }
  const std::vector<SignalInfo>& signals() const override { return signals_; }
  json modulesInfo() const override { return json::array(); }
  json state() override { return json::object(); }
  const CycleTrace* trace() const override { return trace_.get(); }
  std::string setNumber(int s, double v) override { return log("set " + signals_[s].name + "=" + std::to_string(v)); }
  std::string setText(int s, const std::string& t) override { return log("text " + signals_[s].name + "=" + t); }
  std::string calibrate(int s, const std::string& step) override { return log("cal " + signals_[s].name + " " + step); }
  std::string stepThrough(bool on) override { return log(on ? "step on" : "step off"); }
  std::string stepAction(const std::string& a) override { return log("step " + a); }
  std::string record(bool on) override { return log(on ? "record on" : "record off"); }
  bool captureFile(std::string*) override { return false; }

  std::string log(const std::string& call) {
    calls.push_back(call);
    return {};
  }
  std::vector<std::string> calls;
  bool readOnly_ = false;
  std::vector<SignalInfo> signals_;
  std::unique_ptr<CycleTrace> trace_;
};

HttpRequest post(const std::string& path, const std::string& body, const std::string& token = "secret") {
  return HttpRequest{"POST", path, body, token, "application/json"};
}

TEST(DashboardRequests, BadRequestsAreRefusedAndChangeNothing) {
  FakeBackend b;
  Dashboard d(b, "secret");
  struct Case {
    HttpRequest r;
    int status;
    const char* why;
  } cases[] = {
      {post("/api/set", R"({"signal":"LAMP1","value":1})", ""), 401, "missing token"},
      {post("/api/set", R"({"signal":"LAMP1","value":1})", "secreT"), 403, "bad token"},
      {post("/api/set", R"({"signal":"LAMP1","value":1})", "secret0"), 403, "longer token"},
      {post("/api/calibrate", R"({"signal":"GAS","step":"rest"})", ""), 401, "calibration without token"},
      {post("/api/record", R"({"on":true})", "nope"), 403, "record with a bad token"},
      {post("/api/set", R"({"signal":"NO_SUCH","value":1})"), 404, "unknown signal"},
      {post("/api/set", R"({"signal":"LAMP1","value":2})"), 400, "digital out of range"},
      {post("/api/set", R"({"signal":"FAN","value":1.5})"), 400, "PWM out of range"},
      {post("/api/set", R"({"signal":"FAN","value":-0.1})"), 400, "PWM below range"},
      {post("/api/set", R"({"signal":"LAMP1","value":"1"})"), 400, "value as a text"},
      {post("/api/set", R"({"signal":"LAMP1"})"), 400, "no value"},
      {post("/api/set", R"({"signal":"DISPLAY","text":5})"), 400, "text as a number"},
      {post("/api/set", R"({"signal":"DISPLAY","text":"a\u0001b"})"), 400, "control character in a text"},
      {post("/api/set", "{\"signal\":\"DISPLAY\",\"text\":\"" + std::string(201, 'x') + "\"}"), 400, "text too long"},
      {post("/api/set", R"({"signal":"GAS","value":1})"), 409, "an input"},
      {post("/api/set", R"({"signal":"LAMP1","value":1)"), 400, "malformed JSON"},
      {post("/api/set", R"([1,2])"), 400, "not an object"},
      {post("/api/set", ""), 400, "empty body"},
      {post("/api/set", "{\"signal\":\"LAMP1\",\"value\":1,\"pad\":\"" + std::string(kMaxBody, ' ') + "\"}"), 413,
       "oversized body"},
      {HttpRequest{"POST", "/api/set", R"({"signal":"LAMP1","value":1})", "secret", "text/plain"}, 415,
       "not JSON"},
      {HttpRequest{"GET", "/api/set", "", "secret", ""}, 405, "GET on a write"},
      {HttpRequest{"PUT", "/api/info", "", "secret", ""}, 405, "PUT"},
      {post("/api/calibrate", R"({"signal":"LAMP1","step":"rest"})"), 409, "calibrating an output"},
      {post("/api/calibrate", R"({"signal":"GAS","step":"middle"})"), 400, "unknown step"},
      {post("/api/step", R"({"on":1})"), 400, "step with a number"},
      {post("/api/record", R"({})"), 400, "record without on"},
      {post("/api/step", R"({"action":"jump"})"), 400, "unknown step action"},
      {post("/api/diagnosis/reset", R"({"viewer":"a b"})"), 400, "bad viewer id"},
      {post("/api/diagnosis/reset", "{}", "nope"), 403, "diagnosis reset with a bad token"},
      {HttpRequest{"GET", "/api/state?viewer=%2e%2e", "", "", ""}, 400, "bad viewer id in a query"},
      {HttpRequest{"GET", "/api/stream?signals=GAS&history=500", "", "", ""}, 400, "history past the longest window"},
      {HttpRequest{"GET", "/api/stream?signals=NO_SUCH", "", "", ""}, 400, "stream of an unknown signal"},
      {HttpRequest{"GET", "/api/stream", "", "", ""}, 400, "stream of nothing"},
      {HttpRequest{"GET", "/api/capture.pcap", "", "", ""}, 404, "no capture yet"},
      {HttpRequest{"GET", "/../etc/passwd", "", "", ""}, 404, "no such page"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = d.handle(c.r);
    EXPECT_EQ(r.status, c.status) << c.why << ": " << r.body;
    const json j = json::parse(r.body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << c.why;
    EXPECT_FALSE(j["error"].get<std::string>().empty()) << c.why;
  }
  EXPECT_TRUE(b.calls.empty()) << b.calls.front();
}

TEST(DashboardRequests, ReadOnlyRefusesEveryCabinWrite) {
  FakeBackend b;
  b.readOnly_ = true;
  Dashboard d(b, "secret");
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/set", R"({"signal":"LAMP1","value":1})"},
           {"/api/calibrate", R"({"signal":"GAS","step":"rest"})"},
           {"/api/step", R"({"on":true})"},
           {"/api/record", R"({"on":true})"}})
    EXPECT_EQ(d.handle(post(path, body)).status, 403) << path;
  EXPECT_TRUE(b.calls.empty());
  // A viewer resets its own diagnosis with the token, read-only or not; not without it.
  EXPECT_EQ(d.handle(post("/api/diagnosis/reset", "{}", "")).status, 401);
  EXPECT_EQ(d.handle(post("/api/diagnosis/reset", R"({"viewer":"page1"})")).status, 200);
  EXPECT_TRUE(json::parse(d.handle(HttpRequest{"GET", "/api/info", "", "", ""}).body)["readOnly"].get<bool>());
}

TEST(DashboardRequests, GoodWritesReachTheBackend) {
  FakeBackend b;
  Dashboard d(b, "secret");
  EXPECT_EQ(d.handle(post("/api/set", R"({"signal":"lamp1","value":1})")).status, 200);
  EXPECT_EQ(d.handle(post("/api/set", R"({"signal":"FAN","value":0.25})")).status, 200);
  EXPECT_EQ(d.handle(post("/api/set", R"({"signal":"DISPLAY","text":"GEAR 3"})")).status, 200);
  EXPECT_EQ(d.handle(post("/api/calibrate", R"({"signal":"GAS","step":"end"})")).status, 200);
  EXPECT_EQ(d.handle(post("/api/step", R"({"on":true})")).status, 200);
  EXPECT_EQ(d.handle(post("/api/step", R"({"action":"back"})")).status, 200);
  const std::vector<std::string> want = {"set LAMP1=1.000000", "set FAN=0.250000", "text DISPLAY=GEAR 3",
                                         "cal GAS end", "step on", "step back"};
  EXPECT_EQ(b.calls, want);
  // Reading needs no token; the page and its assets are served.
  EXPECT_EQ(d.handle(HttpRequest{"GET", "/api/info", "", "", ""}).status, 200);
  const HttpResponse page = d.handle(HttpRequest{"GET", "/", "", "", ""});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("app.js"), std::string::npos);
}

TEST(DashboardStream, SendsEveryFrameOnceAndCountsOverwrittenOnes) {
  FakeBackend b;
  std::vector<std::unique_ptr<SignalRecord>> records;
  std::vector<SignalRecord*> pointers;
  for (int i = 0; i < 5; ++i) {
    records.push_back(std::make_unique<SignalRecord>());
    records.back()->signalType = kVirtual;
    pointers.push_back(records.back().get());
  }
  b.trace_ = std::make_unique<CycleTrace>(pointers, 8);
  Dashboard d(b, "secret");
  StreamCursor c;
  ASSERT_TRUE(d.openStream(HttpRequest{"GET", "/api/stream?signals=GAS,LAMP1", "", "", ""}, &c));
  EXPECT_EQ(d.handle(HttpRequest{"GET", "/api/stream?signals=GAS,LAMP1", "", "", ""}).stream, true);
  auto frames = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      records[3]->value = static_cast<float>(i);      // GAS
      records[0]->value = static_cast<float>(i % 2);  // LAMP1 (virtual here: its value)
      b.trace_->capture(i * 10.0);
    }
  };
  auto event = [&] {
    const std::string e = d.nextEvent(&c);
    EXPECT_EQ(e.rfind("data: ", 0), 0u) << e;
    return json::parse(e.substr(6));
  };
  frames(0, 5);
  json e = event();
  EXPECT_EQ(e["lost"], 0);
  EXPECT_EQ(e["v"][0], json({0, 1, 2, 3, 4}));
  EXPECT_EQ(e["v"][1], json({0, 1, 0, 1, 0}));
  EXPECT_EQ(e["t"][4], 0.04);
  EXPECT_TRUE(d.nextEvent(&c).empty());  // nothing new
  frames(5, 17);                         // 12 frames into a ring of 8: 4 overwritten
  e = event();
  EXPECT_EQ(e["lost"], 4);
  EXPECT_EQ(e["v"][0], json({9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(ChannelDiagnosis, FlagsEndsBrokenWiresNoiseAndCountsChanges) {
  // GAS calibrated 0.2..4.8 V; KEY_SW digital.
  FakeBackend b;
  struct Case {
    const char* why;
    double (*volts)(int i);
    std::vector<std::string> flags;
  } cases[] = {
      {"a full steady sweep", [](int i) { return 0.2 + 4.6 * (i % 1000) / 999.0; }, {}},
      {"a full sweep up and down, turning round quickly",
       [](int i) { return 0.2 + 4.6 * std::fabs((i % 300) / 150.0 - 1.0); }, {}},
      {"a pedal that stops short", [](int i) { return 0.2 + 3.0 * (i % 1000) / 999.0; }, {"never reached its end"}},
      {"a broken wire", [](int i) { return i < 3000 ? 0.2 + 4.6 * (i % 1000) / 999.0 : 0.0; },
       {"beyond its calibrated range"}},
      {"a full sweep, then noise at rest",
       [](int i) { return i < 1000 ? 0.2 + 4.6 * i / 999.0 : 0.5 + ((i * 7919) % 13 - 6) * 0.01; },
       {"noisy"}},
  };
  for (const Case& c : cases) {
    Diagnosis diag(b.signals());
    std::vector<float> raw(b.signals().size(), 0);
    for (int i = 0; i < 4000; ++i) {
      raw[3] = static_cast<float>(c.volts(i));
      raw[4] = static_cast<float>((i / 100) % 2);
      diag.add(raw.data());
    }
    const json r = diag.report();
    ASSERT_EQ(r.size(), 2u) << c.why;
    EXPECT_EQ(r[0]["signal"], "GAS");
    EXPECT_EQ(r[0]["flags"].get<std::vector<std::string>>(), c.flags) << c.why << ": " << r[0].dump();
    EXPECT_EQ(r[1]["changes"], 39) << c.why;
  }
  // At rest: the rest value and the noise of the quiet stretch, not of the sweep.
  Diagnosis diag(b.signals());
  std::vector<float> raw(b.signals().size(), 0);
  for (int i = 0; i < 2000; ++i) {
    raw[3] = static_cast<float>(i < 1000 ? 0.2 + 4.6 * i / 999.0 : 0.5 + (i % 2 ? 0.005 : -0.005));
    diag.add(raw.data());
  }
  const json r = diag.report();
  EXPECT_NEAR(r[0]["rest"].get<double>(), 0.5, 1e-3);
  EXPECT_NEAR(r[0]["noise"].get<double>(), 0.005, 1e-3);
}

}  // namespace
}  // namespace zrn::monitor

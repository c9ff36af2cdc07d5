// The dashboard's request handling against a stand-in backend: every bad request gets its
// 4xx and reaches nothing; good writes reach the backend; the stream sends every frame of
// the cycle trace, for up to 64 series, reaching back over a history; the live stream sends
// only what changed; each viewer has its own diagnosis; the channel diagnosis flags what it
// should; the module figures give both spans; the event log tells links and stalls.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cycle_trace.h"
#include "tools/monitor/dashboard.h"
#include "tools/monitor/diagnosis.h"
#include "tools/monitor/stats.h"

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
  json state() override { return state_; }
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
  json state_ = json::object();
};

HttpRequest get(const std::string& target) { return HttpRequest{"GET", target, "", "", ""}; }

// The fake backend's signals with a trace of given readings: GAS's raw reading is i / 100 V
// and its value i, LAMP1 alternates, the rest 0; frame i at 10 i ms.
struct Traced {
  FakeBackend b;
  explicit Traced(uint32_t frames) { b.trace_ = std::make_unique<CycleTrace>(b.signals().size(), frames); }
  void frames(int from, int to) {
    std::vector<float> raw(b.signals().size(), 0), values(b.signals().size(), 0);
    for (int i = from; i < to; ++i) {
      raw[3] = i / 100.0f;
      values[3] = static_cast<float>(i);
      values[0] = static_cast<float>(i % 2);
      b.trace_->captureValues(i * 10.0, raw.data(), values.data());
    }
  }
};

json eventOf(const std::string& e) {
  EXPECT_EQ(e.rfind("data: ", 0), 0u) << e;
  return json::parse(e.substr(6), nullptr, false);
}

// The default token equals the one each Dashboard here is built with, so a test names a token only
// when it wants a wrong one, or "" for none.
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

// The cursor c is the stream's memory: openStream fixes which signals it carries, and each
// nextEvent moves it past the frames it has sent. The test must therefore use the same cursor
// throughout.
TEST(DashboardStream, SendsEveryFrameOnceAndCountsOverwrittenOnes) {
  FakeBackend b;
  std::vector<std::unique_ptr<SignalRecord>> records;
  std::vector<SignalRecord*> pointers;
  // One record per signal of FakeBackend, in the same order. Each is allocated on its own, so the
  // raw pointers stay valid while the vector grows.
  for (int i = 0; i < 5; ++i) {
    records.push_back(std::make_unique<SignalRecord>());
    records.back()->signalType = kVirtual;
    pointers.push_back(records.back().get());
  }
  // The trace keeps 8 frames; a ninth overwrites the oldest.
  b.trace_ = std::make_unique<CycleTrace>(pointers, 8);
  Dashboard d(b, "secret");
  StreamCursor c;
  // The order in the query decides the order of the columns: GAS becomes v[0] and LAMP1 v[1],
  // though their indices are 3 and 0.
  ASSERT_TRUE(d.openStream(HttpRequest{"GET", "/api/stream?signals=GAS,LAMP1", "", "", ""}, &c));
  EXPECT_EQ(d.handle(HttpRequest{"GET", "/api/stream?signals=GAS,LAMP1", "", "", ""}).stream, true);
  // Frame i carries GAS = i, so a received value tells which frame it came from. LAMP1 alternates
  // between 0 and 1.
  auto frames = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      records[3]->value = static_cast<float>(i);      // GAS
      records[0]->value = static_cast<float>(i % 2);  // LAMP1 (virtual here: its value)
      b.trace_->capture(i * 10.0);
    }
  };
  auto event = [&] {
    const std::string e = d.nextEvent(&c);
    // An event is the text "data: " followed by JSON, so the first 6 characters are dropped before
    // parsing.
    EXPECT_EQ(e.rfind("data: ", 0), 0u) << e;
    return json::parse(e.substr(6));
  };
  frames(0, 5);
  json e = event();
  EXPECT_EQ(e["lost"], 0);
  EXPECT_EQ(e["v"][0], json({0, 1, 2, 3, 4}));
  EXPECT_EQ(e["v"][1], json({0, 1, 0, 1, 0}));
  // Frame 4 was captured at 4 * 10.0 = 40 and is sent as 0.04, a thousandth of it.
  EXPECT_EQ(e["t"][4], 0.04);
  EXPECT_TRUE(d.nextEvent(&c).empty());  // nothing new
  frames(5, 17);                         // 12 frames into a ring of 8: 4 overwritten
  e = event();
  // Frames 0 to 4 were already sent. Of 5 to 16 the ring still holds 9 to 16, so 5 to 8 are
  // counted as lost.
  EXPECT_EQ(e["lost"], 4);
  EXPECT_EQ(e["v"][0], json({9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(ChannelDiagnosis, FlagsEndsBrokenWiresNoiseAndCountsChanges) {
  // GAS calibrated 0.2..4.8 V; KEY_SW digital.
  FakeBackend b;
  // volts is a plain function pointer, which works because none of the lambdas captures anything.
  // It gives the GAS voltage for sample i.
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
    // A new object for each case, so the extremes and counts of one curve don't reach the next.
    Diagnosis diag(b.signals());
    std::vector<float> raw(b.signals().size(), 0);
    for (int i = 0; i < 4000; ++i) {
      // The short sweep peaks at 0.2 + 3.0 = 3.2 V, well under 4.8. The broken wire drops to 0 V
      // from sample 3000 on, below the 0.2 V end. The noisy one jitters by up to 0.06 V around
      // 0.5.
      raw[3] = static_cast<float>(c.volts(i));
      // KEY_SW flips every 100 samples. 4000 samples make 40 blocks and so 39 changes, the first
      // block having nothing before it.
      raw[4] = static_cast<float>((i / 100) % 2);
      diag.add(raw.data());
    }
    const json r = diag.report();
    // Only the two inputs are reported, GAS and then KEY_SW; the three outputs are left out.
    ASSERT_EQ(r.size(), 2u) << c.why;
    EXPECT_EQ(r[0]["signal"], "GAS");
    EXPECT_EQ(r[0]["flags"].get<std::vector<std::string>>(), c.flags) << c.why << ": " << r[0].dump();
    EXPECT_EQ(r[1]["changes"], 39) << c.why;
  }
  // At rest: the rest value and the noise of the quiet stretch, not of the sweep.
  Diagnosis diag(b.signals());
  std::vector<float> raw(b.signals().size(), 0);
  for (int i = 0; i < 2000; ++i) {
    // After the sweep the voltage alternates between 0.505 and 0.495, so it rests at 0.5 with a
    // noise of 0.005. An average over all samples would be near 1.5, because the sweep alone
    // averages 2.5.
    raw[3] = static_cast<float>(i < 1000 ? 0.2 + 4.6 * i / 999.0 : 0.5 + (i % 2 ? 0.005 : -0.005));
    diag.add(raw.data());
  }
  const json r = diag.report();
  EXPECT_NEAR(r[0]["rest"].get<double>(), 0.5, 1e-3);
  EXPECT_NEAR(r[0]["noise"].get<double>(), 0.005, 1e-3);
}

// Pedals, levers and steering of the largest cabin at once: 32 series and more in one stream,
// a reading in volts beside a value; past 64 the stream says no.
TEST(DashboardStream, PlotsUpTo64SeriesReadingsOrValues) {
  Traced t(64);
  t.b.signals_.resize(70, t.b.signals_[3]);
  for (std::size_t i = 5; i < t.b.signals_.size(); ++i) t.b.signals_[i].name = "LEVER_AXIS_" + std::to_string(i);
  t.b.trace_ = std::make_unique<CycleTrace>(t.b.signals_.size(), 64);
  t.frames(0, 3);
  Dashboard d(t.b, "secret");
  std::string list = "GAS,GAS:raw";
  for (int i = 5; i < 35; ++i) list += ",LEVER_AXIS_" + std::to_string(i);
  StreamCursor c;
  ASSERT_TRUE(d.openStream(get("/api/stream?signals=" + list), &c));
  EXPECT_EQ(d.handle(get("/api/stream?signals=" + list)).status, 200);
  const json e = eventOf(d.nextEvent(&c));
  ASSERT_EQ(e["v"].size(), 32u);
  EXPECT_EQ(e["v"][0], json({0, 1, 2}));
  EXPECT_EQ(e["v"][1], json({0, 0.01, 0.02}));
  for (int i = 35; i < 69; ++i) list += ",LEVER_AXIS_" + std::to_string(i);
  EXPECT_EQ(d.handle(get("/api/stream?signals=" + list)).status, 400);
}

// A series ticked later reaches back over the history asked for, and each event numbers its
// first frame so that the page lays it beside the frames it has.
TEST(DashboardStream, HistoryReachesBackAndFramesAreNumbered) {
  Traced t(4096);
  t.frames(0, 3000);  // 30 s of frames at 10 ms
  Dashboard d(t.b, "secret");
  StreamCursor c;
  ASSERT_TRUE(d.openStream(get("/api/stream?signals=GAS&history=25"), &c));
  json e = eventOf(d.nextEvent(&c));
  EXPECT_EQ(e["n"], 499);  // 25 s back from the last frame, at 29.99 s: 4.99 s on
  EXPECT_EQ(e["v"][0][0], 499);
  EXPECT_EQ(e["t"].size(), 2501u);
  t.frames(3000, 3002);
  e = eventOf(d.nextEvent(&c));
  EXPECT_EQ(e["n"], 3000);
  EXPECT_EQ(e["v"][0], json({3000, 3001}));
  // More history than the ring keeps: from its oldest frame.
  StreamCursor all;
  ASSERT_TRUE(d.openStream(get("/api/stream?signals=GAS&history=120"), &all));
  EXPECT_EQ(eventOf(d.nextEvent(&all))["n"], 3002 - 4096 > 0 ? 3002 - 4096 : 0);
}

// The live stream sends every value once, then only those that changed, with the figures
// (values and texts taken out of them) and the viewer's diagnosis.
TEST(DashboardLive, SendsOnlyWhatChanged) {
  Traced t(64);
  t.b.state_ = {{"modules", json::array()}, {"values", json::array({{0, 1}, {0, 0}, {nullptr, "GEAR 3"}, {0, 0}, {0, 0}})}};
  t.frames(0, 1);
  Dashboard d(t.b, "secret");
  StreamCursor c;
  ASSERT_TRUE(d.openStream(get("/api/live?viewer=page1"), &c));
  json e = eventOf(d.nextEvent(&c));
  // Four numbers from the trace, the text from the figures.
  ASSERT_EQ(e["c"].size(), 5u) << e.dump();
  EXPECT_TRUE(e.contains("s") && !e["s"].contains("values")) << e.dump();
  EXPECT_TRUE(e.contains("d"));
  EXPECT_EQ(e["c"][4], json({2, nullptr, "GEAR 3"}));
  t.frames(1, 2);  // GAS and LAMP1 change, nothing else
  e = eventOf(d.nextEvent(&c));
  ASSERT_EQ(e["c"].size(), 2u) << e.dump();
  EXPECT_EQ(e["c"][0][0], 0);
  EXPECT_EQ(e["c"][1], json({3, 0.01f, 1}));
  EXPECT_TRUE(d.nextEvent(&c).empty());  // nothing new, no figures due yet
  // With series asked for, the plotted frames come along.
  StreamCursor p;
  ASSERT_TRUE(d.openStream(get("/api/live?viewer=page1&signals=GAS&history=1"), &p));
  e = eventOf(d.nextEvent(&p));
  EXPECT_EQ(e["p"]["v"][0], json({0, 1}));
  EXPECT_EQ(e["c"].size(), 5u);
  EXPECT_FALSE(d.openStream(get("/api/live?viewer=a/b"), &p));
}

// Each viewer's diagnosis is its own: a reset of one leaves the other, a second look of the
// same viewer (a reload) goes on with its own, and the token guards the reset.
TEST(DashboardViewers, EachKeepsItsOwnDiagnosis) {
  Traced t(8192);
  Dashboard d(t.b, "secret");
  auto state = [&](const std::string& viewer) { return json::parse(d.handle(get("/api/state?viewer=" + viewer)).body); };
  state("a");
  state("b");
  t.frames(0, 500);  // GAS sweeps 0 to 4.99 V
  EXPECT_NEAR(state("a")["diagnosis"][0]["max"].get<double>(), 4.99, 1e-3);
  ASSERT_EQ(d.handle(post("/api/diagnosis/reset", R"({"viewer":"b"})")).status, 200);
  t.frames(0, 100);  // a short sweep after b's reset
  const json a = state("a"), b = state("b");
  EXPECT_NEAR(a["diagnosis"][0]["max"].get<double>(), 4.99, 1e-3);  // a's own, not reset
  EXPECT_NEAR(b["diagnosis"][0]["max"].get<double>(), 0.99, 1e-3);
  EXPECT_GE(b["diagnosisSince"].get<double>(), a["diagnosisSince"].get<double>());
  EXPECT_EQ(d.handle(post("/api/diagnosis/reset", R"({"viewer":"a"})", "")).status, 401);
  EXPECT_NEAR(state("a")["diagnosis"][0]["max"].get<double>(), 4.99, 1e-3);
  // At most kMaxViewers are kept: the one seen longest ago goes first.
  for (std::size_t i = 0; i < Dashboard::kMaxViewers; ++i) {
    char viewer[24];
    std::snprintf(viewer, sizeof viewer, "v%zu", i);  // joined strings trip GCC 12's overlap warning at -O3
    state(viewer);
  }
  EXPECT_TRUE(state("a")["diagnosis"].empty()) << "the viewer seen longest ago stayed";
}

TEST(ChannelDiagnosis, AnEndWithinToleranceIsReachedAndFindingsComeFirst) {
  FakeBackend b;
  b.signals_[3].calMin = 0;
  b.signals_[3].calMax = 5;
  SignalInfo brake = b.signals_[3];
  brake.name = "BRAKE_HW";
  b.signals_.push_back(brake);
  Diagnosis diag(b.signals());
  std::vector<float> raw(b.signals().size(), 0);
  for (int i = 0; i < 1000; ++i) {
    raw[3] = static_cast<float>(4.995 * (i % 500) / 499.0);  // GAS: 0 to 4.995 of 5.000 V
    raw[5] = static_cast<float>(2.0 * (i % 500) / 499.0);    // BRAKE_HW stops short
    diag.add(raw.data());
  }
  const json r = diag.report();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["signal"], "BRAKE_HW");
  EXPECT_EQ(r[0]["flags"], json({"never reached its end"}));
  EXPECT_EQ(r[1]["signal"], "GAS");
  EXPECT_TRUE(r[1]["flags"].empty()) << r[1].dump();
  EXPECT_EQ(r[2]["signal"], "KEY_SW");
}

// Loss over the window beside counts since the start, each labelled by its span.
TEST(ModuleFigures, WindowAndSinceTheStartSideBySide) {
  std::deque<CounterSample> h;
  ModuleCounters c;
  c.rejected[kRejectLate] = 57;  // from before the window
  c.silentPeriods = 2;
  addSample(h, 0, c, 5);
  c.framesSent = 1000;
  c.answersAccepted = 690;
  c.rejected[kRejectLate] = 67;
  addSample(h, 5000, c, 5);
  const json j = windowFigures(h);
  EXPECT_DOUBLE_EQ(j["windowS"].get<double>(), 5);
  EXPECT_NEAR(j["lossPct"].get<double>(), 31, 1e-9);
  EXPECT_NEAR(j["latePct"].get<double>(), 1, 1e-9);
  EXPECT_EQ(j["rejectedWindow"]["late"], 10);
  EXPECT_EQ(j["rejected"]["late"], 67);
  EXPECT_EQ(j["silentWindow"], 0);
  EXPECT_EQ(j["silentPeriods"], 2);
}

// Links lost and back, a FAKE module never, the cycle stalling (by design while the
// automatic calibration measures) and running again, not before it ran; each event once.
TEST(EventLog, TellsLinksAndStalls) {
  EventLog log;
  LinkWatch links;
  StallWatch stall;
  links.check(0, "DASH", false, 1, true, log);
  links.check(1, "SPARE", true, 1, false, log);
  links.check(2, "PEDALS", false, 0, false, log);
  links.check(0, "DASH", false, 0, true, log);
  links.check(0, "DASH", false, 0, true, log);
  links.check(0, "DASH", false, 1, true, log);
  stall.check(0, 0, false, log);  // nothing runs yet (a trace before its catalogue): no stall
  stall.check(1000, 0, false, log);
  stall.check(1100, 10, false, log);
  stall.check(1300, 10, false, log);
  stall.check(1600, 10, true, log);
  stall.check(1900, 10, true, log);
  stall.check(3700, 11, false, log);
  uint64_t next = 0;
  const json e = log.since(0, &next);
  std::vector<std::string> texts;
  for (const json& x : e) texts.push_back(x["text"]);
  const std::vector<std::string> want = {"PEDALS: never answered yet", "DASH: link lost (no answer for 1 s)",
                                         "DASH: link back",
                                         "the cycle stalls: the automatic calibration measures (by design)",
                                         "the cycle runs again after 2.6 s"};
  EXPECT_EQ(texts, want);
  EXPECT_EQ(next, 5u);
  EXPECT_TRUE(log.since(next, &next).empty());
  for (std::size_t i = 0; i < EventLog::kKept + 10; ++i) log.add("link", "x");
  EXPECT_EQ(log.since(0, &next).size(), EventLog::kKept);
}

}  // namespace
}  // namespace zrn::monitor

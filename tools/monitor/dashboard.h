// The commissioning dashboard's request handling, apart from the HTTP transport so that
// tests and the fuzz target drive it directly: routes, the write token, validation of
// every write, and the stream of cycle frames. What it shows and drives comes from a
// backend: the cabin this process runs, or one attached over the diagnostics channel.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace zrn {
class CycleTrace;
}

namespace zrn::monitor {

class Diagnosis;
class EventLog;

struct SignalInfo {
  std::string name, module, kind, dir, unit;
  bool output = false;    // written by the tester
  bool text = false;      // CHAR display: a text, not a number
  bool digital = false;   // 0 or 1
  bool pwm = false;       // 0..1 duty
  bool analogue = false;  // a module analogue input: calibrated, diagnosed
  float calMin = 0, calMax = 0;  // calibrated range in volts (analogue inputs)
  bool physical = false;   // an output on a module's channel (not virtual, not a text)
  bool machinery = false;  // a relay, or an output of a motion module: moves something
  int order = 0;           // module index x 1000 + kind x 100 + channel: the wiring's order
};

// What the dashboard reads and drives. Calls may come from several server threads at once.
class DashBackend {
 public:
  virtual ~DashBackend() = default;
  virtual bool readOnly() const = 0;
  virtual const std::vector<SignalInfo>& signals() const = 0;
  virtual nlohmann::json modulesInfo() const = 0;
  // Module figures, every signal's raw reading and value, diagnosis, calibration, record.
  virtual nlohmann::json state() = 0;
  // The frames of every cycle (nullptr: none yet).
  virtual const CycleTrace* trace() const = 0;
  // Writes; the dashboard has checked the signal and the value. Empty, or why it failed.
  virtual std::string setNumber(int signal, double value) = 0;
  virtual std::string setText(int signal, const std::string& text) = 0;
  // step: "rest" takes the reading at rest, "end" the reading at the end and calibrates;
  // "column" runs the steering column's calibration.
  virtual std::string calibrate(int signal, const std::string& step) = 0;
  virtual std::string stepThrough(bool on) = 0;
  // While stepping: "pause", "resume", "next" (skip), "back", "confirm" (a machinery output).
  virtual std::string stepAction(const std::string& action) { return "no step-through here (" + action + ")"; }
  virtual std::string record(bool on) = 0;
  virtual bool captureFile(std::string* bytes) = 0;  // the last capture, false when none
  // What happened to the cabin (nullptr: nothing kept).
  virtual EventLog* events() { return nullptr; }
};

struct HttpRequest {
  std::string method, target, body, token, contentType;
};
struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::string disposition;  // Content-Disposition for downloads
  bool stream = false;      // an event stream: the transport calls nextEvent
};

// The page's assets, built into the program.
struct Asset {
  const char* path;
  const char* contentType;
  const unsigned char* data;
  std::size_t size;
};
extern const Asset kDashboardAssets[];
extern const std::size_t kDashboardAssetCount;

inline constexpr std::size_t kMaxBody = 4096;

// One client's place in a stream: the plotted frames (/api/stream), or the live view of
// every value, the figures, the viewer's diagnosis, the events and the plotted frames, if
// any (/api/live: one connection a page).
struct StreamCursor {
  std::vector<int> signals;
  std::vector<bool> rawOf;  // per signal sent: its reading instead of its value
  uint64_t next = 0;
  bool started = false;
  double historyS = -1;  // plot: seconds of frames the first events reach back (-1: 1000 frames)
  std::vector<float> raw, values;
  bool live = false;
  std::string viewer;
  double nextStatusMs = 0, nextDiagnosisMs = 0;
  uint64_t eventSeq = 0;
  bool sentAll = false;
  std::vector<float> sentRaw, sentValue;
  std::vector<std::string> sentText;
};

// Frames a cycle trace of that many signals keeps: the longest plot window (120 s) of a
// small cabin, a budget of memory for a large one.
uint32_t traceFramesFor(std::size_t signals);

class Dashboard {
 public:
  Dashboard(DashBackend& backend, std::string token);
  const std::string& token() const { return token_; }
  ~Dashboard();
  HttpResponse handle(const HttpRequest& r);
  // For a request handle() answered with stream: what to send. False: not a stream.
  bool openStream(const HttpRequest& r, StreamCursor* c);
  // The next event of a stream ("data: {...}\n\n"), empty when nothing new came.
  std::string nextEvent(StreamCursor* c);

  static constexpr std::size_t kMaxViewers = 32;  // diagnoses kept; the longest unseen goes

 private:
  // One page's own diagnosis, kept across its reloads (the page keeps its id).
  struct Viewer {
    std::unique_ptr<Diagnosis> diagnosis;
    uint64_t next = 0;  // next trace frame to diagnose
    bool started = false;
    double sinceWallMs = 0, seenMs = 0;
  };
  HttpResponse write(const HttpRequest& r);
  HttpResponse info() const;
  int signalIndex(const std::string& name) const;
  Viewer& viewer(const std::string& id);  // with viewerMu_ held
  nlohmann::json diagnosisOf(const std::string& id);
  void resetViewer(const std::string& id);
  std::string plotFrames(StreamCursor* c);  // the frames since the last event as JSON, or empty
  std::string liveEvent(StreamCursor* c);

  DashBackend& backend_;
  std::string token_;
  std::map<std::string, int> byName_;  // upper-case name to index
  platform::Mutex viewerMu_;           // the viewers and the scratch frame
  std::map<std::string, Viewer> viewers_;
  std::vector<float> scratchRaw_, scratchValues_;
};

// A viewer's id as the page sends it: 1 to 64 letters, digits, '-' or '_'; "" is the
// viewer of scripts that send none.
bool validViewer(const std::string& id);

// Requests that change or export anything: the server wants the token and no foreign
// Origin for them (tools/monitor/http_server.cpp).
bool changesOrExports(const HttpRequest& r);

HttpResponse errorResponse(int status, const std::string& why);
// Compares tokens in time independent of where they differ.
bool sameToken(const std::string& a, const std::string& b);
std::string dumpJson(const nlohmann::json& j);
// 32 hexadecimal digits from the system's random source.
std::string newToken();

}  // namespace zrn::monitor

// The commissioning dashboard's request handling, apart from the HTTP transport so that
// tests and the fuzz target drive it directly: routes, the write token, validation of
// every write, and the stream of cycle frames. What it shows and drives comes from a
// backend: the cabin this process runs, or one attached over the diagnostics channel.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zrn {
class CycleTrace;
}

namespace zrn::monitor {

struct SignalInfo {
  std::string name, module, kind, dir, unit;
  bool output = false;    // written by the tester
  bool text = false;      // CHAR display: a text, not a number
  bool digital = false;   // 0 or 1
  bool pwm = false;       // 0..1 duty
  bool analogue = false;  // a module analogue input: calibrated, diagnosed
  float calMin = 0, calMax = 0;  // calibrated range in volts (analogue inputs)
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
  virtual std::string record(bool on) = 0;
  virtual bool captureFile(std::string* bytes) = 0;  // the last capture, false when none
  virtual void resetDiagnosis() = 0;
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

// One client's place in the frame stream.
struct StreamCursor {
  std::vector<int> signals;
  uint64_t next = 0;
  bool started = false;
  std::vector<float> raw, values;
};

class Dashboard {
 public:
  Dashboard(DashBackend& backend, std::string token);
  const std::string& token() const { return token_; }
  HttpResponse handle(const HttpRequest& r);
  // For a request handle() answered with stream: the signals to send. False: not a stream.
  bool openStream(const HttpRequest& r, StreamCursor* c) const;
  // The next event of a stream ("data: {...}\n\n"), empty when no new frame came.
  std::string nextEvent(StreamCursor* c) const;

 private:
  HttpResponse write(const HttpRequest& r);
  HttpResponse info() const;
  int signalIndex(const std::string& name) const;

  DashBackend& backend_;
  std::string token_;
  std::map<std::string, int> byName_;  // upper-case name to index
};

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

// zrntelvo-agent: the cabin agent. Runs beside the simulator on a cabin's PC, attaches to
// the running library over its diagnostics channel (loopback) and serves, where it is told:
// GET /metrics (Prometheus, no token), the read-only dashboard of `zrntelvo-monitor
// --attach` (no token), and with the token only: GET /api/bundle, a support bundle made
// now, GET /api/bundles, the bundles it froze by itself, GET /api/bundles/NAME, one of
// them. Nothing it serves writes to the cabin. docs/agent.md tells the rest.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/agent/net.h"
#include "tools/agent/recorder.h"
#include "tools/agent/watcher.h"
#include "tools/monitor/dashboard.h"
#include "tools/monitor/http_server.h"

namespace zrn::agent {

struct AgentOptions {
  WatchOptions watch;
  std::string httpAddress = "127.0.0.1";
  uint16_t httpPort = 9612;
  std::string token;                     // "" : made at start and printed
  std::vector<std::string> allowHosts;   // more names the HTTP Host header may give
  std::vector<std::string> configPaths;  // the cabin's configuration files (main [default [local]])
  std::string bundleDir;                 // "" : bundles are not kept on disk
  int bundleKeep = 5;
  std::size_t bundleMaxBytes = std::size_t{256} << 20;
  double freezeAfterS = 2;   // an event's bundle waits this long, to hold what followed it
  double freezeGapS = 30;    // at most one bundle per reason this often
  RecorderLimits recorder;
  NetOptions net;
  double seconds = 0;  // 0: until a signal
};

class Agent : public monitor::HttpHandler {
 public:
  explicit Agent(AgentOptions o);
  ~Agent() override;
  // Opens the channel's socket and the HTTP server. False with a reason.
  bool start(std::string* error);
  uint16_t httpPort() const;
  const std::string& token() const override { return o_.token; }
  std::string netDescription() const { return net_ ? net_->describe() : ""; }
  // One turn of the loop (every few ms).
  void step(double nowMs);
  void stop();

  // A support bundle of this moment (tar.gz bytes).
  std::string bundle(const std::string& reason);
  // The metrics text of this moment.
  std::string metrics() const;

  monitor::HttpResponse handle(const monitor::HttpRequest& r) override;
  bool openStream(const monitor::HttpRequest& r, monitor::StreamCursor* c) override;
  std::string nextEvent(monitor::StreamCursor* c) override;

 private:
  bool authorised(const monitor::HttpRequest& r) const;
  void freeze(const std::string& reason);  // hands the bundle to the bundler's thread
  void writeBundle(const std::string& reason);
  void keepWithinCap();
  static void bundlerMain(void* self);

  AgentOptions o_;
  FlightRecorder recorder_;
  Watcher watcher_;
  std::unique_ptr<SafetyNet> net_;
  std::unique_ptr<monitor::HttpServer> server_;
  struct Pending {
    std::string reason;
    double atMs;
  };
  std::vector<Pending> pending_;
  std::vector<std::pair<std::string, double>> lastFrozen_;  // reason, when
  double lastTrimMs_ = 0;
  platform::Mutex streamMu_;
  std::vector<std::pair<monitor::StreamCursor*, std::shared_ptr<StartView>>> streams_;
  platform::Mutex bundleMu_;  // one bundle at a time, on disk and over HTTP
  // Bundles frozen on events are written on a thread of their own, so that the loop (and
  // the safety net's timing) never waits for one.
  platform::Thread bundler_;
  bool bundlerStarted_ = false;
  platform::Mutex queueMu_;
  platform::CondVar queueCv_;
  std::vector<std::string> queue_;
  bool quit_ = false;
};

// The agent's command line; 0 ran, 1 could not start, 2 bad arguments.
int agentMain(int argc, char** argv);

}  // namespace zrn::agent

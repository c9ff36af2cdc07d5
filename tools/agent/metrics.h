// The cabin agent's /metrics: what it knows of its cabin, in the Prometheus text exposition
// format (version 0.0.4). Names follow Prometheus's conventions: prefix zrntelvo_, base
// units (seconds), _total for counters, histograms for times, a zrntelvo_build_info gauge;
// every series carries the label cabin, a module's also module (its index), name, type and
// address. docs/agent.md lists them all.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zrn::agent {

struct Histogram {
  std::vector<double> boundsMs;  // upper bounds, ms (rendered in seconds)
  std::vector<uint64_t> counts;  // per bucket (not cumulative), boundsMs.size() + 1
  double sumMs = 0;
};

struct ModuleFigure {
  int index = 0;
  std::string name, address;
  int type = 0;
  bool linked = false;
  uint64_t framesSent = 0, answers = 0, sendErrors = 0, unlinks = 0, lost = 0;
  uint64_t rejected[3] = {};  // address, index, late (core/traffic.h)
  double sinceAnswerMs = -1;  // -1: never answered
  Histogram roundTrip;
};

struct JoystickFigure {
  int index = 0;
  bool present = false;
  int device = -1;
  std::string name, serial, path;  // the device it reads now ("" when none)
  unsigned vendor = 0, product = 0;
  std::string lastName;  // the device it read last, kept while it is unplugged
};

// Everything one scrape shows. The library's part is valid while up.
struct CabinFigures {
  std::string cabin;           // the label's value
  std::string agentVersion;    // include/zrntelvo.h of the agent's build
  std::string libraryVersion;  // the running library's, "" while none was heard
  bool up = false;             // the diagnostics channel answers
  bool started = false;
  bool calibrating = false;  // the automatic calibration (stalls the cycle by design)
  uint64_t cycles = 0;
  Histogram period;
  bool stalled = false;  // started, and no cycle for longer than the stall limit
  int32_t hostTimeoutMs = 0;
  bool safe = false;
  uint64_t safeEntries = 0;
  double lastWriteAgeMs = -1;
  uint64_t logLines[4] = {};  // error, warning, info, debug
  std::vector<ModuleFigure> modules;
  std::vector<JoystickFigure> joysticks;
  uint32_t generation = 0;  // starts of the library the agent saw (its start count)
  // The agent's own.
  uint64_t libraryStarts = 0;                 // generations seen since the agent started
  std::map<std::string, uint64_t> bundles;    // frozen by reason
  uint64_t recorderDatagrams = 0, recorderLost = 0;
  uint64_t recorderBytes = 0;
  double recorderSpanS = 0;
  bool netArmed = false, netActive = false;   // the safety net (Part B of docs/agent.md)
  uint64_t netActivations = 0, netFramesSent = 0;
  double netLastTimeToSafeMs = -1;
};

// The exposition text. Only series whose value is known are written: a cabin whose library
// is down shows zrntelvo_up 0 with the agent's own series.
std::string renderMetrics(const CabinFigures& f);
// A label value escaped for the format: backslash, double quote and line feed.
std::string escapeLabel(const std::string& v);
// Every metric family renderMetrics may write, with its type (counter, gauge, histogram).
std::vector<std::pair<std::string, std::string>> metricFamilies();

}  // namespace zrn::agent

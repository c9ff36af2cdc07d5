/*
 * Connects the cabin running in this process to the dashboard: a loop calls tick(), which drains a
 * capture, samples the modules' counters, looks for changes worth an event and moves the
 * step-through on, while requests call state() and the write methods. The signal number that a
 * request passes is an index into records_; signals_ and ranges_ run parallel to it, and attach()
 * fills all three in one loop. The changing state that tick(), the requests and the calibration
 * thread share is guarded by mu_. attach() has to come first, since trace_, history_ and the
 * signal lists are empty until then.
 */
#include "tools/monitor/live_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/analog.h"
#include "core/state.h"
#include "tools/monitor/cabin_view.h"
#include "zrntelvo.h"
#include "run/run_state.h"

namespace zrn::monitor {

namespace pf = zrn::platform;
using nlohmann::json;

namespace {

constexpr double kStepMs = 1000;
// At most 20 looks a second; a change that comes and goes between two looks leaves no event.
constexpr double kWatchEveryMs = 50;

// The configuration line that holds name's declaration, as the rewrite finds it: the name
// after '=' or ',' and before ':' or ',' (both ways of writing a declaration).
std::string declarationLine(const std::string& path, const std::string& name) {
  // Binary mode keeps the '\r' of a Windows line ending, so it is cut off below. For the name LAMP
  // the line "BO=LAMP:3" matches and "BO=LAMP2:3" does not, because '2' follows the name there.
  // The search goes on within the line, so a longer name earlier in it does not hide the right
  // one.
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
      const std::size_t after = at + name.size();
      if (at > 0 && (line[at - 1] == '=' || line[at - 1] == ',') && after < line.size() &&
          (line[after] == ':' || line[after] == ','))
        return line;
    }
  }
  // Empty when the file cannot be opened or no line matches.
  return {};
}

// Kinds in the order a step-through walks a module: lamps, relays, gauges.
int kindOrder(int t) { return t == kBO ? 0 : t == kRELAY ? 1 : t == kPWM ? 2 : 3; }
// On a module of these types even a lamp or PWM output counts as machinery, so the step-through
// asks before driving it.
bool motionModule(int type) { return type == 5 || type == 7 || type == 8; }

std::string volts(float v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", static_cast<double>(v));
  return t;
}

}  // namespace

LiveBackend::LiveBackend(double windowS, std::string captureDir, bool recordingElsewhere)
    : windowS_(windowS), captureDir_(std::move(captureDir)), recordingElsewhere_(recordingElsewhere) {
  // A name of its own: several monitors may run on one PC.
  capturePath_ = captureDir_ + "/zrntelvo-dashboard-" + newToken().substr(0, 12) + ".pcap";
}

// Detaches first, so the recorder has closed the capture before its file is deleted; a capture
// does not outlive the backend.
LiveBackend::~LiveBackend() {
  detach();
  std::remove(capturePath_.c_str());
}

void LiveBackend::attach() {
  records_ = cabinSignals();
  signals_.clear();
  ranges_.clear();
  for (const SignalRecord* r : records_) {
    SignalInfo s = describeSignal(r->name, r->signalType, r->inputType, r->inputCode, moduleOf(*r), r->minValue,
                                  r->maxValue);
    const int t = r->signalType, m = r->module;
    // Only outputs on a module that is not fake (type below 0) can be stepped. The range check on
    // m stands before cabin.modules[m] is read.
    const bool onModule = r->inputType == 0 && (t == kBO || t == kRELAY || t == kPWM) && m >= 0 && m < kMaxModules &&
                          cabin.modules[m].type >= 0 && cabin.modules[m].type < 99;
    s.physical = onModule;
    s.machinery = onModule && (t == kRELAY || motionModule(cabin.modules[m].type));
    // Sort key: module, then kind, then channel. A relay on module 2, channel 3 gives 2*1000 +
    // 1*100 + 3 = 2103 and so comes after that module's lamps, which start at 2000. Signals
    // without a valid module sort last.
    s.order = (m >= 0 && m < kMaxModules ? m : kMaxModules) * 1000 + kindOrder(t) * 100 + r->channel;
    signals_.push_back(s);
    ranges_.emplace_back(r->minValue, r->maxValue);
  }
  stepOutputs_.clear();
  for (std::size_t i = 0; i < signals_.size(); ++i)
    if (signals_[i].physical) stepOutputs_.push_back(static_cast<int>(i));
  std::stable_sort(stepOutputs_.begin(), stepOutputs_.end(),
                   [&](int a, int b) { return signals_[static_cast<std::size_t>(a)].order < signals_[static_cast<std::size_t>(b)].order; });
  trace_ = std::make_unique<CycleTrace>(records_, traceFramesFor(records_.size()));
  // One history per module; its size is also the number of modules that tick(), watch() and
  // state() go through.
  history_.assign(static_cast<std::size_t>(cabin.moduleCount.load()), {});
  // The present state is the baseline, so watch() reports only what changes after this point.
  autoCal_ = cabin.autoCalActive;
  safe_ = cabin.watchdog.safe;
  for (int i = 0; i < 6; ++i) {
    joysticks_[i] = cabin.joystickPresent[i];
    if (joysticks_[i]) events_.add("joystick", "joystick " + std::to_string(i + 1) + " present");
  }
  // Installed last, when the trace and the lists beside it are complete.
  addCycleTrace(trace_.get());
}

void LiveBackend::detach() {
  // Joined before mu_ is taken: runCalibration() locks mu_ to store its result, so waiting for it
  // with the lock held would never end.
  if (calThread_.handle) pf::threadJoin(&calThread_);
  {
    pf::LockGuard g(mu_);
    if (stepping_) stepRestore(), stepping_ = false;
    if (recorder_) recorder_->close(), recorder_.reset();
  }
  // Only the installation ends here; the trace object stays, so trace() still returns it until the
  // backend is destroyed.
  if (trace_) removeCycleTrace(trace_.get());
}

void LiveBackend::tick(double nowMs) {
  pf::LockGuard g(mu_);
  // Drained on each call, because the tap drops datagrams once its buffer is full.
  if (recorder_) {
    recorder_->drain();
    // Copied into members, so state() can still show the size and length after the recorder is
    // gone.
    recordBytes_ = recorder_->bytes();
    recordSeconds_ = (nowMs - recorder_->startedMs()) / 1000.0;
    if (recordBytes_ >= kMaxRecordBytes) {
      haveCapture_ = recorder_->close();
      recorder_.reset();
      recordCapped_ = true;
      events_.add("record", "the capture stopped at its cap of " + std::to_string(kMaxRecordBytes >> 20) + " MB");
    }
  }
  // addSample() skips a sample that follows the last one too closely, so calling it on each tick
  // does not grow the history.
  for (std::size_t m = 0; m < history_.size(); ++m)
    addSample(history_[m], nowMs, readCounters(static_cast<int>(m)), windowS_);
  if (nowMs >= nextWatchMs_) nextWatchMs_ = nowMs + kWatchEveryMs, watch(nowMs);
  if (stepping_ && !stepPaused_ && !stepAwaiting_ && nowMs >= stepNextMs_) {
    // The old value goes back before stepTo(), which overwrites both stepAt_ and stepSaved_.
    stepRestore();
    if (stepAt_ + 1 >= stepOutputs_.size())
      stepping_ = false;
    else
      stepTo(stepAt_ + 1, nowMs);
  }
}

// Links, the cycle, the automatic calibration, the watchdog, joysticks and calibrated
// ranges, compared with the last look: each change is an event.
void LiveBackend::watch(double nowMs) {
  for (std::size_t m = 0; m < history_.size(); ++m) {
    const ModuleRecord& r = cabin.modules[m];
    links_.check(m, r.name, r.type < 0, r.linkState, r.lastContact > 0, events_);
  }
  const bool autoCal = cabin.autoCalActive;
  stall_.check(nowMs, runProcess.cyclesDone, autoCal, events_);
  if (autoCal != autoCal_)
    events_.add("autocal", autoCal ? "automatic calibration running: the cycle stalls while it measures (by design)"
                                   : "automatic calibration ended");
  autoCal_ = autoCal;
  const bool safe = cabin.watchdog.safe;
  if (safe != safe_)
    events_.add("watchdog", safe ? "the host watchdog holds the cabin safe: outputs at their safe values"
                                 : "the host writes again: the watchdog lets go");
  safe_ = safe;
  for (int i = 0; i < 6; ++i) {
    const bool there = cabin.joystickPresent[i];
    if (there != joysticks_[i])
      events_.add("joystick", "joystick " + std::to_string(i + 1) + (there ? " plugged" : " lost"));
    joysticks_[i] = there;
  }
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!signals_[i].analogue) continue;
    const float lo = records_[i]->minValue, hi = records_[i]->maxValue;
    // Exact comparison of floats works here: ranges_ holds plain copies of the records' values,
    // with no arithmetic in between.
    if (lo == ranges_[i].first && hi == ranges_[i].second) continue;
    // This is also how a successful calibration reaches the log; runCalibration() adds an event
    // only for a refused one.
    events_.add("calibration", "calibration written: " + signals_[i].name + " " + volts(ranges_[i].first) + "–" +
                                   volts(ranges_[i].second) + " V → " + volts(lo) + "–" + volts(hi) + " V");
    ranges_[i] = {lo, hi};
  }
}

// Expects that no output is driven: its callers restore the last one first or know that none is
// on. The present value is saved before 1 is written over it. For machinery nothing is written
// yet, and tick() does not move on until "confirm" clears stepAwaiting_.
void LiveBackend::stepTo(std::size_t k, double nowMs) {
  stepAt_ = k;
  const std::size_t i = static_cast<std::size_t>(stepOutputs_[k]);
  stepSaved_ = shownValue(*records_[i]);
  stepAwaiting_ = signals_[i].machinery;  // a relay or the platform moves only when confirmed
  stepDriven_ = !stepAwaiting_;
  if (stepDriven_) setNumber(stepOutputs_[k], 1);
  stepNextMs_ = nowMs + kStepMs;
}

void LiveBackend::stepRestore() {
  // An output still waiting for its confirmation was never driven, so leaving it writes nothing.
  if (stepDriven_) setNumber(stepOutputs_[stepAt_], stepSaved_);
  stepDriven_ = false;
}

json LiveBackend::modulesInfo() const {
  json out = json::array();
  for (int m = 0; m < cabin.moduleCount && m < kMaxModules; ++m) {
    const ModuleRecord& r = cabin.modules[m];
    out.push_back({{"name", r.name}, {"type", r.type}, {"address", r.address}});
  }
  return out;
}

json LiveBackend::state() {
  const double now = pf::processClockMs();
  json modules = json::array();
  json values = json::array();
  // Held until the answer is built, so its calibration, step and record fields belong to one
  // moment.
  pf::LockGuard g(mu_);
  for (std::size_t m = 0; m < history_.size(); ++m) {
    const ModuleRecord& r = cabin.modules[m];
    json j = windowFigures(history_[m]);
    j["link"] = r.linkState.load();
    j["fake"] = r.type < 0;
    j["contacted"] = r.lastContact > 0;
    const RoundTripFigures rtt = roundTripFigures(r.traffic, now, windowS_ * 1000);
    // Without samples the keys are left out, which tells "not measured" from a round trip of 0 ms.
    if (rtt.samples > 0) j["rttMedianMs"] = rtt.medianMs, j["rttWorstMs"] = rtt.worstMs;
    if (r.lastContact > 0) j["sinceMs"] = now - r.lastContact;
    modules.push_back(j);
  }
  // One [raw, shown] pair per signal, in the order of signals(), so a pair's position is its
  // signal number. Raw is null for a text, volts for an analogue input with inputType 0, and the
  // record's raw value otherwise.
  for (const SignalRecord* r : records_) {
    const int t = r->signalType;
    json raw;
    if (t == kAI && r->inputType == 0)
      raw = rawToVolts(*r);
    else if (!isText(t))
      raw = r->rawValue.load();
    if (isText(t))
      values.push_back({raw, textOf(*r)});
    else
      values.push_back({raw, shownValue(*r)});
  }
  json cal = {{"running", cal_.running}, {"done", cal_.done}};
  if (cal_.signal >= 0) {
    cal["signal"] = signals_[static_cast<std::size_t>(cal_.signal)].name;
    if (cal_.haveRest) cal["rest"] = cal_.rest;
    cal["column"] = cal_.column;
    // Runs on while the calibration does and stands still at its end time afterwards.
    cal["elapsedMs"] = (cal_.running ? now : cal_.endedMs) - cal_.startedMs;
  }
  if (cal_.done)
    cal["result"] = cal_.result, cal["line"] = cal_.line, cal["end"] = cal_.end,
    cal["deadZone"] = cabin.settings.options.calibrationDeadZone, cal["writtenMin"] = cal_.writtenMin,
    cal["writtenMax"] = cal_.writtenMax;
  json step = {{"on", stepping_}, {"of", stepOutputs_.size()}};
  if (stepping_) {
    const SignalInfo& si = signals_[static_cast<std::size_t>(stepOutputs_[stepAt_])];
    step["signal"] = si.name, step["module"] = si.module, step["kind"] = si.kind, step["index"] = stepAt_ + 1;
    step["paused"] = stepPaused_, step["confirm"] = stepAwaiting_, step["machinery"] = si.machinery;
  }
  return {{"t", now},
          {"modules", modules},
          {"values", values},
          {"calibration", cal},
          {"step", step},
          {"record",
           {{"on", recorder_ != nullptr},
            {"available", haveCapture_},
            {"elsewhere", recordingElsewhere_},
            {"seconds", recordSeconds_},
            {"bytes", recordBytes_},
            {"capBytes", kMaxRecordBytes},
            {"capped", recordCapped_}}}};
}

// Takes no lock, so stepTo() and stepRestore() can call it with mu_ held. The caller passes a
// valid index into records_; an empty answer means success.
std::string LiveBackend::setNumber(int signal, double value) {
  const SignalRecord& r = *records_[static_cast<std::size_t>(signal)];
  if (setValue_ZRNTelvo(r.name, static_cast<float>(value)) != 1) return std::string("the library refused ") + r.name;
  return {};
}

std::string LiveBackend::setText(int signal, const std::string& text) {
  const SignalRecord& r = *records_[static_cast<std::size_t>(signal)];
  if (setValueChar_ZRNTelvo(r.name, text.c_str()) != 1) return std::string("the library refused ") + r.name;
  return {};
}

// An ordinary input takes two calls: "rest" stores the first voltage, "end" reads the second and
// starts the thread. The steering column takes one, "column". An empty answer to these two means
// the calibration has started; its result shows later in state().
std::string LiveBackend::calibrate(int signal, const std::string& step) {
  const SignalRecord& r = *records_[static_cast<std::size_t>(signal)];
  const bool column = equalsIgnoreCase(r.name, cabin.settings.ffb.signalName);
  pf::LockGuard g(mu_);
  if (cal_.running) return "a calibration is running";
  if (column != (step == "column"))
    return column ? std::string(r.name) + " is the steering column: it calibrates with \"column\""
                  : std::string("\"column\" is for the steering column ") + cabin.settings.ffb.signalName;
  const float volts = getAIValueForCalibration_ZRNTelvo(r.name);
  if (step == "rest") {
    // A new rest drops the whole last calibration, its result included.
    cal_ = Calibration{};
    cal_.signal = signal;
    cal_.rest = volts;
    cal_.haveRest = true;
    return {};
  }
  // The rest must come from the same signal: a rest taken on one input does not serve the end of
  // another.
  if (step == "end" && (cal_.signal != signal || !cal_.haveRest)) return std::string("press rest first for ") + r.name;
  // The last thread is done or about to return: running was cleared in its final locked block, so
  // it needs mu_ no more and this join cannot block on it.
  if (calThread_.handle) pf::threadJoin(&calThread_);
  if (step == "column") cal_ = Calibration{}, cal_.signal = signal, cal_.rest = volts, cal_.column = true;
  cal_.end = volts;
  // Set before the thread exists, so a second request is turned away from here on; cleared again
  // below when the thread cannot start.
  cal_.running = true;
  cal_.done = false;
  cal_.startedMs = pf::processClockMs();
  int code = 0;
  if (!pf::threadCreate(&calThread_, &LiveBackend::runCalibration, this, &code)) {
    cal_.running = false;
    return "cannot start the calibration (" + std::to_string(code) + ")";
  }
  return {};
}

void LiveBackend::runCalibration(void* self) {
  auto* b = static_cast<LiveBackend*>(self);
  std::string name;
  float rest, end;
  {
    pf::LockGuard g(b->mu_);
    name = b->records_[static_cast<std::size_t>(b->cal_.signal)]->name;
    rest = b->cal_.rest;
    end = b->cal_.end;
  }
  // Called without mu_, since it can block for seconds and tick() and state() would wait for it.
  // That is why name, rest and end were copied first.
  const int result = setCalibration_ZRNTelvo(name.c_str(), rest, end);
  // Read after the library has returned, so it shows the declaration as it then stands in the
  // file.
  const std::string line = declarationLine(process.configPath, name);
  const SignalRecord* r = cabin.signals.find(name);
  pf::LockGuard g(b->mu_);
  if (r) b->cal_.writtenMin = r->minValue, b->cal_.writtenMax = r->maxValue;
  if (result != 1) b->events_.add("calibration", name + ": calibration refused (result " + std::to_string(result) + ")");
  b->cal_.result = result;
  b->cal_.line = line;
  b->cal_.running = false;
  b->cal_.done = true;
  b->cal_.endedMs = pf::processClockMs();
}

std::string LiveBackend::stepThrough(bool on) {
  pf::LockGuard g(mu_);
  // Asking for the state it is already in succeeds and changes nothing; a second start does not go
  // back to the first output.
  if (on == stepping_) return {};
  if (!on) {
    stepRestore();
    stepping_ = false;
    return {};
  }
  if (stepOutputs_.empty()) return "the cabin has no physical output to step through";
  stepping_ = true;
  stepPaused_ = false;
  stepTo(0, pf::processClockMs());
  return {};
}

std::string LiveBackend::stepAction(const std::string& action) {
  pf::LockGuard g(mu_);
  if (!stepping_) return "not stepping: start the step-through first";
  const double now = pf::processClockMs();
  if (action == "pause") {
    // A lamp stays lit to be looked for; a relay or the platform never stays driven.
    if (signals_[static_cast<std::size_t>(stepOutputs_[stepAt_])].machinery) stepRestore();
    stepPaused_ = true;
  } else if (action == "resume") {
    stepPaused_ = false;
    // Machinery was switched off by the pause, so its step starts again and asks for a new
    // confirmation. A lamp left on just gets another full second.
    if (!stepDriven_) {
      stepTo(stepAt_, now);
    } else {
      stepNextMs_ = now + kStepMs;
    }
  } else if (action == "next" || action == "back") {
    stepRestore();
    // With 3 outputs, "next" at index 2 finds 2 + 1 >= 3 and ends the run; "back" at index 0
    // starts that output again.
    if (action == "next" && stepAt_ + 1 >= stepOutputs_.size()) return stepping_ = false, std::string();
    stepTo(action == "next" ? stepAt_ + 1 : (stepAt_ > 0 ? stepAt_ - 1 : 0), now);
  } else if (action == "confirm") {
    if (!stepAwaiting_) return "nothing waits for a confirmation";
    stepAwaiting_ = false;
    stepDriven_ = true;
    setNumber(stepOutputs_[stepAt_], 1);
    // The second counts from the confirmation, not from when the output was first offered.
    stepNextMs_ = now + kStepMs;
  } else {
    return "unknown step action " + action;
  }
  return {};
}

std::string LiveBackend::record(bool on) {
  pf::LockGuard g(mu_);
  // Checked for off as well as on: the capture started with --record is not this object's to stop.
  if (recordingElsewhere_) return "the monitor records already (--record)";
  if (!on) {
    if (!recorder_) return {};
    const bool ok = recorder_->close();
    recorder_.reset();
    haveCapture_ = ok;
    return ok ? std::string() : "writing the capture failed";
  }
  if (recorder_) return {};
  // Held locally until open() succeeds, so a failure leaves recorder_ empty and the page does not
  // show a running capture.
  auto r = std::make_unique<Recorder>();
  std::string error;
  if (!r->open(capturePath_, &error)) return error;
  recorder_ = std::move(r);
  // The path is the same for each capture, so the file is not offered again until this one is
  // closed.
  haveCapture_ = false;
  recordCapped_ = false;
  recordSeconds_ = 0;
  recordBytes_ = recorder_->bytes();
  return {};
}

bool LiveBackend::captureFile(std::string* bytes) {
  // Held for the whole read, so no new capture can reopen the same file meanwhile.
  pf::LockGuard g(mu_);
  if (!haveCapture_) return false;
  std::ifstream in(capturePath_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return in.good() || !bytes->empty();
}

}  // namespace zrn::monitor

#include "tools/monitor/live_backend.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/analog.h"
#include "core/state.h"
#include "tools/monitor/cabin_view.h"
#include "zrntelvo.h"

namespace zrn::monitor {

namespace pf = zrn::platform;
using nlohmann::json;

namespace {

constexpr uint32_t kTraceFrames = 4096;  // a few seconds of cycles; the page reads 30 times a second
constexpr double kStepMs = 1000;

// The configuration line that holds name's declaration, as the rewrite finds it.
std::string declarationLine(const std::string& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  const std::string pattern = name + ":";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(pattern);
    if (at != std::string::npos && at > 0 && (line[at - 1] == '=' || line[at - 1] == ',')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  }
  return {};
}

}  // namespace

LiveBackend::LiveBackend(double windowS, std::string captureDir, bool recordingElsewhere)
    : windowS_(windowS), captureDir_(std::move(captureDir)), recordingElsewhere_(recordingElsewhere) {
  // A name of its own: several monitors may run on one PC.
  capturePath_ = captureDir_ + "/zrntelvo-dashboard-" + newToken().substr(0, 12) + ".pcap";
}

LiveBackend::~LiveBackend() {
  detach();
  std::remove(capturePath_.c_str());
}

void LiveBackend::attach() {
  records_ = cabinSignals();
  signals_.clear();
  for (const SignalRecord* r : records_)
    signals_.push_back(describeSignal(r->name, r->signalType, r->inputType, r->inputCode, moduleOf(*r), r->minValue,
                                      r->maxValue));
  for (std::size_t i = 0; i < signals_.size(); ++i)
    if (signals_[i].output && !signals_[i].text) stepOutputs_.push_back(static_cast<int>(i));
  trace_ = std::make_unique<CycleTrace>(records_, kTraceFrames);
  raw_.resize(records_.size());
  values_.resize(records_.size());
  diagnosis_ = std::make_unique<Diagnosis>(signals_);
  history_.assign(static_cast<std::size_t>(cabin.moduleCount.load()), {});
  diagnosed_ = 0;
  addCycleTrace(trace_.get());
}

void LiveBackend::detach() {
  if (calThread_.handle) pf::threadJoin(&calThread_);
  {
    pf::LockGuard g(mu_);
    if (stepping_) {
      stepping_ = false;
      setNumber(stepOutputs_[stepAt_], stepSaved_);
    }
    if (recorder_) recorder_->close(), recorder_.reset();
  }
  if (trace_) removeCycleTrace(trace_.get());
}

void LiveBackend::tick(double nowMs) {
  pf::LockGuard g(mu_);
  if (recorder_) recorder_->drain();
  if (trace_) {
    const uint64_t written = trace_->written();
    if (written - diagnosed_ > trace_->frames()) diagnosed_ = written - trace_->frames();
    for (double ms = 0; diagnosed_ < written; ++diagnosed_)
      if (trace_->read(diagnosed_, &ms, raw_.data(), values_.data())) diagnosis_->add(raw_.data());
  }
  for (std::size_t m = 0; m < history_.size(); ++m)
    addSample(history_[m], nowMs, readCounters(static_cast<int>(m)), windowS_);
  if (stepping_ && nowMs >= stepNextMs_) {
    setNumber(stepOutputs_[stepAt_], stepSaved_);
    if (stepAt_ + 1 >= stepOutputs_.size())
      stepping_ = false;
    else
      stepTo(stepAt_ + 1, nowMs);
  }
}

void LiveBackend::stepTo(std::size_t k, double nowMs) {
  stepAt_ = k;
  stepSaved_ = shownValue(*records_[static_cast<std::size_t>(stepOutputs_[k])]);
  setNumber(stepOutputs_[k], 1);
  stepNextMs_ = nowMs + kStepMs;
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
  pf::LockGuard g(mu_);
  for (std::size_t m = 0; m < history_.size(); ++m) {
    const ModuleRecord& r = cabin.modules[m];
    json j = windowFigures(history_[m]);
    j["link"] = r.linkState.load();
    const RoundTripFigures rtt = roundTripFigures(r.traffic, now, windowS_ * 1000);
    if (rtt.samples > 0) j["rttMedianMs"] = rtt.medianMs, j["rttWorstMs"] = rtt.worstMs;
    if (r.lastContact > 0) j["sinceMs"] = now - r.lastContact;
    modules.push_back(j);
  }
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
    cal["elapsedMs"] = (cal_.running ? now : cal_.endedMs) - cal_.startedMs;
  }
  if (cal_.done) cal["result"] = cal_.result, cal["line"] = cal_.line, cal["end"] = cal_.end;
  json step = {{"on", stepping_}};
  if (stepping_)
    step["signal"] = signals_[static_cast<std::size_t>(stepOutputs_[stepAt_])].name, step["index"] = stepAt_ + 1,
    step["of"] = stepOutputs_.size();
  return {{"t", now},
          {"modules", modules},
          {"values", values},
          {"diagnosis", diagnosis_ ? diagnosis_->report() : json::array()},
          {"calibration", cal},
          {"step", step},
          {"record", {{"on", recorder_ != nullptr}, {"available", haveCapture_}, {"elsewhere", recordingElsewhere_}}}};
}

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
    cal_ = Calibration{};
    cal_.signal = signal;
    cal_.rest = volts;
    cal_.haveRest = true;
    return {};
  }
  if (step == "end" && (cal_.signal != signal || !cal_.haveRest)) return std::string("press rest first for ") + r.name;
  if (calThread_.handle) pf::threadJoin(&calThread_);
  if (step == "column") cal_ = Calibration{}, cal_.signal = signal, cal_.rest = volts, cal_.column = true;
  cal_.end = volts;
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
  const int result = setCalibration_ZRNTelvo(name.c_str(), rest, end);
  const std::string line = declarationLine(process.configPath, name);
  pf::LockGuard g(b->mu_);
  b->cal_.result = result;
  b->cal_.line = line;
  b->cal_.running = false;
  b->cal_.done = true;
  b->cal_.endedMs = pf::processClockMs();
}

std::string LiveBackend::stepThrough(bool on) {
  pf::LockGuard g(mu_);
  if (on == stepping_) return {};
  if (!on) {
    stepping_ = false;
    setNumber(stepOutputs_[stepAt_], stepSaved_);
    return {};
  }
  if (stepOutputs_.empty()) return "the cabin has no output to step through";
  stepping_ = true;
  stepTo(0, pf::processClockMs());
  return {};
}

std::string LiveBackend::record(bool on) {
  pf::LockGuard g(mu_);
  if (recordingElsewhere_) return "the monitor records already (--record)";
  if (!on) {
    if (!recorder_) return {};
    const bool ok = recorder_->close();
    recorder_.reset();
    haveCapture_ = ok;
    return ok ? std::string() : "writing the capture failed";
  }
  if (recorder_) return {};
  auto r = std::make_unique<Recorder>();
  std::string error;
  if (!r->open(capturePath_, &error)) return error;
  recorder_ = std::move(r);
  haveCapture_ = false;
  return {};
}

bool LiveBackend::captureFile(std::string* bytes) {
  pf::LockGuard g(mu_);
  if (!haveCapture_) return false;
  std::ifstream in(capturePath_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return in.good() || !bytes->empty();
}

void LiveBackend::resetDiagnosis() {
  pf::LockGuard g(mu_);
  if (diagnosis_) diagnosis_->reset();
}

}  // namespace zrn::monitor

// The dashboard's backend over the cabin this process runs: figures and readings from the
// records, every cycle's values through a cycle trace, writes and calibrations through the
// exports, captures through the socket tap.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/cycle_trace.h"
#include "platform/platform.h"
#include "tools/monitor/dashboard.h"
#include "tools/monitor/stats.h"

namespace zrn::monitor {

class LiveBackend : public DashBackend {
 public:
  // windowS: span of the module figures; captureDir: where a capture is written;
  // recordingElsewhere: --record holds the tap, so the page cannot record.
  LiveBackend(double windowS, std::string captureDir, bool recordingElsewhere);
  ~LiveBackend() override;
  // After a successful start: reads the cabin's signals and installs the trace.
  void attach();
  // Before close: ends a step-through, waits for a calibration, removes the trace.
  void detach();
  // From the monitor's loop, every few milliseconds.
  void tick(double nowMs);

  bool readOnly() const override { return false; }
  const std::vector<SignalInfo>& signals() const override { return signals_; }
  nlohmann::json modulesInfo() const override;
  nlohmann::json state() override;
  const CycleTrace* trace() const override { return trace_.get(); }
  std::string setNumber(int signal, double value) override;
  std::string setText(int signal, const std::string& text) override;
  std::string calibrate(int signal, const std::string& step) override;
  std::string stepThrough(bool on) override;
  std::string stepAction(const std::string& action) override;
  std::string record(bool on) override;
  bool captureFile(std::string* bytes) override;
  EventLog* events() override { return &events_; }

  // A capture stops by itself at this size.
  static constexpr uint64_t kMaxRecordBytes = uint64_t{256} << 20;
  // The outputs a step-through walks, in the wiring's order.
  const std::vector<int>& stepOutputs() const { return stepOutputs_; }

 private:
  static void runCalibration(void* self);
  void stepTo(std::size_t k, double nowMs);
  void stepRestore();  // the output stepped at back to what it was
  void watch(double nowMs);
  double windowS_;
  std::string captureDir_, capturePath_;
  bool recordingElsewhere_;
  std::vector<SignalRecord*> records_;
  std::vector<SignalInfo> signals_;
  std::unique_ptr<CycleTrace> trace_;

  EventLog events_;
  platform::Mutex mu_;  // everything below
  std::vector<std::deque<CounterSample>> history_;
  // What the event log watches.
  LinkWatch links_;
  StallWatch stall_;
  double nextWatchMs_ = 0;
  bool autoCal_ = false, safe_ = false;
  bool joysticks_[6] = {};
  std::vector<std::pair<float, float>> ranges_;  // per signal: the calibrated range seen last
  // Calibration: one at a time, on a thread of its own (the steering column's blocks > 5 s).
  struct Calibration {
    int signal = -1;
    float rest = 0, end = 0;
    bool haveRest = false, running = false, column = false;
    double startedMs = 0, endedMs = 0;
    int result = 0;
    bool done = false;
    std::string line;
    float writtenMin = 0, writtenMax = 0;  // the range the library wrote (dead zone applied)
  } cal_;
  platform::Thread calThread_;
  // Step-through: each physical output on for a second in turn, then back to what it was;
  // one that moves machinery waits for a confirmation first.
  std::vector<int> stepOutputs_;
  bool stepping_ = false, stepPaused_ = false, stepAwaiting_ = false, stepDriven_ = false;
  std::size_t stepAt_ = 0;
  float stepSaved_ = 0;
  double stepNextMs_ = 0;
  std::unique_ptr<Recorder> recorder_;
  bool haveCapture_ = false, recordCapped_ = false;
  double recordSeconds_ = 0;
  uint64_t recordBytes_ = 0;
};

}  // namespace zrn::monitor

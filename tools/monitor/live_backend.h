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
#include "tools/monitor/diagnosis.h"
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
  std::string record(bool on) override;
  bool captureFile(std::string* bytes) override;
  void resetDiagnosis() override;

 private:
  static void runCalibration(void* self);
  void stepTo(std::size_t k, double nowMs);

  double windowS_;
  std::string captureDir_, capturePath_;
  bool recordingElsewhere_;
  std::vector<SignalRecord*> records_;
  std::vector<SignalInfo> signals_;
  std::unique_ptr<CycleTrace> trace_;

  platform::Mutex mu_;  // everything below
  std::vector<std::deque<CounterSample>> history_;
  std::unique_ptr<Diagnosis> diagnosis_;
  uint64_t diagnosed_ = 0;  // next trace frame to diagnose
  std::vector<float> raw_, values_;
  // Calibration: one at a time, on a thread of its own (the steering column's blocks > 5 s).
  struct Calibration {
    int signal = -1;
    float rest = 0, end = 0;
    bool haveRest = false, running = false, column = false;
    double startedMs = 0, endedMs = 0;
    int result = 0;
    bool done = false;
    std::string line;
  } cal_;
  platform::Thread calThread_;
  // Step-through: each output on for a second in turn, then back to what it was.
  std::vector<int> stepOutputs_;
  bool stepping_ = false;
  std::size_t stepAt_ = 0;
  float stepSaved_ = 0;
  double stepNextMs_ = 0;
  std::unique_ptr<Recorder> recorder_;
  bool haveCapture_ = false;
};

}  // namespace zrn::monitor

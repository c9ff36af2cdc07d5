// The module simulator: emulates every module a cabin configuration declares, each on its
// own address (127.0.0.x works on one machine), answering every output frame with an input
// frame of the module's type. Inputs follow a small scenario or values set through this
// interface; faults can be injected per module. Used by the zrntelvo-sim tool and by the
// end-to-end tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrn::sim {

struct ModuleSpec {
  int index = 0;
  int type = 0;
  std::string name;
  std::string address;
  int port = 1234;  // where the module listens: 1234, or IP_%d_PORT for VIRTUAL modules
};

// Reads the module declarations (MODULE_NUMBER, IP_%d, IP_%d_TYPE, IP_%d_NAME, IP_%d_PORT).
bool readModules(const char* configPath, std::vector<ModuleSpec>* out, std::string* error);

struct Faults {
  double dropShare = 0;      // share of output frames left unanswered, 0..1
  int delayMs = 0;           // answer this much later
  bool silent = false;       // answer nothing
  int answerFrom = 1;        // first output frame (counted from 1) that gets an answer
  bool wrongAddress = false; // answer from another local address
  bool shortFrames = false;  // answer with the first 5 bytes only
  bool garbage = false;      // answer with random bytes of the frame's length
};

class Simulator {
 public:
  explicit Simulator(std::vector<ModuleSpec> modules);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds every module that has a frame (FAKE modules and types without a layout get no
  // socket) and starts answering. False, with a reason, when a socket cannot be bound.
  bool start(std::string* error);
  void stop();
  // Also listens for motion-platform commands on port 1510 of the module's address.
  void listenCommands(bool on) { listenCommands_ = on; }
  void setHostPort(int port) { hostPort_ = port; }

  int moduleCount() const { return static_cast<int>(modules_.size()); }
  const ModuleSpec& module(int m) const;

  // ---- inputs ----
  void setScenario(bool on);  // analogue inputs sweep, digital inputs toggle
  void setDigitalInput(int m, int channel, bool on);
  void setAnalogInput(int m, int channel, int16_t raw);
  void setVirtualInt(int m, int n, int32_t v);     // type 99 INPUT_SIGNAL_BIN n
  void setVirtualBit(int m, int n, bool on);       // type 100 INPUT_SIGNAL_BIN n
  void setVirtualFloat(int m, int n, float v);     // type 100 INPUT_SIGNAL_FLOAT n
  void setInputByte(int m, int offset, uint8_t v); // any other byte of the input frame
  void setFaults(int m, const Faults& f);

  // ---- what the simulator saw ----
  uint64_t framesReceived(int m) const;
  uint64_t framesAnswered(int m) const;
  std::vector<uint8_t> lastOutput(int m) const;
  // Keeps every output frame module m receives from now on, up to maxFrames (0 stops and
  // forgets); recordedOutputs gives them in arrival order.
  void recordOutputs(int m, std::size_t maxFrames);
  std::vector<std::vector<uint8_t>> recordedOutputs(int m) const;
  double lastOutputClockMs(int m) const;  // process clock of the last frame, 0 before any
  // Waits until module m has received at least count frames; false after timeoutMs.
  bool waitFrames(int m, uint64_t count, int timeoutMs) const;
  int commandCount() const;
  std::vector<uint8_t> lastCommand() const;

  // One line per module: frames seen and the outputs of the last frame.
  std::string describe() const;

 private:
  struct Module;
  static void run(void* arg);
  static void runCommands(void* arg);
  void serve(Module& mod);
  void buildInput(Module& mod, uint8_t* frame, int len);

  std::vector<ModuleSpec> modules_;
  std::vector<std::unique_ptr<Module>> state_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool listenCommands_ = false;
  int hostPort_ = 1234;
};

}  // namespace zrn::sim

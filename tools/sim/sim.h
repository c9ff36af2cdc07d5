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

#include "platform/platform.h"

namespace zrn::sim {

struct ModuleSpec {
  int index = 0;
  int type = 0;
  std::string name;
  std::string address;
  int port = 1234;  // where the module listens: 1234, or IP_%d_PORT for VIRTUAL modules
  // Output signal names by channel, "" for a free one, to label what the simulator shows.
  // Physical modules: BO, PWM, RELAY and CHAR; VIRTUAL modules: the OUTPUT_SIGNAL_BIN,
  // _FLOAT and _CHAR lists up to their first gap (no frame carries what follows).
  std::vector<std::string> bo, pwm, outBin, outFloat;
  std::string relay, text;
};

// Reads the module declarations (MODULE_NUMBER, IP_%d, IP_%d_TYPE, IP_%d_NAME, IP_%d_PORT,
// the output declarations) as the library accepts them: a FAKE module needs no valid
// address, every other module does.
bool readModules(const char* configPath, std::vector<ModuleSpec>* out, std::string* error);

// One recorded module answer to play back: which module sends it, when (microseconds
// after the first answer of the recording), its bytes, and the host frame it follows.
struct ReplayFrame {
  int module = 0;
  int64_t atUs = 0;
  std::vector<uint8_t> bytes;
  // The host frame, counted over the frames to every module from 1, after which the answer
  // was recorded; 0 when the capture holds no host frame (then paced by atUs).
  uint64_t request = 0;
};
struct Datagram;
// The answers of the declared modules in a capture: datagrams from a module's address and
// port to the host's port 1234 (the module index in byte 1 decides between modules that
// share an address), each with the number of the host frame it follows. A frame left
// unanswered in the capture has no answer here, one answered twice has two. Other traffic
// (the calibrator report, motion commands) is left out.
std::vector<ReplayFrame> replayFrames(const std::vector<Datagram>& capture, const std::vector<ModuleSpec>& modules);

struct Faults {
  double dropShare = 0;      // share of output frames left unanswered, 0..1
  int delayMs = 0;           // answer this much later
  bool silent = false;       // answer nothing
  int answerFrom = 1;        // first output frame (counted from 1) that gets an answer
  bool wrongAddress = false; // answer from another local address
  bool shortFrames = false;  // answer with the first 5 bytes only
  bool garbage = false;      // answer with random bytes of the frame's length
  int duplicates = 0;        // send every answer this many more times
  double reorderShare = 0;   // share of answers held back and sent after the next one
  double garbageShare = 0;   // share of answers followed by a datagram of random bytes
};

// One datagram a module sent, with the number of the output frame it answered and the word
// of its analogue input 0 (see Simulator::traceRequests).
struct SentAnswer {
  uint64_t request = 0;
  int16_t ai0 = 0;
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
  // Physical modules' analogue input 0 answers 1 + (number of the output frame % 30000),
  // and every datagram sent is recorded (sentAnswers), so that a test can trace each value
  // the host reads back to the datagram that carried it and tell how old it is.
  void traceRequests(bool on);
  std::vector<SentAnswer> sentAnswers(int m) const;
  // Plays these answers instead of answering each frame. An answer that follows a recorded
  // host frame goes out as soon as the modules have received that many host frames, so the
  // replay answers, misses, doubles and delays past the next frame exactly what the
  // recording did, whatever the pace of the host. Answers without one are played by the
  // clock: the first when the host sends its first frame, the others at their recorded
  // distance. Set before start.
  void setReplay(std::vector<ReplayFrame> frames);
  bool replayDone() const;  // every frame of the replay sent (true when there is none)
  // The host sent frames and none for ms: a replay paced by its frames can play no more.
  bool hostQuietFor(double ms) const;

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
  // The commands in arrival order, the first kCommandHistory of them.
  static constexpr std::size_t kCommandHistory = 100000;
  std::vector<std::vector<uint8_t>> commands() const;

  // One line per module: frames seen and the outputs of the last frame.
  std::string describe() const;

 private:
  struct Module;
  static void run(void* arg);
  static void runCommands(void* arg);
  static void runReplay(void* arg);
  void serve(Module& mod);
  void buildInput(Module& mod, uint8_t* frame, int len);
  int sendAnswer(Module& mod, platform::Socket out, const uint8_t* data, std::size_t len,
                 const platform::Endpoint& host, uint64_t request);

  std::vector<ModuleSpec> modules_;
  std::vector<std::unique_ptr<Module>> state_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool listenCommands_ = false;
  int hostPort_ = 1234;
};

}  // namespace zrn::sim

// The agent's safety net for a frozen host (opt-in, --safety-net): when the library's
// diagnostics stream stops for the configured time while the library was started (the
// whole host process stopped: a debugger, an OS stall, SIGSTOP), the agent sends the
// cabin's modules the safe state HOST_TIMEOUT_SAFE_VALUES describes (and the motion
// command HOST_TIMEOUT_MOTION_COMMAND), from its own socket, until the stream comes back.
// It never sends while the stream flows. ARCHITECTURE.md ("A second sender") tells what a
// module does with those frames.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zrn::agent {

struct NetOptions {
  bool enabled = false;
  double silenceMs = 300;  // the stream silent this long, the library started: take over
  double everyMs = 50;     // a safe frame to each module this often while holding
};

class SafetyNet {
 public:
  // Builds the safe frames from the cabin's configuration with the library's own loader
  // and frame builders. False with a reason (no configuration, nothing to hold safe).
  static std::unique_ptr<SafetyNet> make(const NetOptions& o, const std::vector<std::string>& configPaths,
                                         std::string* error);
  ~SafetyNet();
  // Each turn of the agent's loop: heardMs is when the last diagnostics datagram came
  // (process clock), started whether the library said it was started then.
  void step(double nowMs, double heardMs, bool started, bool everHeard);
  bool active() const { return active_; }
  uint64_t activations() const { return activations_; }
  uint64_t framesSent() const { return framesSent_; }
  double lastTimeToSafeMs() const { return lastTimeToSafeMs_; }
  std::string describe() const;  // what it would send, for the start line

 private:
  SafetyNet() = default;
  struct Frame {
    platform::Endpoint to;
    std::vector<uint8_t> bytes;
  };
  void sendAll();

  NetOptions o_;
  platform::Socket socket_ = platform::kInvalidSocket;
  std::vector<Frame> frames_;  // module output frames
  Frame motion_;               // the motion command (empty: none), sent when it takes over
  bool active_ = false;
  double lastSendMs_ = 0, takenAtHeardMs_ = 0;
  uint64_t activations_ = 0, framesSent_ = 0;
  double lastTimeToSafeMs_ = -1;
};

}  // namespace zrn::agent

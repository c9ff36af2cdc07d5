// The state only run/ uses: whether the library is started, its two workers and their
// run flags. Process lifetime: no start or close resets it (close clears the flags).
#pragma once
#include <cstdint>

#include "core/shared.h"

namespace zrn {

struct RunProcess {
  Shared<bool> dllStarted;      // set by a successful start, cleared by close
  Shared<int32_t> status;       // getStatus: 1 once a start reached its end
  Shared<bool> commThreadRun;   // the communication thread cycles while set
  Shared<bool> calibThreadRun;  // the calibrator thread reports while set
  Shared<bool> customConfigPaths;  // start_ZRNTelvo2 gave the paths; cleared by close

  // A start that fails with 0 may leave one worker created and cycling, and the sockets
  // open; these let the next start finish that work instead of creating a second thread
  // or resetting records under a running cycle. Host's thread only.
  bool commThreadCreated = false;
  bool calibThreadCreated = false;
  bool socketsOpen = false;
  Shared<uint64_t> cyclesDone;  // cycles the communication thread has completed

  // Both workers exist; the pedal probe has run.
  bool threadsCreated() const noexcept { return commThreadCreated && calibThreadCreated; }
};

extern RunProcess runProcess;

}  // namespace zrn

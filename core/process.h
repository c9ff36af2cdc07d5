// State that lives for the whole process and that no start resets: the library's run
// flags, log and configuration paths (the LibraryRun part of lib), the socket set whose
// receive sockets outlive close, and what the start and the workers keep between starts.
#pragma once
#include <cstdint>

#include "core/records.h"
#include "core/shared.h"
#include "platform/platform.h"

namespace zrn {

inline constexpr int kMaxModuleSockets = 20;
inline constexpr uint16_t kModulePort = 1234;
inline constexpr uint16_t kMotionCommandPort = 1510;
inline constexpr uint16_t kCalibratorPort = 1512;
inline constexpr uint16_t kVirtualDefaultPort = 1704;
inline constexpr int kCloseAttempts = 50;

// The socket set: the two receive sockets (bound once per process), the command and
// calibrator senders, one client socket per module, and every destination endpoint.
// Plain shared state: each socket is used by the one thread its comment names.
struct SocketSet {
  // Input frames and discovery replies: communication thread (discovery before it).
  platform::Socket generalReceiveSocket = platform::kInvalidSocket;
  // Body-tracking datagrams; exists only if the first start had KINECT_MODE_MOTORBIKE on.
  platform::Socket kinectReceiveSocket = platform::kInvalidSocket;
  // Motion command datagrams: host's thread inside the MP_ functions.
  platform::Socket remoteSocketCommand = platform::kInvalidSocket;
  // Calibrator report: calibrator thread.
  platform::Socket sockCal = platform::kInvalidSocket;
  // Output frames to module i: communication thread.
  platform::Socket moduleClientSocket[kMaxModuleSockets] = {
      platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket,
      platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket,
      platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket,
      platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket,
      platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket, platform::kInvalidSocket};
  platform::Endpoint moduleEndpoint[kMaxModuleSockets] = {};
  platform::Endpoint motionCommandEndpoint = {};
  platform::Endpoint calibratorEndpoint = {};
  bool receiveSocketsCreated = false;
  // Local ports the receive sockets bind to. Fixed in the library; tests that must not
  // take the library's ports change them before the first initCommSystem of the process.
  uint16_t generalReceivePort = kModulePort;
};

struct ProcessState {
  LibraryState lib;  // only its LibraryRun part is process state: see resetCabin
  SocketSet sockets;
  // A start that fails with 0 may leave one worker created and cycling, and the sockets
  // open; these let the next start finish that work instead of creating a second thread
  // or resetting records under a running cycle. Host's thread only.
  bool commThreadCreated = false;
  bool calibThreadCreated = false;
  bool socketsOpen = false;
  Shared<uint64_t> cyclesDone;  // cycles the communication thread has completed
};

extern ProcessState process;
extern SocketSet& sockets;

}  // namespace zrn

// The socket set: the two receive sockets (bound once per process), the command and
// calibrator senders, one client socket per module, and every destination endpoint.
// Plain shared state: each socket is used by the one thread its comment names.
#pragma once
#include <cstdint>

#include "link/tap.h"
#include "platform/platform.h"

namespace zrn {

inline constexpr int kMaxModuleSockets = 20;
inline constexpr uint16_t kModulePort = 1234;
inline constexpr uint16_t kMotionCommandPort = 1510;
inline constexpr uint16_t kCalibratorPort = 1512;
inline constexpr uint16_t kVirtualDefaultPort = 1704;
inline constexpr int kCloseAttempts = 50;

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

extern SocketSet sockets;

// Opens every socket and endpoint of the declared modules; false on the first fatal
// failure (the caller then runs closeCon).
bool initCommSystem() noexcept;
// Closes the module, calibrator and command sockets (50 attempts each); true when every
// one closed. The receive sockets stay open for the next start.
bool closeCon() noexcept;

// The endpoint of a dotted address (an address that does not parse gives
// 255.255.255.255, which the socket layer refuses to send to without broadcast rights).
platform::Endpoint endpointOf(const char* dotted, uint16_t port) noexcept;

}  // namespace zrn

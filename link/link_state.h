// The state only link/ uses: the socket set and the output frame records live for the
// process, the signal slots the frame walks resolve and the rig's reset pulse belong to
// one cabin and are renewed by each start (run/lifecycle.cpp).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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
inline constexpr int kFrameRecordSize = 1604;  // the longest frame of any module type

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
  platform::Socket calibratorSocket = platform::kInvalidSocket;  // sockCal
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

// The records the frame walks use, resolved once per start (link/frames.h): every walk's
// records one after another, as many as the cabin declares, and where each walk's begin.
struct SignalSlots {
  std::vector<SignalRecord*> records;
  SignalRecord* const* channel[kMaxModules][kChannelKinds];
  int16_t channelCount[kMaxModules][kChannelKinds];
  SignalRecord* const* list[kMaxModules][kListKinds];
  int16_t listCount[kMaxModules][kListKinds];
  std::size_t mapSize;
};

struct LinkProcess {
  SocketSet sockets;
  // One output frame record per module: a field that a build skips keeps the value of the
  // last frame, across starts too. Cleared when the module's type changes, so that one
  // module's bytes never reach a module of another type.
  uint8_t frames[kMaxModules][kFrameRecordSize] = {};
  int frameType[kMaxModules] = {};
  bool frameUsed[kMaxModules] = {};
  // The command datagram: what went out last. Written and sent by the communication thread
  // while it cycles, by the host thread that sends a command while it does not.
  uint8_t motionCommand[8] = {};
};

// A motion command a host thread hands to the cycle, which sends it between two exchanges:
// no host thread ever holds the cycle, so one stopped inside an export cannot stop it.
struct MotionHandOver {
  std::atomic<uint64_t> handed{0};  // commands handed over (one host thread at a time)
  std::atomic<uint64_t> sent{0};    // of them, sent (the communication thread)
  // The last one handed over: written while sent == handed, read by the cycle until sent
  // catches up.
  uint8_t code = 0;
  bool withParameters = false;  // bytes 1 to 7 replace those of the last command
  uint8_t parameters[7] = {};
};

struct LinkCabin {
  SignalSlots slots = {};
  std::atomic<bool> slotsValid{false};
  // The DO_Dizezavez reset pulse: 0 idle, 1 once a reset command arrived (the motorbike
  // logic moves it on and back to 0).
  Shared<int32_t> rmResetState;
  Shared<double> rmResetTime;
  // A start renews it, so that a command a host gave up waiting for never reaches the next
  // cabin's controller.
  MotionHandOver motionHandOver;
};

extern LinkProcess linkProcess;
extern LinkCabin linkCabin;

}  // namespace zrn

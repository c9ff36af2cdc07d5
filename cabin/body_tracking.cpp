// The motorbike cabin's inputs: the body-tracking feed and the rig's reset pulse. Both run
// on the communication thread.
#include <cstdint>
#include <cstring>

#include "cabin/cabin.h"
#include "core/cabin_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/signals.h"
#include "core/state.h"
#include "link/link_state.h"
#include "link/sockets.h"

namespace zrn {
namespace {

constexpr int kBodyTrackingSize = 20;
// A sender that floods the port must not keep the cycle here: the rest waits a cycle.
constexpr int kBodyTrackingPerCycle = 1000;
constexpr double kResetPhaseMs = 1000.0;

int32_t int32At(const uint8_t* p) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

float floatAt(const uint8_t* p) noexcept {
  const uint32_t bits = static_cast<uint32_t>(int32At(p));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

void takeBodyTracking(const uint8_t* d, std::size_t n) noexcept {
  if (n < kBodyTrackingSize) return;  // a short one carries no full measurement
  const float camera = static_cast<float>(int32At(d));
  const float body = static_cast<float>(int32At(d + 4));
  const float lean = floatAt(d + 12);
  const float position = floatAt(d + 16);
  writeSignal("RWEIGHT", lean);
  writeSignal("LWEIGHT", 1.0f - lean);
  writeSignal("KINECT_BODY_LEAN", lean);
  writeSignal("KINECT_BODY_FOUND", body);
  writeSignal("KINECT_BODY_POS", position);
  writeSignal("KINECT_DEVICE_FOUND", camera);
}

void receiveBodyTracking() noexcept {
  const platform::Socket s = linkProcess.sockets.kinectReceiveSocket;
  if (s == platform::kInvalidSocket) return;
  uint8_t d[kBodyTrackingSize];
  for (int i = 0; i < kBodyTrackingPerCycle; ++i) {
    // A longer datagram fails the receive (and is dropped) on every platform; the
    // error ends the loop for this cycle.
    const int n =
        receiveDatagram(s, d, sizeof d, nullptr, nullptr, static_cast<uint16_t>(cabin.settings.motorbike.kinectPort));
    if (n <= 0) break;
    takeBodyTracking(d, static_cast<std::size_t>(n));
  }
}

void stepRmReset() noexcept {
  const int32_t state = linkCabin.rmResetState;
  if (state != 1 && state != 2) return;
  const char* name = cabin.settings.rmBike.rmResetButtonSignal;
  const bool high = state == 1;
  writeSignal(name, high ? 1.0f : 0.0f);
  logf(high ? "DO_Dizezavez señal reset %s a 1..." : "DO_Dizezavez señal reset %s a 0...", name);
  const double now = clockMs();
  if (now - linkCabin.rmResetTime > kResetPhaseMs) {
    linkCabin.rmResetState = high ? 2 : 0;
    if (high) linkCabin.rmResetTime = now;
  }
}

}  // namespace zrn

#include "tools/agent/net.h"

#include <cstdio>

#include "config/loader.h"
#include "config/safe_values.h"
#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/sockets.h"
#include "run/lifecycle.h"

namespace zrn::agent {
namespace {

namespace pf = zrn::platform;

constexpr int kMotionCopies = 5;  // as the library sends a command

}  // namespace

std::unique_ptr<SafetyNet> SafetyNet::make(const NetOptions& o, const std::vector<std::string>& paths,
                                           std::string* error) {
  // The cabin's configuration through the library's own loader, in this process (as
  // zrntelvo-check reads it): the records, the safe values, the module endpoints.
  const char* defaults[3] = {"./ZRNTelvoConfig.ini", "./ZRNTelvoConfigDefault.ini", "./ZRNTelvoConfigLocal.ini"};
  copyText(process.configPath, sizeof process.configPath, paths.size() > 0 ? paths[0] : defaults[0]);
  copyText(process.defaultConfigPath, sizeof process.defaultConfigPath, paths.size() > 1 ? paths[1] : defaults[1]);
  copyText(process.localConfigPath, sizeof process.localConfigPath, paths.size() > 2 ? paths[2] : defaults[2]);
  startInit();
  if (!loadConfiguration()) {
    *error = "the safety net cannot load the cabin's configuration " + std::string(process.configPath) +
             " (zrntelvo-check explains why)";
    return nullptr;
  }
  // HOST_TIMEOUT off leaves the safe values unread: the net still holds the outputs that
  // HOST_TIMEOUT_SAFE_VALUES names at their values, every other output at 0.
  if (cabin.settings.watchdog.hostTimeoutMs <= 0) {
    cabin.settings.watchdog.hostTimeoutMs = 1;
    resolveSafeValues();
  }
  // The frames the library's builders make while the watchdog holds the cabin safe with
  // its force ramp ended: every output at its safe value, the force feedback off.
  cabin.watchdog.safe = true;
  cabin.watchdog.ffbOff = true;
  cabin.watchdog.ffbStrength = 0;
  std::unique_ptr<SafetyNet> net(new SafetyNet);
  net->o_ = o;
  const int count = cabin.moduleCount;
  for (int i = 0; i < count && i < kMaxModules; ++i) {
    const ModuleRecord& m = cabin.modules[i];
    if (m.type < 0) continue;  // FAKE: never sent to
    int len = 0;
    const uint8_t* f = buildOutputFrame(i, &len);
    if (!f || len <= 0) continue;
    Frame frame;
    frame.to = endpointOf(m.address, m.type < 99 ? kModulePort : static_cast<uint16_t>(m.port));
    frame.bytes.assign(f, f + len);
    if (frame.to.port != 0) net->frames_.push_back(std::move(frame));
    if ((m.type == 5 || m.type == 8) && cabin.settings.watchdog.motionCommand >= 0) {
      net->motion_.to = endpointOf(m.address, kMotionCommandPort);
      net->motion_.bytes.assign(8, 0);
      net->motion_.bytes[0] = static_cast<uint8_t>(cabin.settings.watchdog.motionCommand);
    }
  }
  renew(cabin.watchdog);
  if (net->frames_.empty()) {
    *error = "the safety net finds no module to hold safe in " + std::string(process.configPath);
    return nullptr;
  }
  net->socket_ = pf::udpSocket();
  if (net->socket_ == pf::kInvalidSocket || !pf::socketNonBlocking(net->socket_) ||
      !pf::socketBind(net->socket_, pf::Endpoint{}))
    return *error = "the safety net cannot open its UDP socket", nullptr;
  return net;
}

SafetyNet::~SafetyNet() {
  if (socket_ != pf::kInvalidSocket) pf::socketClose(socket_);
}

void SafetyNet::sendAll() {
  for (const Frame& f : frames_)
    if (pf::socketSendTo(socket_, f.bytes.data(), f.bytes.size(), f.to) >= 0) framesSent_ += 1;
  // Answers the modules send back to this socket are not the agent's to read.
  uint8_t drain[2048];
  for (int i = 0; i < 256 && pf::socketRecvFrom(socket_, drain, sizeof drain, nullptr, nullptr) >= 0; ++i) {
  }
}

void SafetyNet::step(double now, double heardMs, bool started, bool everHeard) {
  const bool silent = everHeard && started && now - heardMs >= o_.silenceMs;
  if (!silent) {
    active_ = false;  // the stream is back (or the library closed): never a frame beside it
    return;
  }
  if (!active_ || heardMs != takenAtHeardMs_) {
    active_ = true;
    takenAtHeardMs_ = heardMs;
    activations_ += 1;
    sendAll();
    lastSendMs_ = now;
    lastTimeToSafeMs_ = now - heardMs;
    if (!motion_.bytes.empty())
      for (int i = 0; i < kMotionCopies; ++i) pf::socketSendTo(socket_, motion_.bytes.data(), motion_.bytes.size(), motion_.to);
    return;
  }
  if (now - lastSendMs_ >= o_.everyMs) {
    sendAll();
    lastSendMs_ = now;
  }
}

std::string SafetyNet::describe() const {
  char b[160];
  std::snprintf(b, sizeof b, "safety net armed: after %.0f ms of silence, safe frames to %zu modules every %.0f ms%s",
                o_.silenceMs, frames_.size(), o_.everyMs, motion_.bytes.empty() ? "" : " and the motion command");
  return b;
}

}  // namespace zrn::agent

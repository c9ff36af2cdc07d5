#include <cmath>
#include <cstring>
#include <string_view>

#include "core/analog.h"
#include "core/clock.h"
#include "core/numbers.h"
#include "core/log.h"
#include "core/state.h"
#include "link/ffb.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/motion.h"
#include "link/sockets.h"

namespace zrn {

namespace {

// Flooding senders must not keep the send-all receiver in one cycle for ever.
constexpr int kReceiveAllPollCap = 10000;
// Nor the datagrams queued behind an accepted answer, nor those a start drops.
constexpr int kQueuedCap = 10000;

platform::Mutex gReceiveLock;
uint8_t gReceiveBuffer[kReceiveBufferSize] ZRN_GUARDED_BY(gReceiveLock);

inline uint16_t word(const uint8_t* f, int at) noexcept {
  return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}
inline int32_t int32At(const uint8_t* f, int at) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(f[at]) | (static_cast<uint32_t>(f[at + 1]) << 8) |
                              (static_cast<uint32_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(f[at + 3]) << 24));
}
inline int32_t sbyte(const uint8_t* f, int at) noexcept { return static_cast<int8_t>(f[at]); }


// The "VOID" placeholder of free channels takes nothing: free output channels read it too.
bool fromModuleFrame(const SignalRecord& r) noexcept {
  const int32_t t = r.inputType;
  return (t == 0 || t == 3) && r.signalType != kFree;
}

void decodeBi(const uint8_t* f, const ModuleType& t, int module) noexcept {
  const bool zeroBeyond = t.code == 11 || t.code == 13;  // channels from 16 on read 0
  const int limit = zeroBeyond ? kChannelsPerKind : t.biChannels;
  SignalRecord* scratch[kChannelsPerKind];
  SignalRecord* const* recs;
  const int n = signalSlots(module, false, kKindBI, limit, &recs, scratch);
  for (int ch = 0; ch < n; ++ch) {
    SignalRecord& r = *recs[ch];
    if (!fromModuleFrame(r)) continue;
    const int32_t raw = ch < t.biChannels ? (word(f, 2 + 2 * (ch / 16)) >> (ch % 16)) & 1 : 0;
    r.rawValue = raw;
    const int32_t behaviour = r.behaviour;
    if (behaviour == 1)
      r.value = static_cast<float>(1 - raw);
    else if (t.code != 7 || behaviour == 0)
      r.value = static_cast<float>(raw);
  }
}

void decodeAi(const uint8_t* f, const ModuleType& t, int module) noexcept {
  const bool rawBehaviour = t.code >= 11 && t.code <= 16;
  SignalRecord* scratch[kChannelsPerKind];
  SignalRecord* const* recs;
  const int n = signalSlots(module, false, kKindAI, t.aiChannels, &recs, scratch);
  for (int ch = 0; ch < n; ++ch) {
    SignalRecord& r = *recs[ch];
    if (!fromModuleFrame(r) || (t.code == 4 && r.inputType != 0)) continue;
    const int16_t raw = static_cast<int16_t>(word(f, t.aiOffset + 2 * ch));
    r.rawValue = raw;
    if (rawBehaviour && r.behaviour == 4)
      r.value = static_cast<float>(raw);
    else
      r.value = convertAnalogue(r, &r);
  }
}

void decodeMotionFeedback(const uint8_t* f, int base) noexcept {
  process.motion.platformStatus = sbyte(f, base);
  process.motion.feedbackInt[0] = sbyte(f, base + 1);
  process.motion.feedbackInt[1] = sbyte(f, base + 10);
  process.motion.feedback[0] = word(f, base + 4) / 255.0f;
  process.motion.feedback[1] = word(f, base + 6) / 255.0f;
  process.motion.feedback[2] = word(f, base + 2) / 255.0f;
  process.motion.feedback[3] = word(f, base + 8) / 255.0f;
  for (int i = 0; i < 7; ++i) process.motion.feedback[4 + i] = word(f, base + 12 + 2 * i) / 4095.0f;
}

void decodeRigFeedback(const uint8_t* f) noexcept {
  process.bikeMotion.platformStatus = sbyte(f, 64);
  process.bikeMotion.feedbackInt[0] = sbyte(f, 65);
  process.bikeMotion.feedbackInt[1] = sbyte(f, 70);
  process.bikeMotion.feedback[2] = word(f, 66) / 255.0f;
  process.bikeMotion.feedback[3] = word(f, 68) / 255.0f;
  for (int i = 0; i < 3; ++i) process.bikeMotion.feedback[4 + i] = word(f, 72 + 2 * i) / 4095.0f;
}

void decodeVirtualInt(const uint8_t* f, int module) noexcept {
  SignalRecord* scratch[200];
  SignalRecord* const* recs;
  const int n = signalSlots(module, true, kListInBin, 200, &recs, scratch);
  for (int ch = 0; ch < n; ++ch) {
    const int32_t v = int32At(f, 4 + 4 * ch);
    recs[ch]->rawValue = v;
    recs[ch]->value = static_cast<float>(v);
  }
}

void decodeVirtualMixed(const uint8_t* f, int module) noexcept {
  SignalRecord* scratch[64];
  SignalRecord* const* recs;
  int n = signalSlots(module, true, kListInBin, 64, &recs, scratch);
  for (int ch = 0; ch < n; ++ch) {
    const int32_t bit = (static_cast<uint32_t>(int32At(f, ch < 32 ? 4 : 8)) >> (ch % 32)) & 1u;
    recs[ch]->rawValue = bit;
    recs[ch]->value = static_cast<float>(bit);
  }
  n = signalSlots(module, true, kListInFloat, 10, &recs, scratch);
  for (int ch = 0; ch < n; ++ch) {
    const uint32_t bits = static_cast<uint32_t>(int32At(f, 20 + 4 * ch));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    recs[ch]->value = v;
    recs[ch]->rawValue = saturatingInt(v);
  }
}

void markLinked(int m, double now) noexcept {
  cabin.modules[m].linkState = kLinked;
  cabin.modules[m].lastContact = now;
}

// One non-blocking receive into gReceiveBuffer; the byte count, or -1 when nothing came.
int pollOnce(char fromAddr[16]) noexcept ZRN_REQUIRES(gReceiveLock) {
  fromAddr[0] = '\0';
  return receiveDatagram(linkProcess.sockets.generalReceiveSocket, gReceiveBuffer, sizeof gReceiveBuffer, nullptr,
                         fromAddr, linkProcess.sockets.generalReceivePort);
}

bool sameAddress(const char* from, int m) noexcept {
  const char* addr = cabin.modules[m].address;
  return equalsIgnoreCase(from, std::string_view(addr, strnlen(addr, sizeof cabin.modules[m].address)));
}

// A datagram the acceptance rule refused, counted against the module it most likely is.
void countRejected(const uint8_t* data, std::size_t len, const char* fromAddr) noexcept {
  const int count = cabin.moduleCount;
  const int m = len >= 2 ? static_cast<int8_t>(data[1]) : -1;
  if (m >= 0 && m < count && m < kMaxModules) {
    cabin.modules[m].traffic.rejected[kRejectWrongAddress] += 1;
    return;
  }
  for (int k = 0; k < count && k < kMaxModules; ++k)
    if (!isFakeModule(cabin.modules[k].type) && sameAddress(fromAddr, k)) {
      cabin.modules[k].traffic.rejected[kRejectBadIndex] += 1;
      return;
    }
  cabin.unattributedDatagrams += 1;
}

// Every accepted answer is decoded here.
void takeAnswer(int m, std::size_t n) noexcept ZRN_REQUIRES(gReceiveLock) {
  double ageMs = 0;  // since the answer arrived: the round trip ends there, not at this read
  platform::socketLastReceiveAgeMs(linkProcess.sockets.generalReceiveSocket, &ageMs);
  const double now = clockMs();
  markLinked(m, now);
  cabin.modules[m].traffic.answersAccepted += 1;
  noteAnswered(cabin.modules[m].traffic, now, now - ageMs);
  decodeInputFrame(gReceiveBuffer, n);
}

// An answer of module k taken while another module is polled: too late to be decoded.
// An unlinked k is linked again, from now: had its contact stayed at its last decoded
// answer, seconds back, its next receive would unlink it at once unless that answer came
// within the poll, and on a busy machine such a module would never stay linked.
void takeOtherAnswer(int k) noexcept ZRN_REQUIRES(gReceiveLock) {
  cabin.modules[k].traffic.rejected[kRejectLate] += 1;
  if (cabin.modules[k].linkState == kUnlinked) markLinked(k, clockMs());
}

// The socket holds nothing more (as opposed to a datagram refused for its size).
bool queueEmpty() noexcept { return platform::socketLastError() == platform::kSocketWouldBlock; }

// What is already queued behind module's accepted answer, taken without waiting: later
// datagrams of the module are decoded in arrival order, so the newest wins and the values
// never fall behind a module that sends more than one a cycle (duplicated or unasked
// answers); those of other modules are handled as the receive loop handles them.
void takeQueued(int module) noexcept ZRN_REQUIRES(gReceiveLock) {
  char from[16];
  for (int i = 0; i < kQueuedCap; ++i) {
    const int n = pollOnce(from);
    if (n < 0) {
      if (queueEmpty()) return;
      continue;
    }
    const int k = acceptedModule(gReceiveBuffer, static_cast<std::size_t>(n), from);
    if (k == module) {
      takeAnswer(module, static_cast<std::size_t>(n));
    } else if (k < 0) {
      countRejected(gReceiveBuffer, static_cast<std::size_t>(n), from);
    } else {
      takeOtherAnswer(k);
    }
  }
}

}  // namespace

int acceptedModule(const uint8_t* data, std::size_t len, const char* fromAddr) noexcept {
  if (!data || len < 2 || !fromAddr) return -1;
  const int m = static_cast<int8_t>(data[1]);
  if (m < 0 || m >= cabin.moduleCount || m >= kMaxModules) return -1;
  return sameAddress(fromAddr, m) ? m : -1;
}

void decodeInputFrame(const uint8_t* data, std::size_t len) noexcept {
  if (!data || len == 0) return;
  if (data[0] == 'R') {
    if (linkCabin.rmResetState == 0) {
      logf("Comando reset para DO_Dizezavez recibido...");
      linkCabin.rmResetState = 1;
      linkCabin.rmResetTime = clockMs();
    }
    return;
  }
  if (len < 2) return;
  const int m = static_cast<int8_t>(data[1]);
  if (m < 0 || m >= cabin.moduleCount || m >= kMaxModules) return;
  cabin.modules[m].packetCount += 1;
  const int type = cabin.modules[m].type;
  const std::size_t flen = static_cast<std::size_t>(frameLength(type));
  if (flen == 0) return;
  // The frame as the type defines it: a short datagram reads 0 past its end.
  uint8_t f[kMaxFrameLength];
  const std::size_t copied = len < flen ? len : flen;
  std::memcpy(f, data, copied);
  std::memset(f + copied, 0, flen - copied);
  if (type == kVirtualIntType) return decodeVirtualInt(f, m);
  if (type == kVirtualMixedType) return decodeVirtualMixed(f, m);
  const ModuleType& t = *physicalModuleType(type);
  decodeBi(f, t, m);
  decodeAi(f, t, m);
  if (t.ffbStatusOffset >= 0) process.ffb.ffbStatus = static_cast<int8_t>(f[t.ffbStatusOffset]);
  if (type == 5) decodeMotionFeedback(f, 62);
  if (type == 7) decodeMotionFeedback(f, 84);
  if (type == 8) decodeRigFeedback(f);
}

namespace {

// The receive of one module's answer, polled as often as the exchange polls; with
// gReceiveLock held. True when the answer was taken.
bool pollForAnswer(int module) noexcept ZRN_REQUIRES(gReceiveLock) {
  char from[16];
  for (int poll = 0; poll < kReceivePolls; ++poll) {
    const int n = pollOnce(from);
    if (n < 0) continue;
    const int k = acceptedModule(gReceiveBuffer, static_cast<std::size_t>(n), from);
    if (k == module) {
      takeAnswer(module, static_cast<std::size_t>(n));
      takeQueued(module);
      return true;
    }
    if (k < 0) {
      countRejected(gReceiveBuffer, static_cast<std::size_t>(n), from);
      continue;
    }
    takeOtherAnswer(k);
  }
  return false;
}

}  // namespace

bool receiveModuleFrame(int module) noexcept {
  if (module < 0 || module >= kMaxModules || module >= cabin.moduleCount) return false;
  platform::LockGuard guard(gReceiveLock);
  if (pollForAnswer(module)) return true;
  applySilenceRule(module);
  return false;
}

void applySilenceRule(int module) noexcept {
  ModuleRecord& m = cabin.modules[module];
  if (clockMs() - m.lastContact.load() <= kSilenceMs) return;
  if (m.linkState == kLinked) m.traffic.silentPeriods += 1;
  m.linkState = kUnlinked;
  setPlatformStatus(-3);
}

bool receiveRepollAnswer(int module) noexcept {
  if (module < 0 || module >= kMaxModules || module >= cabin.moduleCount) return false;
  platform::LockGuard guard(gReceiveLock);
  return pollForAnswer(module);
}

void receiveAllFrames() noexcept {
  platform::LockGuard guard(gReceiveLock);
  char from[16];
  bool got = true;
  for (int poll = 0; (poll < kReceiveAllPolls || got) && poll < kReceiveAllPollCap; ++poll) {
    const int n = pollOnce(from);
    got = n >= 0;
    if (!got) continue;
    const int k = acceptedModule(gReceiveBuffer, static_cast<std::size_t>(n), from);
    if (k < 0) {
      countRejected(gReceiveBuffer, static_cast<std::size_t>(n), from);
      continue;
    }
    takeAnswer(k, static_cast<std::size_t>(n));
  }
}

void dropQueuedInput() noexcept {
  platform::LockGuard guard(gReceiveLock);
  char from[16];
  for (int i = 0; i < kQueuedCap; ++i)
    if (pollOnce(from) < 0 && queueEmpty()) break;
  platform::socketClearError();  // an empty queue is no socket error of the start
}

void moduleExchangeBurst() noexcept {
  const int64_t waitUs = static_cast<int64_t>(cabin.settings.options.commDelay.load()) * 1000;
  for (int pass = 0; pass < kBurstPasses; ++pass) {
    const int count = cabin.moduleCount;
    for (int m = 0; m < count && m < kMaxModules; ++m) {
      // FAKE modules take no part in the exchange: no frame, no wait, no time-out.
      if (isFakeModule(cabin.modules[m].type)) continue;
      sendOutputFrame(m);
      preciseWait(waitUs);
      receiveModuleFrame(m);
      preciseWait(waitUs);
    }
  }
}

}  // namespace zrn

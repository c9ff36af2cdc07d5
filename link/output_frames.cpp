#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/cabin_settings.h"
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

// ---- resolved signal slots (linkCabin) ----
static_assert(kMaxFrameLength <= kFrameRecordSize);

SignalRecord* lookupSlot(const char* slot) noexcept {
  return cabin.signals.find(std::string_view(slot, strnlen(slot, kNameSlot)));
}

// ---- frame records (linkProcess): one per module, cleared when the module's type changes ----
platform::Mutex gSendLock;

inline void put16(uint8_t* p, uint32_t v) noexcept {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) noexcept {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// A block float (0 to 1) times 4095, truncated, as a 16-bit word. Values far outside
// the range saturate instead of overflowing the conversion; NaN gives 0.
uint16_t motionWord(float f) noexcept {
  return static_cast<uint16_t>(saturatingInt(f * 4095.0f));
}

// Counts of a PWM channel at full duty.
constexpr int32_t kPwmFullDuty = 1023;

// The value an output channel sends; a free channel (the "VOID" placeholder) sends 0
// whatever was written into the placeholder.
// While the host watchdog holds the cabin safe, every output sends its safe value instead.
bool heldSafe() noexcept { return cabin.watchdog.safe.load(); }
int32_t heldRaw(const SignalRecord* r) noexcept { return heldSafe() ? r->safeRaw.load() : r->rawValue.load(); }
int32_t outputRaw(const SignalRecord* r) noexcept { return r->signalType == kFree ? 0 : heldRaw(r); }
float outputValue(const SignalRecord* r) noexcept { return heldSafe() ? r->safeValue.load() : r->value.load(); }

void buildBo(uint8_t* f, const ModuleType& t, int module) noexcept {
  SignalRecord* scratch[kChannelsPerKind];
  SignalRecord* const* recs;
  // The walk ends at the first name without a record, so the bits of later channels stay 0. fits
  // keeps boChannels within the field's bits, so the shift below stays under 32.
  const int n = signalSlots(module, false, kKindBO, t.boChannels, &recs, scratch);
  uint32_t bits = 0;
  for (int ch = 0; ch < n; ++ch) {
    const int32_t raw = outputRaw(recs[ch]);
    // Behaviour 0 sets the bit only for a raw value of exactly 1; any other behaviour inverts and
    // sets it only for 0. Raw values 1, 0, 0 with the third channel inverted give binary 101, that
    // is 5.
    const int32_t e = recs[ch]->behaviour == 0 ? raw : (raw == 0 ? 1 : 0);
    if (e == 1) bits |= 1u << ch;
  }
  if (t.boBytes == 1)
    f[t.boOffset] = static_cast<uint8_t>(bits);
  else if (t.boBytes == 2)
    put16(f + t.boOffset, bits);
  else
    put32(f + t.boOffset, bits);
}

void buildPwm(uint8_t* f, const ModuleType& t, int module) noexcept {
  // Clears the first word only, so a module without PWM channels sends 0 there; later words whose
  // channel does not resolve keep their last value.
  put16(f + t.pwmOffset, 0);
  SignalRecord* scratch[kChannelsPerKind];
  SignalRecord* const* recs;
  const int n = signalSlots(module, false, kKindPWM, t.pwmCount, &recs, scratch);
  for (int ch = 0; ch < n; ++ch) {
    // A value written outside 0..1 of full duty saturates: the word would otherwise wrap
    // (64 x 1023 would go out as 65472, nearly full, and -0.1 as 65434).
    const int32_t raw = outputRaw(recs[ch]);
    put16(f + t.pwmOffset + 2 * ch, static_cast<uint32_t>(raw < 0 ? 0 : raw > kPwmFullDuty ? kPwmFullDuty : raw));
  }
}

void buildRelay(uint8_t* f, const ModuleType& t, int module) noexcept {
  SignalRecord* scratch[kChannelsPerKind];
  SignalRecord* const* recs;
  if (t.relayFirstOnly) {
    const int n = signalSlots(module, false, kKindRELAY, 1, &recs, scratch);
    f[t.relayOffset] = n > 0 ? static_cast<uint8_t>(outputRaw(recs[0])) : 0;
    return;
  }
  // One byte serves all the relay channels, so the last resolved one decides it; with none, the
  // byte keeps its last value.
  const int n = signalSlots(module, false, kKindRELAY, kChannelsPerKind, &recs, scratch);
  if (n > 0) f[t.relayOffset] = static_cast<uint8_t>(outputRaw(recs[n - 1]));
}

// Copies at most width characters of the text, zero-filling the rest of the field.
void copyText(uint8_t* dst, int width, const SignalRecord* r) noexcept {
  // A text that fills the width gets no terminator: ten characters in a 10-byte field leave no
  // zero.
  int i = 0;
  if (r)
    for (; i < width && i < kTextLen; ++i) {
      const char c = r->text[i];
      if (c == '\0') break;
      dst[i] = static_cast<uint8_t>(c);
    }
  for (; i < width; ++i) dst[i] = 0;
}

void buildText(uint8_t* f, const ModuleType& t, int module) noexcept {
  SignalRecord* scratch[1];
  SignalRecord* const* recs;
  const int n = signalSlots(module, false, kKindCHAR, 1, &recs, scratch);
  // Without a text channel this is the only byte written, which makes the field an empty string.
  f[t.textOffset] = 0;
  if (n > 0) copyText(f + t.textOffset, t.textWidth, recs[0]);
}

// The watchdog ramps the strength down and then switches the force off, unless the
// automatic calibration holds the block (as close leaves it to the calibration too).
struct FfbHead {
  uint8_t active, strength;
};
FfbHead ffbHead(const FfbBlock& b) noexcept {
  if (!heldSafe() || cabin.autoCalBusy || cabin.autoCalActive) return {b.ffbActive, b.ffbStrengthByte};
  return {cabin.watchdog.ffbOff ? uint8_t{0} : b.ffbActive.load(), cabin.watchdog.ffbStrength};
}

void buildFfb(uint8_t* f, const ModuleType& t) noexcept {
  uint8_t* s = f + t.ffbOffset;
  const FfbHead head = ffbHead(process.ffb);
  // The subset must stop after six bytes: in a type 8 frame the full 15 would run from 34 to 48,
  // into the motion words that start at 44.
  if (t.ffb == FfbSection::kBikeSubset) {
    s[0] = head.active;
    s[1] = head.strength;
    s[2] = process.ffb.ffbSpeedByte;
    s[3] = process.ffb.ffbLock;
    put16(s + 4, process.ffb.ffbPosition);
    return;
  }
  s[0] = cabin.settings.ffb.enabled ? head.active : 0;
  s[1] = head.strength;
  s[2] = process.ffb.ffbSpeedByte;
  s[3] = process.ffb.ffbLock;
  s[4] = process.ffb.roadByte1;
  s[5] = process.ffb.roadByte2;
  s[6] = process.ffb.vehicleStartedByte;
  s[7] = process.ffb.speedByte;
  const bool orderA = t.ffb == FfbSection::kOrderA;
  s[8] = orderA ? process.ffb.wheelByte2 : process.ffb.wheelByte1;
  s[9] = orderA ? process.ffb.wheelByte1 : process.ffb.wheelByte2;
  s[10] = process.ffb.dynamicByte4;
  s[11] = process.ffb.dynamicByte2;
  s[12] = process.ffb.dynamicByte5;
  s[13] = process.ffb.dynamicByte3;
  s[14] = process.ffb.wheelByte3;
}

// The rumble fields at effect, effect + 2 (frequency) and effect + 4 (intensity); the
// watchdog stops the rumble.
template <class Block>
void putRumble(uint8_t* f, int effect, const Block& m) noexcept {
  // Read once, so that the three fields of one frame agree even if the watchdog changes state
  // meanwhile.
  const bool stopped = heldSafe();
  f[effect] = stopped ? 0 : static_cast<uint8_t>(m.rumbleEffect.load());
  put16(f + effect + 2, stopped ? 0 : motionWord(m.rumbleFrequency));
  put16(f + effect + 4, stopped ? 0 : motionWord(m.rumbleIntensity));
}

// These offsets are not in kTypes, so fits does not check them and they must be kept inside the
// frame by hand. The live bytes of type 5 cover 88 to 103 of its 104 bytes, those of type 8 cover
// 78 to 93 of 94.
void buildMotion(uint8_t* f, int type) noexcept {
  if (type == 5 || type == 7) {
    const int base = type == 5 ? 0 : 22;  // type 7 lies 22 bytes further on
    for (int i = 0; i < 5; ++i) put16(f + 46 + base + 2 * i, motionWord(process.motion.motionDynamic[i]));
    putRumble(f, 56 + base, process.motion);
    if (type == 5)
      for (int i = 0; i < 16; ++i) f[88 + i] = process.motion.live[i];
    return;
  }
  for (int i = 0; i < 7; ++i) put16(f + 44 + 2 * i, motionWord(process.bikeMotion.bikeDynamic[i]));
  putRumble(f, 58, process.bikeMotion);
  for (int i = 0; i < 16; ++i) f[78 + i] = process.bikeMotion.live[i];
}

void buildPhysical(uint8_t* f, const ModuleType& t, int module) noexcept {
  buildBo(f, t, module);
  if (t.pwmOffset >= 0) buildPwm(f, t, module);
  if (t.relayOffset >= 0) buildRelay(f, t, module);
  if (t.textOffset >= 0) buildText(f, t, module);
  if (t.ffb != FfbSection::kNone) buildFfb(f, t);
  if (t.code == 5 || t.code == 7 || t.code == 8) buildMotion(f, t.code);
}

void buildVirtualInt(uint8_t* f, int module) noexcept {
  SignalRecord* scratch[200];
  SignalRecord* const* recs;
  const int n = signalSlots(module, true, kListOutBin, 200, &recs, scratch);
  // 200 values from offset 804 end exactly at the frame's 1604 bytes.
  for (int ch = 0; ch < n; ++ch) put32(f + 804 + 4 * ch, static_cast<uint32_t>(outputRaw(recs[ch])));
}

void buildVirtualMixed(uint8_t* f, int module) noexcept {
  f[2] = cabin.moduleParameter[0];
  f[3] = cabin.moduleParameter[1];
  SignalRecord* scratch[64];
  SignalRecord* const* recs;
  int n = signalSlots(module, true, kListOutBin, 64, &recs, scratch);
  for (int ch = 0; ch < n; ++ch) {
    const int32_t raw = heldRaw(recs[ch]);
    // Channel 10 is bit 2 of byte 13. A raw value other than 0 or 1 leaves the bit as the last
    // frame had it, which works because the record is kept between builds.
    uint8_t& byte = f[12 + ch / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (ch % 8));
    if (raw == 1)
      byte |= bit;
    else if (raw == 0)
      byte &= static_cast<uint8_t>(~bit);
  }
  n = signalSlots(module, true, kListOutFloat, 22, &recs, scratch);
  for (int ch = 0; ch < n; ++ch) {
    const float v = outputValue(recs[ch]);
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(f + 60 + 4 * ch, bits);
  }
  n = signalSlots(module, true, kListOutChar, 1, &recs, scratch);
  // Clears all 200 bytes and then copies at most 199, so the last byte stays 0 and the text is
  // always terminated.
  copyText(f + 148, 200, nullptr);
  if (n > 0) copyText(f + 148, 199, recs[0]);
}

// Appends one walk's records to the slots: from channel 0 to the first name not in the map.
int16_t resolveWalk(int module, bool list, int kind, uint32_t* at) {
  std::vector<SignalRecord*>& records = linkCabin.slots.records;
  *at = static_cast<uint32_t>(records.size());
  const int cap = list ? kListChannels : kChannelsPerKind;
  const NameTables::Column names = cabin.names.column(module, list, kind);
  int n = 0;
  for (; n < cap; ++n) {
    SignalRecord* r = lookupSlot(names[n]);
    if (!r) break;
    records.push_back(r);
  }
  return static_cast<int16_t>(n);
}

}  // namespace

void resolveSignalSlots() noexcept {
  dropSignalSlots();
  SignalSlots& s = linkCabin.slots;
  const int count = cabin.moduleCount;
  uint32_t channelAt[kMaxModules][kChannelKinds] = {}, listAt[kMaxModules][kListKinds] = {};
  try {
    for (int m = 0; m < count && m < kMaxModules; ++m) {
      for (int k = 0; k < kChannelKinds; ++k) s.channelCount[m][k] = resolveWalk(m, false, k, &channelAt[m][k]);
      for (int k = 0; k < kListKinds; ++k) s.listCount[m][k] = resolveWalk(m, true, k, &listAt[m][k]);
    }
    s.records.shrink_to_fit();
  } catch (...) {
    s = {};
    return;  // no memory for them: the walks look the names up
  }
  // Where each walk begins, once the records stay where they are.
  for (int m = 0; m < kMaxModules; ++m) {
    for (int k = 0; k < kChannelKinds; ++k) s.channel[m][k] = s.records.data() + channelAt[m][k];
    for (int k = 0; k < kListKinds; ++k) s.list[m][k] = s.records.data() + listAt[m][k];
  }
  s.mapSize = cabin.signals.size();
  linkCabin.slotsValid.store(true, std::memory_order_release);
}

void invalidateSignalSlots() noexcept { linkCabin.slotsValid.store(false, std::memory_order_release); }

void dropSignalSlots() noexcept {
  invalidateSignalSlots();
  linkCabin.slots = {};
}

int signalSlots(int module, bool list, int kind, int limit, SignalRecord* const** out,
                SignalRecord** scratch) noexcept {
  *out = scratch;
  if (module < 0 || module >= kMaxModules || kind < 0 || kind >= (list ? kListKinds : kChannelKinds)) return 0;
  if (linkCabin.slotsValid.load(std::memory_order_acquire) && linkCabin.slots.mapSize == cabin.signals.size()) {
    const SignalSlots& s = linkCabin.slots;
    const int n = list ? s.listCount[module][kind] : s.channelCount[module][kind];
    *out = list ? s.list[module][kind] : s.channel[module][kind];
    return n < limit ? n : limit;
  }
  const int cap = list ? kListChannels : kChannelsPerKind;
  const NameTables::Column names = cabin.names.column(module, list, kind);
  int n = 0;
  for (; n < limit && n < cap; ++n)
    if (!(scratch[n] = lookupSlot(names[n]))) break;
  return n;
}

// Takes no lock and returns a pointer to the module's own record, which the next build for that
// module overwrites; sendOutputFrame therefore holds gSendLock until the send is done.
const uint8_t* buildOutputFrame(int module, int* length) noexcept {
  *length = 0;
  if (module < 0 || module >= kMaxModules || module >= cabin.moduleCount) return nullptr;
  const int type = cabin.modules[module].type;
  const int len = frameLength(type);
  if (len == 0) return nullptr;
  uint8_t* f = linkProcess.frames[module];
  // Without a type change the old bytes stay, because builders such as buildRelay and
  // buildVirtualMixed can leave fields untouched.
  if (!linkProcess.frameUsed[module] || linkProcess.frameType[module] != type) {
    std::memset(f, 0, sizeof linkProcess.frames[module]);
    linkProcess.frameType[module] = type;
    linkProcess.frameUsed[module] = true;
  }
  // A type other than the two virtual ones that has a non-zero length has a row in kTypes, so the
  // pointer dereferenced below is not null.
  if (type == kVirtualIntType)
    buildVirtualInt(f, module);
  else if (type == kVirtualMixedType)
    buildVirtualMixed(f, module);
  else
    buildPhysical(f, *physicalModuleType(type), module);
  *length = len;
  return f;
}

void resetFrameRecords() noexcept {
  platform::LockGuard guard(gSendLock);
  std::memset(linkProcess.frames, 0, sizeof linkProcess.frames);
  // frameType can stay as it is: a cleared frameUsed alone makes the next build start afresh.
  for (int m = 0; m < kMaxModules; ++m) linkProcess.frameUsed[m] = false;
}

bool sendOutputFrame(int module) noexcept {
  platform::LockGuard guard(gSendLock);
  int len = 0;
  const uint8_t* frame = buildOutputFrame(module, &len);
  if (!frame) return module >= 0 && module < kMaxModules && module < cabin.moduleCount;
  ModuleTraffic& traffic = cabin.modules[module].traffic;
  if (sendDatagram(linkProcess.sockets.moduleClientSocket[module], frame, static_cast<std::size_t>(len),
                   linkProcess.sockets.moduleEndpoint[module]) < 0) {
    traffic.sendErrors += 1;
    logf("Error en comunicaciones %d al enviar al modulo %d", platform::socketLastError(), module);
    return false;
  }
  traffic.framesSent += 1;
  noteSent(traffic, clockMs());
  return true;
}

}  // namespace zrn

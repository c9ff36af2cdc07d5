// A small cabin built by hand in the shared records (no loader): modules, name-table
// slots and the records behind them, for the frame, analogue and socket tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "config/settings.h"
#include "core/records.h"
#include "link/ffb.h"
#include "link/frames.h"
#include "link/motion.h"
#include "link/sockets.h"
#include "platform/platform.h"

namespace zrn::test {

inline uint32_t endpointAddr(const char* dotted) {
  uint32_t a = 0;
  platform::parseIPv4(dotted, &a);
  return a;
}

inline void fillEnd() {
  for (auto& m : channelNames)
    for (auto& k : m)
      for (auto& slot : k) copyText(slot, kNameSlot, "END");
  for (auto& m : listNames)
    for (auto& k : m)
      for (auto& slot : k) copyText(slot, kNameSlot, "END");
}

inline void zeroBlocks() {
  FfbBlock& b = ffbBlock;
  for (Shared<uint8_t>* f : {&b.ffbActive, &b.ffbStrengthByte, &b.ffbSpeedByte, &b.ffbLock, &b.roadByte1,
                             &b.roadByte2, &b.vehicleStartedByte, &b.speedByte, &b.wheelByte1, &b.wheelByte2,
                             &b.dynamicByte4, &b.dynamicByte2, &b.dynamicByte5, &b.dynamicByte3, &b.wheelByte3})
    *f = 0;
  b.ffbPosition = 0;
  b.ffbMathBehavior = 0;
  b.mathMultiplier = 1.0f;
  b.mathAddend = 0.0f;
  b.ffbStatus = 0;
  autoCalBusy = false;
  autoCalActive = false;
  vehicleSpeedRaw = 0.0f;
  for (MotionBlock* m : {&motionBlock}) {
    m->platformStatus = 0;
    m->rumbleEffect = 0;
    m->rumbleFrequency = 0;
    m->rumbleIntensity = 0;
    for (auto& x : m->feedbackInt) x = 0;
    for (auto& x : m->feedback) x = 0;
    for (auto& x : m->motionDynamic) x = 0;
    for (auto& x : m->live) x = 0;
  }
  BikeMotionBlock& k = bikeMotionBlock;
  k.platformStatus = 0;
  k.rumbleEffect = 0;
  k.rumbleFrequency = 0;
  k.rumbleIntensity = 0;
  for (auto& x : k.feedbackInt) x = 0;
  for (auto& x : k.feedback) x = 0;
  for (auto& x : k.bikeDynamic) x = 0;
  for (auto& x : k.live) x = 0;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    invalidateSignalSlots();
    resetFrameRecords();
    resetSettings();
    signalMap.clear();
    fillEnd();
    for (ModuleRecord& m : moduleTable) {
      std::memset(m.name, 0, sizeof m.name);
      std::memset(m.address, 0, sizeof m.address);
      m.type = 0;
      m.port = 0;
      m.linkState = 0;
      m.lastContact = 0.0;
      m.pollCounter = 0;
      m.packetCount = 0;
    }
    moduleCount = 0;
    lib.moduleParameter[0] = 0;
    lib.moduleParameter[1] = 0;
    lib.commDelay = 0;
    zeroBlocks();
    rmResetState = 0;
    signalMap.insert("VOID")->signalType = kFree;
  }
  void TearDown() override {
    invalidateSignalSlots();
    signalMap.clear();
    moduleCount = 0;
  }

  // Declares module i (the count grows to cover it).
  void addModule(int i, int type, const char* address = "127.0.0.1") {
    moduleTable[i].type = type;
    copyText(moduleTable[i].address, sizeof moduleTable[i].address, address);
    if (moduleCount <= i) moduleCount = i + 1;
  }
  // Puts a named record on a channel slot (name "VOID" uses the placeholder).
  SignalRecord* slot(int module, int kind, int ch, const char* name, int16_t type, bool list = false) {
    copyText(list ? listNames[module][kind][ch] : channelNames[module][kind][ch], kNameSlot, name);
    SignalRecord* r = signalMap.insert(name);
    if (std::strcmp(name, "VOID") != 0) {
      r->module = static_cast<int16_t>(module);
      r->signalType = type;
      r->channel = static_cast<int16_t>(ch);
    }
    return r;
  }
  // Fills channels from..to-1 of a kind with VOID.
  void voids(int module, int kind, int from, int to, bool list = false) {
    for (int ch = from; ch < to; ++ch)
      copyText(list ? listNames[module][kind][ch] : channelNames[module][kind][ch], kNameSlot, "VOID");
  }
  std::vector<uint8_t> build(int module) {
    int len = 0;
    const uint8_t* f = buildOutputFrame(module, &len);
    return f ? std::vector<uint8_t>(f, f + len) : std::vector<uint8_t>();
  }
};

// A frame of len zero bytes with the given bytes set: the expected frames are written
// out by hand as {offset, byte} pairs.
struct Byte {
  int at;
  uint8_t v;
};
inline std::vector<uint8_t> frame(int len, std::initializer_list<Byte> bytes) {
  std::vector<uint8_t> f(static_cast<std::size_t>(len), 0);
  for (const Byte& b : bytes) f.at(static_cast<std::size_t>(b.at)) = b.v;
  return f;
}

}  // namespace zrn::test

// A small cabin built by hand in the shared records (no loader): modules, name-table
// slots and the records behind them, for the frame, analogue and socket tests. Each test
// starts from a reset cabin (every name slot "END", the blocks at their start values).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "../support/cabin_config.h"
#include "core/state.h"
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

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetRecords();
    cabin.settings.options.commDelay = 0;  // no waits between send and receive
    cabin.signals.insert("VOID")->signalType = kFree;
  }
  void TearDown() override { test::resetRecords(); }

  // Declares module i (the count grows to cover it).
  void addModule(int i, int type, const char* address = "127.0.0.1") {
    cabin.modules[i].type = type;
    copyText(cabin.modules[i].address, sizeof cabin.modules[i].address, address);
    if (cabin.moduleCount <= i) cabin.moduleCount = i + 1;
  }
  // Puts a named record on a channel slot (name "VOID" uses the placeholder).
  SignalRecord* slot(int module, int kind, int ch, const char* name, int16_t type, bool list = false) {
    cabin.names.set(module, list, kind, ch, name);
    SignalRecord* r = cabin.signals.insert(name);
    if (std::strcmp(name, "VOID") != 0) {
      r->module = static_cast<int16_t>(module);
      r->signalType = type;
      r->channel = static_cast<int16_t>(ch);
    }
    return r;
  }
  // Fills channels from..to-1 of a kind with VOID.
  void voids(int module, int kind, int from, int to, bool list = false) {
    for (int ch = from; ch < to; ++ch) cabin.names.set(module, list, kind, ch, "VOID");
  }
  // Binds s to the first free loopback port from `from` on; 0 when none of 100 is free.
  static uint16_t bindLoopback(platform::Socket s, uint16_t from, const char* addr = "127.0.0.1") {
    for (uint16_t p = from; p < from + 100; ++p)
      if (platform::socketBind(s, platform::Endpoint{endpointAddr(addr), p})) return p;
    return 0;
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

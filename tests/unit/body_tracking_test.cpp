// The motorbike inputs: body-tracking datagrams into the seat and lean signals, and the
// rig's reset command into a pulse of its reset signal, timed on the test clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/cabin_config.h"
#include "../support/test_clock.h"
#include "../support/testdir.h"
#include "cabin/cabin.h"
#include "core/log.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/state.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/sockets.h"
#include "platform/platform.h"

namespace zrn {
namespace {

namespace pf = platform;

// RESETBUTTON is the signal the reset command pulses; the other six are written from body-tracking
// datagrams.
const char* const kSignals[] = {"RWEIGHT", "LWEIGHT", "KINECT_BODY_LEAN", "KINECT_BODY_FOUND", "KINECT_BODY_POS",
                                "KINECT_DEVICE_FOUND", "RESETBUTTON"};

// Puts a loopback socket in place of the link's receive socket, so receiveBodyTracking() reads
// exactly what send() queued, and points the log at a temporary file that logged() searches. Both
// are process-wide, so TearDown must put back what SetUp changed.
class Motorbike : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetRecords();
    for (const char* n : kSignals) cabin.signals.insert(n)->signalType = kVirtual;
    copyText(process.logFileName, sizeof process.logFileName, dir_.file("log.txt"));
    test::writeFile(dir_.file("log.txt"), "");
    savedLogCreated_ = process.logCreated;
    process.logCreated = true;
    rx_ = pf::udpSocket();
    tx_ = pf::udpSocket();
    // receiveBodyTracking() is also called with nothing waiting; on a blocking socket that call
    // could hang the test.
    ASSERT_TRUE(pf::socketNonBlocking(rx_));
    uint32_t lo = 0;
    pf::parseIPv4("127.0.0.1", &lo);
    // Tries up to 100 ports and keeps the first that binds. If none does, port_ stays 0 and the
    // assertion below ends the setup.
    for (uint16_t p = 45777; p < 45877 && !port_; ++p)
      if (pf::socketBind(rx_, pf::Endpoint{lo, p})) port_ = p;
    ASSERT_NE(port_, 0);
    to_ = pf::Endpoint{lo, port_};
    saved_ = linkProcess.sockets.kinectReceiveSocket;
    linkProcess.sockets.kinectReceiveSocket = rx_;
  }
  void TearDown() override {
    // Restored before rx_ is closed, so the link state never holds a closed socket.
    linkProcess.sockets.kinectReceiveSocket = saved_;
    pf::socketClose(rx_);
    pf::socketClose(tx_);
    process.logCreated = savedLogCreated_;
    process.logFileName[0] = '\0';
    // The reset test ends with a new pulse under way (state 1), which would otherwise carry over
    // into the next test.
    linkCabin.rmResetState = 0;
    test::resetRecords();
  }
  // Bytes 8 to 11 stay 0. A len of 21 appends one zero byte, and 16 cuts off pos; len must not
  // exceed the 64-byte buffer.
  void send(int32_t camera, int32_t body, float lean, float pos, std::size_t len = 20) {
    uint8_t d[64] = {};
    std::memcpy(d, &camera, 4);  // the test machine is little-endian, as the wire
    std::memcpy(d + 4, &body, 4);
    std::memcpy(d + 12, &lean, 4);
    std::memcpy(d + 16, &pos, 4);
    ASSERT_EQ(pf::socketSendTo(tx_, d, len, to_), static_cast<int>(len));
  }
  // Counts occurrences of the text anywhere in the log, after converting it to the code page the
  // log is compared in.
  int logged(const char* utf8) {
    const std::string all = test::readFile(dir_.file("log.txt")), want = test::cp1252(utf8);
    int n = 0;
    for (std::size_t at = all.find(want); at != std::string::npos; at = all.find(want, at + 1)) ++n;
    return n;
  }

  test::TempDir dir_;
  pf::Socket rx_ = pf::kInvalidSocket, tx_ = pf::kInvalidSocket, saved_ = pf::kInvalidSocket;
  uint16_t port_ = 0;
  pf::Endpoint to_;
  bool savedLogCreated_ = false;
};

// RWEIGHT takes the lean and LWEIGHT the rest up to 1: the last datagram's 0.25 gives 0.25 and
// 0.75.
TEST_F(Motorbike, EveryWaitingMeasurementIsReadAndTheLastOneStays) {
  send(1, 1, 0.9f, 0.1f);
  send(0, 1, 0.5f, 0.2f);
  send(1, 0, 0.25f, -0.5f);
  receiveBodyTracking();
  EXPECT_EQ(readSignal("RWEIGHT"), 0.25f);
  EXPECT_EQ(readSignal("LWEIGHT"), 0.75f);
  EXPECT_EQ(readSignal("KINECT_BODY_LEAN"), 0.25f);
  EXPECT_EQ(readSignal("KINECT_DEVICE_FOUND"), 1.0f);
  EXPECT_EQ(readSignal("KINECT_BODY_FOUND"), 0.0f);
  EXPECT_EQ(readSignal("KINECT_BODY_POS"), -0.5f);
  receiveBodyTracking();  // nothing new: the values stay
  EXPECT_EQ(readSignal("RWEIGHT"), 0.25f);
}

// Two datagrams wait before the last receive, so RWEIGHT reaches 0.5 only if the short one does
// not end the reading.
TEST_F(Motorbike, OnlyDatagramsOfExactlyTwentyBytesCount) {
  send(1, 1, 0.25f, 0.0f);
  receiveBodyTracking();
  send(1, 1, 0.75f, 0.0f, 21);  // longer: dropped, also where the socket layer would cut it
  receiveBodyTracking();
  EXPECT_EQ(readSignal("RWEIGHT"), 0.25f);
  send(1, 1, 0.75f, 0.0f, 16);  // shorter: ignored, the next one is read
  send(1, 1, 0.5f, 0.0f);
  receiveBodyTracking();
  EXPECT_EQ(readSignal("RWEIGHT"), 0.5f);
}

TEST_F(Motorbike, ResetCommandPulsesTheResetSignalOneSecondUpOneDown) {
  test::TestClock clock(5000.0);
  test::ScopedClock scoped(clock);
  const uint8_t command[2] = {'R', 0};
  decodeInputFrame(command, sizeof command);
  EXPECT_EQ(logged("Comando reset para DO_Dizezavez recibido..."), 1);
  int low = 0;  // cycles that left the reset signal at 0
  // One second up and one down take about 200 cycles of 10 ms; the limit of 400 ends the loop if
  // the pulse never finishes.
  for (int cycle = 0; cycle < 400 && linkCabin.rmResetState != 0; ++cycle) {  // a 10 ms cycle
    stepRmReset();
    if (cycle == 50) decodeInputFrame(command, sizeof command);  // 0.5 s in: changes nothing
    if (readSignal("RESETBUTTON") == 0.0f) ++low;
    clock.advanceMs(10.0);
  }
  EXPECT_EQ(linkCabin.rmResetState.load(), 0);
  EXPECT_EQ(logged("Comando reset para DO_Dizezavez recibido..."), 1);
  const int ones = logged("DO_Dizezavez señal reset RESETBUTTON a 1...");
  const int zeros = logged("DO_Dizezavez señal reset RESETBUTTON a 0...");
  EXPECT_GE(ones, 100);
  EXPECT_LE(ones, 102);
  EXPECT_GE(zeros, 100);
  EXPECT_LE(zeros, 102);
  // Ties the log to the signal: as many cycles read 0 as lines report a 0.
  EXPECT_EQ(low, zeros);
  stepRmReset();  // idle: nothing more
  EXPECT_EQ(logged("DO_Dizezavez señal reset RESETBUTTON a 0..."), zeros);
  decodeInputFrame(command, sizeof command);  // after the pulse: a new one starts
  EXPECT_EQ(linkCabin.rmResetState.load(), 1);
}

}  // namespace
}  // namespace zrn

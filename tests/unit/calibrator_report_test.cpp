// The calibrator report's layout: name order, readings, the VOID rule and the end marker.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../support/cabin_config.h"
#include "cabin/calibrator_link.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

// Fills the shared cabin signal table, builds the report and reads it back through three helpers
// that hold its fixed layout: 50-byte names from offset 0, float readings from 20000 and float
// values from 21600. That leaves room for 400 slots, since 400 * 50 = 20000 and 400 * 4 = 1600.
// The name helper stops at 50 bytes, so a name without a terminator is not read past its slot. The
// fixture resets the records around each test, but the report buffer outlives a build.
std::string nameAt(const unsigned char* r, int slot) {
  const char* p = reinterpret_cast<const char*>(r + 50 * slot);
  return std::string(p, strnlen(p, 50));
}
float readingAt(const unsigned char* r, int slot) {
  float f;
  std::memcpy(&f, r + 20000 + 4 * slot, 4);
  return f;
}
float valueAt(const unsigned char* r, int slot) {
  float f;
  std::memcpy(&f, r + 21600 + 4 * slot, 4);
  return f;
}

class CalibratorReport : public ::testing::Test {
 protected:
  void SetUp() override { test::resetRecords(); }
  void TearDown() override { test::resetRecords(); }
  SignalRecord* add(const char* name, int16_t type, int32_t raw, float value) {
    // The record is returned so that a test can set further fields, such as module and channel,
    // before it builds the report.
    SignalRecord* r = cabin.signals.insert(name);
    r->signalType = type;
    r->rawValue = raw;
    r->value = value;
    return r;
  }
};

TEST_F(CalibratorReport, SlotsInNameOrderThenAnEmptyName) {
  cabin.modules[0].type = 3;
  SignalRecord* clutch = add("CLUTCH", kAI, 16383, 0.5f);  // half of 32767 counts of 5 V
  clutch->module = 0;
  clutch->channel = 0;
  add("brake", kBI, 1, 1.0f);
  add("VOID", kFree, 7, 3.0f);
  const unsigned char* r = buildCalibratorReport();
  // Plain byte order would put the capitals of CLUTCH first, so this also checks that case does
  // not decide the order.
  EXPECT_EQ(nameAt(r, 0), "brake");
  EXPECT_EQ(readingAt(r, 0), 1.0f);
  EXPECT_EQ(valueAt(r, 0), 1.0f);
  EXPECT_EQ(nameAt(r, 1), "CLUTCH");
  // 16383 / 32767 * 5 is about 2.49992, hence a tolerance where the other readings are compared
  // exactly.
  EXPECT_NEAR(readingAt(r, 1), 2.5f, 1e-3f);  // volts, not counts
  EXPECT_EQ(valueAt(r, 1), 0.5f);
  EXPECT_EQ(nameAt(r, 2), "VOID");  // listed, but reads 0
  EXPECT_EQ(readingAt(r, 2), 0.0f);
  EXPECT_EQ(valueAt(r, 2), 0.0f);
  EXPECT_EQ(nameAt(r, 3), "");
  EXPECT_EQ(readingAt(r, 3), 0.0f);
  EXPECT_EQ(valueAt(r, 3), 0.0f);
}

TEST_F(CalibratorReport, AnalogueInputOfAUsbDeviceReportsItsRawCount) {
  SignalRecord* axis = add("STEER_USB", kAI, 40000, 0.6f);
  axis->inputType = 1;
  const unsigned char* r = buildCalibratorReport();
  EXPECT_EQ(readingAt(r, 0), 40000.0f);
  EXPECT_EQ(valueAt(r, 0), 0.6f);
}

TEST_F(CalibratorReport, FourHundredSlotsAtMostAndOldSlotsKeptAfterTheMarker) {
  char name[16];
  // Zero padding makes name order equal number order, so the name left over is the last one, S400.
  for (int i = 0; i < 401; ++i) {
    std::snprintf(name, sizeof name, "S%03d", i);
    add(name, kBO, i, 0);
  }
  const unsigned char* r = buildCalibratorReport();
  EXPECT_EQ(nameAt(r, 0), "S000");
  EXPECT_EQ(nameAt(r, 399), "S399");  // all 400 filled, no marker, S400 left out
  EXPECT_EQ(readingAt(r, 399), 399.0f);

  // Only the records go; the slots written by the first build stay in the buffer, so a reader must
  // stop at the first empty name.
  cabin.signals.clear();
  add("A", kBO, 1, 1);
  r = buildCalibratorReport();
  EXPECT_EQ(nameAt(r, 0), "A");
  EXPECT_EQ(nameAt(r, 1), "");
  EXPECT_EQ(nameAt(r, 2), "S002");  // the buffer is reused, not cleared
}

}  // namespace
}  // namespace zrn

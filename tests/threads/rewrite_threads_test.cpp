// Two rewrites of the configuration at once (the host's calibration while the automatic
// calibration writes) never lose one another's change.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "../support/cabin_config.h"
#include "calibration/input_calibration.h"
#include "calibration/declaration_file.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"

namespace zrn {
namespace {

const char* const kCabin =
    "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=127.0.0.2\n[VP_MAP_SETTINGS]\nIP_0_TYPE=5\nIP_0_BO=\n"
    "IP_0_BI=DOOR:0,SEAT:0\nIP_0_AI=GAS:0.5:4.5:10:0\nIP_0_PWM=\nIP_0_RELAY=\n[OTHER_SETTINGS]\n"
    "MIN_RANGE_FOR_CALIBRATION=0.5\n";

struct Writer {
  std::atomic<bool> started{false};
  std::atomic<int> result{0};
};

void calibrateDoor(void* p) {
  auto* w = static_cast<Writer*>(p);
  w->started = true;
  w->result = setCalibrationDigitalSignal("DOOR", 1);
}

TEST(Rewrites, AnOverlappingRewriteWaitsAndKeepsTheOthersChange) {
  test::LoadRun run;
  const std::string path = run.dir().file("cabin.ini");
  ASSERT_TRUE(test::writeFile(path, kCabin));
  ASSERT_TRUE(run.loadPaths(path, run.dir().file("d.ini"), run.dir().file("l.ini")));
  SignalRecord* seat = cabin.signals.find("SEAT");
  ASSERT_NE(seat, nullptr);

  Writer w;
  platform::Thread t;
  {
    // A rewrite of SEAT in progress: read, decided, not yet written.
    DeclarationEdit edit(*seat, RewriteVoice::kDigital);
    ASSERT_EQ(edit.read(), 1);
    int error = 0;
    ASSERT_TRUE(platform::threadCreate(&t, calibrateDoor, &w, &error));
    for (int i = 0; i < 2000 && !w.started; ++i) platform::sleepMs(1);
    ASSERT_TRUE(w.started);
    platform::sleepMs(30);  // the other rewrite has had time to finish, were it not held
    EXPECT_EQ(test::readFile(path), kCabin);
    EXPECT_EQ(edit.write("1"), 1);
  }
  ASSERT_TRUE(platform::threadJoin(&t));
  EXPECT_EQ(w.result.load(), 1);
  const std::string before = kCabin;
  const std::size_t at = before.find("DOOR:0,SEAT:0");
  EXPECT_EQ(test::readFile(path), before.substr(0, at) + "DOOR:1,SEAT:1" + before.substr(at + 13));
  EXPECT_TRUE(run.loadPaths(path, run.dir().file("d.ini"), run.dir().file("l.ini")));
  test::resetRecords();
}

}  // namespace
}  // namespace zrn

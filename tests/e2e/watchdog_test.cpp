// The host watchdog through the library's exports, as the modules and the motion
// controller see it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/e2e/cabin.h"
#include "tools/sim/codec.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

TEST(HostWatchdog, SilentHostParksTheCabinAndGetsItBackWithItsNextWrites) {
  auto modules = twoModules();
  modules.push_back(motionModule("127.0.0.5"));
  CabinOptions o;
  o.extra =
      "HOST_TIMEOUT=300\nHOST_TIMEOUT_FFB_RAMP=0\nHOST_TIMEOUT_MOTION_COMMAND=3\n"
      "HOST_TIMEOUT_SAFE_VALUES=LAMP2:1,FAN:0.5\n[FFB_SETTINGS]\nFFB_ENABLED=true\n";
  Cabin cabin(modules, o, /*listenCommands=*/true);
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() == 5; }, 2000));  // the base parameters

  // A live host writes all the time; the frames are checked meanwhile.
  auto hostWrites = [] {
    setValue_ZRNTelvo("LAMP1", 1);
    setValue_ZRNTelvo("FAN", 0.25f);
    setValue_ZRNTelvo("STARTER", 1);
    setValue_ZRNTelvo("SEATBELT_LAMP", 1);
    FFB_setStrongness(1.0f);
    FFB_setActive(1);
  };
  auto hostFrames = [&] {
    const auto io = cabin.sim().lastOutput(0);
    const auto motion = cabin.sim().lastOutput(2);
    return io.size() == 32 && io[4] == 0b001 && io[28] == 255 && io[29] == 0 && io[30] == 1 && motion.size() == 104 &&
           motion[6] == 1 && motion[30] == 1 && motion[31] == 255;
  };
  auto safeFrames = [&] {
    const auto io = cabin.sim().lastOutput(0);
    const auto motion = cabin.sim().lastOutput(2);
    // LAMP2 on, FAN at half duty (511), the starter relay and the seat-belt lamp off, no force.
    return io.size() == 32 && io[4] == 0b100 && io[28] == 0xFF && io[29] == 0x01 && io[30] == 0 &&
           motion.size() == 104 && motion[6] == 0 && motion[30] == 0 && motion[31] == 0;
  };
  ASSERT_TRUE(eventually([&] { return hostWrites(), hostFrames(); }, 2000));

  // The host goes silent: the frames go safe and the controller gets command 3, once.
  ASSERT_TRUE(eventually(safeFrames, 3000));
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() == 10; }, 2000));
  EXPECT_EQ(cabin.sim().lastCommand(), (std::vector<uint8_t>{3, 1, 127, 38, 0, 127, 127, 0}));
  EXPECT_FALSE(hostFrames());

  // Back: one write brings every value the host set.
  setValue_ZRNTelvo("LAMP1", 1);
  ASSERT_TRUE(eventually([&] { return setValue_ZRNTelvo("LAMP1", 1), hostFrames(); }, 2000));
  EXPECT_EQ(getValue_ZRNTelvo("FAN"), 0.25f);
  EXPECT_EQ(countOf(cabin.log(), "cabina en estado seguro"), 1);
  EXPECT_EQ(countOf(cabin.log(), "el host vuelve a escribir"), 1);
  EXPECT_EQ(cabin.sim().commandCount(), 10);
  EXPECT_TRUE(cabin.close());
}

}  // namespace
}  // namespace zrn::e2e

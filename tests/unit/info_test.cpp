#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "../support/cabin_config.h"
#include "core/info.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"

namespace zrn {
namespace {

using test::CabinConfig;
using test::LoadRun;

class Info : public ::testing::Test {
 protected:
  void SetUp() override {
    CabinConfig c;
    c.modules(3).module(0, "127.0.0.10", 3, "PANEL").module(1, "127.0.0.11", 99, "SIM").module(2, "127.0.0.12", 1);
    // [VOID] has no number after it but still takes a channel: LAMP1 is channel 0, VOID 1 and
    // LAMP2 2, and channel 3 answers "END".
    c.block(0, "BO", "LAMP1,0,[VOID],LAMP2,1").block(0, "AI", "GAS,0.5,4.5,12.7,1").block(0, "RELAY", "HORN");
    // BIN1 is not declared, which leaves a gap: entry 1 answers "END" while entry 2 still answers
    // "C", so on a VIRTUAL module the first "END" is not the end of the list.
    c.block(1, "OUTPUT_SIGNAL_BIN0", "A").block(1, "OUTPUT_SIGNAL_BIN2", "C");
    c.set("OTHER_SETTINGS", "ZAZO_NAME", zazo_);
    ASSERT_TRUE(run_.load(c.text()));
  }
  LoadRun run_;
  const char* zazo_ = "CABIN";
};

TEST_F(Info, ModuleGetters) {
  EXPECT_EQ(moduleNumber(), 3);
  EXPECT_STREQ(moduleName(0), "PANEL");
  EXPECT_STREQ(moduleIP(1), "127.0.0.11");
  EXPECT_EQ(moduleParameter(0, 0), 3);
  EXPECT_EQ(moduleParameter(1, 0), 99);
  EXPECT_EQ(moduleParameter(0, 1), -1);
  cabin.modules[2].linkState = 1;
  cabin.modules[2].packetCount = 42;
  EXPECT_EQ(moduleStatus(2), 1);
  EXPECT_EQ(moduleNumberOfPackets(2), 42);
  EXPECT_STREQ(zazoName(), "CABIN");
}

TEST_F(Info, LastCommIsTimeSinceTheLastFrame) {
  const double now = platform::processClockMs();
  cabin.modules[0].lastContact = now - 250.0;
  int ms = moduleLastComm(0);
  EXPECT_GE(ms, 250);
  // The 5000 ms of slack allow for a slow machine between the two clock readings.
  EXPECT_LT(ms, 250 + 5000);
  cabin.modules[0].lastContact = 0.0;  // never answered: time since the process started
  EXPECT_GE(moduleLastComm(0), static_cast<int>(now));
}

TEST_F(Info, SignalNamesAndParameters) {
  EXPECT_STREQ(signalName(0, kKindBO, 0), "LAMP1");
  EXPECT_STREQ(signalName(0, kKindBO, 1), "VOID");
  EXPECT_STREQ(signalName(0, kKindBO, 2), "LAMP2");
  EXPECT_STREQ(signalName(0, kKindBO, 3), "END");
  EXPECT_STREQ(signalName(0, kKindRELAY, 0), "HORN");
  EXPECT_STREQ(signalName(0, 5, 0), "END");
  // VIRTUAL modules answer from their list table.
  EXPECT_STREQ(signalName(1, kListOutBin, 0), "A");
  EXPECT_STREQ(signalName(1, kListOutBin, 1), "END");
  EXPECT_STREQ(signalName(1, kListOutBin, 2), "C");
  EXPECT_STREQ(signalName(1, kListOutBin, 399), "END");

  // 12.7 was declared and 12 comes back: the fraction is dropped.
  EXPECT_EQ(signalParameter("gas", 2), 12);
  EXPECT_EQ(signalParameter("GAS", 0), 1);
  EXPECT_EQ(signalParameter("GAS", 1), kAI);
  EXPECT_EQ(signalParameter("lamp2", 0), 1);
  EXPECT_EQ(signalParameter("GAS", 3), -1);
  EXPECT_EQ(signalParameter("NOPE", 0), -1);
  EXPECT_EQ(signalParameter(nullptr, 0), -1);
}

// Every signal of the map by index, in name order regardless of case, module signals and
// the virtual ones the load adds alike, without the free-channel mark "VOID"; "END" past the
// last and for a negative index.
TEST_F(Info, EverySignalByIndex) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = signalNameAt(i);
    if (n == "END") break;
    names.push_back(n);
  }
  ASSERT_NE(cabin.signals.find("VOID"), nullptr);
  EXPECT_EQ(names.size(), cabin.signals.size() - 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "VOID"), 0);
  for (const char* declared : {"LAMP1", "LAMP2", "GAS", "HORN", "A", "C", "ENGINEON"})
    EXPECT_EQ(std::count(names.begin(), names.end(), declared), 1) << declared;
  for (std::size_t i = 1; i < names.size(); ++i)
    EXPECT_TRUE(CaseInsensitiveLess{}(names[i - 1], names[i])) << names[i - 1] << " before " << names[i];
  EXPECT_STREQ(signalNameAt(-1), "END");
  EXPECT_STREQ(signalNameAt(INT_MAX), "END");
}

TEST_F(Info, IndexesOutsideTheTablesAnswerSafely) {
  for (int m : {-1, 14, INT_MAX, INT_MIN}) {
    EXPECT_STREQ(moduleName(m), "");
    EXPECT_STREQ(moduleIP(m), "");
    EXPECT_EQ(moduleStatus(m), -1);
    EXPECT_EQ(moduleLastComm(m), -1);
    EXPECT_EQ(moduleNumberOfPackets(m), -1);
    EXPECT_EQ(moduleParameter(m, 0), -1);
    EXPECT_STREQ(signalName(m, 0, 0), "END");
  }
  // The first element has to name std::pair: the bare braces after it have no type of their own to
  // deduce from.
  for (auto [kind, channel] : {std::pair{-1, 0}, {0, -1}, {10, 0}, {0, 100}, {INT_MAX, INT_MAX}})
    EXPECT_STREQ(signalName(0, kind, channel), "END") << kind << "," << channel;
  for (auto [kind, channel] : {std::pair{5, 0}, {0, 400}, {-3, 2}})
    EXPECT_STREQ(signalName(1, kind, channel), "END") << kind << "," << channel;
}

TEST_F(Info, SetModuleParameter) {
  EXPECT_TRUE(setModuleParameter(1, 255));
  EXPECT_EQ(cabin.moduleParameter[1], 255);
  EXPECT_FALSE(setModuleParameter(1, 256));
  EXPECT_EQ(cabin.moduleParameter[1], 255);
  EXPECT_FALSE(setModuleParameter(2, 0));
  EXPECT_FALSE(setModuleParameter(-1, 0));
  // -1 is accepted and stored as 255, the value of its low byte, whereas 256 was refused and left
  // the stored value alone.
  EXPECT_TRUE(setModuleParameter(0, -1));
  EXPECT_EQ(cabin.moduleParameter[0], 255);
  EXPECT_TRUE(setModuleParameter(0, 7));
  EXPECT_EQ(cabin.moduleParameter[0], 7);
}

// Does without the fixture, whose SetUp would set ZAZO_NAME; the load has to succeed with the key
// absent.
TEST(InfoDefaults, ZazoNameEmptyWhenNotConfigured) {
  CabinConfig c;
  c.modules(1).module(0, "127.0.0.1", 1);
  LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  EXPECT_STREQ(zazoName(), "");
}

}  // namespace
}  // namespace zrn

/*
 * Checks the text that the end of a configuration load writes to the log: a summary, a COMM_MODE
 * line, then COMM_DELAY and a table of signals in name order. A case fills the shared cabin state,
 * through the loader steps or by setting records directly. It then triggers the report and
 * compares the lines read back from the log file.
 */
#include "core/state.h"
#include "features_fixture.h"

namespace zrn::testing {
namespace {

class Report : public ConfigFixture {
 protected:
  // The steps run in load order and a failed device read stops the rest, so a test asserts the
  // result before it looks at the report.
  bool finish() {
    IniFile f = ini("");
    if (!readDeviceSettings(f)) return false;
    readFeatureSettings(f);
    return finishSettingsAndVirtuals();
  }
  // The lines the end of the load wrote, the summary first.
  std::vector<std::string> reportLines() {
    // Drops whatever earlier calls logged, so the result holds one report even when a test asks
    // for several in a loop.
    std::remove(log_.c_str());
    logSummaryAndReport();
    return lines();
  }
};

TEST_F(Report, DefaultConfigurationWithOneOutput) {
  declare("LAMP", kBO, 0, 0);
  ASSERT_TRUE(finish());
  EXPECT_EQ(reportLines(), lampCabinReport());
}

TEST_F(Report, FieldsAndOrder) {
  SignalRecord* ai = declare("Gas Pedal", kAI, 0, 0);
  ai->minValue = 0.5f;
  ai->maxValue = 4.5f;
  ai->center = 2.5f;
  ai->deadzone = 5.0f;
  declare("LAMPA", kBO, 0, 1);
  declare("LAMP_B", kBO, 0, 2);
  declare("lamp2", kBO, 0, 3);
  SignalRecord* horn = cabin.signals.insert("HORN");
  horn->signalType = kFree;
  horn->inputType = 2;
  // Printed with three decimals, rounded: 12.3456 becomes 12.346.
  horn->deadzone = 12.3456f;
  cabin.settings.options.commDelay = -5;
  std::vector<std::string> l = reportLines();
  const std::vector<std::string> expected = {
      "COMM_DELAY: -5",
      cp1252("Mostrando mapa de señales disponibles"),
      "NOMBRE:INPUT_TYPE:SIGNAL_TYPE:MIN:MAX:CENTER:DEADZONE",
      "Gas Pedal:0:2:0.500:4.500:2.500:5.000",
      "HORN:2:6:0.000:0.000:0.000:12.346",
      "lamp2:0:0:0.000:0.000:0.000:0.000",  // "2" < "_" < letters, without regard to case
      "LAMP_B:0:0:0.000:0.000:0.000:0.000",
      "LAMPA:0:0:0.000:0.000:0.000:0.000",
      "VOID:0:6:0.000:0.000:0.000:0.000",
  };
  // Guards the begin() + 2 below, which would run past the end of a shorter report.
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(l.begin() + 2, l.end()), expected);
}

TEST_F(Report, CommModeLine) {
  // Only mode 1 is reported as 1; 0, 2 and -1 all come out as 0.
  struct {
    int32_t mode;
    const char* line;
  } cases[] = {{1, "COMM_MODE seleccionado: 1"}, {0, "COMM_MODE seleccionado: 0"},
               {2, "COMM_MODE seleccionado: 0"}, {-1, "COMM_MODE seleccionado: 0"}};
  for (const auto& c : cases) {
    cabin.settings.options.commMode = c.mode;
    std::vector<std::string> l = reportLines();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[1], c.line) << c.mode;
  }
}

}  // namespace
}  // namespace zrn::testing

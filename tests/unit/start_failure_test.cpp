/*
 * Starts the library with configurations that cannot load and checks the error text a host can
 * fetch afterwards. Each test writes or omits cabin.ini in a temporary working directory, calls
 * start_ZRNTelvo2 and reads zrnGetLastStartError. The cabin and log flags are global, so they are
 * reset between starts.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/records.h"
#include "run/lifecycle.h"
#include "core/state.h"
#include "tests/support/testdir.h"
#include "zrntelvo.h"

namespace zrn {
namespace {

// The text a host shows for a start that failed on its configuration: the file, the line,
// section and key at fault, and the loader's error line.
class StartFailure : public ::testing::Test {
 protected:
  void SetUp() override { process.logCreated = false; }
  void TearDown() override {
    process.logCreated = false;
    process.customConfigPaths = false;
    resetCabin();
  }
  test::TempDir dir_;
  // Uses dir_, so it must stay declared after it: members are initialised in the order of
  // declaration.
  test::ScopedChdir cd_{dir_.path()};
};

constexpr const char* kHead = "[HW_SETTINGS]\r\nMODULE_NUMBER=2\r\n[IP_SETTINGS]\r\nIP_0=127.0.0.41\r\n";

TEST_F(StartFailure, NamesFileLineSectionKeyAndReason) {
  // If the key is in the file, its line number follows the file name. If it is missing there is no
  // line to give, and the text says so instead.
  const struct {
    const char* what;
    std::string file;
    const char* expected;  // the start of the text, then the reason
    const char* reason;
  } cases[] = {
      {"a count out of range", "[HW_SETTINGS]\r\nMODULE_NUMBER=15\r\n", "cabin.ini:2: [HW_SETTINGS] MODULE_NUMBER: ",
       "Error al declarar el n\xFAmero de m\xF3" "dulos de TELVO"},
      {"an address that is none",
       std::string(kHead) + "IP_1=300.1.2.3\r\n[VP_MAP_SETTINGS]\r\nIP_0_TYPE=0\r\nIP_0_BO=\r\nIP_0_BI=\r\nIP_0_AI=\r\n"
                            "IP_0_PWM=\r\nIP_0_RELAY=\r\n",
       "cabin.ini:5: [IP_SETTINGS] IP_1: ", "no es una direcci\xF3n IPv4 v\xE1lida"},
      {"a declaration not given", std::string(kHead) + "IP_1=127.0.0.42\r\n[VP_MAP_SETTINGS]\r\nIP_0_TYPE=0\r\n",
       "cabin.ini: [VP_MAP_SETTINGS] IP_0_BO (not in the file): ", "Problema de cadena vacia"},
      {"an address not given", kHead, "cabin.ini: [IP_SETTINGS] IP_1 (not in the file)", ""},
      {"an analogue declaration out of range",
       std::string(kHead) + "IP_1=127.0.0.42\r\n[VP_MAP_SETTINGS]\r\nIP_0_TYPE=0\r\nIP_0_BO=\r\nIP_0_BI=\r\n"
                            "IP_0_AI=GAS,0.2,4.8,0,9\r\n",
       "cabin.ini:10: [VP_MAP_SETTINGS] IP_0_AI: ", "Se\xF1" "al GAS. Ojo al BEHAVIOUR definido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(test::writeFile(dir_.file("cabin.ini"), c.file));
    ASSERT_EQ(start_ZRNTelvo2("cabin.ini", "", ""), ZRN_START_CONFIG_FAILED);
    const std::string text = zrnGetLastStartError();
    // rfind with position 0 tests for a prefix, so the place must open the text; the reason may
    // follow anywhere.
    EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // The text has to stay on one line for the host.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    resetCabin();
  }
}

TEST_F(StartFailure, AMissingFileIsNamedAndTheLogFileToo) {
  // Checked before the start, as the failed start itself creates the log and gives it a name.
  EXPECT_STREQ(zrnGetLogFileName(), "");
  ::testing::internal::CaptureStdout();  // the missing file turns the console echo on
  ASSERT_EQ(start_ZRNTelvo2("absent.ini", "", ""), ZRN_START_CONFIG_FAILED);
  ::testing::internal::GetCapturedStdout();
  EXPECT_STREQ(zrnGetLastStartError(), "absent.ini: Error. Archivo no encontrado");
  // The name is relative to the working directory, which here is dir_, so the file can be read
  // back from there.
  const std::string log = zrnGetLogFileName();
  EXPECT_EQ(log.rfind("./ZRNTelvoLogfile_", 0), 0u) << log;
  EXPECT_NE(test::readFile(dir_.file(log)).find("Archivo no encontrado"), std::string::npos);
  EXPECT_EQ(zrnGetVersion(), ZRNTELVO_VERSION);
}

}  // namespace
}  // namespace zrn

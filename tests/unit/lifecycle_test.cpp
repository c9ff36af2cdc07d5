#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "run/lifecycle.h"
#include "core/records.h"
#include "core/state.h"
#include "link/motion.h"
#include "platform/platform.h"
#include "tests/support/testdir.h"
#include "zrntelvo.h"

namespace zrn {
namespace {

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { process.logCreated = false; }
  void TearDown() override {
    process.logCreated = false;
    process.customConfigPaths = false;
    resetCabin();
  }
  std::string logText() const { return process.logCreated ? test::readFile(process.logFileName) : std::string(); }
  test::TempDir dir_;
  test::ScopedChdir cd_{dir_.path()};
};

TEST_F(Lifecycle, CloseBeforeStartIsRefusedAndItsLineDropped) {
  EXPECT_FALSE(close_ZRNTelvo());
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  EXPECT_EQ(getStatus_ZRNTelvo(), 0);
}

TEST_F(Lifecycle, StartWithoutMainFileFailsWithMinusOne) {
  cabin.signals.insert("STALE");
  cabin.settings.options.debugMode = false;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(start_ZRNTelvo(), -1);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(cabin.settings.options.debugMode);  // forced on by the missing file, so the console shows the error
  EXPECT_EQ(console, "\nError: Hubo un problema al leer el fichero de configuracion: ./ZRNTelvoConfig.ini\n");
  EXPECT_FALSE(process.dllStarted);
  EXPECT_EQ(getStatus_ZRNTelvo(), 0);
  EXPECT_EQ(platformStatus(), -1);
  EXPECT_EQ(cabin.signals.find("STALE"), nullptr);  // startInit ran before the read
  EXPECT_STREQ(process.configPath, "./ZRNTelvoConfig.ini");
  EXPECT_STREQ(process.defaultConfigPath, "./ZRNTelvoConfigDefault.ini");
  EXPECT_STREQ(process.localConfigPath, "./ZRNTelvoConfigLocal.ini");
  ASSERT_TRUE(process.logCreated);
  const std::string log = logText();
  EXPECT_NE(log.find(": start_ZRNTELVO: ****** Iniciando libreria de comunicaci\xF3n con sistema ZAZO. Version DLL "
                     "Telvo 20241015\n\n\n"),
            std::string::npos);
  EXPECT_NE(log.find(": start_ZRNTELVO: \xA1\xA1\xA1\xA1 Error. Hubo un problema al leer el fichero de configuracion: "
                     "./ZRNTelvoConfig.ini\n"),
            std::string::npos);
  EXPECT_EQ(log.find("Fichero de configuracion leido correctamente"), std::string::npos);

  // close after a failed start is refused, and now the refusal is logged
  EXPECT_FALSE(close_ZRNTelvo());
  EXPECT_NE(logText().find(": closeZRNTelvo: Llamada a m\xE9todo close_ZRNTelvo sin la DLL iniciada "
                           "(dllStarted=false)\n"),
            std::string::npos);
}

TEST_F(Lifecycle, Start2StoresItsPathsCutTo999Characters) {
  const std::string longPath(1500, 'p');
  EXPECT_EQ(start_ZRNTelvo2("main.ini", longPath.c_str(), nullptr), -1);
  EXPECT_TRUE(process.customConfigPaths);
  EXPECT_STREQ(process.configPath, "main.ini");
  EXPECT_EQ(std::string(process.defaultConfigPath), longPath.substr(0, 999));
  EXPECT_STREQ(process.localConfigPath, "");
  EXPECT_NE(logText().find("leer el fichero de configuracion: main.ini\n"), std::string::npos);
  // a plain start keeps custom paths until a close clears the flag
  EXPECT_EQ(start_ZRNTelvo(), -1);
  EXPECT_STREQ(process.configPath, "main.ini");
}

TEST_F(Lifecycle, StartInitResetsTheSharedRecords) {
  std::strcpy(cabin.names.channels[3][2][7], "AIN7");
  std::strcpy(cabin.names.lists[13][4][399], "TXT");
  cabin.modules[5].linkState = 1;
  cabin.modules[5].pollCounter = 9;
  cabin.modules[5].packetCount = 99;
  cabin.modules[5].type = 7;
  cabin.modules[5].lastContact = 1234.0;
  cabin.moduleParameter[0] = 3;
  cabin.moduleParameter[1] = 4;
  process.lastCommError = 10054;
  process.motion.motionDynamic[4] = 0.1f;
  process.bikeMotion.bikeDynamic[6] = 0.9f;
  process.motion.platformStatus = -3;  // an earlier cabin's time-out or failed start
  process.bikeMotion.platformStatus = -1;
  process.motion.feedback[2] = 0.25f;  // the platform's last report stays
  process.ffb.ffbLock = 1;             // the host's parameters stay
  cabin.signals.insert("GEAR");
  startInit();
  EXPECT_STREQ(cabin.names.channels[3][2][7], "END");
  EXPECT_STREQ(cabin.names.channels[0][0][0], "END");
  EXPECT_STREQ(cabin.names.lists[13][4][399], "END");
  EXPECT_EQ(cabin.modules[5].linkState, 0);
  EXPECT_EQ(cabin.modules[5].pollCounter, 0);
  EXPECT_EQ(cabin.modules[5].packetCount, 0);
  EXPECT_EQ(cabin.modules[5].type, 0);
  EXPECT_EQ(cabin.modules[5].lastContact, 0.0);  // nothing of the earlier cabin stays
  EXPECT_EQ(cabin.moduleParameter[0], 0);
  EXPECT_EQ(cabin.moduleParameter[1], 0);
  EXPECT_EQ(process.lastCommError, 0);
  for (auto& d : process.motion.motionDynamic) EXPECT_EQ(d, 0.5f);
  for (auto& d : process.bikeMotion.bikeDynamic) EXPECT_EQ(d, 0.5f);
  EXPECT_EQ(process.motion.platformStatus, 0);
  EXPECT_EQ(process.bikeMotion.platformStatus, 0);
  EXPECT_EQ(process.motion.feedback[2], 0.25f);
  EXPECT_EQ(process.ffb.ffbLock, 1);
  EXPECT_TRUE(cabin.signals.empty());
}

TEST_F(Lifecycle, LastCommErrorText) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "ZRNTelvoCommError: Sin errores de comunicacion detectados"},
      {platform::kSocketWouldBlock, "ZRNTelvoCommError: Sin errores de comunicacion detectados"},
      {10054, "ZRNTelvoCommError: Error en comunicaciones 10054"},
      {-7, "ZRNTelvoCommError: Error en comunicaciones -7"},
  };
  for (const Case& c : cases) {
    process.lastCommError = c.code;
    EXPECT_STREQ(getLastCommError_ZRNTelvo(), c.text) << c.code;
  }
}

constexpr const char* kHead = "[HW_SETTINGS]\r\nMODULE_NUMBER=2\r\n[IP_SETTINGS]\r\nIP_0=127.0.0.41\r\n";

// The text a host shows for a start that failed on its configuration: the file, the line,
// section and key at fault, and the loader's error line.
TEST_F(Lifecycle, StartFailureNamesFileLineSectionKeyAndReason) {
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
    EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    resetCabin();
  }
}

TEST_F(Lifecycle, StartFailureNamesAMissingFileAndTheLogFile) {
  EXPECT_STREQ(zrnGetLogFileName(), "");
  ::testing::internal::CaptureStdout();  // the missing file turns the console echo on
  ASSERT_EQ(start_ZRNTelvo2("absent.ini", "", ""), ZRN_START_CONFIG_FAILED);
  ::testing::internal::GetCapturedStdout();
  EXPECT_STREQ(zrnGetLastStartError(), "absent.ini: Error. Archivo no encontrado");
  const std::string log = zrnGetLogFileName();
  EXPECT_EQ(log.rfind("./ZRNTelvoLogfile_", 0), 0u) << log;
  EXPECT_NE(test::readFile(dir_.file(log)).find("Archivo no encontrado"), std::string::npos);
  EXPECT_EQ(zrnGetVersion(), ZRNTELVO_VERSION);
}

}  // namespace
}  // namespace zrn

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#if defined(__unix__)
#include <sys/stat.h>
#endif

#include "run/lifecycle.h"
#include "core/records.h"
#include "core/state.h"
#include "link/motion.h"
#include "platform/platform.h"
#include "tests/support/glob.h"
#include "tests/support/testdir.h"
#include "tools/check/check.h"
#include "zrntelvo.h"
#include "run/run_state.h"

namespace zrn {
namespace {

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { process.logCreated = false; }
  void TearDown() override {
    process.logCreated = false;
    runProcess.customConfigPaths = false;
    resetCabin();
  }
  std::string logText() const { return process.logCreated ? test::readFile(process.logFileName) : std::string(); }
  test::TempDir dir_;
  test::ScopedChdir cd_{dir_.path()};
};

TEST_F(Lifecycle, CloseBeforeStartIsRefusedAndItsLineDropped) {
  EXPECT_FALSE(close_ZRNTelvo());
  // No start has created a log yet, and the refused close must not create one either.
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
  EXPECT_FALSE(runProcess.dllStarted);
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
  EXPECT_TRUE(runProcess.customConfigPaths);
  EXPECT_STREQ(process.configPath, "main.ini");
  EXPECT_EQ(std::string(process.defaultConfigPath), longPath.substr(0, 999));
  EXPECT_STREQ(process.localConfigPath, "");
  EXPECT_NE(logText().find("leer el fichero de configuracion: main.ini\n"), std::string::npos);
  // a plain start keeps custom paths until a close clears the flag
  EXPECT_EQ(start_ZRNTelvo(), -1);
  EXPECT_STREQ(process.configPath, "main.ini");
}

TEST_F(Lifecycle, StartInitResetsTheSharedRecords) {
  cabin.names.setChannel(3, 2, 7, "AIN7");
  cabin.names.setList(13, 4, 399, "TXT");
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
  EXPECT_STREQ(cabin.names.channel(3, 2, 7), "END");
  EXPECT_STREQ(cabin.names.channel(0, 0, 0), "END");
  EXPECT_STREQ(cabin.names.list(13, 4, 399), "END");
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
  // Would-block is what a non-blocking socket reports when it has nothing to deliver, so it reads
  // as no error, just like 0. Other codes are printed as they are, the sign included.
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

// Every fault the loader finds, in its three renderings: the log line (as the library has
// always written it), the reason a failed start gives (the first fatal finding, in English
// with its value and what is allowed) and the checker's line; the checker's finding carries
// the same code.
TEST_F(Lifecycle, EveryLoaderFaultInTheLogTheStartReasonAndTheChecker) {
  const std::string head = "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=127.0.0.41\n[VP_MAP_SETTINGS]\n";
  auto module = [&](const std::string& bo, const std::string& rest = "IP_0_AI=\nIP_0_PWM=\n") {
    return head + "IP_0_TYPE=0\nIP_0_NAME=PANEL\nIP_0_BO=" + bo + "\nIP_0_BI=\n" + rest + "IP_0_RELAY=\n";
  };
  const std::string good = module("LAMP,0,ENGINEON,0");
  auto ai = [&](const std::string& list) { return module("ENGINEON,0", "IP_0_AI=" + list + "\nIP_0_PWM=\n"); };
  const std::string longName(60, 'N');
  const struct {
    const char* code;
    std::string main;  // "" for no file at all
    const char* log;   // a part of the loader's line
    const char* reason;  // the start's reason, "" for a warning
    const char* checker;  // the checker's line ("*" for any text)
  } cases[] = {
      {"file-missing", "", "Error. Archivo no encontrado", "cabin.ini: the main configuration file cannot be found or opened",
       "0: error: the main configuration file cannot be found or opened; check the path*"},
      {"module-count-range", "[HW_SETTINGS]\nMODULE_NUMBER=15\n", "Error al declarar el n\xFAmero de m\xF3" "dulos",
       "cabin.ini:2: [HW_SETTINGS] MODULE_NUMBER: the number of modules is out of range (value \"15\"; allowed: 1 to "
       "14)",
       "2: error: [HW_SETTINGS] MODULE_NUMBER: the number of modules is out of range (value \"15\"; allowed: 1 to 14)"},
      {"key-missing", "[HW_SETTINGS]\nMODULE_NUMBER=2\n[IP_SETTINGS]\nIP_0=127.0.0.41\n", "",
       "cabin.ini: [IP_SETTINGS] IP_1: the key is missing",
       "2: error: [IP_SETTINGS] IP_1: the key is missing: MODULE_NUMBER (line 2) declares modules 0 to 1*"},
      {"address-invalid", "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=300.1.2.3\n[VP_MAP_SETTINGS]\n",
       "no es una direcci\xF3n IPv4 v\xE1lida",
       "cabin.ini:4: [IP_SETTINGS] IP_0: not a valid IPv4 address of a host (value \"300.1.2.3\"; allowed: a.b.c.d, "
       "at most 15 characters, not 0.x.x.x, multicast or broadcast)",
       "4: error: [IP_SETTINGS] IP_0: not a valid IPv4 address of a host (value \"300.1.2.3\"*"},
      {"module-name-cut", head + "IP_0_TYPE=0\nIP_0_NAME=" + longName + "\nIP_0_BO=ENGINEON,0\nIP_0_BI=\nIP_0_AI=\n"
                                  "IP_0_PWM=\nIP_0_RELAY=\n",
       "IP_0_NAME tiene m\xE1s de 51 caracteres. Se recorta.", "",
       "7: warning: [VP_MAP_SETTINGS] IP_0_NAME: the module name is cut (value \"NNN*\"; allowed: at most 51 "
       "characters)"},
      {"port-range", head + "IP_0_TYPE=99\nIP_0_PORT=70000\n", "IP_0_PORT=70000", 
       "cabin.ini:7: [VP_MAP_SETTINGS] IP_0_PORT: the port is out of range (value \"70000\"; allowed: 1 to 65535)",
       "7: error: [VP_MAP_SETTINGS] IP_0_PORT: the port is out of range*"},
      {"list-missing", head + "IP_0_TYPE=0\n", "Bloque IP_0_BO. Problema de cadena vacia",
       "cabin.ini: [VP_MAP_SETTINGS] IP_0_BO: the key is missing",
       "5: error: [VP_MAP_SETTINGS] IP_0_BO: the key is missing; write it with an empty value when the module has no "
       "such signals"},
      {"list-too-long", module(std::string(1600, 'A')), "La lista tiene m\xE1s de 1499 caracteres",
       "cabin.ini:8: [VP_MAP_SETTINGS] IP_0_BO: the list is longer than the loader reads (allowed: at most 1499 "
       "characters)",
       "8: error: [VP_MAP_SETTINGS] IP_0_BO: the list is longer than the loader reads*"},
      {"name-too-long", module(longName + ",0"), "tiene m\xE1s de 49 caracteres",
       "cabin.ini:8: [VP_MAP_SETTINGS] IP_0_BO: a signal name is too long (value \"NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"
       "NNNNNNNNNNNNNNNNNNNNNNNNN\"; allowed: at most 49 characters)",
       "8: error: [VP_MAP_SETTINGS] IP_0_BO: a signal name is too long*"},
      {"signal-duplicate", module("LAMP,0,LAMP,1"), "La se\xF1" "al LAMP ya estaba declarada",
       "cabin.ini:8: [VP_MAP_SETTINGS] IP_0_BO: a signal name is declared twice (value \"LAMP\")",
       "8: error: [VP_MAP_SETTINGS] IP_0_BO: a signal name is declared twice (value \"LAMP\")"},
      {"channel-limit", module([] { std::string v; for (int i = 0; i < 101; ++i) v += "[VOID],"; return v; }()),
       "Hay m\xE1s de 100 canales declarados",
       "cabin.ini:8: [VP_MAP_SETTINGS] IP_0_BO: more channels than a module has (allowed: at most 100 channels)",
       "8: error: [VP_MAP_SETTINGS] IP_0_BO: more channels than a module has*"},
      {"field-missing", module("LAMP"), "Se\xF1" "al LAMP. Falta el valor",
       "cabin.ini:8: [VP_MAP_SETTINGS] IP_0_BO: a field of a declaration is missing: the value (0 normal, 1 "
       "inverted) of LAMP",
       "8: error: [VP_MAP_SETTINGS] IP_0_BO: a field of a declaration is missing: the value*"},
      {"digital-value-invalid", module("LAMP,2"), "Se\xF1" "al error: LAMP",
       "cabin.ini:8: [VP_MAP_SETTINGS] IP_0_BO: a digital signal's value must be 0 (normal) or 1 (inverted): LAMP "
       "(value \"2\"; allowed: 0 or 1)",
       "8: error: [VP_MAP_SETTINGS] IP_0_BO: a digital signal's value must be 0 (normal) or 1 (inverted): LAMP*"},
      {"analogue-max-range", ai("GAS,0.2,99,0,0"), "Ojo al valor de voltaje m\xE1ximo definido",
       "cabin.ini:10: [VP_MAP_SETTINGS] IP_0_AI: an analogue maximum is out of range: GAS (value \"99\"; allowed: 0 "
       "to 10 V for module type 0)",
       "10: error: [VP_MAP_SETTINGS] IP_0_AI: an analogue maximum is out of range: GAS*"},
      {"analogue-min-above-max", ai("GAS,4,1,0,0"), "Esta por encima del m\xE1ximo",
       "cabin.ini:10: [VP_MAP_SETTINGS] IP_0_AI: an analogue minimum is not below its maximum: GAS (value \"4, 1\"; "
       "allowed: minimum below maximum)",
       "10: error: [VP_MAP_SETTINGS] IP_0_AI: an analogue minimum is not below its maximum: GAS*"},
      {"analogue-deadzone-range", ai("GAS,0.2,4.8,200,0"), "Ojo al deadzone definido",
       "cabin.ini:10: [VP_MAP_SETTINGS] IP_0_AI: an analogue dead zone is out of range: GAS (value \"200\"; allowed: "
       "0 to 100)",
       "10: error: [VP_MAP_SETTINGS] IP_0_AI: an analogue dead zone is out of range: GAS*"},
      {"analogue-center-range", ai("GAS,0.2,4.8,2@9,0"), "Ojo al center point",
       "cabin.ini:10: [VP_MAP_SETTINGS] IP_0_AI: an analogue centre is out of range: GAS (value \"9\"; allowed: "
       "between the minimum and the maximum)",
       "10: error: [VP_MAP_SETTINGS] IP_0_AI: an analogue centre is out of range: GAS*"},
      {"analogue-behaviour-invalid", ai("GAS,0.2,4.8,0,9"), "Ojo al BEHAVIOUR definido",
       "cabin.ini:10: [VP_MAP_SETTINGS] IP_0_AI: an analogue behaviour is not allowed: GAS (value \"9\"; allowed: 0, "
       "1, 2, 3 or 4)",
       "10: error: [VP_MAP_SETTINGS] IP_0_AI: an analogue behaviour is not allowed: GAS*"},
      {"pwm-factor-range", module("ENGINEON,0", "IP_0_AI=\nIP_0_PWM=FAN,2\n"), "Ojo al factor definido",
       "cabin.ini:11: [VP_MAP_SETTINGS] IP_0_PWM: a PWM factor is out of range: FAN (value \"2\"; allowed: 0 to 1)",
       "11: error: [VP_MAP_SETTINGS] IP_0_PWM: a PWM factor is out of range: FAN*"},
      {"void-reserved", good + "[USB_KEY_MAPPED_SIGNALS]\nSIGNAL0=VOID,1,0,1,1,0,0,0\n", "La se\xF1" "al VOID esta reservada",
       "cabin.ini:14: [USB_KEY_MAPPED_SIGNALS] SIGNAL0: the name VOID is reserved for free channels (value \"VOID\")",
       "14: error: [USB_KEY_MAPPED_SIGNALS] SIGNAL0: the name VOID is reserved for free channels*"},
      {"mapping-invalid", good + "[USB_KEY_MAPPED_SIGNALS]\nSIGNAL0=HORN,1,0,1,1,0,0,500\n", "(param 7.2)",
       "cabin.ini:14: [USB_KEY_MAPPED_SIGNALS] SIGNAL0: a mapped input's declaration is malformed: parameter 7 of HORN "
       "(value \"500\"; allowed: 0 to 100)",
       "14: error: [USB_KEY_MAPPED_SIGNALS] SIGNAL0: a mapped input's declaration is malformed: parameter 7*"},
      {"setting-name-too-long", good + "[OTHER_SETTINGS]\nGAS_BRAKE_COMBINED_PEDALS_SIGNALNAME=" + longName + "\n",
       "Un nombre recortado podr\xED" "a nombrar otra se\xF1" "al",
       "cabin.ini:14: [OTHER_SETTINGS] GAS_BRAKE_COMBINED_PEDALS_SIGNALNAME: the signal name is too long: cut, it "
       "could name another signal (value \"" "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN" "\"; allowed: "
       "at most 49 characters)",
       "14: error: [OTHER_SETTINGS] GAS_BRAKE_COMBINED_PEDALS_SIGNALNAME: the signal name is too long*"},
      {"text-cut", good + "[OTHER_SETTINGS]\nZAZO_NAME=" + longName + "\n", "El valor de ZAZO_NAME tiene m\xE1s de 19 "
       "caracteres. Se recorta.", "",
       "14: warning: [OTHER_SETTINGS] ZAZO_NAME: the text is cut (value \"NNN*\"; allowed: at most 19 characters)"},
      {"joystick-device-invalid", good + "[OTHER_SETTINGS]\nJOYSTICK0_DEVICE=pedals\n", "no es vendedor:producto", "",
       "14: warning: [OTHER_SETTINGS] JOYSTICK0_DEVICE: not a joystick device: the joystick reads no device (value "
       "\"pedals\"*"},
      {"calibrator-address-invalid", good + "[CALIBRATOR_CONFIGURATION]\nIP=999.1.1.1\n", "IP=999.1.1.1 no es una", "",
       "14: warning: [CALIBRATOR_CONFIGURATION] IP: not a valid IPv4 address of a host: the earlier address is kept "
       "(value \"999.1.1.1\"*"},
      {"safe-value-form", good + "[OTHER_SETTINGS]\nHOST_TIMEOUT=100\nHOST_TIMEOUT_SAFE_VALUES=LAMP\n",
       "\"LAMP\" no es NOMBRE:valor", "",
       "15: warning: [OTHER_SETTINGS] HOST_TIMEOUT_SAFE_VALUES: a safe value is not NAME:value: it is ignored (value "
       "\"LAMP\"*"},
      {"safe-value-unknown", good + "[OTHER_SETTINGS]\nHOST_TIMEOUT=100\nHOST_TIMEOUT_SAFE_VALUES=NOPE:1\n",
       "NOPE:1 no es una salida declarada", "",
       "15: warning: [OTHER_SETTINGS] HOST_TIMEOUT_SAFE_VALUES: a safe value names no declared output: it is ignored "
       "(value \"NOPE:1\")"},
      {"safe-motion-command", good + "[OTHER_SETTINGS]\nHOST_TIMEOUT=100\nHOST_TIMEOUT_MOTION_COMMAND=4\n",
       "HOST_TIMEOUT_MOTION_COMMAND 4 no es un comando", "",
       "15: warning: [OTHER_SETTINGS] HOST_TIMEOUT_MOTION_COMMAND: not a command of the motion platform: none is sent "
       "(value \"4\"; allowed: 0, 1, 2, 3 or 5)"},
      {"declared-virtual-ignored", module("RET1,0,ENGINEON,0") + "[OTHER_SETTINGS]\nBRAKE_RETARDER=true\n",
       "BRAKERETARDER y sin embargo RET1 esta declarada", "",
       "14: warning: [OTHER_SETTINGS] BRAKE_RETARDER: this signal must be virtual in the mode switched on: its "
       "declaration is ignored (value \"RET1\")"},
      {"engineon-implicit", module("LAMP,0"), "No existe se\xF1" "al ENGINEON declarada explicitamente", "",
       "0: warning: no signal ENGINEON is declared: it is added as a virtual signal; declare ENGINEON where the host's "
       "engine-running state belongs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string main = dir_.file("cabin.ini");
    std::filesystem::remove(main);
    if (!c.main.empty()) {
      ASSERT_TRUE(test::writeFile(main, c.main));
    }

    const check::Report r = check::checkConfiguration({main, dir_.file("none.ini"), dir_.file("none.ini")});
    EXPECT_NE(r.log.find(c.log), std::string::npos) << r.log;
    const check::Finding* mine = nullptr;
    for (const auto& f : r.findings)
      if (f.code == c.code) mine = &f;
    ASSERT_NE(mine, nullptr) << r.log;
    std::string line = std::to_string(mine->line) + ": " + (mine->error ? "error" : "warning") + ": ";
    if (!mine->section.empty()) line += "[" + mine->section + "] ";
    if (!mine->key.empty()) line += mine->key + ": ";
    line += mine->message;
    EXPECT_TRUE(test::globMatch(line, c.checker)) << line;
    EXPECT_EQ(mine->error, c.reason[0] != '\0');
    EXPECT_EQ(r.ok, c.reason[0] == '\0');

    if (c.reason[0]) {
      ::testing::internal::CaptureStdout();  // a missing file turns the console echo on
      EXPECT_EQ(start_ZRNTelvo2("cabin.ini", "none.ini", "none.ini"), ZRN_START_CONFIG_FAILED);
      ::testing::internal::GetCapturedStdout();
      EXPECT_STREQ(zrnGetLastStartError(), c.reason);
      resetCabin();
    }
  }
}

// A FIFO without a writer would hold an ordinary open forever; one too large is refused
// before it is read. The reason says which.
TEST_F(Lifecycle, StartReasonTellsAFileThatIsNoConfiguration) {
  ASSERT_TRUE(test::writeFile(dir_.file("large.ini"), std::string((std::size_t{16} << 20) + 1, '\n')));
  ASSERT_EQ(start_ZRNTelvo2("large.ini", "", ""), ZRN_START_CONFIG_FAILED);
  EXPECT_STREQ(zrnGetLastStartError(),
               "large.ini: the file is larger than the library reads (allowed: at most 16 MiB)");
  std::filesystem::remove(dir_.file("large.ini"));
  resetCabin();
#if defined(__unix__)
  ASSERT_EQ(::mkfifo(dir_.file("fifo.ini").c_str(), 0600), 0);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(start_ZRNTelvo2("fifo.ini", "", ""), ZRN_START_CONFIG_FAILED);
  ::testing::internal::GetCapturedStdout();
  EXPECT_STREQ(zrnGetLastStartError(),
               "fifo.ini: this is not a regular file (a device, a FIFO or a folder): the library refuses it");
#endif
  // A warning logged before the fault is not named as its cause.
  resetCabin();
  ASSERT_TRUE(test::writeFile(dir_.file("cabin.ini"), "[OTHER_SETTINGS]\nZAZO_NAME=" + std::string(30, 'Z') +
                                                          "\n[HW_SETTINGS]\nMODULE_NUMBER=0\n"));
  ASSERT_EQ(start_ZRNTelvo2("cabin.ini", "", ""), ZRN_START_CONFIG_FAILED);
  EXPECT_STREQ(zrnGetLastStartError(),
               "cabin.ini:4: [HW_SETTINGS] MODULE_NUMBER: the number of modules is out of range (value \"0\"; "
               "allowed: 1 to 14)");
  const std::string log = zrnGetLogFileName();
  EXPECT_EQ(log.rfind("./ZRNTelvoLogfile_", 0), 0u) << log;
  EXPECT_EQ(zrnGetVersion(), ZRNTELVO_VERSION);
}

}  // namespace
}  // namespace zrn

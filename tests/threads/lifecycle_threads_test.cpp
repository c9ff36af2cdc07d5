#include <gtest/gtest.h>

#include <string>

#include "../support/cabin_config.h"
#include "cabin/cabin_state.h"
#include "core/records.h"
#include "core/state.h"
#include "link/ffb.h"
#include "link/link_state.h"
#include "link/motion.h"
#include "link/sockets.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "run/lifecycle.h"
#include "tests/support/child_process.h"
#include "tests/support/testdir.h"
#include "zrntelvo.h"
#include "run/run_state.h"

// Start and close with the real worker threads, sockets and loader. The receive socket
// takes a free port, so these run beside the tests that own the library's fixed ports;
// the only module never answers (FAKE, or VIRTUAL on a port nobody listens to).
namespace zrn {
namespace {

// The search resumes one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class StartClose : public ::testing::Test {
 protected:
  void SetUp() override {
    linkProcess.sockets.generalReceivePort = 0;  // effective before the first socket set of the process
    process.logCreated = false;
  }
  void TearDown() override {
    if (runProcess.dllStarted) close_ZRNTelvo();
    test::resetRecords();
    process.logCreated = false;
  }
  std::string write(const test::CabinConfig& c, const char* name = "main.ini") {
    EXPECT_TRUE(test::writeFile(dir_.file(name), c.text()));
    return dir_.file(name);
  }
  int start(const std::string& main) {
    return start_ZRNTelvo2(main.c_str(), dir_.file("none1.ini").c_str(), dir_.file("none2.ini").c_str());
  }
  std::string logText() const { return test::readFile(process.logFileName); }

  test::TempDir dir_;
  // Declared after dir_, so it is destroyed first: the old working directory is back before the
  // folder is removed.
  test::ScopedChdir cd_{dir_.path()};
};

// The smallest cabin that starts with 1 and no hardware: one FAKE module, with FORCED_MODE on.
test::CabinConfig fakeCabin() {
  test::CabinConfig c;
  c.modules(1).module(0, "127.0.0.1", -1, "FAKE0");
  c.set("OTHER_SETTINGS", "FORCED_MODE", "true").set("OTHER_SETTINGS", "COMM_DELAY", "1");
  return c;
}

// The first start of a process creates the workers and probes the pedals, later ones reuse
// them: in a process of its own, whatever the tests before it started here.
TEST(FirstStart, StartTwiceCloseStartAgain) {
  // GoogleTest passes over names with the DISABLED_ prefix in a normal run, so the body below is
  // run by the child, which is given its full name. The 0 expected here is the child's success.
  EXPECT_EQ(test::runTestInFreshProcess("FirstStartChild.DISABLED_StartTwiceCloseStartAgain"), 0);
}

// A suite name of its own lets the child select the test, with the fixture unchanged.
class FirstStartChild : public StartClose {};

TEST_F(FirstStartChild, DISABLED_StartTwiceCloseStartAgain) {
  const std::string main = write(fakeCabin());
  ::testing::internal::CaptureStdout();
  const int first = start(main);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // no console output without DEBUG_MODE
  ASSERT_EQ(first, 1);
  EXPECT_TRUE(runProcess.dllStarted);
  EXPECT_EQ(getStatus_ZRNTelvo(), 1);
  EXPECT_TRUE(runProcess.commThreadRun);
  EXPECT_TRUE(runProcess.calibThreadRun);
  SignalRecord* placeholder = cabin.signals.find("VOID");
  ASSERT_NE(placeholder, nullptr);

  // While started nothing changes, the paths included.
  EXPECT_EQ(start_ZRNTelvo2("other.ini", "other2.ini", "other3.ini"), -4);
  EXPECT_EQ(start_ZRNTelvo(), -4);
  EXPECT_EQ(std::string(process.configPath), main);
  EXPECT_EQ(cabin.signals.find("VOID"), placeholder);
  EXPECT_TRUE(runProcess.dllStarted);

  process.ffb.ffbActive = 1;
  const double before = platform::processClockMs();
  EXPECT_TRUE(close_ZRNTelvo());
  EXPECT_GE(platform::processClockMs() - before, 200.0);  // 100 ms for the last frame, 100 ms to stop
  EXPECT_EQ(process.ffb.ffbActive, 0);
  EXPECT_FALSE(runProcess.dllStarted);
  EXPECT_FALSE(runProcess.customConfigPaths);
  EXPECT_FALSE(runProcess.commThreadRun);
  EXPECT_FALSE(runProcess.calibThreadRun);
  EXPECT_TRUE(cabin.signals.empty());
  EXPECT_EQ(getValue_ZRNTelvo("VOID"), -1.0f);
  EXPECT_EQ(getStatus_ZRNTelvo(), 1);  // kept by close
  EXPECT_FALSE(close_ZRNTelvo());

  // The second start reads the configuration again, reuses threads and pedal probe.
  ASSERT_EQ(start(main), 1);
  EXPECT_NE(cabin.signals.find("VOID"), nullptr);
  EXPECT_TRUE(runProcess.commThreadRun);
  cabin.autoCalBusy = true;  // the automatic calibration holds the steering force
  process.ffb.ffbActive = 1;
  EXPECT_TRUE(close_ZRNTelvo());
  EXPECT_EQ(process.ffb.ffbActive, 1);

  const std::string log = logText();
  EXPECT_EQ(count(log, "startZRNTelvo: Fichero de configuracion leido correctamente\n"), 2);
  EXPECT_EQ(count(log, "start_ZRNTelvo: Hilo de ejecucion paralela creado correctamente\n"), 1);
  EXPECT_EQ(count(log, "start_ZRNTelvo: Hilo de ejecucion paralela para calibrador creado correctamente\n"), 1);
  EXPECT_EQ(count(log, "pedales FANATEC con motores rumbling compatibles...\n"), 1);
  EXPECT_EQ(count(log, "Version DLL Telvo 20241015\n\n\n"), 2);  // a refused start logs only its refusal
  EXPECT_EQ(count(log, "Error -4. Se ha invocado metodo start cuando ya habia sido iniciado (dllStarted=true). "
                       "Primero se debe invocar close_ZRNBtelvo()...\n\n\n"),
            2);
  EXPECT_EQ(count(log, "start_ZRNTELVO: Libreria TELVO inicializada con \xE9xito (dllStarted=true)\n"), 2);
  EXPECT_EQ(count(log, "closeZRNTelvo: Subsistema de sockets cerrado correctamente\n"), 2);
  EXPECT_EQ(count(log, "closeZRNTelvo: signalMap vaciado correctamente. Fin secuencia CLOSE.\n\n\n"), 2);
  EXPECT_EQ(count(log, "closeZRNTelvo: Llamada a m\xE9todo close_ZRNTelvo sin la DLL iniciada (dllStarted=false)\n"),
            1);
}

TEST_F(StartClose, MissingModuleStartsWithMinusThreeUnlessForced) {
  test::CabinConfig c;
  c.modules(1).module(0, "127.0.0.77", 99, "SIM");
  c.block(0, "PORT", "47999").block(0, "OUTPUT_SIGNAL_BIN0", "LAMP");
  c.set("OTHER_SETTINGS", "FORCED_MODE", "false").set("OTHER_SETTINGS", "COMM_DELAY", "1");
  const std::string main = write(c);
  ASSERT_EQ(start(main), -3);
  EXPECT_STREQ(zrnGetLastStartError(), "started, but these modules did not answer: 0 SIM 127.0.0.77");
  EXPECT_TRUE(runProcess.dllStarted);  // started all the same
  EXPECT_EQ(getStatus_ZRNTelvo(), 1);
  EXPECT_EQ(platformStatus(), -3);
  EXPECT_TRUE(runProcess.commThreadRun);
  EXPECT_TRUE(setValue_ZRNTelvo("LAMP", 1.0f));
  EXPECT_EQ(start(main), -4);
  EXPECT_EQ(std::string(zrnGetLastStartError()), "already started (on " + main + "): call close_ZRNTelvo first");
  EXPECT_TRUE(close_ZRNTelvo());
  EXPECT_NE(logText().find("start_ZRNTELVO: Error. No fue posible realizar conexion con modulos TELVO\n"),
            std::string::npos);

  c.set("OTHER_SETTINGS", "FORCED_MODE", "true").set("OTHER_SETTINGS", "DEBUG_MODE", "true");
  write(c);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(start(main), 1);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("\nstart_ZRNTELVO: Error: No fue posible realizar conexion con modulos TELVO"),
            std::string::npos);
  EXPECT_NE(console.find("\nFORCED_MODE activado. Arrancando aun cuando sea imposible conectar con la plataforma TELVO"),
            std::string::npos);
  EXPECT_NE(logText().find("start_ZRNTELVO: FORCED_MODE activado. Arrancando aun cuando sea imposible conectar con "
                           "la plataforma TELVO\n"),
            std::string::npos);
  EXPECT_TRUE(close_ZRNTelvo());
}

TEST_F(StartClose, FailedConfigurationAfterCloseLeavesTheLibraryClosed) {
  const std::string main = write(fakeCabin());
  ASSERT_EQ(start(main), 1);
  ASSERT_TRUE(close_ZRNTelvo());
  EXPECT_EQ(start(dir_.file("absent.ini")), -1);
  EXPECT_FALSE(runProcess.dllStarted);
  EXPECT_FALSE(runProcess.commThreadRun);  // the idle workers stay idle
  EXPECT_EQ(platformStatus(), -1);
  EXPECT_FALSE(close_ZRNTelvo());
  EXPECT_EQ(start(main), 1);
  EXPECT_TRUE(close_ZRNTelvo());
}

// The cabin parts of the state that a run with FAKE modules only leaves the same every
// time, as bytes (the name tables as the names they answer): after close nothing writes them.
std::string cabinBytes() {
  std::string b;
  const auto add = [&b](const auto& x) { b.append(reinterpret_cast<const char*>(&x), sizeof x); };
  add(cabin.modules);
  add(cabin.moduleCount);
  for (int m = 0; m < kMaxModules; ++m)
    for (bool list : {false, true})
      for (int k = 0; k < (list ? kListKinds : kChannelKinds); ++k)
        for (int ch = 0; ch < (list ? kListChannels : kChannelsPerKind); ++ch) 
          b.append(cabin.names.at(m, list, k, ch)).push_back('\0');
  add(linkCabin.rmResetState);
  add(logicCabin.usb);
  return b;
}

// A second cabin after a first one with other modules, signals, options and host writes
// is the same as after a start of the second cabin itself; only the force-feedback and
// motion parameters the host set and the frame records are the process's and stay.
TEST_F(StartClose, RestartWithAnotherCabinKeepsOnlyWhatTheProcessOwns) {
  // The first cabin differs in module count, names, signals, delay and ZAZO_NAME. The second
  // leaves COMM_DELAY and ZAZO_NAME unset, so a value carried over would show.
  test::CabinConfig first;
  first.modules(2).module(0, "127.0.0.1", -1, "FAKEA").module(1, "127.0.0.78", 99, "SIMA");
  first.block(1, "PORT", "47998").block(1, "OUTPUT_SIGNAL_BIN0", "LAMPA").block(1, "INPUT_SIGNAL_BIN0", "KEYA");
  first.set("OTHER_SETTINGS", "FORCED_MODE", "true").set("OTHER_SETTINGS", "COMM_DELAY", "3");
  first.set("OTHER_SETTINGS", "ZAZO_NAME", "FIRST");
  test::CabinConfig second;
  second.modules(1).module(0, "127.0.0.1", -1, "FAKEB");
  second.set("OTHER_SETTINGS", "FORCED_MODE", "true");
  const std::string firstMain = write(first, "first.ini");
  const std::string secondMain = write(second, "second.ini");

  // An ASSERT inside this lambda leaves the lambda alone; the test goes on with the failure
  // recorded.
  const auto runFirst = [&] {
    ASSERT_EQ(start(firstMain), 1);
    EXPECT_TRUE(setValue_ZRNTelvo("LAMPA", 1.0f));
    FFB_setLock(1);
    FFB_updateRoadParameters(0.3f, 0.6f);
    MP_updateRumble(3, 0.5f, 0.25f);
    MP_updateLiveParameter(2, 0.5f);
    setModuleParameter_ZRNTelvo(0, 7);
    // Written straight into the records, standing for state that a module would leave behind and
    // the next start must clear.
    cabin.modules[1].lastContact = 5.0;
    linkCabin.rmResetState = 1;
    const uint64_t cycles = completedCycles();
    // Two more completions are awaited because the first may belong to a cycle begun before the
    // writes above. The loop gives up after 2000 sleeps of 1 ms, so a stalled worker cannot hang
    // the test.
    for (int i = 0; i < 2000 && completedCycles() < cycles + 2; ++i) platform::sleepMs(1);  // frames went out
    EXPECT_TRUE(close_ZRNTelvo());
    EXPECT_TRUE(linkProcess.frameUsed[1]);
  };
  const auto runSecond = [&] {
    ASSERT_EQ(start(secondMain), 1);
    EXPECT_TRUE(close_ZRNTelvo());
  };

  // Run twice so that the reference bytes come from the second cabin started after itself, with no
  // other cabin just before it.
  runSecond();
  runSecond();
  const std::string afterSecond = cabinBytes();

  runFirst();
  ASSERT_EQ(start(secondMain), 1);
  EXPECT_EQ(getModuleNumber_ZRNTelvo(), 1);
  EXPECT_STREQ(getModuleName_ZRNTelvo(0), "FAKEB");
  EXPECT_STREQ(getModuleName_ZRNTelvo(1), "");
  EXPECT_STREQ(getModuleIP_ZRNTelvo(1), "");
  EXPECT_STREQ(getZAZOName_ZRNTelvo(), "");
  // Module 1 no longer exists, and a signal asked of it answers the end marker.
  EXPECT_STREQ(getSignalName_ZRNTelvo(1, 0, 0), "END");
  EXPECT_EQ(getValue_ZRNTelvo("LAMPA"), -1.0f);
  EXPECT_EQ(getModuleParameter_ZRNTelvo(1, 0), 0);
  EXPECT_EQ(cabin.moduleParameter[0], 0);
  // The first cabin had 3; 1 is what the second gets without naming the setting.
  EXPECT_EQ(cabin.settings.options.commDelay, 1);
  // From here the process's own fields, which must have survived, are mixed with rmResetState,
  // which must be back at 0.
  EXPECT_EQ(process.ffb.ffbLock, 1);
  EXPECT_NE(process.ffb.roadByte1, 0);
  EXPECT_EQ(process.motion.rumbleEffect, 3);
  EXPECT_EQ(linkCabin.rmResetState, 0);
  EXPECT_TRUE(linkProcess.frameUsed[1]);
  EXPECT_TRUE(close_ZRNTelvo());
  // Compared inside EXPECT_TRUE so that a failure prints the message and not the raw bytes.
  EXPECT_TRUE(cabinBytes() == afterSecond) << "a field of the first cabin reached the second";
}

// A channel's name a host was given stays readable after close, until the next start
// renews the tables.
TEST_F(StartClose, ChannelNamesStayValidUntilTheNextStart) {
  test::CabinConfig c;
  c.modules(1).module(0, "127.0.0.78", 99, "SIMA");
  c.block(0, "PORT", "47998").block(0, "OUTPUT_SIGNAL_BIN1", "LAMPA");
  c.set("OTHER_SETTINGS", "FORCED_MODE", "true");
  ASSERT_EQ(start(write(c)), 1);
  const char* name = getSignalName_ZRNTelvo(0, ZRN_LIST_OUTPUT_SIGNAL_BIN, 1);
  EXPECT_STREQ(getSignalName_ZRNTelvo(0, ZRN_LIST_OUTPUT_SIGNAL_BIN, 0), "END");
  EXPECT_TRUE(close_ZRNTelvo());
  EXPECT_STREQ(name, "LAMPA");
  EXPECT_STREQ(getSignalName_ZRNTelvo(0, ZRN_LIST_OUTPUT_SIGNAL_BIN, 1), "LAMPA");
}

// What lives for the process, one row per field: set between a close and a start (no
// worker cycling), still the same after that start and the next close.
TEST_F(StartClose, ProcessFieldsSurviveStartAndClose) {
  // Each row has a function that sets its field and one that tells whether the value is still
  // there. They are plain function pointers, so the lambdas cannot capture.
  struct Case {
    const char* field;
    void (*set)();
    bool (*kept)();
  };
  // Static, because a lambda without captures can still reach static locals; set leaves the value
  // here for kept to compare.
  static platform::Socket receiveSocket;
  static bool pedals;
  const Case cases[] = {
      {"a frame record byte no field covers",
       [] { linkProcess.frames[0][kFrameRecordSize - 1] = 0xA5; },
       [] { return linkProcess.frames[0][kFrameRecordSize - 1] == 0xA5; }},
      {"key emulation",
       [] {
         logicProcess.keyStep = 2;
         logicProcess.keySequenceActive = true;
         logicProcess.keyButtonTime = 12.5;
         logicProcess.keyStepTime = 13.25;
       },
       [] {
         return logicProcess.keyStep == 2 && logicProcess.keySequenceActive && logicProcess.keyButtonTime == 12.5 &&
                logicProcess.keyStepTime == 13.25;
       }},
      {"automatic calibration table and count",
       [] {
         // Entry 1 lies within the count of 2 set below, so it is part of the table in use.
         copyText(logicProcess.autoCalTable[1].name, sizeof logicProcess.autoCalTable[1].name, "GAS");
         logicProcess.autoCalTable[1].maximum = 4.5f;
         logicProcess.autoCalCount = 2;
       },
       [] {
         return logicProcess.autoCalCount == 2 && std::string(logicProcess.autoCalTable[1].name) == "GAS" &&
                logicProcess.autoCalTable[1].maximum == 4.5f;
       }},
      {"calibrator report after its end marker",
       [] { logicProcess.calibratorReport[kCalibratorReportSize - 1] = 0x5A; },
       [] { return logicProcess.calibratorReport[kCalibratorReportSize - 1] == 0x5A; }},
      {"pedals found",
       [] {
         // The opposite of the value found: if the next start probed the pedals again and got the
         // same answer, the change would be undone and the row would fail.
         pedals = !process.pedalsFound;
         process.pedalsFound = pedals;
       },
       [] { return process.pedalsFound == pedals; }},
      {"receive socket",
       [] { receiveSocket = linkProcess.sockets.generalReceiveSocket; },
       [] {
         return receiveSocket != platform::kInvalidSocket && linkProcess.sockets.receiveSocketsCreated &&
                linkProcess.sockets.generalReceiveSocket == receiveSocket;
       }},
      {"force-feedback and motion parameters",
       [] {
         FFB_updateWheelParameters(0.25f, 0.5f, 0.75f);
         FFB_updateSteeringPosition(0.5f);
         MP_updateLiveParameter(5, 1.0f);
       },
       [] {
         // The parameters are stored as whole numbers: 1.0 is kept as 255, and 0.75 as 191, which
         // is 191.25 without its fraction.
         return process.ffb.wheelByte3 == 191 && process.ffb.ffbPosition == 2047 && process.motion.live[5] == 255;
       }},
  };
  const std::string main = write(fakeCabin());
  // This first start and close bring the workers and the receive socket into being; the fields are
  // set afterwards, while no worker cycles.
  ASSERT_EQ(start(main), 1);
  ASSERT_TRUE(close_ZRNTelvo());
  // All rows are set before one shared start and checked after it, so two rows must not write the
  // same field.
  for (const Case& c : cases) c.set();
  ASSERT_EQ(start(main), 1);
  ASSERT_TRUE(close_ZRNTelvo());
  for (const Case& c : cases) EXPECT_TRUE(c.kept()) << c.field;
}

TEST_F(StartClose, SocketFailureAnswersMinusTwoAndTheNextStartRecovers) {
  if (linkProcess.sockets.receiveSocketsCreated) GTEST_SKIP() << "the receive socket of this process is already bound";
  // A socket without address reuse holds the port, so the library's bind fails.
  constexpr uint16_t kPort = 47321;
  platform::Socket blocker = platform::udpSocket();
  ASSERT_NE(blocker, platform::kInvalidSocket);
  if (!platform::socketBind(blocker, platform::Endpoint{0, kPort})) {
    platform::socketClose(blocker);
    GTEST_SKIP() << "port " << kPort << " is in use";
  }
  linkProcess.sockets.generalReceivePort = kPort;
  const std::string main = write(fakeCabin());
  EXPECT_EQ(start(main), -2);
  EXPECT_EQ(std::string(zrnGetLastStartError()),
            "the UDP sockets could not be opened: the receive port could not be bound: port 47321");
  EXPECT_FALSE(runProcess.dllStarted);
  EXPECT_EQ(platformStatus(), -2);
  EXPECT_TRUE(cabin.signals.empty());
  EXPECT_FALSE(close_ZRNTelvo());
  EXPECT_NE(logText().find("start_ZRNTELVO: \xA1\xA1\xA1\xA1\xA1 Error. Hubo un problema al abrir sockets. Se "
                           "abortar\xE1 la inicializaci\xF3n del ZAZO.\n"),
            std::string::npos);
  platform::socketClose(blocker);
  EXPECT_EQ(start(main), 1);
  EXPECT_STREQ(zrnGetLastStartError(), "");
  EXPECT_TRUE(close_ZRNTelvo());
}

}  // namespace
}  // namespace zrn

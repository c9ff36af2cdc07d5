/*
 * Loads whole configurations and checks what the loader leaves in the global cabin: modules,
 * signals, name tables and options. Most tests start from CabinConfig text, some from the
 * three-module sample built by threeModules, and run it through LoadRun, which also gives back the
 * log. The first test follows a good file into each table; the others cover missing files,
 * overlong paths, module counts, addresses, ports, repeated loads and damaged text. Several of
 * them check what remains after a refused load, since cabin outlives it.
 */
#include <gtest/gtest.h>

#include <string>

#include "../support/cabin_config.h"
#include "config/declarations.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

using test::CabinConfig;
using test::LoadRun;

// Two physical modules and one VIRTUAL module.
CabinConfig threeModules() {
  // Module 1 gets no signals of its own here. Other tests reuse this sample and search its text
  // for "LAMP1,0", so a change to that entry affects them too.
  CabinConfig c;
  c.modules(3)
      .module(0, "127.0.0.10", 3, "PANEL")
      .module(1, "127.0.0.11", 1, "PEDALS")
      .module(2, "127.0.0.12", 99, "SIM");
  // The lists mix forms on purpose: both separators, [VOID] in upper and lower case, a dead zone
  // with and without a center, and a gap at position 2 of OUTPUT_SIGNAL_BIN.
  c.block(0, "BO", "LAMP1,0,[VOID],LAMP2,1")
      .block(0, "BI", "KEY,0:HORNBTN,1")
      .block(0, "AI", "GAS,0.5,4.5,5@2.5,1,[void],TILLER, 0.1, 4.9,2,0")
      .block(0, "PWM", "FAN,0.75")
      .block(0, "RELAY", "HORN")
      .block(0, "CHAR", "DISPLAY")
      .block(2, "PORT", "1800")
      .block(2, "OUTPUT_SIGNAL_BIN0", "A")
      .block(2, "OUTPUT_SIGNAL_BIN1", "B")
      .block(2, "OUTPUT_SIGNAL_BIN3", "C")
      .block(2, "INPUT_SIGNAL_FLOAT0", "SPEED");
  return c;
}

TEST(Loader, DeclaresModulesAndEverySignalForm) {
  LoadRun run;
  ASSERT_TRUE(run.load(threeModules().text()));
  EXPECT_EQ(cabin.moduleCount, 3);
  EXPECT_STREQ(cabin.modules[0].address, "127.0.0.10");
  EXPECT_STREQ(cabin.modules[1].name, "PEDALS");
  EXPECT_EQ(cabin.modules[0].type, 3);
  EXPECT_EQ(cabin.modules[2].port, 1800);

  // The lookup ignores case, and the brackets of [VOID] are not part of the stored name.
  SignalRecord* v = cabin.signals.find("void");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->signalType, kFree);

  SignalRecord* l2 = cabin.signals.find("lamp2");
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->signalType, kBO);
  // A free channel still takes a number: LAMP1 is 0, [VOID] is 1 and LAMP2 is 2.
  EXPECT_EQ(l2->channel, 2);
  EXPECT_EQ(l2->behaviour, 1);
  EXPECT_STREQ(cabin.names.channel(0, kKindBO, 1), "VOID");
  EXPECT_STREQ(cabin.names.channel(0, kKindBO, 3), "END");

  SignalRecord* h = cabin.signals.find("HORNBTN");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->signalType, kBI);
  EXPECT_EQ(h->channel, 1);  // ":" separates like ","

  SignalRecord* gas = cabin.signals.find("GAS");
  ASSERT_NE(gas, nullptr);
  EXPECT_EQ(gas->signalType, kAI);
  EXPECT_FLOAT_EQ(gas->minValue, 0.5f);
  EXPECT_FLOAT_EQ(gas->maxValue, 4.5f);
  EXPECT_FLOAT_EQ(gas->deadzone, 5.0f);
  EXPECT_FLOAT_EQ(gas->center, 2.5f);
  EXPECT_EQ(gas->behaviour, 1);
  SignalRecord* wheel = cabin.signals.find("TILLER");  // leading blanks before numbers are allowed
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->channel, 2);
  EXPECT_FLOAT_EQ(wheel->minValue, 0.1f);
  // The dead zone of TILLER is a plain "2" without "@", which leaves the center at 0.
  EXPECT_FLOAT_EQ(wheel->center, 0.0f);

  SignalRecord* fan = cabin.signals.find("FAN");
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(fan->signalType, kPWM);
  EXPECT_FLOAT_EQ(fan->pwmScale, 0.75f);
  EXPECT_EQ(cabin.signals.find("HORN")->signalType, kRELAY);
  EXPECT_STREQ(cabin.names.channel(0, kKindRELAY, 0), "HORN");
  EXPECT_EQ(cabin.signals.find("DISPLAY")->signalType, kCHAR);
  EXPECT_STREQ(cabin.names.channel(0, kKindCHAR, 0), "DISPLAY");

  // VIRTUAL families: channels count over all VIRTUAL signals in family order.
  EXPECT_EQ(cabin.signals.find("A")->signalType, kOutputSignalBin);
  EXPECT_EQ(cabin.signals.find("SPEED")->signalType, kInputSignalFloat);
  EXPECT_EQ(cabin.signals.find("A")->channel, 0);
  // The channel counts declared signals, not positions: C sits at position 3 but is the third
  // signal, so it has channel 2, and SPEED follows with 3.
  EXPECT_EQ(cabin.signals.find("C")->channel, 2);
  EXPECT_EQ(cabin.signals.find("SPEED")->channel, 3);
  EXPECT_EQ(cabin.signals.find("SPEED")->module, 2);
  EXPECT_STREQ(cabin.names.list(2, kListOutBin, 0), "A");
  // Name lists are indexed by position, unlike channels. The unused position 2 reads END although
  // C follows at 3, so END here does not mean that no more names come.
  EXPECT_STREQ(cabin.names.list(2, kListOutBin, 2), "END");
  EXPECT_STREQ(cabin.names.list(2, kListOutBin, 3), "C");
  EXPECT_EQ(virtualSignalCount(), 4);
}

TEST(Loader, MissingMainFileForcesDebugMode) {
  LoadRun run;
  // Cleared after the run is set up, so that a true value afterwards can only come from the load.
  cabin.settings.options.debugMode = false;
  EXPECT_FALSE(run.load(std::nullopt));
  EXPECT_TRUE(cabin.settings.options.debugMode);
  auto log = run.log();
  // The size is asserted before indexing, and it also shows that nothing else was logged.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Cargando datos configuracion fichero: " + run.dir().file("main1.ini"));
  EXPECT_EQ(log[1], "Error. Archivo no encontrado");
}

TEST(Loader, OverlongPathIsNotReadAtAll) {
  LoadRun run;
  // A file exists at the first 254 characters of the path: it must not be read.
  std::string dir = run.dir().path() + "/";
  // Pads the path to exactly 255 characters, one more than accepted. The subtraction is unsigned,
  // so the directory has to be shorter than that.
  std::string longPath = dir + std::string(255 - dir.size(), 'p');
  std::string cut = longPath.substr(0, 254);
  ASSERT_TRUE(test::writeFile(cut, threeModules().text()));
  EXPECT_FALSE(run.loadPaths(longPath, dir + "d.ini", dir + "l.ini"));
  EXPECT_TRUE(run.logged("Error. Archivo no encontrado"));
  EXPECT_TRUE(run.logged("Error. La ruta del fichero tiene más de 254 caracteres"));
  // The counterpart: the same file loads through its own path of 254 characters, so the refusal
  // above came from the length and not from the content.
  EXPECT_TRUE(run.loadPaths(cut, dir + "d.ini", dir + "l.ini"));
}

TEST(Loader, ModuleCountAndAddresses) {
  struct {
    const char* what;
    const char* count;  // nullptr: key absent
    int modules;        // modules declared
    bool ok;
  } cases[] = {{"absent count means 3", nullptr, 3, true}, {"absent count, 2 declared", nullptr, 2, false},
               {"0", "0", 1, false}, {"15", "15", 14, false}, {"-1", "-1", 1, false},
               {"14", "14", 14, true}, {"text reads 0", "many", 1, false}};
  for (const auto& c : cases) {
    CabinConfig cfg;
    // The key is written only when the row has a count, which leaves the default to the loader.
    if (c.count) cfg.set("HW_SETTINGS", "MODULE_NUMBER", c.count);
    for (int i = 0; i < c.modules; ++i) cfg.module(i, "127.0.0." + std::to_string(i + 1), 1);
    LoadRun run;
    EXPECT_EQ(run.load(cfg.text()), c.ok) << c.what;
    bool countMessage = run.logged("Error al declarar el número de módulos de TELVO");
    // With the count absent and two modules declared, the load fails on the third module's address
    // and not on the count, so no count message is expected.
    EXPECT_EQ(countMessage, c.count && !c.ok) << c.what;
    // Holds for refused counts too: neither -1 nor 15 may remain in moduleCount, which bounds
    // access to the modules.
    EXPECT_GE(cabin.moduleCount, 0);
    EXPECT_LE(cabin.moduleCount, kMaxModules);
  }
}

// The check depends on the type as well: "not-an-address" passes on type -1, while type 99 is
// checked like type 1. A trailing blank and three-digit groups with leading zeros are accepted, a
// group of four digits is not.
TEST(Loader, AddressChecks) {
  struct {
    const char* address;
    int type;
    bool ok;
  } cases[] = {{"127.0.0.1", 1, true},        {"192.168.1", 1, false},      {"256.1.1.1", 1, false},
               {"1.2.3.4.5", 1, false},       {"255.255.255.255", 1, false}, {"0.0.0.0", 1, false},
               {"224.0.0.1", 1, false},       {"10.0.0.1 ", 1, true},       {"010.000.000.001", 1, true},
               {"0010.000.000.001", 1, false}, {"1.2.3.4x", 99, false},     {"not-an-address", -1, true},
               {"error", 1, false},           {"host.local", 1, false}};
  for (const auto& c : cases) {
    CabinConfig cfg;
    cfg.modules(1).module(0, c.address, c.type, "BOX");
    LoadRun run;
    EXPECT_EQ(run.load(cfg.text()), c.ok) << c.address;
    bool message = false;
    // The log holds code page 1252 text, so the UTF-8 literal is converted before the search;
    // otherwise the accented letter would never match.
    for (const auto& l : run.log()) message |= l.find(test::cp1252("del módulo BOX no es una")) != std::string::npos;
    // "ERROR" (any case) is an absent key: no line of its own.
    EXPECT_EQ(message, !c.ok && std::string(c.address) != "error") << c.address;
  }
}

// The valid range is tested at both ends, 1 and 65535, and just outside, 0 and 65536. The value
// 4296672000 does not fit in 32 bits and must not come back as a valid port.
TEST(Loader, VirtualModulePortInRange) {
  struct {
    const char* port;  // nullptr: absent, 1704
    int expected;      // 0: the load fails
  } cases[] = {{nullptr, 1704}, {"1", 1}, {"65535", 65535}, {"0", 0}, {"65536", 0}, {"-1704", 0}, {"4296672000", 0}};
  for (const auto& c : cases) {
    CabinConfig cfg;
    cfg.modules(1).module(0, "127.0.0.1", 99, "SIM");
    if (c.port) cfg.block(0, "PORT", c.port);
    LoadRun run;
    EXPECT_EQ(run.load(cfg.text()), c.expected != 0) << (c.port ? c.port : "absent");
    if (c.expected) {
      EXPECT_EQ(cabin.modules[0].port, c.expected);
    } else {
      // The expected line is built from the stored port and not from the row's text, because a
      // number too large for the field need not be stored as written.
      EXPECT_TRUE(run.logged((std::string("Error parseando el fichero. Bloque VP_MAP_SETTINGS. El puerto IP_0_PORT=") +
                              std::to_string(cabin.modules[0].port) + " del módulo SIM está fuera de rango (1 a 65535)")
                                 .c_str()))
          << c.port;
    }
  }
}

TEST(Loader, AbsentAddressFailsBeforeAnySignal) {
  CabinConfig cfg;
  cfg.modules(2).module(0, "127.0.0.1", 1).block(0, "BO", "L,0");
  LoadRun run;
  EXPECT_FALSE(run.load(cfg.text()));
  // Module 0 is complete, yet its signal is not declared: addresses are checked for all modules
  // before the first signal is read.
  EXPECT_EQ(cabin.signals.find("L"), nullptr);
  EXPECT_EQ(run.log().size(), 1u);  // only the "Cargando" line
  // The text read is still stored: the host's module listing shows it, not an earlier start's address.
  EXPECT_STREQ(cabin.modules[0].address, "127.0.0.1");
  // An absent key reads as "ERROR", the same text that counts as absent when a file spells it out.
  EXPECT_STREQ(cabin.modules[1].address, "ERROR");
}

TEST(Loader, SecondLoadStartsFromDefaults) {
  LoadRun run;
  CabinConfig cfg = threeModules();
  cfg.set("OTHER_SETTINGS", "COMM_DELAY", "9").set("OTHER_SETTINGS", "PARABOLIC_BRAKE", "false");
  ASSERT_TRUE(run.load(cfg.text()));
  EXPECT_EQ(cabin.settings.options.commDelay, 9);
  EXPECT_FALSE(cabin.settings.options.parabolicBrake);
  // The second file has neither key, so both options must return to their defaults. It also
  // repeats the signal names of the first, which would be refused as duplicates if the earlier
  // ones were still declared.
  ASSERT_TRUE(run.load(threeModules().text()));
  EXPECT_EQ(cabin.settings.options.commDelay, 1);
  EXPECT_TRUE(cabin.settings.options.parabolicBrake);
}

// Hand-written files go wrong in every way: each case ends in a clean result, never a crash.
TEST(Loader, BadInputNeverBreaksTheLoad) {
  std::string crOnly = threeModules().text();
  for (auto& ch : crOnly)
    if (ch == '\n') ch = '\r';
  std::string binary;
  // The bytes look random but are the same on each run. The multiplier is odd, so every 256
  // consecutive bytes hold each value once, NUL and line ends included.
  for (int i = 0; i < 65536; ++i) binary.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
  std::string manyLines = threeModules().text() + "[FILLER]\n";
  for (int i = 0; i < 100000; ++i) manyLines.append("K").append(std::to_string(i)).append("=v\n");
  std::string hugeList(1 << 20, 'q');
  hugeList.append(",0");
  std::string hugeLine = threeModules().block(0, "BI", hugeList).text();
  // At 5000 characters this breaks the 49-character limit for names and the 1499-character limit
  // for lists.
  std::string hugeName = threeModules().block(0, "RELAY", std::string(5000, 'r')).text();
  std::string nulInside = threeModules().text();
  // The search must succeed, as insert throws when given npos.
  nulInside.insert(nulInside.find("LAMP1,0"), 1, '\0');  // the BO list reads empty

  struct {
    const char* what;
    // A reference avoids copying the large texts; the strings it is bound to are locals that
    // outlive the table.
    const std::string& text;
    bool ok;
  } cases[] = {{"CR-only line ends", crOnly, true},     {"binary bytes", binary, false},
               {"100000 lines", manyLines, true},       {"a 1 MiB list", hugeLine, false},
               {"a 5000-character name", hugeName, false}, {"NUL ends a value", nulInside, true}};
  for (const auto& c : cases) {
    LoadRun run;
    EXPECT_EQ(run.load(c.text), c.ok) << c.what;
  }
  // Loads the NUL case once more, because cabin holds only the latest result. LAMP1 is gone with
  // its list, while HORN from another key is present, so the NUL ended one value and not the whole
  // file.
  LoadRun run;
  ASSERT_TRUE(run.load(nulInside));
  EXPECT_EQ(cabin.signals.find("LAMP1"), nullptr);
  EXPECT_NE(cabin.signals.find("HORN"), nullptr);
}

}  // namespace
}  // namespace zrn

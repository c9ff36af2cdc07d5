// zrntelvo-check's findings, case by case: each configuration gives exactly the findings
// listed, no more, so that a finding the writer would not want (a note line taken for a
// key) fails as surely as a missing one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/glob.h"
#include "tests/support/testdir.h"
#include "tools/check/check.h"

#if defined(__unix__)
#include <sys/stat.h>
#endif

namespace zrn {
namespace {

// The example's path, read at run time: GCC 12 sees a short literal's length through the
// string sums below and warns of an overflow that cannot happen, depending on the checkout.
std::string exampleCabin(const char* before = "") {
  // The pointer itself is volatile, not the characters it points to, so the compiler has to load
  // it at run time and can't carry the literal's length into the appends.
  const char* volatile dir = ZRN_SOURCE_DIR;
  // The prefix goes in front of the directory: with "@" the result has the form that Case takes
  // for a file used as it is, and with the default it is a plain path that can go straight to the
  // checker.
  std::string path(before);
  path.append(dir).append("/examples/cabin.ini");
  return path;
}

const std::string kHead = "[HW_SETTINGS]\nMODULE_NUMBER=2\n[IP_SETTINGS]\nIP_0=127.0.0.1\nIP_1=127.0.0.2\n";
const std::string kPanel = "IP_0_TYPE=1\nIP_0_NAME=PANEL\nIP_0_BO=LAMP,0,ENGINEON,0\nIP_0_BI=\nIP_0_AI=\nIP_0_PWM=\nIP_0_RELAY=\n";
const std::string kDash = "IP_1_TYPE=1\nIP_1_NAME=DASH\nIP_1_BO=FAN,0\nIP_1_BI=\nIP_1_AI=\nIP_1_PWM=\nIP_1_RELAY=\n";
const std::string kGood = kHead + "[VP_MAP_SETTINGS]\n" + kPanel + kDash;  // lines 1 to 20

struct Case {
  const char* name;
  std::string main;           // "@path" names a file to use as it is
  std::string overlay;        // the default file; "" for none, "@path" as above
  // Warnings leave this true; in the table the rows with false are those that expect an error.
  bool ok;
  // One per finding, in the checker's order: the whole description, "*" standing for any text.
  std::vector<std::string> findings;
};

// Flattens a finding to one line, such as "22: warning: [OTHER_SETTINGS] COMM_DELEY: " and then
// the message. An empty section or key is left out with its punctuation, so a finding about the
// whole file reads "0: error: " and the message. The patterns in the table are written against
// exactly this form.
std::string describe(const check::Finding& f) {
  std::string out = std::to_string(f.line) + ": " + (f.error ? "error" : "warning") + ": ";
  if (!f.section.empty()) out += "[" + f.section + "] ";
  if (!f.key.empty()) out += f.key + ": ";
  return out + f.message;
}

TEST(CheckFindings, EachConfigurationGivesExactlyItsFindings) {
  const std::string example = exampleCabin("@");
  const std::string dash33 = "IP_1_TYPE=33\nIP_1_NAME=DASH\nIP_1_BO=\nIP_1_BI=\nIP_1_AI=\nIP_1_PWM=\nIP_1_RELAY=\n";
  const std::string dashEmpty = "IP_1_TYPE=1\nIP_1_NAME=DASH\nIP_1_BO=\nIP_1_BI=\nIP_1_AI=\nIP_1_PWM=\nIP_1_RELAY=\n";
  const Case cases[] = {
      {"the shipped example", example, "", true, {}},
      {"note lines, before the first section and inside one", "; a cabin\n# two modules\n" + kHead +
           "[VP_MAP_SETTINGS]\n; the panel\n" + kPanel + "# ;IP_1_TYPE=5\n" + kDash, "", true, {}},
      {"a key before the first section", "COMM_DELAY=4\n" + kGood, "", true,
       {"1: warning: keys before the first [section] are not read*"}},
      {"a note after a value", kGood + "[OTHER_SETTINGS]\nCOMM_DELAY=4 ; ms\n", "", true,
       {"22: warning: [OTHER_SETTINGS] COMM_DELAY: \" ; ms\" is part of the value*"}},
      {"an address missing", "[HW_SETTINGS]\nMODULE_NUMBER=2\n[IP_SETTINGS]\nIP_0=127.0.0.1\n[VP_MAP_SETTINGS]\n" +
           kPanel + kDash, "", false,
       {"2: error: [IP_SETTINGS] IP_1: the key is missing: MODULE_NUMBER (line 2) declares modules 0 to 1*"}},
      {"a bad address", "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=192.168.1.300\n[VP_MAP_SETTINGS]\n" +
           kPanel, "", false,
       {"4: error: [IP_SETTINGS] IP_0: not a valid IPv4 address of a host (value \"192.168.1.300\"; allowed: "
        "a.b.c.d, at most 15 characters, not 0.x.x.x, multicast or broadcast)"}},
      {"a type deleted", kHead + "[VP_MAP_SETTINGS]\n" + kPanel + kDash.substr(kDash.find('\n') + 1), "", true,
       {"6: warning: [VP_MAP_SETTINGS] IP_1_TYPE: the key is missing: module 1 is taken as type 0*"}},
      {"a misspelt section", kHead + "[VP_MAP_SETTING]\n" + kPanel + kDash, "", false,
       {"6: error: [VP_MAP_SETTINGS] IP_0_BO: *[VP_MAP_SETTING] at line 6 looks like it misspelt*"}},
      {"a channel beyond the module", kHead + "[VP_MAP_SETTINGS]\nIP_0_TYPE=1\nIP_0_BO=LAMP,99\n" + kPanel + kDash,
       "", false,
       {"8: error: [VP_MAP_SETTINGS] IP_0_BO: a digital signal's value must be 0 (normal) or 1 (inverted): LAMP "
        "(value \"99\"; allowed: 0 or 1)"}},
      {"a decimal comma in an analogue declaration",
       kHead + "[VP_MAP_SETTINGS]\n" + kPanel + "IP_1_TYPE=3\nIP_1_NAME=PEDALS\nIP_1_BO=\nIP_1_BI=\n"
           "IP_1_AI=GAS,0,2,4,8,0,0\nIP_1_PWM=\nIP_1_RELAY=\n", "", false,
       {"18: error: [VP_MAP_SETTINGS] IP_1_AI: an analogue behaviour is not allowed: GAS (value \"8\"; allowed: 0, "
        "1, 2, 3 or 4); GAS is followed by 6 numbers where it takes 4: a decimal comma?*"}},
      {"a decimal comma in a real", kGood + "[OTHER_SETTINGS]\nHISTERESIS=0,5\n", "", true,
       {"22: warning: [OTHER_SETTINGS] HISTERESIS: \"0,5\" has a decimal comma*"}},
      {"text after a number", kGood + "[OTHER_SETTINGS]\nCOMM_DELAY=2ms\n", "", true,
       {"22: warning: [OTHER_SETTINGS] COMM_DELAY: \"2ms\" is read as 2*"}},
      {"an unknown section", kGood + "[OTHER_SETTING]\nCOMM_DELAY=4\n", "", true,
       {"21: warning: [OTHER_SETTING] *did you mean [OTHER_SETTINGS]*"}},
      {"an unknown key", kGood + "[OTHER_SETTINGS]\nCOMM_DELEY=4\n", "", true,
       {"22: warning: [OTHER_SETTINGS] COMM_DELEY: *did you mean COMM_DELAY*"}},
      {"a type without layout", kHead + "[VP_MAP_SETTINGS]\n" + kPanel + dash33, "", true,
       {"14: warning: [VP_MAP_SETTINGS] IP_1_TYPE: module type 33 has no frame layout*",
        "14: warning: [VP_MAP_SETTINGS] IP_1_TYPE: module 1 (DASH) declares no signals*"}},
      {"a module without signals", kHead + "[VP_MAP_SETTINGS]\n" + kPanel + dashEmpty, "", true,
       {"14: warning: [VP_MAP_SETTINGS] IP_1_TYPE: module 1 (DASH) declares no signals*"}},
      {"a FAKE module without signals is a placeholder",
       kHead + "[VP_MAP_SETTINGS]\n" + kPanel + "IP_1_TYPE=-1\nIP_1_NAME=SPARE\nIP_1_BO=\nIP_1_BI=\nIP_1_AI=\n"
           "IP_1_PWM=\nIP_1_RELAY=\n", "", true, {}},
      {"an output no module declares", kGood + "[CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS]\nCLUTCH_FEEDBACK_SIGNALNAME=SHAKER\n",
       "", true,
       {"22: warning: [CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS] CLUTCH_FEEDBACK_SIGNALNAME: names the signal SHAKER*"}},
      {"a host timeout within a few cycles", kGood + "[OTHER_SETTINGS]\nCOMM_MODE=0\nCOMM_DELAY=20\nHOST_TIMEOUT=100\n",
       "", true, {"24: warning: [OTHER_SETTINGS] HOST_TIMEOUT: HOST_TIMEOUT=100 is below 160 ms (four cycles of 40 ms*"}},
      {"a host timeout shorter than a few frames", kGood + "[OTHER_SETTINGS]\nHOST_TIMEOUT=10\n", "", true,
       {"22: warning: [OTHER_SETTINGS] HOST_TIMEOUT: HOST_TIMEOUT=10 is below 50 ms*"}},
      {"a host timeout of a few frames", kGood + "[OTHER_SETTINGS]\nHOST_TIMEOUT=100\n", "", true, {}},
      {"a device as the main file", "@/dev/zero", "", false,
       {"0: error: this is not a regular file (a device, a FIFO or a folder): the library refuses it"}},
      {"a device as an overlay", kGood, "@/dev/zero", true,
       {"0: warning: this is not a regular file (a device or a FIFO): the library reads it as a missing file"}},
  };
  // One folder serves all the cases. The names main.ini and default.ini are reused from case to
  // case, while absent.ini is never created and so stands for a missing file throughout.
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Turns a table entry into a path. The failure check is an EXPECT because ASSERT returns
    // without a value, which a lambda that returns a string can't do.
    auto place = [&](const std::string& content, const char* name) {
      // Without this an empty entry would become an existing file of zero bytes instead of a
      // missing one.
      if (content.empty()) return dir.file("absent.ini");
      if (content[0] == '@') return content.substr(1);
      const std::string path = dir.file(name);
      EXPECT_TRUE(test::writeFile(path, content));
      return path;
    };
    const check::Report r = check::checkConfiguration(
        {place(c.main, "main.ini"), place(c.overlay, "default.ini"), dir.file("absent.ini")});
    EXPECT_EQ(r.ok, c.ok);
    // Collected before the checks so that a failure prints the complete list of findings, not just
    // two differing counts.
    std::string all;
    for (const auto& f : r.findings) all += "  " + describe(f) + "\n";
    // Has to stop the test: the loop below indexes r.findings by the expected count and would read
    // past the end of a shorter list. It also means that a wrong count in one case keeps the later
    // cases from running, while a wrong text does not.
    ASSERT_EQ(r.findings.size(), c.findings.size()) << all;
    // Findings are compared by position, so a change in the order they are reported fails here
    // too.
    for (std::size_t i = 0; i < c.findings.size(); ++i)
      EXPECT_TRUE(test::globMatch(describe(r.findings[i]), c.findings[i])) << c.findings[i] << "\n" << all;
  }
}

// The loader logs warnings the checker has no finding for; the example must not earn one.
TEST(CheckFindings, TheShippedExampleLoadsWithoutAWarningLine) {
  test::TempDir dir;
  const check::Report r = check::checkConfiguration(
      {exampleCabin(), dir.file("absent.ini"), dir.file("absent.ini")});
  EXPECT_TRUE(r.ok);
  // The search is case-sensitive and covers the log text, not the findings; the whole log is
  // printed if it fails.
  EXPECT_EQ(r.log.find("Warning"), std::string::npos) << r.log;
}

// A load that failed half way shows no module table: its rows would be half read.
TEST(CheckFindings, AFailedLoadShowsNoModuleTable) {
  test::TempDir dir;
  const std::string main = dir.file("main.ini");
  // FAN's value 7 is neither 0 nor 1, so the load is refused because of module 1, while the
  // declarations of module 0 before it are valid.
  ASSERT_TRUE(test::writeFile(main, kHead + "[VP_MAP_SETTINGS]\n" + kPanel + "IP_1_TYPE=1\nIP_1_BO=FAN,7\n"));
  const check::Report r = check::checkConfiguration({main, dir.file("absent.ini"), dir.file("absent.ini")});
  EXPECT_FALSE(r.ok);
  // Checked in the report's data and again in the formatted text, where the heading must be gone
  // as well as the rows.
  EXPECT_TRUE(r.modules.empty());
  EXPECT_EQ(check::formatText(r).find("modules:"), std::string::npos);
}

// The loader's Windows-1252 text as a UTF-8 terminal shows it.
TEST(CheckFindings, TerminalTextIsUtf8) {
  // The literals are split after some escapes because a hex escape takes in every hex digit that
  // follows: "\xF1al" would read the a as part of the number. Byte 0xFF becomes C3 BF, two bytes,
  // while 0x80 is the euro sign and needs three. Each unassigned byte gives its own replacement
  // character, EF BF BD.
  const struct {
    std::string cp1252, utf8;
  } cases[] = {
      {"plain", "plain"},
      {"Se\xF1" "al declarada, m\xF3" "dulo", "Se\xC3\xB1" "al declarada, m\xC3\xB3" "dulo"},
      {"\xA1\xA1 Error", "\xC2\xA1\xC2\xA1 Error"},
      {"\x80 \x93x\x94 \x9F", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC5\xB8"},  // beyond Latin-1
      {"\x81\x8D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // unassigned bytes
      {"\xFF", "\xC3\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(check::utf8FromCp1252(c.cp1252), c.utf8) << c.cp1252;
}

#if defined(__unix__)
// A FIFO without a writer would hold an ordinary open forever.
TEST(CheckFindings, AFifoIsRefusedWithoutWaiting) {
  test::TempDir dir;
  const std::string fifo = dir.file("cabin.ini");
  // If the FIFO could not be made, the path would just be missing and the checks below would be
  // about another case.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // checker that opened it that way would hang the test instead of failing an expectation.
  const check::Report r = check::checkConfiguration({fifo, dir.file("none.ini"), dir.file("none.ini")});
  EXPECT_FALSE(r.ok);
  // Guards the index on the next line, which is undefined on an empty list.
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].message, "this is not a regular file (a device, a FIFO or a folder): the library refuses it");
}
#endif

}  // namespace
}  // namespace zrn

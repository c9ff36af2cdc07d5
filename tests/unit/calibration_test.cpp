// Calibrations against a configuration file on disk: what changes in memory, what the file
// holds afterwards (byte for byte), and that the real loader still accepts the result.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>

#include "../support/cabin_config.h"
#include "../support/test_clock.h"
#include "../support/testdir.h"
#include "calibration/input_calibration.h"
#include "calibration/declaration_file.h"
#include "core/analog.h"
#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

using test::LoadRun;
using test::readFile;
using test::writeFile;

// Module 0 is of type 5: every analogue channel measures 0..5 V. Settings in other come
// first, so they win over the defaults after them.
std::string cabinText(const std::string& ai, const std::string& bi = "DOOR:0,SEAT:0", const std::string& other = "") {
  // Tests also build the expected file with this function and compare it byte for byte, so the
  // layout here is both input and expectation. Only the ai, bi and other texts vary between the
  // two.
  return "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=127.0.0.2\n[VP_MAP_SETTINGS]\nIP_0_TYPE=5\n"
         "IP_0_BO=\nIP_0_BI=" + bi + "\nIP_0_AI=" + ai + "\nIP_0_PWM=\nIP_0_RELAY=\n[OTHER_SETTINGS]\n" + other +
         "PARABOLIC_BRAKE=false\nDEAD_ZONE_FOR_CALIBRATION=0\nMIN_RANGE_FOR_CALIBRATION=0.5\n";
}

// text with its first "from" replaced by "to".
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // Only the first match changes, and a text without a match comes back as it was.
  return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

// The tests work on two copies of a calibration: the records in memory and the file at path_.
// Checks before a reload see what the call stored; checks after it see what the loader makes of
// the file. run_ holds the directory and the log lines.
class Calibration : public ::testing::Test {
 protected:
  // The records are global, so without this a signal declared by one test would still be there in
  // the next.
  void TearDown() override { test::resetRecords(); }

  // Writes the main file and loads it with the real loader.
  void load(const std::string& text) {
    path_ = run_.dir().file("cabin.ini");
    ASSERT_TRUE(writeFile(path_, text));
    ASSERT_TRUE(reload()) << "the fixture's own file does not load: " << lastLines();
  }
  // The fixture never writes the two none files, so what is loaded comes from the main file alone.
  bool reload() { return run_.loadPaths(path_, run_.dir().file("none1.ini"), run_.dir().file("none2.ini")); }
  std::string file() const { return readFile(path_); }
  std::string lastLines() const {
    std::string out;
    for (const auto& l : run_.log()) out += l + "\n";
    return out;
  }
  // The input at v volts (rounded to the nearest count).
  void rest(const char* name, float v) {
    SignalRecord* r = cabin.signals.find(name);
    ASSERT_NE(r, nullptr);
    // Rounding to whole counts means that the voltage read back can differ slightly from v. Tests
    // therefore compare readings with a tolerance of 0.003 V or use the reading itself.
    r->rawValue = static_cast<int32_t>(std::lround(v / 5.0f * static_cast<float>(fullScaleCounts[5])));
  }
  // The record is looked up on each call, so the result stays right after a reload. The name must
  // exist, since the pointer is not checked.
  SignalRecord& rec(const char* name) { return *cabin.signals.find(name); }
  bool loggedPart(const char* utf8) const {
    // Log lines hold Windows-1252 text while the literals in this source are UTF-8; without the
    // conversion a text with an accent would not match.
    const std::string want = test::cp1252(utf8);
    for (const auto& l : run_.log())
      if (l.find(want) != std::string::npos) return true;
    return false;
  }

  LoadRun run_;
  std::string path_;
};

// The file as it stands must load: every test ends with this.
#define EXPECT_STILL_LOADS() EXPECT_TRUE(reload()) << file()

TEST_F(Calibration, RewritesTheDeclarationAsTheHostMeasuredIt) {
  const std::string before = cabinText("GAS:0.5:4.5:10:0,BRAKE:0.2:4.8:5:0");
  load(before);
  rest("BRAKE", 0.3f);  // resting at one end: no centre point
  EXPECT_EQ(setCalibration("BRAKE", 0.3f, 4.7f), 1);
  EXPECT_FLOAT_EQ(rec("BRAKE").minValue, 0.3f);
  EXPECT_FLOAT_EQ(rec("BRAKE").maxValue, 4.7f);
  EXPECT_EQ(rec("BRAKE").center.load(), 0.0f);
  EXPECT_TRUE(run_.logged("setCalibration_ZRNTelvo: Señal BRAKE calibrada con valores min:0.300000 - max:4.700000"));
  // The rewritten declaration gets six decimals for both ends and the dead zone, even though 5 was
  // written as a whole number. GAS beside it keeps its original spelling.
  EXPECT_EQ(file(), cabinText("GAS:0.5:4.5:10:0,BRAKE:0.300000:4.700000:5.000000:0"));
  EXPECT_STILL_LOADS();
  EXPECT_FLOAT_EQ(rec("BRAKE").minValue, 0.3f);
}

TEST_F(Calibration, RangeRuleDeadZoneAndThresholdBehaviours) {
  struct Case {
    int behaviour;
    float lo, hi;
  };
  // The ends arrive swapped, as 4.7 and 0.3, and are put in order. The dead zone of 0.1 then takes
  // 0.1 V off each side: 0.4 to 4.6. For behaviour 2 the expected limits are the middle third of
  // that: 4.2 / 3 = 1.4, so 1.8 to 3.2.
  for (const Case c : {Case{0, 0.4f, 4.6f}, Case{2, 1.8f, 3.2f}}) {
    load(cabinText("GAS:0.5:4.5:10:0", "DOOR:0", "DEAD_ZONE_FOR_CALIBRATION=0.1\n"));
    // The input rests at a measured end, so it gives no centre point. A centre of 4.7 V would lie
    // outside the narrowed range and have the declaration refused.
    rest("GAS", 4.7f);
    EXPECT_EQ(setCalibration2("GAS", 4.7f, 0.3f, c.behaviour, 12), 1);
    EXPECT_NEAR(rec("GAS").minValue, c.lo, 1e-5);
    EXPECT_NEAR(rec("GAS").maxValue, c.hi, 1e-5);
    EXPECT_EQ(rec("GAS").behaviour.load(), c.behaviour);
    EXPECT_EQ(rec("GAS").deadzone.load(), 12.0f);
    EXPECT_TRUE(run_.logged(c.behaviour == 0
                                ? "setCalibration_ZRNTelvo: Señal GAS calibrada con valores min:0.400000 - max:4.600000 - deadzone:12"
                                : "setCalibration_ZRNTelvo: Señal GAS calibrada con valores min:1.800000 - max:3.200000 - deadzone:12"));
    EXPECT_STILL_LOADS();
    // The file holds the limits already narrowed. If the loader took the dead zone or the third
    // off once more, these values would shift.
    EXPECT_NEAR(rec("GAS").minValue, c.lo, 1e-5);
    EXPECT_EQ(rec("GAS").behaviour.load(), c.behaviour);
    EXPECT_EQ(rec("GAS").deadzone.load(), 12.0f);
  }
}

// The resting reading is compared with half the width, which is not the middle of the range: for
// 0.5 to 4.5 V half the width is 2.0 V, while the middle is 2.5 V. A reading of 2.5 V becomes the
// centre and one of 2.0 V does not.
TEST_F(Calibration, CentrePointOnlyWhenTheRestingReadingIsClearOfHalfTheWidthAndBothEnds) {
  load(cabinText("WHEEL2:0.5:4.5:4:1"));
  rest("WHEEL2", 2.5f);
  EXPECT_EQ(setCalibration("WHEEL2", 0.5f, 4.5f), 1);
  const float c = rec("WHEEL2").center;
  EXPECT_NEAR(c, 2.5f, 0.003f);
  // The centre follows the dead zone after an @. The expected text is built from the stored value
  // because rounding to counts may keep it from being exactly 2.5.
  EXPECT_EQ(file(), cabinText("WHEEL2:0.500000:4.500000:4.000000@" + fixed6(c) + ":1"));
  EXPECT_STILL_LOADS();
  EXPECT_NEAR(rec("WHEEL2").center, c, 1e-5);

  rest("WHEEL2", 2.0f);  // exactly half the width: no centre
  EXPECT_EQ(setCalibration("WHEEL2", 0.5f, 4.5f), 1);
  EXPECT_EQ(rec("WHEEL2").center.load(), 0.0f);
  // A calibration without a centre also removes the one written before; a stale @ value would come
  // back with the next load.
  EXPECT_EQ(file(), cabinText("WHEEL2:0.500000:4.500000:4.000000:1"));
  EXPECT_STILL_LOADS();
}

TEST_F(Calibration, RefusalsChangeNeitherFileNorRecord) {
  const std::string before = cabinText("GAS:0.5:4.5:10:0,BRAKE:0.2:4.8:5:0");
  load(before);
  // A measured range below MIN_RANGE_FOR_CALIBRATION.
  EXPECT_EQ(setCalibration("GAS", 1.0f, 1.2f), 0);
  EXPECT_TRUE(run_.logged("setCalibration_ZRNTelvo: Error al calibrar señal GAS con valores 1.000000 - 1.200000. Por "
                          "debajo de valor minimo"));
  // setCalibration2 has stored its behaviour before the check.
  EXPECT_EQ(setCalibration2("GAS", 1.0f, 1.2f, 3, 0), 0);
  // The return value 0 does not mean an untouched record: behaviour 3 stays in memory, while the
  // file keeps 0.
  EXPECT_EQ(rec("GAS").behaviour.load(), 3);
  // Not an analogue input: its inversion stays.
  EXPECT_EQ(setCalibration2("SEAT", 0.5f, 4.5f, 2, 0), 0);
  EXPECT_EQ(rec("SEAT").behaviour.load(), 0);
  EXPECT_TRUE(run_.logged("setCalibration_ZRNTelvo: Error al calibrar señal SEAT. La señal no figura como AI"));
  // An unknown name answers -1, which callers can tell from 0, a signal that exists but was
  // refused.
  EXPECT_EQ(setCalibration("NOPE", 0.5f, 4.5f), -1);
  EXPECT_EQ(calibrateAnalogueRange("NOPE", 0.5f, 4.5f, 0), -1);
  // Declarations the loader would refuse at the next start: the dead zone eats the range
  // (minimum above maximum), a dead zone above 100 %, a centre outside the range.
  EXPECT_EQ(setCalibration2("BRAKE", 1.0f, 1.6f, 0, 5), 1);  // the control now rests mid-travel
  // The accepted calibration just above is the new reference: the refusals that follow must leave
  // this text and the limits 1.0 and 1.6 as they are.
  const std::string calibrated = file();
  // The measured width of 0.6 V passes the minimum of 0.5, but taking 0.4 V off each side gives
  // 1.0 + 0.4 = 1.4 and 1.6 - 0.4 = 1.2, a minimum above the maximum.
  cabin.settings.options.calibrationDeadZone = 0.4f;
  EXPECT_EQ(setCalibration("BRAKE", 1.0f, 1.6f), 0);
  EXPECT_TRUE(loggedPart("setCalibration_ZRNTelvo: Error al calibrar señal BRAKE. La declaración "
                         "BRAKE:1.400000:1.200000:5.000000:0 no se aceptaría al arrancar"));
  cabin.settings.options.calibrationDeadZone = 0.0f;
  EXPECT_EQ(setCalibration2("BRAKE", 0.5f, 4.5f, 0, 101), 0);
  // Ends that are no number at all.
  const float nan = std::nanf(""), inf = INFINITY;
  // Comparisons with NaN are false, so a plain check for too small a range would let it through.
  // Such ends need a check of their own.
  EXPECT_EQ(setCalibration("BRAKE", nan, 4.5f), 0);
  EXPECT_EQ(setCalibration2("BRAKE", 0.5f, inf, 0, 5), 0);
  EXPECT_EQ(calibrateAnalogueRange("BRAKE", nan, nan, 0), 0);
  EXPECT_TRUE(loggedPart("Error al calibrar señal BRAKE con valores nan - 4.500000. Valores no validos"));
  // Half the width is 1.75 V here, so 4.8 V qualifies as a centre point and is then refused for
  // lying above the 4.0 V end.
  rest("BRAKE", 4.8f);  // clear of both ends and of half the width, but outside 0.5..4.0
  EXPECT_EQ(setCalibration("BRAKE", 0.5f, 4.0f), 0);
  EXPECT_EQ(file(), calibrated);
  EXPECT_FLOAT_EQ(rec("BRAKE").minValue, 1.0f);
  EXPECT_FLOAT_EQ(rec("BRAKE").maxValue, 1.6f);
  EXPECT_EQ(rec("BRAKE").deadzone.load(), 5.0f);
  EXPECT_STILL_LOADS();
}

TEST_F(Calibration, RangeCalibrationKeepsTheFilesDeadZoneFieldAndSetsTheBehaviour) {
  load(cabinText("LWEIGHT:0.5:4.5:5@2.5:0,WHEEL_HW:0.5:4.5:0:0"));
  EXPECT_EQ(calibrateAnalogueRange("LWEIGHT", 4.0f, -1.0f, 1), 1);  // -1 V counts as 0 V
  EXPECT_FLOAT_EQ(rec("LWEIGHT").minValue, 0.0f);
  EXPECT_FLOAT_EQ(rec("LWEIGHT").maxValue, 4.0f);
  EXPECT_EQ(rec("LWEIGHT").behaviour.load(), 1);
  EXPECT_EQ(rec("LWEIGHT").center.load(), 2.5f);
  EXPECT_TRUE(run_.logged("setCalibration_ZRNTelvo: Señal LWEIGHT calibrada con valores 0.000000 - 4.000000 - 1"));
  EXPECT_EQ(file(), cabinText("LWEIGHT:0.000000:4.000000:5@2.5:1,WHEEL_HW:0.5:4.5:0:0"));
  // The kept centre would leave the new range: refused.
  EXPECT_EQ(calibrateAnalogueRange("LWEIGHT", 3.0f, 5.0f, 0), 0);
  // The refused call asked for behaviour 0, yet 1 remains: here the check comes before the
  // behaviour is stored, the reverse of setCalibration2.
  EXPECT_EQ(rec("LWEIGHT").behaviour.load(), 1);
  // The steering column is never range-calibrated.
  EXPECT_EQ(calibrateAnalogueRange("wheel_hw", 0.0f, 5.0f, 0), 0);
  EXPECT_EQ(file(), cabinText("LWEIGHT:0.000000:4.000000:5@2.5:1,WHEEL_HW:0.5:4.5:0:0"));
  EXPECT_STILL_LOADS();
}

// Each seat sensor gets its present reading plus and minus 1.5 V: about 0.5 to 3.5 for LWEIGHT at
// 2.0 and 1.5 to 4.5 for RWEIGHT at 3.0. RWEIGHT was declared with a last field of 1 and ends with
// behaviour 0.
TEST_F(Calibration, SeatCalibrationAroundThePresentReadings) {
  load(cabinText("LWEIGHT:0.5:4.5:0:0,RWEIGHT:0.5:4.5:0:1"));
  rest("LWEIGHT", 2.0f);
  rest("RWEIGHT", 3.0f);
  const float l = calibrationReading("LWEIGHT"), r = calibrationReading("RWEIGHT");
  EXPECT_NEAR(l, 2.0f, 0.003f);
  // A digital input and an unknown name both answer -1, a value outside the 0 to 5 V that these
  // channels measure.
  EXPECT_EQ(calibrationReading("SEAT"), -1.0f);
  EXPECT_EQ(calibrationReading("NOPE"), -1.0f);
  EXPECT_EQ(setCalibrationMBSeat(), 1);  // DELTA_SEATCALIBRATION 1.5
  EXPECT_FLOAT_EQ(rec("LWEIGHT").minValue, l - 1.5f);
  EXPECT_FLOAT_EQ(rec("LWEIGHT").maxValue, l + 1.5f);
  EXPECT_FLOAT_EQ(rec("RWEIGHT").maxValue, r + 1.5f);
  EXPECT_EQ(rec("RWEIGHT").behaviour.load(), 0);
  EXPECT_STILL_LOADS();
  EXPECT_NEAR(rec("RWEIGHT").minValue, r - 1.5f, 1e-5);
}

// Values are limited to 0 and 1: 5 is stored as 1, and -3 as 0, which is what DOOR already had, so
// the file stays the same. Names are found whatever their case, but the file keeps its own
// spelling.
TEST_F(Calibration, DigitalInversionIsLimitedAndWritten) {
  load(cabinText("GAS:0.5:4.5:10:0"));
  EXPECT_EQ(setCalibrationDigitalSignal("SEAT", 5), 1);
  EXPECT_EQ(rec("SEAT").behaviour.load(), 1);
  EXPECT_EQ(file(), cabinText("GAS:0.5:4.5:10:0", "DOOR:0,SEAT:1"));
  EXPECT_TRUE(run_.logged("setCalibrationDigitalSignal_ZRNTelvo: Señal SEAT calibrada con valor inversion: 1"));
  EXPECT_EQ(setCalibrationDigitalSignal("door", -3), 1);
  EXPECT_EQ(file(), cabinText("GAS:0.5:4.5:10:0", "DOOR:0,SEAT:1"));
  // An analogue input answers -2, the same code as a configuration file that cannot be opened;
  // only the log line tells the two apart.
  EXPECT_EQ(setCalibrationDigitalSignal("GAS", 1), -2);
  EXPECT_EQ(rec("GAS").behaviour.load(), 0);
  EXPECT_TRUE(run_.logged("setCalibrationDigitalSignal_ZRNTelvo: Error al intentar calibrar señal GAS. No es BIN."));
  EXPECT_EQ(setCalibrationDigitalSignal("NOPE", 1), -1);
  EXPECT_TRUE(run_.logged("setCalibrationDigitalSignal_ZRNTelvo: Error al intentar calibrar señal NOPE. No existe."));
  EXPECT_STILL_LOADS();
  EXPECT_EQ(rec("SEAT").behaviour.load(), 1);
}

// Where a declaration is, and what of it is replaced. Each case calibrates SEAT to 1.
struct Placement {
  const char* what;
  std::string bi;        // IP_0_BI as written
  std::string expected;  // IP_0_BI afterwards
  std::string tail = ""; // more lines after the file
};

// Each case checks the record, the whole file and a reload. Only the calibrated declaration is
// rewritten with colons; its neighbours keep their commas and empty fields. In the case with # the
// call still answers 1 and changes the record, while the file stays as it was.
TEST_F(Calibration, OnlyTheWholeNameInItsOwnDeclarationKeyIsReplaced) {
  const Placement cases[] = {
      {"a name ending in the same letters", "BACKSEAT:0,SEAT:0", "BACKSEAT:0,SEAT:1"},
      {"fields separated by commas", "SEAT,0,DOOR,0", "SEAT:1,DOOR,0"},
      {"runs of separators", "DOOR:0,,SEAT::0", "DOOR:0,,SEAT:1"},
      {"a free channel before it", "[VOID],SEAT:0,[void]", "[VOID],SEAT:1,[void]"},
      {"a quoted value", "\"DOOR:0,SEAT:0\"", "\"DOOR:0,SEAT:1\""},
      {"a line holding #", "DOOR#2:0,SEAT:0", "DOOR#2:0,SEAT:0"},
      {"a later section of the same name", "DOOR:0,SEAT:0", "DOOR:0,SEAT:1",
       "[VP_MAP_SETTINGS]\nIP_0_BI=SEAT:0\n"},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.what);
    // A mapping of the same name in a section before the declarations is no declaration.
    const std::string usb = "[USB_KEY_MAPPED_SIGNALS]\nSIGNAL0=SEAT:2:0:1:65:0:0:0\n";
    // SEAT can occur three times here: in the mapping section in front, in the declarations and in
    // the tail. Just the middle one may change.
    load(usb + cabinText("GAS:0.5:4.5:10:0", c.bi) + c.tail);
    EXPECT_EQ(setCalibrationDigitalSignal("SEAT", 1), 1);
    EXPECT_EQ(rec("SEAT").behaviour.load(), 1);
    EXPECT_EQ(file(), usb + cabinText("GAS:0.5:4.5:10:0", c.expected) + c.tail);
    EXPECT_STILL_LOADS();
  }
}

// With commas everywhere, nothing but the number of fields shows where GAS ends. The name and its
// four values are replaced together; one field too few or too many would damage BRAKE.
TEST_F(Calibration, AnalogueDeclarationWithCommasIsReplacedWhole) {
  load(cabinText("GAS,0.5,4.5,10,0,BRAKE,0.2,4.8,5,0"));
  rest("GAS", 0.5f);
  EXPECT_EQ(setCalibration("GAS", 0.5f, 4.5f), 1);
  EXPECT_EQ(file(), cabinText("GAS:0.500000:4.500000:10.000000:0,BRAKE,0.2,4.8,5,0"));
  EXPECT_STILL_LOADS();
}

TEST_F(Calibration, LargeFileComesBackByteForByteExceptTheOneToken) {
  // CRLF, a byte-order mark, text that is not ASCII, a lone LF, very long lines, no final line end.
  std::string head = "\xEF\xBB\xBF[HW_SETTINGS]\r\nMODULE_NUMBER=1\r\n[IP_SETTINGS]\r\nIP_0=127.0.0.2\r\n";
  std::string notes = "[NOTAS]\r\n";
  for (int i = 0; i < 5000; ++i) {
    notes += 'L';
    notes += std::to_string(i);
    // The literal is split after \xB1 because the next letter, a, is a hex digit and would
    // otherwise be read as part of the escape.
    notes += "=se\xC3\xB1" "al \xE2\x82\xAC ";
    // Every 97th line gets 3000 filler characters, to go beyond any short line buffer, and one
    // line in 1000 ends in LF alone, so line ends cannot be normalised unnoticed.
    notes.append(i % 97 == 0 ? 3000 : 20, 'x');
    notes += i % 1000 == 7 ? "\n" : "\r\n";
  }
  const std::string decl = "[VP_MAP_SETTINGS]\r\nIP_0_TYPE=5\r\nIP_0_BO=\r\nIP_0_BI=DOOR:0,SE\xC3\x91OR:0\r\n"
                           "IP_0_AI=GAS:0.5:4.5:10:0\r\nIP_0_PWM=\r\nIP_0_RELAY=";
  load(head + notes + decl);
  // In memory the letter is the single byte D1, in the file the two bytes C3 91. The rewrite must
  // match the decoded name and still leave the UTF-8 bytes in place.
  ASSERT_NE(cabin.signals.find("SE\xD1OR"), nullptr);  // the name as the reader decodes it
  EXPECT_EQ(setCalibrationDigitalSignal("SE\xD1OR", 1), 1);
  std::string expected = head + notes + decl;
  expected = replaced(expected, "SE\xC3\x91OR:0", "SE\xC3\x91OR:1");
  EXPECT_EQ(file(), expected);
  // The second calibration starts from the file written by the first, so both changes must be
  // present afterwards.
  EXPECT_EQ(setCalibrationDigitalSignal("DOOR", 1), 1);
  expected = replaced(expected, "DOOR:0", "DOOR:1");
  EXPECT_EQ(file(), expected);
  EXPECT_STILL_LOADS();
}

TEST_F(Calibration, UnreadableFileAnswersMinusTwoAndKeepsTheNewValues) {
  load(cabinText("GAS:0.5:4.5:10:0"));
  // Only the stored path is redirected, after a good load: the records are valid and the failure
  // comes when the file is opened for the rewrite.
  copyText(process.configPath, sizeof process.configPath, run_.dir().file("gone.ini"));
  EXPECT_EQ(setCalibrationDigitalSignal("SEAT", 1), -2);
  EXPECT_EQ(rec("SEAT").behaviour.load(), 1);
  EXPECT_TRUE(run_.logged(("setCalibrationDigitalSignal_ZRNTelvo: Error al abrir el fichero de configuracion " +
                           run_.dir().file("gone.ini") + " en modo lectura").c_str()));
  rest("GAS", 1.0f);
  EXPECT_EQ(setCalibration("GAS", 0.2f, 4.8f), -2);
  EXPECT_FLOAT_EQ(rec("GAS").maxValue, 4.8f);
  EXPECT_TRUE(run_.logged(("setCalibration_ZRNTelvo: Error al abrir el fichero de configuracion " +
                           run_.dir().file("gone.ini") + " en modo lectura").c_str()));
  // The failed call must not create the missing file, so reading it gives nothing.
  EXPECT_FALSE(test::readFile(run_.dir().file("gone.ini")).size());
}


TEST_F(Calibration, SteeringColumnFarFromItsCentreIsRefusedWithTheWheelStillDriven) {
  // A FAKE module reads 0 V and takes no part in the bursts.
  const std::string text = replaced(cabinText("WHEEL_HW:0.5:9.5:0:0"), "IP_0_TYPE=5", "IP_0_TYPE=-1");
  load(text);
  test::TestClock clock;
  // The calibration waits on this clock, so the five seconds checked below pass without real
  // waiting.
  test::ScopedClock scoped(clock);
  const double before = clock.nowMs();
  EXPECT_EQ(setCalibration("wheel_hw", 0.5f, 4.5f), 0);
  EXPECT_GE(clock.nowMs() - before, 5000.0);
  EXPECT_TRUE(run_.logged("setCalibration_ZRNTelvo: Error al calibrar columna de dirección: WHEEL_HW. El volante "
                          "esta alejado del centro: 0.000000"));
  // The refusal returns with the force feedback still active and these values in place; it does
  // not switch the wheel off. The limits and the file stay unchanged.
  EXPECT_EQ(process.ffb.ffbStrengthByte.load(), 127);
  EXPECT_EQ(process.ffb.ffbSpeedByte.load(), 255);
  EXPECT_EQ(process.ffb.roadByte1.load(), 127);
  EXPECT_EQ(process.ffb.ffbActive.load(), 1);
  EXPECT_FLOAT_EQ(rec("WHEEL_HW").maxValue, 9.5f);
  EXPECT_EQ(file(), text);
  EXPECT_STILL_LOADS();
}

// A process killed at any moment of a rewrite leaves the old or the new file whole, on
// every path the rewrite takes: the rename, and in place (a hard link; a folder that takes
// no new file, whose journal goes to the working directory). In place, what the kill cut
// short is completed from the journal before the file is next read.
TEST_F(Calibration, KilledMidRewriteLeavesTheOldOrTheNewFileWhole) {
  // The change comes first, so that an in-place write runs for the whole big file.
  std::string big = "[NOTAS]\n";
  for (int i = 0; i < 20000; ++i) {
    big += 'N';
    big += std::to_string(i);
    big += '=';
    big.append(40, 'n');
    big += '\n';
  }
  // Dead zones of 5 and 10 differ in length: every byte after them moves.
  auto calibrate = [](int round) { setCalibration2("GAS", 0.5f, 4.5f, 0, round % 2 ? 10 : 5); };
  load(cabinText("GAS:0.5:4.5:10:0") + big);
  calibrate(0);
  const std::string off = file();
  calibrate(1);
  const std::string on = file();
  ASSERT_NE(off.size(), on.size());
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  struct Row {
    const char* name;
    bool hardLink, lockedFolder;
  };
  const Row rows[] = {{"rename", false, false}, {"in place: hard link", true, false},
                      {"in place: folder that takes no new file", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.lockedFolder && !root) {
      std::printf("[ SKIPPED  ] row \"%s\": a folder that refuses root needs another user\n", row.name);
      continue;
    }
    test::TempDir top;
    const std::string dir = top.path() + "/cabin", work = top.path() + "/work";
    std::filesystem::create_directory(dir);
    std::filesystem::create_directory(work);
    path_ = dir + "/cabin.ini";
    ASSERT_TRUE(writeFile(path_, off));
    ASSERT_TRUE(reload());
    if (row.hardLink) std::filesystem::create_hard_link(path_, dir + "/twin.ini");
    if (row.lockedFolder) {
      ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chown(work.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    }
    // f in a child, as the writer: nobody in the working folder for the locked folder.
    auto asWriter = [&](auto f) {
      const pid_t child = fork();
      if (child == 0) {
        if (chdir(work.c_str()) != 0) _exit(3);
        if (row.lockedFolder && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(4);
        f();
        _exit(0);
      }
      return child;
    };
    auto journals = [&] {
      int n = 0;
      for (const auto& folder : {dir, work})
        for (const auto& e : std::filesystem::directory_iterator(folder))
          if (e.path().filename().string().find("rewrite-journal") != std::string::npos) ++n;
      return n;
    };
    uint32_t seed = 12345;
    int killedMidWrite = 0;
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
      const pid_t child = asWriter([&] {
        for (int i = 0; i < 100000; ++i) calibrate(i);
      });
      ASSERT_GE(child, 0);
      seed = seed * 1664525u + 1013904223u;
      usleep(500 + (seed >> 8) % 15000);
      kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      int litter = journals();
      for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(".rewrite-") != std::string::npos) ++litter;
      if (litter > 0) ++killedMidWrite;
      // The next start completes what the kill cut short.
      const pid_t finisher = asWriter([&] { completeInterruptedRewrite(path_.c_str()); });
      ASSERT_EQ(waitpid(finisher, &status, 0), finisher);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      const std::string now = file();
      ASSERT_TRUE(now == off || now == on) << "round " << round << ", seed 12345: " << now.size() << " bytes";
      ASSERT_EQ(journals(), 0) << "round " << round;
      if (row.hardLink) {
        ASSERT_EQ(test::readFile(dir + "/twin.ini"), now);
      }
      // Temporaries of the rename the kill cut short; the next rewrite removes them too.
      if (!row.lockedFolder)
        for (const auto& e : std::filesystem::directory_iterator(dir))
          if (e.path().filename().string().rfind("cabin.ini.", 0) == 0) std::filesystem::remove(e.path());
    }
    EXPECT_GT(killedMidWrite, 0) << "no kill landed inside a write: the test saw no rewrite in progress";
    if (row.lockedFolder) chmod(dir.c_str(), 0755);
    EXPECT_STILL_LOADS();
  }
}

}  // namespace
}  // namespace zrn

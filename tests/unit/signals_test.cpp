/*
 * Exercises reading and writing of cabin signals by name, through the exported calls and through
 * the internal readSignal and writeSignal. Both pairs look names up in the one map in
 * cabin.signals. The exported calls add rules on top: option-dependent special names when reading,
 * and refusals when writing. Each test therefore sets options and records in the global cabin
 * state first, then calls, then inspects the returned value, the record or the log. The two large
 * tables hold the exact rules by name and by signal type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "../support/cabin_config.h"
#include "core/state.h"
#include "core/log.h"
#include "core/records.h"
#include "core/signals.h"
#include "tests/support/testdir.h"
#include "zrntelvo.h"

namespace zrn {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class SignalAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetRecords();
    cabin.settings.options.rafagasBypass = false;  // on by default; each case turns on what it needs
  }
  // The log flag is process-wide; left set, it would carry over from the tests that log into the
  // ones that follow.
  void TearDown() override {
    test::resetRecords();
    process.logCreated = false;
  }
  // Returns the record in the map itself, so a test can preset further fields and later see what a
  // write did to it. rawValue is not set here.
  static SignalRecord* add(const char* name, int16_t type, float value = 0.0f) {
    SignalRecord* r = cabin.signals.insert(name);
    r->signalType = type;
    r->value = value;
    return r;
  }
};

// Lookup needs the whole name: a prefix ("LAMP") or a trailing space ("LAMP1 ") is a miss. Every
// miss reads -1 and every write to it returns false.
TEST_F(SignalAccess, BadNamesNeverMatchAndNeverCrash) {
  add("LAMP1", kBO);
  add("TXT", kCHAR);
  const std::string huge(100000, 'L');
  const std::string nonAscii = "LAMP\xF1\xFF\x80";
  // The cast gives all list elements the type const char*; a bare nullptr would stop the deduction
  // of the list type.
  for (const char* name : {static_cast<const char*>(nullptr), "", "LAMP", "LAMP1 ", huge.c_str(), nonAscii.c_str()}) {
    // Cut to 20 characters so a failure does not print the 100000-character name.
    SCOPED_TRACE(name ? std::string(name).substr(0, 20) : "nullptr");
    EXPECT_EQ(getValue_ZRNTelvo(name), -1.0f);
    EXPECT_FALSE(setValue_ZRNTelvo(name, 1.0f));
    EXPECT_FALSE(setValueChar_ZRNTelvo(name, "x"));
    EXPECT_EQ(readSignal(name), -1.0f);
    EXPECT_FALSE(writeSignal(name, 1.0f));
  }
  // None of the failed writes above may have reached the similarly named record.
  EXPECT_EQ(cabin.signals.find("LAMP1")->rawValue, 0);
  // Non-ASCII bytes are not folded: only the exact bytes match.
  add("SE\xD1" "AL", kVirtual, 0.25f);
  // The literal is split because a hex escape takes every hex digit that follows, and the "a"
  // would be read as part of it.
  EXPECT_EQ(getValue_ZRNTelvo("se\xD1" "al"), 0.25f);
  EXPECT_EQ(getValue_ZRNTelvo("se\xF1" "al"), -1.0f);
}

TEST_F(SignalAccess, EmptyMapReadsMinusOneExceptSpecialNames) {
  cabin.settings.options.manetasFake = true;
  cabin.settings.options.gasBrakeCombinedPedals = true;
  EXPECT_EQ(getValue_ZRNTelvo("LAMP1"), -1.0f);
  EXPECT_FALSE(setValue_ZRNTelvo("LAMP1", 1.0f));
  EXPECT_EQ(getValue_ZRNTelvo("SCD_CABINA_CAJA_VELOCIDADES_FASE"), 2.0f);
  // An absent BRAKE_GAS reads -1, which gives (0.5 + 1) * 2 = 3, limited to 1. A missing pedal
  // signal thus reads as full brake.
  EXPECT_EQ(getValue_ZRNTelvo("BRAKE"), 1.0f);
  EXPECT_EQ(getValue_ZRNTelvo("GLOBALD"), 1.0f);  // absent AIN2 reads -1, which is <= 0.45
}

// Bits used by this test only, so that a table row can switch on several options at once, as
// kRafagas | kManetas does.
enum Opt : unsigned { kReziziv = 1, kVeskan = 2, kGasBrake = 4, kRm = 8, kRafagas = 16, kManetas = 32 };

// One row: the options to turn on, the signals that exist with their values, the name to read and
// the exact result. A signal left out of the list is absent from the map, which is a different
// case from one with value 0.
struct SpecialCase {
  unsigned opts;
  std::vector<std::pair<const char*, float>> signals;
  const char* query;
  float expected;
};

// A special name is computed from other signals, and a record of the same name may be ignored.
// With the combined pedal at 0.75, GAS is (0.75 - 0.5) * 2 = 0.5 although its own record says 0.9,
// and BRAKE is 0. STEER adds the deviation and is kept within 0 and 1: 0.9 + 0.2 gives 1, and an
// absent one, -1 + 0.2, gives 0. With manetasFake, INTIZQ follows the INTDER record and INTDER is
// its inverse. With the option off, the plain record value comes back.
TEST_F(SignalAccess, SpecialNames) {
  // Results are compared exactly, so computed expectations repeat the arithmetic of the rule,
  // including the double-precision step for 0.1f. Rows just on and just off a limit pin down which
  // side belongs to the range, such as AIN2 at 0.45f and 0.46f for GLOBALD.
  const std::vector<SpecialCase> cases = {
      {kReziziv, {{"GLOBALD", 1}, {"GLOBALN", 1}}, "GEAR", 4},
      {kReziziv, {{"GLOBALN", 1}}, "gear", 0},
      {kReziziv, {{"GLOBALD", 0.5f}}, "GEAR", 3},
      {0, {{"GEAR", 2}, {"GLOBALD", 1}}, "GEAR", 2},
      {0, {}, "GEAR", -1},
      {kVeskan, {{"FMANO", 1}, {"GEARNEUTRAL", 0}}, "GEARNEUTRAL", 1},
      {kVeskan, {{"FMANO", 0}, {"GEARNEUTRAL", 0.25f}}, "GEARNEUTRAL", 0.25f},
      {kVeskan, {{"FMANO", 0}}, "GEARNEUTRAL", -1},
      {kGasBrake, {{"BRAKE_GAS", 0.75f}, {"GAS", 0.9f}}, "GAS", 0.5f},
      {kGasBrake, {{"BRAKE_GAS", 0.75f}}, "BRAKE", 0},
      {kGasBrake, {{"BRAKE_GAS", 0.5f}}, "GAS", 0},
      {kGasBrake, {{"BRAKE_GAS", 0.5f}}, "BRAKE", 0},
      {kGasBrake, {}, "GAS", 0},
      {kGasBrake, {}, "BRAKE", 1},
      {kGasBrake, {{"BRAKE_GAS", 0.1f}}, "BRAKE", static_cast<float>((0.5 - static_cast<double>(0.1f)) * 2.0)},
      {0, {{"GAS", 0.9f}}, "GAS", 0.9f},
      {kRm, {{"STEER", 0.5f}}, "STEER", 0.5f + 0.2f},
      {kRm, {{"STEER", 0.9f}}, "steer", 1},
      {kRm, {}, "STEER", 0},
      {kRafagas, {{"LUZLARGA", 0}, {"RAFAGAS", 0.6f}}, "LUZLARGA", 1},
      {kRafagas, {{"LUZLARGA", 0.5f}, {"RAFAGAS", 0.5f}}, "LUZLARGA", 0},
      {kRafagas | kManetas, {{"LUZLARGA", 0}, {"RAFAGAS", 0.6f}}, "LUZLARGA", 1},  // first rule decides
      {kManetas, {{"LUZLARGA", 0}, {"RAFAGAS", 0.6f}}, "LUZLARGA", 0},
      {kManetas, {{"LUZLARGA", 0}, {"RAFAGAS", 1}}, "LUZLARGA", 1},
      {0, {}, "SCD_CABINA_CAJA_VELOCIDADES_FASE", 2},
      {0, {{"SCD_CABINA_CAJA_VELOCIDADES_FASE", 0}}, "SCD_CABINA_CAJA_VELOCIDADES_FASE", 1},
      {0, {{"SCD_CABINA_CAJA_VELOCIDADES_FASE", 1}}, "scd_cabina_caja_velocidades_fase", 2},
      {kManetas, {{"INTDER", 1}, {"INTIZQ", 1}}, "INTIZQ", 1},
      {kManetas, {{"INTDER", 1}, {"INTIZQ", 1}}, "INTDER", 0},
      {kManetas, {{"INTDER", 0}, {"INTIZQ", 1}}, "INTIZQ", 0},
      {kManetas, {{"INTDER", 0}, {"INTIZQ", 1}}, "INTDER", 1},
      {kManetas, {{"AIN5", 0.5f}}, "WIPER1", 1},
      {kManetas, {{"AIN5", 0.5f}}, "WIPER2", 0},
      {kManetas, {{"AIN5", 0.5f}}, "WIPER3", 0},
      {kManetas, {{"AIN5", 0.6f}}, "WIPER1", 0},
      {kManetas, {{"AIN5", 0.6f}}, "WIPER2", 0},
      {kManetas, {{"AIN5", 0.6f}}, "WIPER3", 0},
      // Double-precision bounds: the float nearest 0.55 lies above 0.55, 0.86f above 0.86.
      {kManetas, {{"AIN5", 0.55f}}, "WIPER1", 0},
      {kManetas, {{"AIN5", 0.4f}}, "WIPER1", 1},
      {kManetas, {{"AIN5", 0.85f}}, "WIPER2", 0},
      {kManetas, {{"AIN5", 0.86f}}, "WIPER3", 1},
      {kManetas, {{"AIN5", 1}}, "WIPER3", 1},
      {kManetas, {{"AIN2", 0.45f}}, "GLOBALD", 1},
      {kManetas, {{"AIN2", 0.46f}}, "GLOBALD", 0},
      {kManetas, {{"AIN2", 0.5f}}, "GLOBALN", 1},
      {kManetas, {{"AIN2", 0.54f}}, "GLOBALN", 0},
      {kManetas, {{"AIN2", 0.55f}}, "GLOBALR", 1},
      {kManetas, {{"AIN2", 0.549f}}, "GLOBALR", 0},
      {0, {{"WIPER1", 0.75f}}, "WIPER1", 0.75f},
      {kManetas, {{"HWRET1", 0}, {"HWRET2", 1}, {"HWRET3", 1}}, "RET2", 1},
      {kManetas, {{"HWRET1", 0}, {"HWRET2", 1}, {"HWRET3", 1}}, "RET3", 0},
      {kManetas, {{"HWRET1", 1}, {"HWRET2", 0}, {"HWRET3", 0}}, "RET5", 1},
      {kManetas, {{"HWRET1", 1}, {"HWRET2", 1}, {"HWRET3", 1}}, "ret3", 1},
      {kManetas, {{"HWRET1", 1}, {"HWRET2", 1}, {"HWRET3", 1}}, "RET4", 0},
      {kManetas, {{"HWRET1", 0}, {"HWRET2", 0}, {"HWRET3", 0}}, "RET1", 0},
      {kManetas, {{"HWRET2", 1}, {"HWRET3", 1}}, "RET1", 0},
      {kManetas, {{"HWRET1", 0}, {"HWRET2", 1}, {"HWRET3", 0.5f}}, "RET1", 0},
      {kManetas, {{"RET6", 0.5f}}, "RET6", 0.5f},
  };
  for (const SpecialCase& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " opts " + std::to_string(c.opts));
    test::resetRecords();
    // Each option is assigned in every pass, also when it is off, so no row inherits a setting
    // from the row before it.
    cabin.settings.options.hackReziziv = c.opts & kReziziv;
    cabin.settings.options.hackVeskan = c.opts & kVeskan;
    cabin.settings.options.gasBrakeCombinedPedals = c.opts & kGasBrake;
    cabin.settings.rmBike.rmBike = (c.opts & kRm) != 0;
    cabin.settings.rmBike.rmSteeringDesviation = (c.opts & kRm) ? 0.2f : 0.0f;
    cabin.settings.options.rafagasBypass = c.opts & kRafagas;
    cabin.settings.options.manetasFake = c.opts & kManetas;
    // The type is the same for every row, because these rules depend on names and values.
    for (const auto& [name, value] : c.signals) add(name, kVirtual, value);
    EXPECT_EQ(getValue_ZRNTelvo(c.query), c.expected);
  }
}

// The combined pedal and the steering signal are found by the names in the settings. Once a
// setting names another signal, the default name is an ordinary one again.
TEST_F(SignalAccess, SpecialNamesFollowTheConfiguredSignalNames) {
  cabin.settings.options.gasBrakeCombinedPedals = true;
  std::strcpy(cabin.settings.options.gasBrakeCombinedSignal, "PEDAL_MIX");
  add("PEDAL_MIX", kAI, 1.0f);
  add("BRAKE_GAS", kAI, 0.0f);
  // PEDAL_MIX gives (1 - 0.5) * 2 = 1. Had BRAKE_GAS still been used, its 0 would give 0.
  EXPECT_EQ(getValue_ZRNTelvo("GAS"), 1.0f);
  cabin.settings.rmBike.rmBike = true;
  cabin.settings.rmBike.rmSteeringDesviation = -0.25f;
  std::strcpy(cabin.settings.rmBike.rmSteerSignal, "HANDLEBAR");
  add("HANDLEBAR", kAI, 0.5f);
  add("STEER", kAI, 0.5f);
  // 0.5 - 0.25: the deviation may be negative. STEER keeps its plain 0.5 because it is no longer
  // the configured name.
  EXPECT_EQ(getValue_ZRNTelvo("HANDLEBAR"), 0.25f);
  EXPECT_EQ(getValue_ZRNTelvo("STEER"), 0.5f);
  std::strcpy(cabin.settings.rmBike.rmSteerSignal, "");
  EXPECT_EQ(getValue_ZRNTelvo(""), -1.0f);
  cabin.settings.rmBike.rmBike = false;
  EXPECT_EQ(getValue_ZRNTelvo("HANDLEBAR"), 0.5f);
}

// The internal read returns what the record holds. Code that needs the computed value of a special
// name has to go through getValue_ZRNTelvo.
TEST_F(SignalAccess, ReadSignalKnowsNoSpecialNames) {
  cabin.settings.options.manetasFake = true;
  EXPECT_EQ(readSignal("SCD_CABINA_CAJA_VELOCIDADES_FASE"), -1.0f);
  add("WIPER1", kVirtual, 0.75f);
  EXPECT_EQ(readSignal("wiper1"), 0.75f);
  // The same record reads 0 here, since WIPER1 is now computed from AIN5, which is absent and so
  // outside its range.
  EXPECT_EQ(getValue_ZRNTelvo("WIPER1"), 0.0f);
}

// Selects the exported setValue_ZRNTelvo or the internal writeSignal, whose rules differ for
// several types.
enum class Via { kSet, kWrite };

struct WriteCase {
  int16_t type;
  Via via;
  float in;
  bool result;
  int32_t raw;    // expected rawValue
  float value;    // expected value (the record starts at 0.25, rawValue at 7)
};

// For kBO the exported call switches on only for exactly 1, while the internal write accepts 1 and
// above, so 2 gives 0 and 1. kRELAY needs exactly 1 on both paths. A true result does not mean
// something was stored: inputs such as kAI return true and stay as they were, whereas
// kOutputSignalChar returns false.
TEST_F(SignalAccess, WritesByType) {
  // Far beyond int32_t. Converting such a float, or a NaN, directly to an integer is undefined in
  // C++, so the table expects rawValue to stop at the integer limits and to be 0 for NaN. Values
  // in range lose their fraction toward zero: -2.75 becomes -2.
  const float big = 1e30f;
  const std::vector<WriteCase> cases = {
      {kBO, Via::kSet, 1, true, 1, 0.25f},
      {kBO, Via::kSet, 2, true, 0, 0.25f},
      {kBO, Via::kSet, 0.5f, true, 0, 0.25f},
      {kBO, Via::kSet, kNaN, true, 0, 0.25f},
      {kBO, Via::kWrite, 2, true, 1, 0.25f},
      {kBO, Via::kWrite, 1, true, 1, 0.25f},
      {kBO, Via::kWrite, 0.99f, true, 0, 0.25f},
      {kBO, Via::kWrite, -3, true, 0, 0.25f},
      {kBO, Via::kWrite, kNaN, true, 0, 0.25f},
      {kRELAY, Via::kSet, 1, true, 1, 0.25f},
      {kRELAY, Via::kSet, 0.9f, true, 0, 0.25f},
      {kRELAY, Via::kWrite, 2, true, 0, 0.25f},
      {kRELAY, Via::kWrite, 1, true, 1, 0.25f},
      {kPWM, Via::kSet, 1, true, 511, 1},        // pwmScale 0.5
      {kPWM, Via::kSet, 0.5f, true, 255, 0.5f},
      {kPWM, Via::kWrite, 1, true, 511, 0.25f},  // the internal write keeps value
      {kPWM, Via::kSet, kNaN, true, 0, kNaN},
      {kPWM, Via::kSet, big, true, INT32_MAX, big},
      {kPWM, Via::kWrite, -big, true, INT32_MIN, 0.25f},
      {kVirtual, Via::kSet, 2.75f, true, 2, 2.75f},
      {kVirtual, Via::kSet, -2.75f, true, -2, -2.75f},
      {kVirtual, Via::kWrite, 3.5f, true, 3, 3.5f},
      {kVirtual, Via::kSet, kNaN, true, 0, kNaN},
      {kFree, Via::kWrite, 3.5f, true, 3, 3.5f},
      {kFree, Via::kSet, 3.5f, true, 7, 0.25f},
      {kAI, Via::kSet, 0.75f, true, 7, 0.25f},
      {kAI, Via::kWrite, 0.75f, true, 7, 0.25f},
      {kBI, Via::kSet, 1, true, 7, 0.25f},
      {kCHAR, Via::kSet, 1, true, 7, 0.25f},
      {kOutputSignalBin, Via::kSet, 0.9f, true, 0, 0},
      {kOutputSignalBin, Via::kSet, 1.5f, true, 1, 1},
      {kOutputSignalBin, Via::kSet, kNaN, true, 0, 0},
      {kOutputSignalBin, Via::kWrite, 1, true, 7, 0.25f},
      {kOutputSignalFloat, Via::kSet, 3.25f, true, 3, 3.25f},
      {kOutputSignalFloat, Via::kWrite, 3.25f, true, 7, 0.25f},
      {kInputSignalFloat, Via::kSet, 3.25f, true, 7, 0.25f},
      {kOutputSignalChar, Via::kSet, 1, false, 7, 0.25f},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + (c.via == Via::kSet ? " set " : " write ") +
                 std::to_string(c.in));
    cabin.signals.clear();
    SignalRecord* r = add("OUT", c.type, 0.25f);
    // Start values that differ from the results of real writes, so a row expecting 7 and 0.25
    // proves the record was not touched.
    r->rawValue = 7;
    r->pwmScale = 0.5f;
    r->toggleState = 2;
    // Both spellings differ from the stored "OUT", so every row also checks that writes ignore
    // case.
    const bool ok = c.via == Via::kSet ? setValue_ZRNTelvo("out", c.in) : writeSignal("Out", c.in);
    EXPECT_EQ(ok, c.result);
    EXPECT_EQ(r->rawValue, c.raw);
    // NaN compares unequal to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(r->value.load()));
    else
      EXPECT_EQ(r->value, c.value);
    // Only the internal write to a kFree signal clears the toggle state; every other row must
    // leave the 2 in place.
    EXPECT_EQ(r->toggleState, (c.type == kFree && c.via == Via::kWrite) ? 0 : 2);
  }
}

// While clutch feedback is enabled, the host may not overwrite the configured feedback signal. The
// refusal depends on both the flag and the name, and ignores case.
TEST_F(SignalAccess, ClutchFeedbackSignalIsRefusedWhileTheLibraryComputesIt) {
  SignalRecord* r = add("CLUTCH_F", kVirtual, 0.25f);
  cabin.settings.clutchFeedback.enabled = true;
  EXPECT_FALSE(setValue_ZRNTelvo("clutch_f", 0.75f));
  EXPECT_EQ(r->value, 0.25f);
  EXPECT_TRUE(writeSignal("CLUTCH_F", 0.5f));  // the library's own write goes through
  EXPECT_EQ(r->value, 0.5f);
  cabin.settings.clutchFeedback.enabled = false;
  EXPECT_TRUE(setValue_ZRNTelvo("CLUTCH_F", 0.75f));
  EXPECT_EQ(r->value, 0.75f);
  cabin.settings.clutchFeedback.enabled = true;
  // The refusal moves with the setting: CLUTCH_F becomes writable and FRICTION is refused.
  std::strcpy(cabin.settings.clutchFeedback.feedbackSignal, "FRICTION");
  EXPECT_TRUE(setValue_ZRNTelvo("CLUTCH_F", 0.125f));
  add("FRICTION", kVirtual);
  EXPECT_FALSE(setValue_ZRNTelvo("FRICTION", 1.0f));
}

std::string textOf(const SignalRecord& r) {
  // One more than the field, because a full text has no terminator there. loadText has to supply
  // it, as the buffer is returned as a C string.
  char out[kTextLen + 1];
  loadText(r.text, kTextLen, out);
  return out;
}

// Only the two text types accept a string. Longer input is cut without an error, so the call still
// returns true for 250 characters.
TEST_F(SignalAccess, SetValueCharStoresAtMost200Characters) {
  SignalRecord* c = add("DISPLAY", kCHAR);
  SignalRecord* v = add("VDISPLAY", kOutputSignalChar);
  SignalRecord* p = add("PWM1", kPWM);
  c->inputType = 0x5A5A5A5A;  // the field after the text must stay untouched
  const std::string t250(250, 'x');
  EXPECT_TRUE(setValueChar_ZRNTelvo("display", t250.c_str()));
  EXPECT_EQ(textOf(*c), std::string(200, 'x'));
  EXPECT_EQ(c->text[199], 'x');  // exactly 200 characters: no terminator in the field
  EXPECT_EQ(c->inputType, 0x5A5A5A5A);
  EXPECT_TRUE(setValueChar_ZRNTelvo("DISPLAY", "HOLA \xF1"));
  EXPECT_EQ(textOf(*c), "HOLA \xF1");
  // A null pointer clears the text and counts as success; it is not treated as a bad call.
  EXPECT_TRUE(setValueChar_ZRNTelvo("DISPLAY", nullptr));
  EXPECT_EQ(textOf(*c), "");
  EXPECT_TRUE(setValueChar_ZRNTelvo("VDISPLAY", std::string(200, 'y').c_str()));
  EXPECT_EQ(textOf(*v), std::string(200, 'y'));
  EXPECT_FALSE(setValueChar_ZRNTelvo("PWM1", "abc"));
  EXPECT_EQ(textOf(*p), "");
  EXPECT_FALSE(setValueChar_ZRNTelvo("NOPE", "abc"));
}

// The error lines of the writes: always for the two refusals, DEBUG lines only in debug mode.
TEST_F(SignalAccess, WriteMessagesReachTheLog) {
  test::TempDir dir;
  // Declared after dir and so destroyed before it, which leaves the directory before the object
  // that owns it goes away.
  test::ScopedChdir cd(dir.path());
  ASSERT_TRUE(createLogFile());
  add("VTXT", kOutputSignalChar);
  // The preset 1 shows up later in the DEBUG line for this signal, which reports the value found
  // before the write.
  add("LAMP1", kBO)->rawValue = 1;
  add("CLUTCH_F", kVirtual);
  cabin.settings.clutchFeedback.enabled = true;
  setValue_ZRNTelvo("VTXT", 1.0f);
  setValue_ZRNTelvo("CLUTCH_F", 1.0f);
  setValue_ZRNTelvo("NOPE", 1.0f);
  setValueChar_ZRNTelvo("LAMP1", "x");
  // Debug mode is off up to here, so of the four calls only the two refusals may leave their
  // messages.
  std::string quiet = test::readFile(process.logFileName);
  EXPECT_NE(quiet.find("ERROR DE LLAMADA: Tratando de hacer un setValue a un input tipo CADENA desde metodo "
                       "setValue para se\xF1" "al num\xE9rica\n"),
            std::string::npos);
  EXPECT_NE(quiet.find(": \nWARNING: Salgo por seteo de se\xF1" "al CLUTCH\n"), std::string::npos);
  EXPECT_EQ(quiet.find("DEBUG"), std::string::npos);

  cabin.settings.options.debugMode = true;
  setValue_ZRNTelvo("LAMP1", 0.5f);
  setValue_ZRNTelvo("NOPE", 1.0f);
  setValueChar_ZRNTelvo("NOPE", "x");
  setValueChar_ZRNTelvo("LAMP1", "x");
  // Keeps only what was added since the first read, so the lines checked below must come from the
  // debug-mode calls.
  std::string log = test::readFile(process.logFileName).substr(quiet.size());
  // Writing 0.5 to LAMP1 stores 0, yet the line says 1, because it is logged before the record
  // changes.
  for (const char* line : {
           "DEBUG: Se recibe llamada a funcion setValue: LAMP1:0.500000\n",
           ": \nDEBUG: Se\xF1" "al LAMP1 encontrada en mapa de se\xF1" "ales, con valor:1 y tipo:0\n",
           "DEBUG: Se\xF1" "al no encontrada. Sale sin hacer nada\n",
           "DEBUG: setValueChar_ZRNTelvo. Se\xF1" "al NOPE no encontrada. Sale sin hacer nada\n",
           "DEBUG: setValueChar_ZRNTelvo. ERROR DE LLAMADA: Tratando de hacer un setValueChar a se\xF1"
           "al LAMP1 que NO es CADENA \n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}


// A name from the configuration file keeps its bytes: in the map and in the log lines.
TEST_F(SignalAccess, ConfiguredNonAsciiNamePassesByteForByte) {
  // Goes through the real loader rather than add(), so the name takes the whole path from file
  // bytes to map and log.
  test::CabinConfig c;
  c.modules(1).module(0, "127.0.0.10", 3, "PANEL").block(0, "BO", "LUZ_\xF1,0");
  test::LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  SignalRecord* r = cabin.signals.find("luz_\xF1");
  // Stops the test here on a miss, as the lines below use the record.
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "LUZ_\xF1");
  EXPECT_EQ(cabin.signals.find("LUZ_\xD1"), nullptr);  // only ASCII letters fold
  cabin.settings.options.debugMode = true;
  EXPECT_TRUE(setValue_ZRNTelvo("LUZ_\xF1", 1.0f));
  EXPECT_EQ(r->rawValue, 1);
  const std::string log = test::readFile(run.dir().file("log.txt"));
  // The value shown is 0 although the call stored 1: the line describes the signal as found.
  EXPECT_NE(log.find(": \nDEBUG: Se\xF1" "al LUZ_\xF1 encontrada en mapa de se\xF1" "ales, con valor:0 y tipo:0\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zrn

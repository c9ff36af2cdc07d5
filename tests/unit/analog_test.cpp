#include <cmath>

#include "core/analog.h"
#include "core/state.h"
#include "frames_fixture.h"

namespace zrn {
namespace {

class Analogue : public test::LinkTest {
 protected:
  SignalRecord* input(int type, int channel, float minV, float maxV, float deadzone = 0, float center = 0,
                      int behaviour = 0) {
    addModule(0, type);
    SignalRecord* r = cabin.signals.insert("AIN");
    r->module = 0;
    r->signalType = kAI;
    r->channel = static_cast<int16_t>(channel);
    r->minValue = minV;
    r->maxValue = maxV;
    r->deadzone = deadzone;
    r->center = center;
    r->behaviour = behaviour;
    return r;
  }
  float at(SignalRecord* r, int raw) {
    r->rawValue = raw;
    return convertAnalogue(*r);
  }
};

TEST_F(Analogue, ScaleTables) {
  struct Case {
    int type, channel, counts, volts;
  } cases[] = {{0, 0, 1023, 10}, {0, 4, 1023, 24},  {1, 3, 32767, 10}, {2, 19, 32767, 24}, {3, 0, 32767, 5},
               {3, 4, 32767, 24}, {4, 0, 32767, 10}, {4, 1, 32767, 24}, {5, 0, 32767, 5},  {6, 7, 32767, 5},
               {7, 17, 1023, 5},  {8, 0, 32767, 5},  {9, 9, 32767, 5},  {10, 0, 1023, 5},  {16, 19, 1023, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(fullScaleCounts[c.type], c.counts) << c.type;
    EXPECT_EQ(channelFullVolts[c.type][c.channel], c.volts) << c.type << "/" << c.channel;
  }
}

TEST_F(Analogue, NoCentreNoDeadZone) {
  SignalRecord* r = input(0, 0, 0, 10);
  EXPECT_EQ(at(r, 0), 0.0f);
  EXPECT_EQ(at(r, 1023), 1.0f);
  EXPECT_FLOAT_EQ(at(r, 512), 0.50048876f);
  EXPECT_EQ(at(r, 2000), 1.0f);  // limited to full scale
  EXPECT_EQ(at(r, -50), 0.0f);
  r->behaviour = 1;
  EXPECT_EQ(at(r, 0), 1.0f);
  EXPECT_FLOAT_EQ(rawToVolts(*r), 0.0f);
  r->rawValue = 1023;
  EXPECT_FLOAT_EQ(rawToVolts(*r), 10.0f);
}

TEST_F(Analogue, DeadZoneAroundTheMiddle) {
  SignalRecord* r = input(0, 0, 0, 10, 10);  // mid 5, d 0.5: 4.5..5.5 V is the middle
  EXPECT_EQ(at(r, 500), 0.5f);               // 4.8876 V
  EXPECT_EQ(at(r, 0), 0.0f);
  EXPECT_EQ(at(r, 1023), 1.0f);
  EXPECT_LT(at(r, 450), 0.5f);  // 4.399 V
  EXPECT_GT(at(r, 580), 0.5f);  // 5.670 V
}

// 1023 counts = 5 V (type 7): centre 2.5, dead zone 10 % of 4 V = 0.4 V on each side.
TEST_F(Analogue, CentrePointWithDeadZone) {
  SignalRecord* r = input(7, 0, 0.5f, 4.5f, 10, 2.5f);
  for (int raw : {431, 450, 512, 590, 593}) EXPECT_EQ(at(r, raw), 0.5f) << raw;  // 2.107 .. 2.898 V
  EXPECT_LT(at(r, 429), 0.5f);                                                    // 2.097 V
  EXPECT_GT(at(r, 594), 0.5f);                                                    // 2.903 V
  r->rawValue = 0;
  EXPECT_EQ(at(r, 102), 0.0f);   // 0.4985 V: below the range
  EXPECT_EQ(at(r, 1023), 1.0f);  // 5 V
  EXPECT_NEAR(at(r, 921), 1.0f, 0.002f);  // 4.501 V
  // The centre form ignores NON_LINEAL_AI.
  cabin.settings.options.nonLinealAI = true;
  cabin.settings.options.offsetVoltage = 0.5f;
  cabin.settings.options.spanVoltage = 4.5f;
  EXPECT_EQ(at(r, 512), 0.5f);
}

TEST_F(Analogue, ThresholdBehaviours) {
  SignalRecord* r = input(7, 0, 0, 3, 0, 0, 2);  // 1023 counts = 5 V, threshold 3 V
  EXPECT_EQ(at(r, 614), 1.0f);  // 3.0010 V
  EXPECT_EQ(at(r, 613), 0.0f);  // 2.9961 V
  EXPECT_EQ(r->lastValue, 0.0f);  // threshold forms leave lastValue alone
  r->behaviour = 3;
  EXPECT_EQ(at(r, 613), 1.0f);
  EXPECT_EQ(at(r, 614), 0.0f);
}

TEST_F(Analogue, Histeresis) {
  SignalRecord* r = input(7, 0, 0, 5);  // value = raw / 1023
  cabin.settings.options.histeresis = 0.05f;
  r->lastValue = 0.30f;
  EXPECT_EQ(at(r, 338), 0.30f);  // 0.3304: inside the band, the old value stays
  EXPECT_FLOAT_EQ(at(r, 368), 368.0f / 1023);  // 0.3597: passes
  EXPECT_FLOAT_EQ(r->lastValue, 368.0f / 1023);
  r->lastValue = 0.52f;
  r->deadzone = 10;  // the middle value 0.5 always passes
  EXPECT_EQ(at(r, 512), 0.5f);
  EXPECT_EQ(r->lastValue, 0.5f);
}

TEST_F(Analogue, NonLinearBand) {
  SignalRecord* r = input(7, 0, 0, 5);
  cabin.settings.options.nonLinealAI = true;
  cabin.settings.options.offsetVoltage = 0.5f;
  cabin.settings.options.spanVoltage = 4.5f;
  r->rawValue = 0;
  EXPECT_EQ(rawToVolts(*r), 0.0f);
  r->rawValue = 1023 / 10;  // 0.4985 V, below the offset: limited to 0
  EXPECT_EQ(rawToVolts(*r), 0.0f);
  r->rawValue = 921;  // 4.5015 V
  EXPECT_NEAR(rawToVolts(*r), 5.0f, 0.01f);
  r->rawValue = 982;  // 4.8 V: limited to 5
  EXPECT_EQ(rawToVolts(*r), 5.0f);
}

TEST_F(Analogue, FakeFreeAbsentAndOutOfTableRecords) {
  SignalRecord* r = input(-1, 0, 0, 5);
  EXPECT_EQ(at(r, 500), 0.0f);
  EXPECT_EQ(rawToVolts(*r), 0.0f);
  cabin.modules[0].type = 99;  // no scale for VIRTUAL modules
  EXPECT_EQ(at(r, 500), 0.0f);
  cabin.modules[0].type = 7;
  r->signalType = kFree;
  EXPECT_EQ(at(r, 500), 0.0f);
  r->signalType = kAI;
  r->module = 40;  // outside the module table
  EXPECT_EQ(at(r, 500), 0.0f);
  r->module = 0;
  r->channel = 70;  // past the last column: the last column's 5 V
  r->rawValue = 1023;
  EXPECT_EQ(rawToVolts(*r), 5.0f);
  // The decoder's form without a map record, and a record not in the map.
  r->channel = 0;
  EXPECT_EQ(convertAnalogue(*r, nullptr), -1.0f);
  cabin.signals.erase("AIN");
  SignalRecord copy;
  copyText(copy.name, sizeof copy.name, "AIN");
  copy.signalType = kAI;
  copy.maxValue = 5;
  copy.rawValue = 100;
  EXPECT_EQ(convertAnalogue(copy), -1.0f);
}

}  // namespace
}  // namespace zrn

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/state.h"
#include "frames_fixture.h"
#include "link/link_state.h"
#include "zrntelvo.h"

namespace zrn {
namespace {

using test::endpointAddr;
using test::frame;

class OutputFrame : public test::LinkTest {
 protected:
  SignalRecord* bo(int m, int ch, int32_t raw, int32_t behaviour = 0) {
    SignalRecord* r = slot(m, kKindBO, ch, ("BO" + std::to_string(m) + "_" + std::to_string(ch)).c_str(), kBO);
    r->rawValue = raw;
    r->behaviour = behaviour;
    return r;
  }
  void pwm(int m, int ch, int32_t raw) {
    slot(m, kKindPWM, ch, ("PWM" + std::to_string(m) + "_" + std::to_string(ch)).c_str(), kPWM)->rawValue = raw;
  }
  void relay(int m, int ch, int32_t raw) {
    slot(m, kKindRELAY, ch, ("RL" + std::to_string(m) + "_" + std::to_string(ch)).c_str(), kRELAY)->rawValue = raw;
  }
  void text(int m, const char* t) { storeText(slot(m, kKindCHAR, 0, ("TX" + std::to_string(m)).c_str(), kCHAR)->text, kTextLen, t); }
  // A distinct value in every byte of the force-feedback block.
  void ffbPattern(bool enabled) {
    cabin.settings.ffb.enabled = enabled;
    process.ffb.ffbActive = 1;
    process.ffb.ffbStrengthByte = 0x10;
    process.ffb.ffbSpeedByte = 0x20;
    process.ffb.ffbLock = 1;
    process.ffb.roadByte1 = 0x31;
    process.ffb.roadByte2 = 0x32;
    process.ffb.vehicleStartedByte = 1;
    process.ffb.speedByte = 0x40;
    process.ffb.wheelByte1 = 0x51;
    process.ffb.wheelByte2 = 0x52;
    process.ffb.dynamicByte4 = 0x64;
    process.ffb.dynamicByte2 = 0x62;
    process.ffb.dynamicByte5 = 0x65;
    process.ffb.dynamicByte3 = 0x63;
    process.ffb.wheelByte3 = 0x53;
    process.ffb.ffbPosition = 0x0ABC;
  }
  // Dynamic values 0.5, 1, 0.25, 0, 0.125 (x4095 truncated: 0x07FF 0x0FFF 0x03FF 0 0x01FF),
  // rumble effect 3, frequency 0.75 (0x0BFF), intensity 0.0625 (0x00FF).
  void motionPattern() {
    const float d[7] = {0.5f, 1.0f, 0.25f, 0.0f, 0.125f, 0.5f, 1.0f};
    for (int i = 0; i < 5; ++i) process.motion.motionDynamic[i] = d[i];
    for (int i = 0; i < 7; ++i) process.bikeMotion.bikeDynamic[i] = d[i];
    process.motion.rumbleEffect = 0x103;  // low byte travels
    process.bikeMotion.rumbleEffect = 2;
    process.motion.rumbleFrequency = process.bikeMotion.rumbleFrequency = 0.75f;
    process.motion.rumbleIntensity = process.bikeMotion.rumbleIntensity = 0.0625f;
    for (int i = 0; i < 16; ++i) {
      process.motion.live[i] = static_cast<uint8_t>(0xA0 + i);
      process.bikeMotion.live[i] = static_cast<uint8_t>(0xB0 + i);
    }
  }
};

// One frame per type, worked out by hand from the layout tables.
TEST_F(OutputFrame, GoldenFramePerPhysicalType) {
  ffbPattern(true);
  motionPattern();
  // Module 0, type 0: BO bits 0, 2 (inverted, raw 0), 9; raw 5 on channel 3 leaves 0;
  // first PWM 0x0334; two relays, the last wins.
  addModule(0, 0);
  bo(0, 0, 1);
  voids(0, kKindBO, 1, 2);
  bo(0, 2, 0, 1);
  bo(0, 3, 5);
  voids(0, kKindBO, 4, 9);
  bo(0, 9, 1);
  pwm(0, 0, 0x0334);
  relay(0, 0, 0x11);
  relay(0, 1, 0x22);
  EXPECT_EQ(build(0), frame(32, {{4, 0x05}, {5, 0x02}, {28, 0x34}, {29, 0x03}, {30, 0x22}}));

  // Type 1: channel 15, no PWM, one relay.
  addModule(1, 1);
  voids(1, kKindBO, 0, 15);
  bo(1, 15, 1);
  relay(1, 0, 0x7F);
  EXPECT_EQ(build(1), frame(32, {{5, 0x80}, {30, 0x7F}}));

  // Type 2: the first relay only; force-feedback order A at 32 (wheel bytes swapped).
  addModule(2, 2);
  voids(2, kKindBO, 0, 1);
  bo(2, 1, 1);
  pwm(2, 0, 0x0102);
  relay(2, 0, 0x11);
  relay(2, 1, 0x22);
  EXPECT_EQ(build(2), frame(48, {{4, 0x02}, {28, 0x02}, {29, 0x01}, {30, 0x11},
                                 {32, 0x01}, {33, 0x10}, {34, 0x20}, {35, 0x01}, {36, 0x31}, {37, 0x32},
                                 {38, 0x01}, {39, 0x40}, {40, 0x52}, {41, 0x51}, {42, 0x64}, {43, 0x62},
                                 {44, 0x65}, {45, 0x63}, {46, 0x53}}));

  // Type 3: nine BO channels, the ninth is not sent; four PWM, three sent.
  addModule(3, 3);
  for (int ch = 0; ch < 9; ++ch) bo(3, ch, 1);
  pwm(3, 0, 0x010B);
  pwm(3, 1, 0x020D);
  pwm(3, 2, 0x030F);
  pwm(3, 3, 0x0399);
  EXPECT_EQ(build(3), frame(22, {{6, 0xFF}, {16, 0x0B}, {17, 0x01}, {18, 0x0D}, {19, 0x02}, {20, 0x0F}, {21, 0x03}}));

  // Type 4 with FFB_ENABLED off: the active byte is masked.
  cabin.settings.ffb.enabled = false;
  addModule(4, 4);
  voids(4, kKindBO, 0, 7);
  bo(4, 7, 1);
  pwm(4, 0, 0x00FF);
  EXPECT_EQ(build(4), frame(38, {{6, 0x80}, {16, 0xFF}, {22, 0x00}, {23, 0x10}, {24, 0x20}, {25, 0x01},
                                 {26, 0x31}, {27, 0x32}, {28, 0x01}, {29, 0x40}, {30, 0x52}, {31, 0x51},
                                 {32, 0x64}, {33, 0x62}, {34, 0x65}, {35, 0x63}, {36, 0x53}}));
  cabin.settings.ffb.enabled = true;

  // Type 5: order B at 30, motion section, live parameters 88..103.
  addModule(5, 5);
  bo(5, 0, 1);
  pwm(5, 0, 0x0304);
  EXPECT_EQ(build(5),
            frame(104, {{6, 0x01}, {28, 0x04}, {29, 0x03},
                        {30, 0x01}, {31, 0x10}, {32, 0x20}, {33, 0x01}, {34, 0x31}, {35, 0x32}, {36, 0x01},
                        {37, 0x40}, {38, 0x51}, {39, 0x52}, {40, 0x64}, {41, 0x62}, {42, 0x65}, {43, 0x63},
                        {44, 0x53},
                        {46, 0xFF}, {47, 0x07}, {48, 0xFF}, {49, 0x0F}, {50, 0xFF}, {51, 0x03}, {54, 0xFF},
                        {55, 0x01}, {56, 0x03}, {58, 0xFF}, {59, 0x0B}, {60, 0xFF},
                        {88, 0xA0}, {89, 0xA1}, {90, 0xA2}, {91, 0xA3}, {92, 0xA4}, {93, 0xA5}, {94, 0xA6},
                        {95, 0xA7}, {96, 0xA8}, {97, 0xA9}, {98, 0xAA}, {99, 0xAB}, {100, 0xAC},
                        {101, 0xAD}, {102, 0xAE}, {103, 0xAF}}));

  // Type 7: BO word 42 bits 0..2 only; four PWM at 44; order B at 52; motion at 68..83.
  addModule(6, 7);
  for (int ch = 0; ch < 4; ++ch) bo(6, ch, 1);
  for (int ch = 0; ch < 4; ++ch) pwm(6, ch, ch + 1);
  EXPECT_EQ(build(6),
            frame(126, {{42, 0x07}, {44, 0x01}, {46, 0x02}, {48, 0x03}, {50, 0x04},
                        {52, 0x01}, {53, 0x10}, {54, 0x20}, {55, 0x01}, {56, 0x31}, {57, 0x32}, {58, 0x01},
                        {59, 0x40}, {60, 0x51}, {61, 0x52}, {62, 0x64}, {63, 0x62}, {64, 0x65}, {65, 0x63},
                        {66, 0x53},
                        {68, 0xFF}, {69, 0x07}, {70, 0xFF}, {71, 0x0F}, {72, 0xFF}, {73, 0x03}, {76, 0xFF},
                        {77, 0x01}, {78, 0x03}, {80, 0xFF}, {81, 0x0B}, {82, 0xFF}}));

  // Type 8: FFB subset at 34 (active not masked even with FFB_ENABLED off), rig motion
  // section, live parameters 78..93.
  cabin.settings.ffb.enabled = false;
  addModule(7, 8);
  voids(7, kKindBO, 0, 3);
  bo(7, 3, 1);
  pwm(7, 0, 0x0111);
  pwm(7, 1, 0x0222);
  pwm(7, 2, 0x0333);
  EXPECT_EQ(build(7),
            frame(94, {{6, 0x08}, {28, 0x11}, {29, 0x01}, {30, 0x22}, {31, 0x02}, {32, 0x33}, {33, 0x03},
                       {34, 0x01}, {35, 0x10}, {36, 0x20}, {37, 0x01}, {38, 0xBC}, {39, 0x0A},
                       {44, 0xFF}, {45, 0x07}, {46, 0xFF}, {47, 0x0F}, {48, 0xFF}, {49, 0x03}, {52, 0xFF},
                       {53, 0x01}, {54, 0xFF}, {55, 0x07}, {56, 0xFF}, {57, 0x0F}, {58, 0x02}, {60, 0xFF},
                       {61, 0x0B}, {62, 0xFF},
                       {78, 0xB0}, {79, 0xB1}, {80, 0xB2}, {81, 0xB3}, {82, 0xB4}, {83, 0xB5}, {84, 0xB6},
                       {85, 0xB7}, {86, 0xB8}, {87, 0xB9}, {88, 0xBA}, {89, 0xBB}, {90, 0xBC}, {91, 0xBD},
                       {92, 0xBE}, {93, 0xBF}}));

  // Type 9: PWM raw -1 saturates at 0.
  addModule(8, 9);
  bo(8, 0, 1);
  voids(8, kKindBO, 1, 7);
  bo(8, 7, 1);
  pwm(8, 0, -1);
  pwm(8, 1, 5);
  EXPECT_EQ(build(8), frame(34, {{6, 0x81}, {30, 0x05}}));

  // Type 11: a 12-character text goes as its first 10 characters, no terminator.
  addModule(9, 11);
  voids(9, kKindBO, 0, 4);
  bo(9, 4, 1);
  text(9, "HELLOWORLD12");
  EXPECT_EQ(build(9), frame(32, {{4, 0x10}, {22, 'H'}, {23, 'E'}, {24, 'L'}, {25, 'L'}, {26, 'O'}, {27, 'W'},
                                 {28, 'O'}, {29, 'R'}, {30, 'L'}, {31, 'D'}}));

  // Type 12: 32 BO over words 8 and 10; first PWM at 24.
  addModule(10, 12);
  bo(10, 0, 1);
  voids(10, kKindBO, 1, 16);
  bo(10, 16, 1);
  voids(10, kKindBO, 17, 31);
  bo(10, 31, 1);
  pwm(10, 0, 0x0206);
  EXPECT_EQ(build(10), frame(26, {{8, 0x01}, {10, 0x01}, {11, 0x80}, {24, 0x06}, {25, 0x02}}));

  // Type 13: text at 28.
  addModule(11, 13);
  voids(11, kKindBO, 0, 8);
  bo(11, 8, 1);
  text(11, "ABC");
  EXPECT_EQ(build(11), frame(38, {{5, 0x01}, {28, 'A'}, {29, 'B'}, {30, 'C'}}));

  // Type 14: word 8.
  addModule(12, 14);
  voids(12, kKindBO, 0, 3);
  bo(12, 3, 1);
  EXPECT_EQ(build(12), frame(42, {{8, 0x08}}));

  // Type 16: word 8, first PWM at 42.
  addModule(13, 16);
  voids(13, kKindBO, 0, 15);
  bo(13, 15, 1);
  pwm(13, 0, 0x010B);
  EXPECT_EQ(build(13), frame(44, {{9, 0x80}, {42, 0x0B}, {43, 0x01}}));
}

TEST_F(OutputFrame, GoldenFrameType15) {
  addModule(0, 15);
  voids(0, kKindBO, 0, 1);
  bo(0, 1, 1);
  voids(0, kKindBO, 2, 30);
  bo(0, 30, 1);
  pwm(0, 0, 0x0102);
  pwm(0, 1, 0x0304);
  pwm(0, 2, 0x0106);
  pwm(0, 3, 0x0208);
  pwm(0, 4, 0x0309);
  text(0, "DISPLAY TWENTY CHARS");  // exactly 20: no terminator
  std::vector<uint8_t> want = frame(82, {{10, 0x02}, {13, 0x40}, {54, 0x02}, {55, 0x01}, {56, 0x04}, {57, 0x03},
                                         {58, 0x06}, {59, 0x01}, {60, 0x08}, {61, 0x02}});
  std::memcpy(want.data() + 62, "DISPLAY TWENTY CHARS", 20);
  EXPECT_EQ(build(0), want);
}

TEST_F(OutputFrame, GoldenVirtualFrames) {
  // Type 99: OUTPUT_SIGNAL_BIN n as int32 at 804 + 4n.
  addModule(0, 99);
  slot(0, kListOutBin, 0, "V0", kOutputSignalBin, true)->rawValue = 1;
  slot(0, kListOutBin, 1, "V1", kOutputSignalBin, true)->rawValue = -2;
  voids(0, kListOutBin, 2, 199, true);
  slot(0, kListOutBin, 199, "V199", kOutputSignalBin, true)->rawValue = 0x01020304;
  slot(0, kListOutBin, 200, "V200", kOutputSignalBin, true)->rawValue = 7;  // beyond the record
  EXPECT_EQ(build(0), frame(1604, {{804, 0x01}, {808, 0xFE}, {809, 0xFF}, {810, 0xFF}, {811, 0xFF},
                                   {1600, 0x04}, {1601, 0x03}, {1602, 0x02}, {1603, 0x01}}));

  // Type 100: parameter bytes, 64 bits, 22 floats, one text.
  addModule(1, 100);
  cabin.moduleParameter[0] = 0x12;
  cabin.moduleParameter[1] = 0x34;
  for (int ch = 0; ch < 64; ++ch) {
    const bool on = ch == 0 || ch == 9 || ch == 33 || ch == 63;
    if (on)
      slot(1, kListOutBin, ch, std::string("M").append(std::to_string(ch)).c_str(), kOutputSignalBin, true)->rawValue = 1;
    else
      voids(1, kListOutBin, ch, ch + 1, true);
  }
  slot(1, kListOutBin, 64, "M64", kOutputSignalBin, true)->rawValue = 1;  // the walk stops after 63
  slot(1, kListOutFloat, 0, "F0", kOutputSignalFloat, true)->value = 1.0f;      // 0x3F800000
  voids(1, kListOutFloat, 1, 21, true);
  slot(1, kListOutFloat, 21, "F21", kOutputSignalFloat, true)->value = -2.5f;   // 0xC0200000
  slot(1, kListOutFloat, 22, "F22", kOutputSignalFloat, true)->value = 9.0f;    // not carried
  storeText(slot(1, kListOutChar, 0, "T0", kOutputSignalChar, true)->text, kTextLen, "hi");
  EXPECT_EQ(build(1), frame(348, {{2, 0x12}, {3, 0x34}, {12, 0x01}, {13, 0x02}, {16, 0x02}, {19, 0x80},
                                  {62, 0x80}, {63, 0x3F}, {146, 0x20}, {147, 0xC0}, {148, 'h'}, {149, 'i'}}));
}

TEST_F(OutputFrame, TypesWithoutLayoutBuildNothingAndSendReportsSuccess) {
  for (int type : {-1, -7, 6, 10, 17, 98, 101, 250}) {
    addModule(0, type);
    EXPECT_TRUE(build(0).empty()) << type;
    EXPECT_TRUE(sendOutputFrame(0)) << type;
  }
  cabin.moduleCount = 1;
  EXPECT_FALSE(sendOutputFrame(1));  // no such module
  EXPECT_FALSE(sendOutputFrame(-1));
}

TEST_F(OutputFrame, BoRulesAndLeaveUnchangedValues) {
  addModule(0, 0);
  SignalRecord* inv = bo(0, 0, 0, 1);
  SignalRecord* plain = bo(0, 1, 1);
  EXPECT_EQ(build(0)[4], 0x03);
  inv->rawValue = 5;  // inverted non-zero clears
  EXPECT_EQ(build(0)[4], 0x02);
  plain->rawValue = 5;  // neither 0 nor 1: the bit stays as the cleared field has it
  EXPECT_EQ(build(0)[4], 0x00);
}

TEST_F(OutputFrame, DisplayTextShorterThanFieldOverwritesOlderText) {
  addModule(0, 11);
  text(0, "LONGERTEXT");
  build(0);
  storeText(cabin.signals.find("TX0")->text, kTextLen, "AB");
  const std::vector<uint8_t> f = build(0);
  EXPECT_EQ(std::string(f.begin() + 22, f.begin() + 32), std::string("AB\0\0\0\0\0\0\0\0", 10));
}

TEST_F(OutputFrame, Virtual100BitsKeepTheirStateForOtherValues) {
  addModule(0, 100);
  SignalRecord* b = slot(0, kListOutBin, 0, "B0", kOutputSignalBin, true);
  b->rawValue = 1;
  EXPECT_EQ(build(0)[12], 0x01);
  b->rawValue = 2;
  EXPECT_EQ(build(0)[12], 0x01);
  b->rawValue = 0;
  EXPECT_EQ(build(0)[12], 0x00);
}

// A field one module's build skips must not carry another module's value (the frame
// records belong to the module, not to its type).
TEST_F(OutputFrame, ModulesOfOneTypeDoNotShareSkippedFields) {
  addModule(0, 0);
  addModule(1, 0);
  relay(0, 0, 0x5A);
  EXPECT_EQ(build(0)[30], 0x5A);
  EXPECT_EQ(build(1)[30], 0x00);
  // A module whose type changed starts from a zero record.
  build(0);
  cabin.modules[0].type = 1;
  cabin.signals.find("RL0_0")->rawValue = 0x01;
  EXPECT_EQ(build(0), frame(32, {{30, 0x01}}));
}

// A PWM value outside 0..1 of full duty goes out as 0 or as full duty (1023 counts), never as
// a wrapped word; values in range go out unchanged.
TEST_F(OutputFrame, PwmSaturatesAtZeroAndFullDuty) {
  addModule(0, 0);
  SignalRecord* fan = slot(0, kKindPWM, 0, "FAN", kPWM);
  fan->pwmScale = 1.0f;
  const struct {
    float value;
    int word;
  } cases[] = {{0.0f, 0}, {0.5f, 511}, {1.0f, 1023}, {1.5f, 1023}, {64.0f, 1023}, {1000.0f, 1023},
               {3e9f, 1023}, {-0.1f, 0}, {-64.0f, 0}, {-3e9f, 0}, {std::nanf(""), 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(setValue_ZRNTelvo("FAN", c.value));
    const std::vector<uint8_t> f = build(0);
    EXPECT_EQ(f[28] | f[29] << 8, c.word) << "value " << c.value;
    EXPECT_EQ(f, frame(32, {{28, static_cast<uint8_t>(c.word)}, {29, static_cast<uint8_t>(c.word >> 8)}}));
  }
}

// Every walk of every module, physical and VIRTUAL, finds its own records among the
// resolved ones.
TEST_F(OutputFrame, ResolvedSlotsGiveTheSameFrameAsLookups) {
  addModule(0, 15);
  for (int ch = 0; ch < 32; ++ch) bo(0, ch, ch % 3 == 0);
  for (int ch = 0; ch < 4; ++ch) pwm(0, ch, 100 * ch + 1);
  text(0, "resolved");
  addModule(1, 100);
  char name[16];
  for (int ch = 0; ch < 9; ++ch) {
    std::snprintf(name, sizeof name, "M%d", ch);
    slot(1, kListOutBin, ch, name, kOutputSignalBin, true)->rawValue = ch % 2;
  }
  for (int ch = 0; ch < 3; ++ch) {
    std::snprintf(name, sizeof name, "F%d", ch);
    slot(1, kListOutFloat, ch, name, kOutputSignalFloat, true)->value = 1.5f + ch;
  }
  const std::vector<uint8_t> looked = build(0), lookedVirtual = build(1);
  resolveSignalSlots();
  EXPECT_EQ(build(0), looked);
  EXPECT_EQ(build(1), lookedVirtual);
  // A record added after resolution (map size changed) falls back to lookups.
  bo(0, 32, 1);
  cabin.signals.find("BO0_1")->rawValue = 1;
  EXPECT_EQ(build(0)[10], looked[10] | 0x02);
}

TEST_F(OutputFrame, SendGoesToTheModuleEndpointAndReportsRefusal) {
  addModule(0, 3);
  bo(0, 0, 1);
  platform::Socket rx = platform::udpSocket();
  ASSERT_NE(rx, platform::kInvalidSocket);
  uint16_t port = 0;
  for (uint16_t p = 41234; p < 41334 && !port; ++p)
    if (platform::socketBind(rx, platform::Endpoint{endpointAddr("127.0.0.1"), p})) port = p;
  ASSERT_NE(port, 0);
  platform::socketNonBlocking(rx);
  linkProcess.sockets.moduleClientSocket[0] = platform::udpSocket();
  linkProcess.sockets.moduleEndpoint[0] = platform::Endpoint{endpointAddr("127.0.0.1"), port};
  ASSERT_TRUE(sendOutputFrame(0));
  uint8_t buf[64];
  int n = -1;
  for (int i = 0; i < 1000 && n < 0; ++i) {
    n = platform::socketRecvFrom(rx, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) platform::sleepMs(1);
  }
  ASSERT_EQ(n, 22);
  EXPECT_EQ(buf[6], 0x01);
  platform::socketClose(linkProcess.sockets.moduleClientSocket[0]);
  linkProcess.sockets.moduleClientSocket[0] = platform::kInvalidSocket;  // a closed socket refuses the send
  EXPECT_FALSE(sendOutputFrame(0));
  platform::socketClose(rx);
}

}  // namespace
}  // namespace zrn

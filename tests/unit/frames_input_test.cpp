/*
 * These tests build datagrams byte by byte, hand them to decodeInputFrame and compare the signal
 * records and feedback fields with values worked out by hand. Byte 1 of a datagram names the
 * module, whose type selects the layout, so a test first adds the module and places its records,
 * then decodes. Results land in the globals cabin, process and linkCabin, which the fixture's
 * SetUp prepares. The Receivers tests at the end send the same kind of frames through loopback
 * sockets, where sender address, link state and contact time also decide what is decoded.
 */
#include <cstring>
#include <random>
#include <string>

#include "core/clock.h"
#include "core/state.h"
#include "frames_fixture.h"
#include "link/link_state.h"

namespace zrn {
namespace {

using test::Byte;
using test::endpointAddr;
using test::frame;

// Records get names built from module and channel, such as BI0_3, so a test can find them again
// through cabin.signals without keeping the pointer.
class InputFrame : public test::LinkTest {
 protected:
  SignalRecord* bi(int m, int ch, int32_t behaviour = 0) {
    SignalRecord* r = slot(m, kKindBI, ch, ("BI" + std::to_string(m) + "_" + std::to_string(ch)).c_str(), kBI);
    r->behaviour = behaviour;
    return r;
  }
  // The default range 0 to 5 is the one used for conversion; a test that needs another full scale
  // overwrites maxValue before it decodes.
  SignalRecord* ai(int m, int ch, int32_t behaviour = 0) {
    SignalRecord* r = slot(m, kKindAI, ch, ("AI" + std::to_string(m) + "_" + std::to_string(ch)).c_str(), kAI);
    r->behaviour = behaviour;
    r->minValue = 0.0f;
    r->maxValue = 5.0f;
    return r;
  }
  void decode(const std::vector<uint8_t>& f) { decodeInputFrame(f.data(), f.size()); }
};

// The input layout of every physical type, typed from the layout table.
struct InputLayout {
  // The offsets are byte positions in the datagram, and AI channels are 16-bit words counted from
  // aiOffset. ffbStatus is -1 where the type has no such byte. BI words start at byte 2 in all
  // rows, so they need no field.
  int type, length, biCount, aiOffset, aiCount, ffbStatus;
};
constexpr InputLayout kLayouts[] = {
    {0, 32, 16, 6, 11, -1},  {1, 32, 16, 6, 11, -1},  {2, 48, 16, 6, 11, 47},  {3, 22, 32, 8, 7, -1},
    {4, 38, 32, 8, 11, 37},  {5, 104, 32, 8, 11, 45}, {7, 126, 32, 6, 18, 67}, {8, 94, 32, 8, 10, 40},
    {9, 34, 32, 8, 10, -1},  {11, 32, 16, 6, 13, -1}, {12, 26, 48, 12, 7, -1}, {13, 38, 16, 6, 16, -1},
    {14, 42, 48, 10, 16, -1}, {15, 82, 64, 14, 20, -1}, {16, 44, 48, 10, 16, -1},
};

// Every type: first and last BI channel set, first and last AI word, the channel past
// each count untouched, the status byte.
TEST_F(InputFrame, EveryTypeDecodesItsChannelsAndNoMore) {
  for (const InputLayout& l : kLayouts) {
    // The rows reuse module 0 and the same record names, so the fixture is set up again before
    // each of them.
    SetUp();
    addModule(0, l.type);
    // The loops run to the count inclusive on purpose: the extra record lies just past the layout
    // and shows whether the decoder reads one channel too far.
    for (int ch = 0; ch <= l.biCount; ++ch) bi(0, ch);
    for (int ch = 0; ch <= l.aiCount; ++ch) ai(0, ch, 4);
    SignalRecord* biPast = cabin.signals.find("BI0_" + std::to_string(l.biCount));
    SignalRecord* aiPast = cabin.signals.find("AI0_" + std::to_string(l.aiCount));
    // Seven is a value no single bit can give, so a write to this record shows up.
    biPast->rawValue = 7;
    aiPast->rawValue = 99;
    const int last = l.biCount - 1;
    std::vector<uint8_t> f = frame(l.length, {{1, 0}, {2, 0x01}});
    // This finds the byte and bit of the last channel. With 48 channels last is 47, which gives
    // byte 2 + 4 + 1 = 7 and mask 0x80.
    f[2 + 2 * (last / 16) + (last % 16) / 8] |= static_cast<uint8_t>(1u << (last % 8));
    // Words travel low byte first, so 0x34 then 0x12 reads as 0x1234. The last AI word is 0xFFFE,
    // which must come out as -2, so the count is read as signed 16-bit.
    f[l.aiOffset] = 0x34;
    f[l.aiOffset + 1] = 0x12;
    f[l.aiOffset + 2 * (l.aiCount - 1)] = 0xFE;
    f[l.aiOffset + 2 * (l.aiCount - 1) + 1] = 0xFF;
    // 0xF6 read as a signed byte is -10, the status expected below.
    if (l.ffbStatus >= 0) f[l.ffbStatus] = 0xF6;
    decode(f);
    SCOPED_TRACE("type " + std::to_string(l.type));
    EXPECT_EQ(cabin.modules[0].packetCount, 1);
    // Checking the channels in between as well catches a set bit that lands on the wrong channel.
    for (int ch = 0; ch < l.biCount; ++ch) {
      const int want = ch == 0 || ch == last;
      EXPECT_EQ(cabin.signals.find("BI0_" + std::to_string(ch))->rawValue, want) << "BI " << ch;
      EXPECT_EQ(cabin.signals.find("BI0_" + std::to_string(ch))->value, static_cast<float>(want)) << "BI " << ch;
    }
    // Types 11 and 13 read the channels past 16 as 0; the others leave them alone.
    EXPECT_EQ(biPast->rawValue, (l.type == 11 || l.type == 13) ? 0 : 7);
    EXPECT_EQ(cabin.signals.find("AI0_0")->rawValue, 0x1234);
    EXPECT_EQ(cabin.signals.find("AI0_" + std::to_string(l.aiCount - 1))->rawValue, -2);
    if (l.type >= 11) {
      EXPECT_EQ(cabin.signals.find("AI0_0")->value, 4660.0f);  // behaviour 4: the raw count
    } else {
      EXPECT_GE(cabin.signals.find("AI0_0")->value, 0.0f);  // converted: within 0..1
      EXPECT_LE(cabin.signals.find("AI0_0")->value, 1.0f);
    }
    EXPECT_EQ(aiPast->rawValue, 99);
    EXPECT_EQ(process.ffb.ffbStatus, l.ffbStatus >= 0 ? -10 : 0);
  }
}

// 0x05 sets channels 0 and 2. Channel 1 is clear but has behaviour 1, so its rawValue stays 0
// while its value becomes 1. For the analog channel full scale equals maxValue, which leaves the
// plain ratio 512 / 1023.
TEST_F(InputFrame, Type0BitsInversionAndConversion) {
  addModule(0, 0);
  for (int ch = 0; ch < 4; ++ch) bi(0, ch, ch == 1 ? 1 : 0);
  SignalRecord* a = ai(0, 0);
  a->maxValue = 10.0f;
  decode(frame(32, {{2, 0x05}, {6, 0x00}, {7, 0x02}}));  // AI 0: 512 counts of 1023 = 10 V
  EXPECT_EQ(cabin.signals.find("BI0_0")->value, 1.0f);
  EXPECT_EQ(cabin.signals.find("BI0_1")->rawValue, 0);
  EXPECT_EQ(cabin.signals.find("BI0_1")->value, 1.0f);  // inverted
  EXPECT_EQ(cabin.signals.find("BI0_2")->value, 1.0f);
  EXPECT_EQ(cabin.signals.find("BI0_3")->value, 0.0f);
  EXPECT_FLOAT_EQ(a->value, 0.50048876f);
  EXPECT_FLOAT_EQ(a->lastValue, 0.50048876f);
}

TEST_F(InputFrame, SecondBiWordAndFilters) {
  addModule(0, 3);
  // The end index of voids is exclusive: channels 0 to 16 become free and 17 gets a real record.
  // Channel 17 is bit 1 of the second word, hence 0x02 in byte 4.
  voids(0, kKindBI, 0, 17);
  SignalRecord* b17 = bi(0, 17);
  decode(frame(22, {{4, 0x02}}));
  EXPECT_EQ(b17->value, 1.0f);

  // USB and keyboard records keep their own values; type 4 converts inputType 0 only.
  SetUp();
  addModule(0, 4);
  SignalRecord* usb = bi(0, 0);
  usb->inputType = 1;
  SignalRecord* three = ai(0, 0, 4);
  three->inputType = 3;
  decode(frame(38, {{2, 0x01}, {8, 0x10}}));
  EXPECT_EQ(usb->rawValue, 0);
  EXPECT_EQ(three->rawValue, 0);
  SetUp();
  // The same record and the same byte 8 under type 5 do yield a count, so whether inputType 3 is
  // converted depends on the module type.
  addModule(0, 5);
  three = ai(0, 0, 4);
  three->inputType = 3;
  decode(frame(104, {{8, 0x10}}));
  EXPECT_EQ(three->rawValue, 0x10);
}

TEST_F(InputFrame, Type7ValueFollowsOnlyBehaviours0And1) {
  addModule(0, 7);
  SignalRecord* b = bi(0, 0, 2);
  // 0.25 is neither of the values a bit can give, so finding it unchanged shows that only rawValue
  // was written for behaviour 2.
  b->value = 0.25f;
  decode(frame(126, {{2, 0x01}}));
  EXPECT_EQ(b->rawValue, 1);
  EXPECT_EQ(b->value, 0.25f);
}

// Free ("[VOID]") input channels must not feed the placeholder record that free output
// channels also point at: an input bit or count would otherwise reach an unrelated output.
TEST_F(InputFrame, FreeChannelsCarryNothingFromInputsToOutputs) {
  addModule(0, 3);  // 8 BO at byte 6, PWM at 16, 18, 20
  voids(0, kKindBI, 0, 1);
  bi(0, 1);
  voids(0, kKindAI, 0, 1);
  ai(0, 1, 4);
  voids(0, kKindBO, 0, 1);
  slot(0, kKindBO, 1, "LAMP", kBO)->rawValue = 1;
  voids(0, kKindPWM, 0, 1);
  slot(0, kKindPWM, 1, "FAN", kPWM)->rawValue = 0x0203;
  // BI channels 0 and 1 on, AI channel 0 one count, AI channel 1 0x0102.
  decode(frame(22, {{1, 0}, {2, 0x03}, {8, 0x01}, {10, 0x02}, {11, 0x01}}));
  EXPECT_EQ(cabin.signals.find("BI0_1")->rawValue, 1);
  EXPECT_EQ(cabin.signals.find("AI0_1")->rawValue, 0x0102);
  EXPECT_EQ(cabin.signals.find("VOID")->rawValue, 0);
  int len = 0;
  const uint8_t* out = buildOutputFrame(0, &len);
  ASSERT_EQ(len, 22);
  // LAMP on channel 1 gives 0x02 in byte 6, and FAN gives 0x0203 in bytes 18 and 19. Had the
  // inputs of the free channels leaked through, bit 0 of byte 6 or the word at 16 would be set
  // too.
  EXPECT_EQ(std::vector<uint8_t>(out, out + len), frame(22, {{6, 0x02}, {18, 0x03}, {19, 0x02}}));
  // A value written into the placeholder by name does not reach a free output either.
  cabin.signals.find("VOID")->rawValue = 1;
  out = buildOutputFrame(0, &len);
  EXPECT_EQ(out[6], 0x02);
  EXPECT_EQ(out[16], 0x00);
}

TEST_F(InputFrame, MotionAndRigFeedback) {
  addModule(0, 5);
  // Base 62: status -3, feedback 1 = 5, feedback 2 = -128; words /255 and /4095.
  decode(frame(104, {{62, 0xFD}, {63, 0x05}, {72, 0x80}, {66, 0xFE}, {67, 0x01}, {68, 0xFF}, {64, 0x00},
                     {65, 0x00}, {70, 0xFF}, {71, 0xFF}, {74, 0xFF}, {75, 0x0F}, {86, 0x00}, {87, 0x08}}));
  // Feedback 1 and 2 are signed bytes kept in feedbackInt. The numbering of the float array
  // therefore starts at feedback 3, so feedback[i] holds feedback i + 3. The words do not lie in
  // that order in the datagram.
  EXPECT_EQ(process.motion.platformStatus, -3);
  EXPECT_EQ(process.motion.feedbackInt[0], 5);
  EXPECT_EQ(process.motion.feedbackInt[1], -128);
  EXPECT_FLOAT_EQ(process.motion.feedback[0], 2.0f);             // feedback 3: word 66 = 510
  EXPECT_FLOAT_EQ(process.motion.feedback[1], 1.0f);             // feedback 4: word 68 = 255
  EXPECT_FLOAT_EQ(process.motion.feedback[2], 0.0f);             // feedback 5: word 64
  EXPECT_FLOAT_EQ(process.motion.feedback[3], 65535.0f / 255);   // feedback 6: word 70
  EXPECT_FLOAT_EQ(process.motion.feedback[4], 1.0f);             // feedback 7: word 74 = 4095
  EXPECT_FLOAT_EQ(process.motion.feedback[10], 2048.0f / 4095);  // feedback 13: word 86

  // Type 7: base 84.
  addModule(1, 7);
  // The block is the type 5 one moved up by 22 bytes: status goes from 62 to 84 and feedback 7
  // from 74 to 96.
  decode(frame(126, {{1, 1}, {84, 0x02}, {96, 0xFF}, {97, 0x0F}}));
  EXPECT_EQ(process.motion.platformStatus, 2);
  EXPECT_FLOAT_EQ(process.motion.feedback[4], 1.0f);

  addModule(2, 8);
  // Type 8 fills bikeMotion instead of motion. Word 68 is 0x01FE = 510, which over 255 gives 2,
  // and word 76 is 0x1000 = 4096, which over 4095 gives slightly more than 1: the ratio is not
  // clamped.
  decode(frame(94, {{1, 2}, {64, 0x01}, {65, 0xFF}, {70, 0x07}, {66, 0xFF}, {68, 0xFE}, {69, 0x01},
                    {72, 0xFF}, {73, 0x0F}, {76, 0x00}, {77, 0x10}}));
  EXPECT_EQ(process.bikeMotion.platformStatus, 1);
  EXPECT_EQ(process.bikeMotion.feedbackInt[0], -1);
  EXPECT_EQ(process.bikeMotion.feedbackInt[1], 7);
  EXPECT_FLOAT_EQ(process.bikeMotion.feedback[2], 1.0f);            // feedback 5
  EXPECT_FLOAT_EQ(process.bikeMotion.feedback[3], 2.0f);            // feedback 6
  EXPECT_FLOAT_EQ(process.bikeMotion.feedback[4], 1.0f);            // feedback 7
  EXPECT_FLOAT_EQ(process.bikeMotion.feedback[6], 4096.0f / 4095);  // feedback 9
  EXPECT_EQ(process.bikeMotion.feedback[0], 0.0f);                  // feedback 3 is not fed
}

TEST_F(InputFrame, VirtualRecords) {
  addModule(0, 99);
  SignalRecord* v0 = slot(0, kListInBin, 0, "I0", kInputSignalBin, true);
  voids(0, kListInBin, 1, 199, true);
  SignalRecord* v199 = slot(0, kListInBin, 199, "I199", kInputSignalBin, true);
  v0->inputType = 2;  // no filter on VIRTUAL records
  // Input n is a little-endian int32 at 4 + 4n, so channel 199 sits at 800 to 803. Its first and
  // last bytes are set to prove that all four are joined in the right order.
  decode(frame(1604, {{4, 0xFE}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {800, 0x01}, {803, 0x01}}));
  EXPECT_EQ(v0->rawValue, -2);
  EXPECT_EQ(v0->value, -2.0f);
  EXPECT_EQ(v199->rawValue, 0x01000001);

  // Type 100 packs 64 bits into bytes 4 to 11, so channel 63 is bit 7 of byte 11. The floats
  // follow from byte 20, four bytes each, which puts F0 at 20 and F1 at 24.
  addModule(1, 100);
  SignalRecord* b0 = slot(1, kListInBin, 0, "B0", kInputSignalBin, true);
  voids(1, kListInBin, 1, 63, true);
  SignalRecord* b63 = slot(1, kListInBin, 63, "B63", kInputSignalBin, true);
  SignalRecord* f0 = slot(1, kListInFloat, 0, "F0", kInputSignalFloat, true);
  SignalRecord* f1 = slot(1, kListInFloat, 1, "F1", kInputSignalFloat, true);
  // 2.75f = 0x40300000, -2.75f = 0xC0300000
  decode(frame(348, {{1, 1}, {4, 0x01}, {11, 0x80}, {22, 0x30}, {23, 0x40}, {26, 0x30}, {27, 0xC0}}));
  EXPECT_EQ(b0->value, 1.0f);
  EXPECT_EQ(b63->rawValue, 1);
  EXPECT_EQ(f0->value, 2.75f);
  // The integer copy of a float is cut toward zero: 2.75 gives 2 and -2.75 gives -2, where
  // rounding down would give -3.
  EXPECT_EQ(f0->rawValue, 2);
  EXPECT_EQ(f1->rawValue, -2);
}

// A short datagram reads 0 past its end, never bytes of an earlier frame.
TEST_F(InputFrame, ShortDatagramReadsZeroPastItsEnd) {
  addModule(0, 15);
  voids(0, kKindBI, 0, 63);
  SignalRecord* b63 = bi(0, 63);
  voids(0, kKindAI, 0, 19);
  SignalRecord* a19 = ai(0, 19, 4);
  // Channel 63 is bit 7 of byte 2 + 7 = 9, and AI 19 is the word at 14 + 2 * 19 = 52.
  decode(frame(82, {{9, 0x80}, {52, 0x05}}));
  EXPECT_EQ(b63->rawValue, 1);
  EXPECT_EQ(a19->rawValue, 5);
  // Twenty bytes still cover the BI words, which are zero here, but end before word 52. The AI
  // count must therefore drop from 5 to 0 instead of keeping what the 82-byte frame left.
  decode(frame(20, {}));
  EXPECT_EQ(b63->rawValue, 0);
  EXPECT_EQ(a19->rawValue, 0);
  EXPECT_EQ(cabin.modules[0].packetCount, 2);
}

// A datagram starting with 'R' is a reset command, not input, so it does not raise packetCount.
// Once the reset state has moved on to 2, a repeated command must change neither the state nor the
// recorded time.
TEST_F(InputFrame, ResetCommandAndCounting) {
  addModule(0, 8);
  decode(frame(2, {{0, 'R'}}));
  EXPECT_EQ(linkCabin.rmResetState, 1);
  EXPECT_EQ(cabin.modules[0].packetCount, 0);
  const double t = linkCabin.rmResetTime;
  linkCabin.rmResetState = 2;
  decode(frame(2, {{0, 'R'}}));
  EXPECT_EQ(linkCabin.rmResetState, 2);
  EXPECT_EQ(linkCabin.rmResetTime, t);

  // Types without a layout still count; module bytes out of range change nothing.
  addModule(1, 6);
  decode(frame(40, {{1, 1}}));
  EXPECT_EQ(cabin.modules[1].packetCount, 1);
  // Index 2 is the first one without a module here. None of these frames, nor the null buffer
  // below, may add to the single packet already counted.
  for (uint8_t m : {uint8_t{2}, uint8_t{20}, uint8_t{0xFF}}) decode(frame(40, {{1, m}}));
  decodeInputFrame(nullptr, 10);
  EXPECT_EQ(cabin.modules[0].packetCount + cabin.modules[1].packetCount, 1);
}

// A datagram is accepted when byte 1 names an existing module and the sender has that module's
// address; the result is then the module index, otherwise -1. Fewer than two bytes cannot name a
// module. Extra bytes do not matter, and a leading 'R' is held to the same address check.
TEST_F(InputFrame, Acceptance) {
  addModule(0, 0, "127.0.0.2");
  addModule(1, 0, "127.0.0.3");
  struct Case {
    std::vector<uint8_t> data;
    const char* from;
    int want;
  } cases[] = {
      {{0, 0}, "127.0.0.2", 0},     {{0, 1, 9}, "127.0.0.3", 1},  {{0, 1}, "127.0.0.2", -1},
      {{0, 2}, "127.0.0.2", -1},    {{0, 20}, "127.0.0.2", -1},   {{0, 0xFF}, "127.0.0.2", -1},
      {{0}, "127.0.0.2", -1},       {{}, "127.0.0.2", -1},        {{'R', 0}, "127.0.0.2", 0},
      {{'R', 5}, "127.0.0.9", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(acceptedModule(c.data.data(), c.data.size(), c.from), c.want) << c.from << " " << c.data.size();
  // The data is that of the first case, which passes with its address, so the missing sender alone
  // causes the refusal.
  EXPECT_EQ(acceptedModule(cases[0].data.data(), 2, nullptr), -1);
}

TEST_F(InputFrame, GarbageOfEveryLengthForEveryType) {
  // The fixed seed gives the same byte sequence on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  const int types[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 99, 100, 6, -1};
  int m = 0;
  for (int type : types) {
    if (m == kMaxModules) break;
    addModule(m, type);
    // 70 BI and 25 AI records exceed the largest layout in kLayouts, 64 and 20, and ch % 5 spreads
    // behaviours 0 to 4 over the analog channels.
    for (int ch = 0; ch < 70; ++ch) {
      bi(m, ch);
      if (ch < 25) ai(m, ch, ch % 5);
    }
    for (int k = 0; k < 5; ++k)
      for (int ch = 0; ch < kListChannels; ch += 7) slot(m, k, ch, std::string("L").append(std::to_string(m)).append("_").append(std::to_string(k)).append("_").append(std::to_string(ch)).c_str(), kInputSignalBin, true);
    ++m;
  }
  std::vector<uint8_t> buf(kReceiveBufferSize);
  for (int i = 0; i < 3000; ++i) {
    // The + 1 makes the full buffer size a possible length, and zero is possible too.
    const std::size_t len = rng() % (kReceiveBufferSize + 1);
    for (std::size_t j = 0; j < len; ++j) buf[j] = static_cast<uint8_t>(rng());
    // Limiting byte 1 to 0 through kMaxModules + 1 steers the noise toward real modules, while two
    // of the values still lie past the table.
    if (len > 1) buf[1] = static_cast<uint8_t>(rng() % (kMaxModules + 2));
    decodeInputFrame(buf.data(), len);
  }
  for (int k = 0; k < m; ++k) {
    for (int ch = 0; ch < 25; ++ch) {
      const float v = cabin.signals.find("AI" + std::to_string(k) + "_" + std::to_string(ch))->value;
      // The bounds are those of a signed 16-bit count, which an unconverted channel may carry. NaN
      // and infinity fail the comparisons as well.
      EXPECT_TRUE(v == -1.0f || (v >= -32768.0f && v <= 32767.0f)) << v;
    }
  }
}

// ---- receivers on loopback sockets ----

class Receivers : public InputFrame {
 protected:
  // The receive socket is non-blocking so that a receiver finding an empty queue returns instead
  // of hanging the test. Ports 42234 to 42333 are tried until one binds, and port_ staying 0 means
  // none was free. The receivers read the socket from linkProcess, so the previous handle is saved
  // first.
  void SetUp() override {
    InputFrame::SetUp();
    saved_ = linkProcess.sockets.generalReceiveSocket;
    rx_ = platform::udpSocket();
    ASSERT_NE(rx_, platform::kInvalidSocket);
    platform::socketNonBlocking(rx_);
    for (uint16_t p = 42234; p < 42334 && !port_; ++p)
      if (platform::socketBind(rx_, platform::Endpoint{endpointAddr("127.0.0.1"), p})) port_ = p;
    ASSERT_NE(port_, 0);
    linkProcess.sockets.generalReceiveSocket = rx_;
  }
  void TearDown() override {
    // The saved handle goes back before rx_ is closed, so the shared state does not keep a closed
    // socket.
    linkProcess.sockets.generalReceiveSocket = saved_;
    for (platform::Socket s : senders_) platform::socketClose(s);
    platform::socketClose(rx_);
    InputFrame::TearDown();
  }
  // Sends from a socket bound to the given loopback address.
  void sendFrom(const char* addr, const std::vector<uint8_t>& f) {
    platform::Socket s = platform::udpSocket();
    // Port 0 lets the system pick a free one; only the sender's address matters for acceptance.
    // The socket joins senders_ and stays open until TearDown closes it.
    ASSERT_TRUE(platform::socketBind(s, platform::Endpoint{endpointAddr(addr), 0}));
    senders_.push_back(s);
    ASSERT_EQ(platform::socketSendTo(s, f.data(), f.size(), platform::Endpoint{endpointAddr("127.0.0.1"), port_}),
              static_cast<int>(f.size()));
    platform::sleepMs(2);  // loopback delivery
  }
  platform::Socket saved_ = platform::kInvalidSocket, rx_ = platform::kInvalidSocket;
  uint16_t port_ = 0;
  std::vector<platform::Socket> senders_;
};

// The three datagrams are queued before the first receive, and that one call has to work through
// the first two to reach module 0's own. A packetCount of 1 then shows that the frame from the
// wrong sender was dropped.
TEST_F(Receivers, ModuleFrameRelinksOthersAndDropsStrangers) {
  addModule(0, 0, "127.0.0.2");
  addModule(1, 0, "127.0.0.4");
  addModule(2, 0, "127.0.0.3");
  SignalRecord* b = bi(0, 0);
  cabin.modules[1].linkState = 1;
  cabin.modules[2].lastContact = 5.0;
  sendFrom("127.0.0.3", frame(32, {{1, 2}, {2, 1}}));  // unlinked module 2: relinked from now, not decoded
  sendFrom("127.0.0.3", frame(32, {{1, 0}, {2, 1}}));  // module 0's byte from the wrong sender
  sendFrom("127.0.0.2", frame(32, {{1, 0}, {2, 1}}));
  EXPECT_TRUE(receiveModuleFrame(0));
  EXPECT_EQ(b->rawValue, 1);
  EXPECT_EQ(cabin.modules[0].linkState, 1);
  EXPECT_EQ(cabin.modules[0].packetCount, 1);
  EXPECT_GT(cabin.modules[0].lastContact, 0.0);
  EXPECT_EQ(cabin.modules[2].linkState, 1);
  EXPECT_EQ(cabin.modules[2].packetCount, 0);
  // Its contact is the datagram's, so the silence rule does not unlink it at its next receive.
  EXPECT_GT(cabin.modules[2].lastContact, 5.0);
  // Nothing left for module 0: false, and still linked (contact is recent).
  EXPECT_FALSE(receiveModuleFrame(0));
  EXPECT_EQ(cabin.modules[0].linkState, 1);
}

// The last contact lies 1500 ms back, so an empty receive unlinks the module and reports status
// -3. The rmBike setting decides whether motion or bikeMotion gets it. The link is set again
// before the second call because the first one cleared it.
TEST_F(Receivers, SilenceOverOneSecondUnlinks) {
  addModule(0, 5, "127.0.0.2");
  cabin.modules[0].linkState = 1;
  cabin.modules[0].lastContact = clockMs() - 1500.0;
  EXPECT_FALSE(receiveModuleFrame(0));
  EXPECT_EQ(cabin.modules[0].linkState, 0);
  EXPECT_EQ(process.motion.platformStatus, -3);
  cabin.settings.rmBike.rmBike = true;
  cabin.modules[0].linkState = 1;
  EXPECT_FALSE(receiveModuleFrame(0));
  EXPECT_EQ(process.bikeMotion.platformStatus, -3);
  cabin.settings.rmBike.rmBike = false;
}

TEST_F(Receivers, ReceiveAllDecodesEveryAcceptedFrame) {
  addModule(0, 0, "127.0.0.2");
  addModule(1, 3, "127.0.0.3");
  SignalRecord* b0 = bi(0, 0);
  SignalRecord* b1 = bi(1, 0);
  sendFrom("127.0.0.2", frame(32, {{1, 0}, {2, 1}}));
  sendFrom("127.0.0.3", frame(22, {{1, 1}, {2, 1}}));
  // This frame comes last and has its BI bit clear. If it were accepted, b1 would fall back to 0
  // and module 1 would count two packets.
  sendFrom("127.0.0.9", frame(22, {{1, 1}, {2, 0}}));  // stranger
  receiveAllFrames();
  EXPECT_EQ(b0->rawValue, 1);
  EXPECT_EQ(b1->rawValue, 1);
  EXPECT_EQ(cabin.modules[0].linkState + cabin.modules[1].linkState, 2);
  EXPECT_EQ(cabin.modules[1].packetCount, 1);
}

TEST_F(Receivers, BurstExchangesOneHundredPassesAndLeavesFakeModulesAlone) {
  addModule(0, 3, "127.0.0.2");
  addModule(1, -1, "127.0.0.3");
  cabin.modules[1].linkState = 1;  // as discovery left it
  cabin.modules[0].linkState = 1;
  // No module answers in this test, so the contact time is put a minute ahead to keep module 0
  // linked throughout.
  cabin.modules[0].lastContact = clockMs() + 60000.0;  // no time-out during the burst
  platform::Socket sink = platform::udpSocket();
  senders_.push_back(sink);
  platform::socketNonBlocking(sink);
  uint16_t sinkPort = 0;
  // The sink searches a different port range from the one in SetUp, so the two sockets do not
  // compete for a port.
  for (uint16_t p = 42434; p < 42534 && !sinkPort; ++p)
    if (platform::socketBind(sink, platform::Endpoint{endpointAddr("127.0.0.1"), p})) sinkPort = p;
  ASSERT_NE(sinkPort, 0);
  // Both modules send to the same sink, so a frame sent for module 1 would be noticed there too.
  for (int i = 0; i < 2; ++i) {
    linkProcess.sockets.moduleClientSocket[i] = platform::udpSocket();
    senders_.push_back(linkProcess.sockets.moduleClientSocket[i]);
    linkProcess.sockets.moduleEndpoint[i] = platform::Endpoint{endpointAddr("127.0.0.1"), sinkPort};
  }
  moduleExchangeBurst();
  uint8_t buf[64];
  int frames = 0;
  while (platform::socketRecvFrom(sink, buf, sizeof buf, nullptr, nullptr) == 22) ++frames;
  // Module 0 has type 3 and sends 22 bytes per pass, while type -1 has no layout and sends
  // nothing. Status 0 below shows that no time-out wrote its -3 during the burst.
  EXPECT_EQ(frames, kBurstPasses);
  EXPECT_EQ(cabin.modules[1].linkState, 1);
  EXPECT_EQ(process.motion.platformStatus, 0);
  // TearDown closes these sockets through senders_, so the shared table must let go of the handles
  // first.
  for (int i = 0; i < 2; ++i) linkProcess.sockets.moduleClientSocket[i] = platform::kInvalidSocket;
}

}  // namespace
}  // namespace zrn

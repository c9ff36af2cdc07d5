/*
 * Maps each module type to the byte positions of its fields, and reads or writes values at such
 * positions. The two layout functions are the base: frameLength() and the output readers ask
 * outputLayout() for the type, and the readers compare the frame's length with it before they
 * touch a byte. The get and put functions work on little-endian bytes and check nothing, so their
 * callers must keep the offset inside the frame. Nothing is shared between calls; each builds its
 * layout afresh. A type's length stands in both tables and has to stay equal in them.
 */
#include "tools/sim/codec.h"

#include <cstring>

namespace zrn::sim {

// A type without a case, such as 6 or 10, keeps the defaults: length 0 and no channels, which the
// readers turn into -1 or false.
OutputLayout outputLayout(int type) noexcept {
  OutputLayout o;
  // A second offset of 0 means there is only one word. words(8, 10, 32) puts channels 0 to 15 at
  // byte 8 and 16 to 31 at byte 10.
  auto words = [&](int a, int b, int channels) {
    o.boOffset[0] = a;
    o.boOffset[1] = b;
    o.boWords = b ? 2 : 1;
    o.boChannels = channels;
  };
  auto byte6 = [&] {
    o.boOffset[0] = 6;
    o.boByte = true;
    o.boChannels = 8;
  };
  switch (type) {
    case 0: case 1: o.length = 32; words(4, 0, 16); o.pwmOffset = 28; o.pwmCount = 1; o.relayOffset = 30; break;
    case 2: o.length = 48; words(4, 0, 16); o.pwmOffset = 28; o.pwmCount = 1; o.relayOffset = 30; break;
    case 3: o.length = 22; byte6(); o.pwmOffset = 16; o.pwmCount = 3; break;
    case 4: o.length = 38; byte6(); o.pwmOffset = 16; o.pwmCount = 3; break;
    case 5: o.length = 104; byte6(); o.pwmOffset = 28; o.pwmCount = 1; break;
    // The channel count may be smaller than the word: here only bits 0 to 2 are channels, and
    // outputBit() refuses channel 3.
    case 7: o.length = 126; words(42, 0, 3); o.pwmOffset = 44; o.pwmCount = 4; break;
    case 8: o.length = 94; byte6(); o.pwmOffset = 28; o.pwmCount = 3; break;
    case 9: o.length = 34; byte6(); o.pwmOffset = 28; o.pwmCount = 3; break;
    case 11: o.length = 32; words(4, 0, 16); o.textOffset = 22; o.textLength = 10; break;
    case 12: o.length = 26; words(8, 10, 32); o.pwmOffset = 24; o.pwmCount = 1; break;
    case 13: o.length = 38; words(4, 0, 16); o.textOffset = 28; o.textLength = 10; break;
    case 14: o.length = 42; words(8, 0, 16); break;
    case 15: o.length = 82; words(10, 12, 32); o.pwmOffset = 54; o.pwmCount = 4; o.textOffset = 62; o.textLength = 20; break;
    case 16: o.length = 44; words(8, 0, 16); o.pwmOffset = 42; o.pwmCount = 1; break;
    // Types 99 and 100 get a length only, so the field readers find no channel, relay or text in
    // them.
    case 99: o.length = kVirtualInts; break;
    case 100: o.length = kVirtualMixed; break;
    default: break;
  }
  return o;
}

InputLayout inputLayout(int type) noexcept {
  InputLayout in;
  // The input words follow each other from byte 2, so three words lie at 2, 4 and 6. biOffset has
  // room for four, which type 15 uses in full.
  auto set = [&](int len, int nWords, int ai, int aiCount) {
    in.length = len;
    in.biWords = nWords;
    for (int w = 0; w < nWords; ++w) in.biOffset[w] = 2 + 2 * w;
    in.aiOffset = ai;
    in.aiCount = aiCount;
  };
  switch (type) {
    case 0: case 1: set(32, 1, 6, 11); break;
    case 2: set(48, 1, 6, 11); break;
    case 3: set(22, 2, 8, 7); break;
    case 4: set(38, 2, 8, 11); break;
    case 5: set(104, 2, 8, 11); break;
    case 7: set(126, 2, 6, 18); break;
    case 8: set(94, 2, 8, 10); break;
    case 9: set(34, 2, 8, 10); break;
    case 11: set(32, 1, 6, 13); break;
    case 12: set(26, 3, 12, 7); break;
    case 13: set(38, 1, 6, 16); break;
    case 14: set(42, 3, 10, 16); break;
    case 15: set(82, 4, 14, 20); break;
    case 16: set(44, 3, 10, 16); break;
    case 99: in.length = kVirtualInts; break;
    case 100: in.length = kVirtualMixed; break;
    default: break;
  }
  // Set apart from the table because types with one layout can differ here: type 0 has 1023 and
  // type 1 has 32767.
  in.fullScale = (type == 0 || type == 7 || (type >= 10 && type <= 16)) ? 1023 : 32767;
  return in;
}

int frameLength(int type) noexcept { return outputLayout(type).length; }

uint16_t getWord(const uint8_t* f, int off) noexcept {
  return static_cast<uint16_t>(f[off] | (f[off + 1] << 8));
}
void putWord(uint8_t* f, int off, uint16_t v) noexcept {
  f[off] = static_cast<uint8_t>(v & 0xFF);
  f[off + 1] = static_cast<uint8_t>(v >> 8);
}
int32_t getInt(const uint8_t* f, int off) noexcept {
  // Each byte is widened to unsigned before the shift; a byte of 0x80 or more shifted by 24 as a
  // signed int would overflow.
  uint32_t u = static_cast<uint32_t>(f[off]) | (static_cast<uint32_t>(f[off + 1]) << 8) |
               (static_cast<uint32_t>(f[off + 2]) << 16) | (static_cast<uint32_t>(f[off + 3]) << 24);
  return static_cast<int32_t>(u);
}
void putInt(uint8_t* f, int off, int32_t v) noexcept {
  // Shifting the unsigned copy gives the two's complement bytes of negative values: -2 is stored
  // as FE FF FF FF.
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) f[off + i] = static_cast<uint8_t>(u >> (8 * i));
}
float getFloat(const uint8_t* f, int off) noexcept {
  int32_t i = getInt(f, off);
  float x;
  std::memcpy(&x, &i, 4);
  return x;
}
void putFloat(uint8_t* f, int off, float v) noexcept {
  int32_t i;
  std::memcpy(&i, &v, 4);
  putInt(f, off, i);
}

int outputBit(int type, const uint8_t* frame, std::size_t len, int channel) noexcept {
  OutputLayout o = outputLayout(type);
  // A frame longer than the layout is accepted, a shorter one is not. The answer -1 keeps "no such
  // channel" apart from a bit that is 0.
  if (o.length == 0 || static_cast<int>(len) < o.length || channel < 0 || channel >= o.boChannels) return -1;
  if (type >= 99) return -1;
  if (o.boByte) return (frame[o.boOffset[0]] >> channel) & 1;
  // For type 12, channel 20 gives word 1 at byte 10, and there bit 4.
  int w = channel / 16;
  return (getWord(frame, o.boOffset[w]) >> (channel % 16)) & 1;
}

int outputPwm(int type, const uint8_t* frame, std::size_t len, int channel) noexcept {
  OutputLayout o = outputLayout(type);
  if (o.length == 0 || static_cast<int>(len) < o.length || channel < 0 || channel >= o.pwmCount) return -1;
  // Channels are words side by side: channel 2 of type 7 is read at 44 + 4 = 48.
  return getWord(frame, o.pwmOffset + 2 * channel);
}

int outputRelay(int type, const uint8_t* frame, std::size_t len) noexcept {
  OutputLayout o = outputLayout(type);
  if (o.relayOffset < 0 || static_cast<int>(len) < o.length) return -1;
  // Gives the whole byte, not a single bit.
  return frame[o.relayOffset];
}

bool outputText(int type, const uint8_t* frame, std::size_t len, char* out, std::size_t n) noexcept {
  OutputLayout o = outputLayout(type);
  // With n 0 there is no room even for the terminator, so out is left untouched, as in the other
  // cases that return false.
  if (o.textOffset < 0 || static_cast<int>(len) < o.length || n == 0) return false;
  std::size_t i = 0;
  // Stops at the field's width, at a zero byte or one short of n, whichever comes first; with n 5
  // at most four characters are copied before the terminator.
  for (; i < static_cast<std::size_t>(o.textLength) && i + 1 < n; ++i) {
    char c = static_cast<char>(frame[o.textOffset + static_cast<int>(i)]);
    if (c == '\0') break;
    out[i] = c;
  }
  out[i] = '\0';
  return true;
}

}  // namespace zrn::sim

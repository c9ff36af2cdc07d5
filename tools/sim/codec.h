// The module simulator's own view of the wire: frame lengths and field positions of every
// module type, written from the frame tables and kept apart from the library's builder and
// decoder, so that a test against the simulator checks the library from the outside.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zrn::sim {

struct OutputLayout {
  int length = 0;        // 0: the type has no frame
  int boOffset[2] = {};  // little-endian words, or one byte when boByte is set
  int boWords = 0;
  bool boByte = false;
  int boChannels = 0;
  int pwmOffset = 0;
  int pwmCount = 0;
  int relayOffset = -1;
  int textOffset = -1;
  int textLength = 0;
};

struct InputLayout {
  int length = 0;
  int biOffset[4] = {};
  int biWords = 0;
  int aiOffset = 0;
  int aiCount = 0;
  int fullScale = 0;  // raw count of full scale
};

inline constexpr int kVirtualInts = 1604;   // type 99
inline constexpr int kVirtualMixed = 348;   // type 100

OutputLayout outputLayout(int type) noexcept;
InputLayout inputLayout(int type) noexcept;
int frameLength(int type) noexcept;  // 0 when nothing travels for that type

uint16_t getWord(const uint8_t* f, int off) noexcept;
void putWord(uint8_t* f, int off, uint16_t v) noexcept;
int32_t getInt(const uint8_t* f, int off) noexcept;
void putInt(uint8_t* f, int off, int32_t v) noexcept;
float getFloat(const uint8_t* f, int off) noexcept;
void putFloat(uint8_t* f, int off, float v) noexcept;

// Output frame fields (physical types): -1 when the type does not carry the channel.
int outputBit(int type, const uint8_t* frame, std::size_t len, int channel) noexcept;
int outputPwm(int type, const uint8_t* frame, std::size_t len, int channel) noexcept;
int outputRelay(int type, const uint8_t* frame, std::size_t len) noexcept;
// Copies the display text (at most the field's width) into out (capacity n); false without one.
bool outputText(int type, const uint8_t* frame, std::size_t len, char* out, std::size_t n) noexcept;

}  // namespace zrn::sim

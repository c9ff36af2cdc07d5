#include <cstdint>

#include "platform/platform.h"

namespace zrn::platform {

// Every datagram the cycle receives has its sender written out: digits by hand, without
// the formatting machinery of printf, which costs as much as the rest of an answer's decode.
void formatIPv4(uint32_t addr, char out[16]) noexcept {
  // Network order: the first byte in memory is the first number.
  const auto* b = reinterpret_cast<const unsigned char*>(&addr);
  char* p = out;
  for (int i = 0; i < 4; ++i) {
    const unsigned v = b[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    *p++ = i < 3 ? '.' : '\0';
  }
}

}  // namespace zrn::platform

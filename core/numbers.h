// Conversions of host and file numbers that must never be undefined.
#pragma once
#include <cstdint>

namespace zrn {

// The integer part toward zero; beyond int32 saturates, NaN gives nanValue.
constexpr int32_t saturatingInt(double v, int32_t nanValue = 0) noexcept {
  if (!(v == v)) return nanValue;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace zrn

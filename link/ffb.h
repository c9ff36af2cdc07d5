// The steering force-feedback block's wire form; the block itself is in core/blocks.h.
#pragma once
#include <cstdint>

#include "core/blocks.h"

namespace zrn {

// Serialises the block into its 33 wire bytes (little-endian).
void ffbBlockBytes(uint8_t out[kFfbBlockSize]) noexcept;

}  // namespace zrn

/*
 * Keeps the byte layout of each physical module frame in one table and answers lookups by type
 * code. The table is checked while compiling, so a field that runs past its frame stops the build.
 * The two virtual types have no row; frameLength answers for them from constants.
 */
#include "link/module_types.h"

namespace zrn {
namespace {

using F = FfbSection;

// code, length, BO offset/bytes/channels, PWM offset/count, relay offset/first-only,
// text offset/width, FFB offset/kind, BI channels, AI offset/channels, FFB status offset.
constexpr ModuleType kTypes[] = {
    {0, 32, 4, 2, 16, 28, 1, 30, false, -1, 0, -1, F::kNone, 16, 6, 11, -1},
    {1, 32, 4, 2, 16, 28, 1, 30, false, -1, 0, -1, F::kNone, 16, 6, 11, -1},
    {2, 48, 4, 2, 16, 28, 1, 30, true, -1, 0, 32, F::kOrderA, 16, 6, 11, 47},
    {3, 22, 6, 1, 8, 16, 3, -1, false, -1, 0, -1, F::kNone, 32, 8, 7, -1},
    {4, 38, 6, 1, 8, 16, 3, -1, false, -1, 0, 22, F::kOrderA, 32, 8, 11, 37},
    {5, 104, 6, 1, 8, 28, 1, -1, false, -1, 0, 30, F::kOrderB, 32, 8, 11, 45},
    {7, 126, 42, 2, 3, 44, 4, -1, false, -1, 0, 52, F::kOrderB, 32, 6, 18, 67},
    {8, 94, 6, 1, 8, 28, 3, -1, false, -1, 0, 34, F::kBikeSubset, 32, 8, 10, 40},
    {9, 34, 6, 1, 8, 28, 3, -1, false, -1, 0, -1, F::kNone, 32, 8, 10, -1},
    {11, 32, 4, 2, 16, -1, 0, -1, false, 22, 10, -1, F::kNone, 16, 6, 13, -1},
    {12, 26, 8, 4, 32, 24, 1, -1, false, -1, 0, -1, F::kNone, 48, 12, 7, -1},
    {13, 38, 4, 2, 16, -1, 0, -1, false, 28, 10, -1, F::kNone, 16, 6, 16, -1},
    {14, 42, 8, 2, 16, -1, 0, -1, false, -1, 0, -1, F::kNone, 48, 10, 16, -1},
    {15, 82, 10, 4, 32, 54, 4, -1, false, 62, 20, -1, F::kNone, 64, 14, 20, -1},
    {16, 44, 8, 2, 16, 42, 1, -1, false, -1, 0, -1, F::kNone, 48, 10, 16, -1},
};

// Every field of the table must lie inside its frame.
constexpr bool fits(const ModuleType& t) {
  // An absent field, marked by offset -1, passes these tests. A field may end exactly where the
  // frame does: the text of type 15 ends at 62 + 20 = 82, which is its length.
  if (t.boOffset + t.boBytes > t.length || t.boChannels > t.boBytes * 8) return false;
  if (t.pwmOffset >= 0 && t.pwmOffset + 2 * t.pwmCount > t.length) return false;
  if (t.relayOffset >= t.length || t.textOffset + t.textWidth > t.length) return false;
  // buildFfb writes 15 bytes for either full order and 6 for the bike subset; these sizes must
  // change together with it.
  const int ffbLen = t.ffb == F::kNone ? 0 : t.ffb == F::kBikeSubset ? 6 : 15;
  if (t.ffbOffset + ffbLen > t.length) return false;
  if (2 + t.biChannels / 8 > t.length || t.aiOffset + 2 * t.aiChannels > t.length) return false;
  return t.ffbStatusOffset < t.length;
}
constexpr bool allFit() {
  for (const ModuleType& t : kTypes)
    if (!fits(t)) return false;
  return true;
}
static_assert(allFit(), "a frame field lies outside its frame");

}  // namespace

const ModuleType* physicalModuleType(int code) noexcept {
  // Searches by code because a row's index is not its code: type 7 sits at index 6, and codes 6
  // and 10 have no row.
  for (const ModuleType& t : kTypes)
    if (t.code == code) return &t;
  return nullptr;
}

int frameLength(int code) noexcept {
  if (code == kVirtualIntType) return kVirtualIntLength;
  if (code == kVirtualMixedType) return kVirtualMixedLength;
  const ModuleType* t = physicalModuleType(code);
  // A length of 0 makes buildOutputFrame build nothing.
  return t ? t->length : 0;
}

}  // namespace zrn

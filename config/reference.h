// What each configuration key means, for the reference document (zrntelvo-check
// --reference). Sections, keys, readers, defaults, clamps and the files a key is read from
// are not written here: the generator takes them from the loader's own reads, and fails
// when a key it reads has no entry here or an entry names a key it never reads.
#pragma once
#include <cstddef>

namespace zrn {

struct SectionDoc {
  const char* section;
  const char* text;  // Markdown paragraphs
};

struct KeyDoc {
  const char* section;
  // The key; "<n>" stands for a module, effect or mapping number and "<j>" for a list
  // position, each matching the decimal number the loader writes there.
  const char* key;
  // Accepted values when the loader refuses or reinterprets others in ways the clamp
  // bounds do not show (empty: any value the reader gives; clamps are added by the generator).
  const char* range;
  const char* text;  // the effect, one short Markdown paragraph
};

const SectionDoc* sectionDocs(std::size_t* count) noexcept;
const KeyDoc* keyDocs(std::size_t* count) noexcept;

}  // namespace zrn

// The four configuration value readers. None fails: an absent key gives the default.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/profile.h"

namespace zrn {

// Decimal digits at the start of the value, with an optional minus; absent or empty gives
// def; anything else that is not a number reads as 0. Wraps modulo 2^32.
int32_t readInt(const IniFile& f, const char* section, const char* key, int32_t def);
// True exactly for "true" in any case; absent gives def.
bool readFlag(const IniFile& f, const char* section, const char* key, bool def);
// The longest leading decimal number of the value (absent: of def printed with "%f"),
// at most 254 characters examined, in double precision and then narrowed to float.
float readReal(const IniFile& f, const char* section, const char* key, float def);
inline constexpr std::size_t kMaxTextValue = 1499;
// The value, at most kMaxTextValue characters, or def when absent.
std::string readText(const IniFile& f, const char* section, const char* key, const char* def);

// One section of a file, looked up once for a run of reads of its keys; the file must not
// be loaded or parsed again while it is in use.
struct SectionReads {
  SectionReads(const IniFile& f, const char* name) : file(f), name(name), section(f.section(name)) {}
  const IniFile& file;
  const char* name;
  const IniFile::Section* section;
};
// readText's value without a copy: a view into the file's text or into def.
std::string_view readTextView(const SectionReads& s, const char* key, const char* def);

// Tools that explain a configuration watch every read: which file, section and key, read
// how, with which default (as text: "%d", "true"/"false", the real's "%f" text, the text),
// the bounds a value is clamped to after its read and the most characters a text keeps. Null (the default) costs one test per
// read at load.
enum class ReadKind { kInt, kFlag, kReal, kText };
class ReadObserver {
 public:
  virtual void read(const IniFile& f, const char* section, const char* key, ReadKind kind, const char* def) = 0;
  virtual void bounds(const char* section, const char* key, double lo, double hi) = 0;
  virtual void textLimit(const char* section, const char* key, std::size_t maxChars) = 0;

 protected:
  ~ReadObserver() = default;
};
void setReadObserver(ReadObserver* observer) noexcept;
// Called where a setting is clamped, so the bounds reach the observer.
void noteBounds(const char* section, const char* key, double lo, double hi);
// Called where a text setting is stored, with the most characters it keeps.
void noteTextLimit(const char* section, const char* key, std::size_t maxChars);

// Notes the key as the place of the next error line while a start keeps its failure
// (core/log.h LogErrorCapture); the readers note each key they read. For a check made
// after other reads, on a value read before.
void notePlace(const IniFile& f, const char* section, const char* key) noexcept;
void notePlaceAt(const IniFile& f, const char* section, const char* key, int line) noexcept;
void notePlaceFile(const char* path) noexcept;  // a fault of the file itself, in no key
// A key checked once every file is read: which file gave its value is no longer known.
void notePlaceKey(const char* section, const char* key) noexcept;

// The conversions behind the readers, for values taken out of lists.
int32_t parseLeadingInt(std::string_view v) noexcept;    // "" and non-numbers give 0
double parseLeadingReal(std::string_view v) noexcept;    // leading blanks skipped; 0 when none
// How many characters of v the real reader takes (leading blanks included); 0 for no number.
std::size_t leadingRealLength(std::string_view v) noexcept;
float narrowToFloat(double d) noexcept;                  // saturates to +-infinity out of range

}  // namespace zrn

/*
 * Turns a binding text into a record, tests devices against that record, and writes such a text
 * for a given device. parseJoystickBinding builds its result in a local and copies it out only on
 * success. bindingCandidates runs bindingMatches over a device list and returns indexes into that
 * list, not devices.
 */
#include "core/joystick_binding.h"

#include <cstdio>
#include <cstring>

#include "core/records.h"

namespace zrn {
namespace {

// 1 to 4 hexadecimal digits; the position after them, or nullptr.
const char* hexWord(const char* p, uint16_t* out) noexcept {
  unsigned v = 0;
  int digits = 0;
  // Up to five digits are taken so that a fifth is noticed and refused below: "046d1" gives
  // nullptr instead of stopping after "046d".
  for (; digits < 5; ++digits, ++p) {
    const char c = *p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // "c29b" builds up as 12, 194, 3113, 49819.
    v = v * 16 + static_cast<unsigned>(d);
  }
  if (digits == 0 || digits > 4) return nullptr;
  *out = static_cast<uint16_t>(v);
  return p;
}

bool startsWith(const char* p, const char* word) noexcept { return std::strncmp(p, word, std::strlen(word)) == 0; }

}  // namespace

bool parseJoystickBinding(const char* value, JoystickBinding* out) noexcept {
  if (!value || !out) return false;
  JoystickBinding b;
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  p = hexWord(p, &b.vendor);
  if (!p || *p != ':') return false;
  p = hexWord(p + 1, &b.product);
  if (!p) return false;
  while (*p == ' ' || *p == '\t') ++p;
  // With nothing after the ids, by stays kIds and the ids alone decide a match.
  if (*p != '\0') {
    struct {
      const char* word;
      JoystickBinding::By by;
    } const kinds[] = {{"serial=", JoystickBinding::By::kSerial},
                       {"path=", JoystickBinding::By::kPath},
                       {"name=", JoystickBinding::By::kName}};
    bool known = false;
    for (const auto& k : kinds)
      if (startsWith(p, k.word)) {
        b.by = k.by;
        p += std::strlen(k.word);
        known = true;
        break;
      }
    std::size_t len = std::strlen(p);
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\t')) --len;
    // The text must leave room for its terminator, so 127 characters is the longest accepted.
    // Trailing blanks are already trimmed, so "serial=" followed only by spaces is refused.
    if (!known || len == 0 || len >= sizeof b.text) return false;
    std::memcpy(b.text, p, len);
    b.text[len] = '\0';
  }
  b.set = true;
  copyText(b.value, sizeof b.value, value);
  *out = b;
  return true;
}

bool bindingMatches(const JoystickBinding& b, const platform::JoystickIdentity& d) noexcept {
  if (!b.set || b.broken || b.vendor != d.vendor || b.product != d.product) return false;
  switch (b.by) {
    // Serial and path must match in letter case too; only the name ignores it.
    case JoystickBinding::By::kSerial: return std::strcmp(b.text, d.serial) == 0;
    case JoystickBinding::By::kPath: return std::strcmp(b.text, d.path) == 0;
    case JoystickBinding::By::kName: return equalsIgnoreCase(b.text, d.name);
    default: return true;
  }
}

void formatJoystickBinding(const platform::JoystickIdentity& d, char* out, std::size_t cap) noexcept {
  // The first non-empty of serial, path and name is used; if all are empty, the ids stand alone.
  const char* kind = d.serial[0] ? "serial" : d.path[0] ? "path" : "name";
  const char* text = d.serial[0] ? d.serial : d.path[0] ? d.path : d.name;
  if (text[0])
    std::snprintf(out, cap, "%04x:%04x %s=%s", d.vendor, d.product, kind, text);
  else
    std::snprintf(out, cap, "%04x:%04x", d.vendor, d.product);
}

int bindingCandidates(const JoystickBinding& b, const platform::JoystickIdentity* list, int n, int* out,
                      int cap) noexcept {
  int count = 0;
  for (int i = 0; i < n && count < cap; ++i) {
    if (!bindingMatches(b, list[i])) continue;
    int at = count++;
    // Insertion sort: entries with a greater path move up one place. Paths "b", "a", "c" give the
    // indexes 1, 0, 2, and equal paths keep their list order.
    for (; at > 0 && std::strcmp(list[out[at - 1]].path, list[i].path) > 0; --at) out[at] = out[at - 1];
    out[at] = i;
  }
  return count;
}

}  // namespace zrn

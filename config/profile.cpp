#include "config/profile.h"

#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/records.h"
#include "platform/platform.h"

namespace zrn {
namespace {

bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

std::string_view trim(std::string_view s) noexcept {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A NUL byte ends a name or a value.
std::string_view cutAtNul(std::string_view s) noexcept {
  std::size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

std::string_view stripQuotes(std::string_view v) noexcept {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// UTF-8 (after a byte-order mark) into Windows-1252, as the platform decodes it: each
// maximal ill-formed part becomes one replacement character, which has no 1252 form ("?").
// NUL bytes are kept so that they still end the name or value they sit in.
std::string decodeUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  char one[8];
  std::size_t i = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < n) {
    unsigned c = at(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Continuation bytes a lead byte takes; the second byte's range excludes overlong
    // forms, surrogates and code points above U+10FFFF.
    int extra = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      lo = c == 0xE0 ? 0xA0 : 0x80;
      hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      lo = c == 0xF0 ? 0x90 : 0x80;
      hi = c == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t k = i + 1;
    int got = 0;
    while (got < extra && k < n && at(k) >= lo && at(k) <= hi) {
      ++k, ++got;
      lo = 0x80, hi = 0xBF;
    }
    if (extra == 0 || got < extra) {
      out += '?';
      i = extra == 0 ? i + 1 : k;
      continue;
    }
    // One code point: through the log's converter, which knows the 1252 table.
    char utf8[5] = {};
    in.copy(utf8, k - i, i);
    utf8ToCp1252(utf8, one, sizeof one);
    out += one;
    i = k;
  }
  return out;
}

}  // namespace

std::string decodeUtf8Text(std::string_view utf8) { return decodeUtf8(utf8); }

IniFile::Name::Name(std::string_view s) : text(s), hash(FoldHash{}(s)) {}

std::size_t IniFile::FoldHash::operator()(std::string_view s) const noexcept {
  return static_cast<std::size_t>(foldedNameHash(s.data(), s.size()));
}

bool IniFile::FoldEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  return equalsIgnoreCase(a, b);
}

bool IniFile::load(const char* path) {
  std::string content;
  if (!path || !platform::fileRead(path, &content)) {
    sections_.clear();
    ignored_.clear();
    path_.clear();
    return false;
  }
  parse(content);
  path_ = path;
  return true;
}

void IniFile::parse(std::string_view content) {
  sections_.clear();
  ignored_.clear();
  path_.clear();
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  if (content.size() >= 3 && content.compare(0, 3, kBom) == 0) {
    parseLines(decodeUtf8(content.substr(3)));
  } else {
    parseLines(content);
  }
}

void IniFile::parseLines(std::string_view text) {
  Section* current = nullptr;  // nullptr: a later duplicate section, whose keys are ignored
  bool inSection = false;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  int lineNo = 1;  // as an editor counts: CR LF, LF or a lone CR ends a line
  while (pos < n) {
    std::size_t end = pos;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line = trim(text.substr(pos, end - pos));
    const int here = lineNo;
    while (end < n && (text[end] == '\r' || text[end] == '\n')) {
      if (text[end] == '\n' || end + 1 >= n || text[end + 1] != '\n') ++lineNo;
      ++end;
    }
    pos = end;
    if (line.empty()) continue;

    if (line.front() == '[') {
      std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        std::string_view name = trim(cutAtNul(line.substr(1, close - 1)));
        auto [it, added] = sections_.try_emplace(Name(name));
        current = added ? &it->second : nullptr;
        if (added)
          it->second.line = here;
        else
          ignored_.emplace_back(std::string(name), here);
        inSection = true;
        continue;
      }
    }
    if (!inSection) {  // keys before any header belong to a nameless section
      current = &sections_.try_emplace(Name({})).first->second;
      current->line = here;
      inSection = true;
    }
    if (!current) continue;

    std::size_t eq = line.find('=');
    std::string_view key = trim(cutAtNul(line.substr(0, eq)));
    auto [it, added] = current->keys.try_emplace(Name(key));
    if (!added) continue;
    it->second.line = here;
    if (eq != std::string_view::npos) {
      it->second.hasValue = true;
      it->second.value = std::string(stripQuotes(trim(cutAtNul(line.substr(eq + 1)))));
    }
  }
}

const std::string* IniFile::find(std::string_view section, std::string_view key) const noexcept {
  return lookup(section, key).value;
}

IniFile::Found IniFile::lookup(std::string_view section, std::string_view key) const noexcept {
  auto s = sections_.find(section);
  if (s == sections_.end()) return {nullptr, 0};
  auto k = s->second.keys.find(key);
  if (k == s->second.keys.end()) return {nullptr, 0};
  return {k->second.hasValue ? &k->second.value : nullptr, k->second.line};
}

bool IniFile::hasSection(std::string_view section) const noexcept {
  return sections_.find(section) != sections_.end();
}

int IniFile::sectionLine(std::string_view section) const noexcept {
  auto s = sections_.find(section);
  return s == sections_.end() ? 0 : s->second.line;
}

int IniFile::keyLine(std::string_view section, std::string_view key) const noexcept {
  auto s = sections_.find(section);
  if (s == sections_.end()) return 0;
  auto k = s->second.keys.find(key);
  return k == s->second.keys.end() ? 0 : k->second.line;
}

}  // namespace zrn

// Our own INI reader: each file is read and parsed once, then keys are looked up in memory.
// It follows the platform profile reader where the configuration rules leave it open:
// lines end at any run of CR/LF; blanks are space, TAB, LF, VT, FF, CR and 0x1A; a header is
// a line starting with "[" that holds a "]"; only the first section of a name is searched;
// the first occurrence of a key counts, also when it has no "="; nothing is a comment; one
// pair of matching quotes around a value is dropped; a NUL ends a name or value; a file that
// starts with a UTF-8 byte-order mark is decoded into Windows-1252.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zrn {

// UTF-8 text as the reader decodes a file that starts with a byte-order mark: into
// Windows-1252, each ill-formed part one "?".
std::string decodeUtf8Text(std::string_view utf8);

class IniFile {
 public:
  // Reads and parses the file; false when it cannot be opened for reading.
  bool load(const char* path);
  // Parses text already in memory (the bytes of a file). Replaces any earlier content.
  void parse(std::string_view content);
  // The value of the first occurrence of key in the first section of that name, or nullptr
  // when the key is absent, or present without "=" (both give the caller's default).
  const std::string* find(std::string_view section, std::string_view key) const noexcept;
  // The value (nullptr when absent or without "=") and the line of a key, in one lookup.
  struct Found {
    const std::string* value;
    int line;  // 0 when the key is absent
  };
  Found lookup(std::string_view section, std::string_view key) const noexcept;
  // True when a section of that name exists (a header line was seen).
  bool hasSection(std::string_view section) const noexcept;

  // Where things came from, for tools that explain a configuration: the path given to
  // load() ("" after parse()), the 1-based line of a section's header and of a key's first
  // occurrence (0 when absent; keys before any header sit in the section named "").
  const std::string& path() const noexcept { return path_; }
  int sectionLine(std::string_view section) const noexcept;
  int keyLine(std::string_view section, std::string_view key) const noexcept;
  struct KeyInfo {
    std::string_view section, key;
    const std::string* value;  // nullptr for a key without "="
    int line;
  };
  struct SectionInfo {
    std::string_view name;
    int line;
  };
  // Every section (the first of each name) and its keys, in no particular order; and the
  // header lines of later sections of an earlier name, whose keys are ignored.
  template <class F>
  void forEachKey(F&& f) const {
    for (const auto& [s, sec] : sections_)
      for (const auto& [k, e] : sec.keys) f(KeyInfo{s, k, e.hasValue ? &e.value : nullptr, e.line});
  }
  template <class F>
  void forEachSection(F&& f) const {
    for (const auto& [s, sec] : sections_) f(SectionInfo{s, sec.line});
  }
  const std::vector<std::pair<std::string, int>>& ignoredSections() const noexcept { return ignored_; }

 private:
  // A stored section or key name with its folded hash, computed once when it is stored:
  // a table that keeps no hash in its nodes (libstdc++'s, for a hash it deems fast) asks
  // for the hash of every node a lookup walks past.
  struct Name {
    explicit Name(std::string_view s);
    operator std::string_view() const noexcept { return text; }
    std::string text;
    std::size_t hash;
  };
  // ASCII case-folding hash and equality, so lookups need no folded copy of the name.
  struct FoldHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
    std::size_t operator()(const Name& n) const noexcept { return n.hash; }
  };
  struct FoldEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  struct Entry {
    std::string value;
    bool hasValue = false;
    int line = 0;
  };
  struct Section {
    std::unordered_map<Name, Entry, FoldHash, FoldEqual> keys;  // first occurrence wins
    int line = 0;
  };
  void parseLines(std::string_view text);
  std::unordered_map<Name, Section, FoldHash, FoldEqual> sections_;
  std::vector<std::pair<std::string, int>> ignored_;
  std::string path_;
};

}  // namespace zrn

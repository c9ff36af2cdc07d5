// Our own INI reader: each file is read and parsed once, then keys are looked up in memory.
// It follows the platform profile reader where the configuration rules leave it open.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zrn {

class IniFile {
 public:
  // Reads and parses the file; false when it cannot be opened for reading.
  bool load(const char* path);
  // Parses text already in memory (the bytes of a file).
  void parse(std::string_view content);
  // The value of the first occurrence of key in the first section of that name, or nullptr
  // when the key is absent, or present without "=" (both give the caller's default).
  const std::string* find(std::string_view section, std::string_view key) const noexcept;

 private:
  struct Entry {
    std::string key;
    std::string value;
    bool hasValue;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;  // first occurrence of each key is kept first
  };
  std::vector<Section> sections_;
  // Lookup structures are private to the implementation.
  friend struct IniIndex;
  std::vector<std::size_t> index_;
};

}  // namespace zrn

// Test helpers for tests that write files: a fresh temporary folder per test, whole-file
// read and write, and a scoped change of working directory (the log file name is relative).
#pragma once
#include <string>
#include <string_view>

namespace zrn::test {

// A fresh folder under the system temp dir, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Writes bytes as the whole file; false when it cannot be written.
bool writeFile(const std::string& path, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Changes the working directory for its lifetime and restores the previous one.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

}  // namespace zrn::test

/*
 * Sets up and clears away the files a test works on. The constructors throw when they cannot do
 * their job, while both destructors take an error_code and drop it, so a failed clean-up does not
 * throw out of a destructor.
 */
#include "tests/support/testdir.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace zrn::test {

namespace fs = std::filesystem;

// create_directory fails on an existing name, so a fresh random name is ours alone
// (the same guarantee mkdtemp gives, on every platform).
TempDir::TempDir() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
  const fs::path base = fs::temp_directory_path();
  // A false result means a taken name or a real error. Both go on to the next random name, and
  // after 100 failures the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "zrn_test_%016llx", static_cast<unsigned long long>(gen()));
    std::error_code ec;
    if (fs::create_directory(base / name, ec)) {
      path_ = (base / name).string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// old_ is filled before the body changes the directory, so it holds the previous one.
ScopedChdir::ScopedChdir(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

}  // namespace zrn::test

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zrn::platform {

bool fileRead(const char* path, std::string* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool fileExists(const char* path) noexcept {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool fileCreate(const char* path) noexcept {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  return std::fclose(f) == 0;
}

bool fileAppend(const char* path, const void* data, std::size_t len) noexcept {
  FILE* f = std::fopen(path, "ab");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, len, f) == len;
  return (std::fclose(f) == 0) && ok;
}

bool fileReplace(const char* path, const void* data, std::size_t len) noexcept {
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, len, f) == len;
  ok = (std::fflush(f) == 0) && ok;
  ok = (fsync(fileno(f)) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

void consoleWrite(const char* text) noexcept {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

bool consoleIsTerminal() noexcept { return isatty(0) == 1 && isatty(1) == 1; }

}  // namespace zrn::platform

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zrn::platform {

bool fileRead(const char* path, std::string* out, std::size_t maxBytes) {
  if (!path) return false;
  // Non-blocking, so that a FIFO without a writer cannot hold the open; refused below.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxBytes;
  if (ok) {
    out->clear();
    char buf[65536];
    // The size may grow while we read: stop one byte past the limit.
    for (;;) {
      const std::size_t want = std::min(sizeof buf, maxBytes + 1 - out->size());
      const ssize_t n = ::read(fd, buf, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      out->append(buf, static_cast<std::size_t>(n));
      if (out->size() > maxBytes) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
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
  if (!path) return false;
  std::string tmp;
  try {
    tmp = std::string(path) + ".XXXXXX";  // unique, in the same folder: rename stays one step
  } catch (...) {
    return false;
  }
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // The new file keeps the permissions of the one it replaces.
  struct stat st {};
  bool ok = ::stat(path, &st) != 0 || ::fchmod(fd, st.st_mode & 07777) == 0;
  const char* p = static_cast<const char*>(data);
  for (std::size_t left = len; ok && left > 0;) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  std::string dir(path);
  const std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void consoleWrite(const char* text) noexcept {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

bool consoleIsTerminal() noexcept { return isatty(0) == 1 && isatty(1) == 1; }

}  // namespace zrn::platform

/*
 * Gives the Linux device code its file access: paths under a replaceable root folder, small reads,
 * numbered directory entries, change detection and non-blocking record streams. The root and its
 * generation share one mutex; the input watch compares that generation to notice a new root and
 * set itself up again.
 */
#include "platform/linux/device_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/messages.h"
#include "platform/platform.h"

namespace zrn::platform {
namespace {
Mutex gRootMu;
char gRoot[512] = "";  // guarded by gRootMu
unsigned gGeneration = 0;  // guarded by gRootMu
}  // namespace

void setDeviceRoot(const char* folder) noexcept {
  LockGuard g(gRootMu);
  std::snprintf(gRoot, sizeof gRoot, "%s", folder ? folder : "");
  // Counts every call, even one that sets the same folder again.
  ++gGeneration;
}

namespace linuxdev {

bool devicePath(char* out, std::size_t cap, const char* fmt, ...) noexcept {
  int n;
  {
    // The lock covers only the copy of the root, which is put in front of the path: root "/tmp/r"
    // and "/dev/input" give "/tmp/r/dev/input".
    LockGuard g(gRootMu);
    n = std::snprintf(out, cap, "%s", gRoot);
  }
  if (n < 0 || static_cast<std::size_t>(n) >= cap) return false;
  va_list ap;
  va_start(ap, fmt);
  const int m = std::vsnprintf(out + n, cap - static_cast<std::size_t>(n), fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the full text needs, so a path that was cut short gives false.
  return m >= 0 && static_cast<std::size_t>(n + m) < cap;
}

bool readSmallFile(const char* path, char* out, std::size_t cap, std::size_t* len) noexcept {
  if (cap == 0) return false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::size_t have = 0;
  // One byte is kept for the terminator: cap 8 reads at most 7 bytes, and a longer file is cut but
  // still gives true.
  while (have + 1 < cap) {
    const ssize_t n = ::read(fd, out + have, cap - 1 - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out[have] = '\0';
  if (len) *len = have;
  return true;
}

int numberedEntries(const char* folder, const char* prefix, unsigned* out, int cap) noexcept {
  DIR* dir = ::opendir(folder);
  if (!dir) return 0;
  const std::size_t plen = std::strlen(prefix);
  int count = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, prefix, plen) != 0) continue;
    const char* digits = e->d_name + plen;
    // With prefix "event", "event12" gives 12 while "event" and "eventx" are skipped. At most six
    // digits keeps v from overflowing.
    if (*digits == '\0' || std::strlen(digits) > 6) continue;
    unsigned v = 0;
    bool ok = true;
    for (const char* c = digits; *c; ++c) {
      if (*c < '0' || *c > '9') ok = false;
      v = v * 10 + static_cast<unsigned>(*c - '0');
    }
    if (ok && count < cap) out[count++] = v;
  }
  ::closedir(dir);
  // readdir promises no order, so the numbers are sorted here.
  std::sort(out, out + count);
  return count;
}

unsigned rootGeneration() noexcept {
  LockGuard g(gRootMu);
  return gGeneration;
}

namespace {

struct InputWatch {
  Mutex mu;
  int fd = -1;             // guarded by mu
  bool watching = false;
  unsigned root = ~0u;     // the root generation the watch was set for
  double lastTryMs = -1e18;
  unsigned generation = 0;
  ~InputWatch() {
    if (fd >= 0) ::close(fd);
  }

  void arm() noexcept {
    const double now = deviceClockMs();
    const unsigned r = rootGeneration();
    // While the root is unchanged, a failed watch is retried at most once a second; a new root is
    // handled at once.
    if (r == root && (watching || now - lastTryMs < 1000.0)) return;
    if (r != root) ++generation;  // other files altogether
    root = r;
    lastTryMs = now;
    // Closing the inotify descriptor also removes its old watch.
    if (fd >= 0) ::close(fd);
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    char folder[512];
    watching = fd >= 0 && devicePath(folder, sizeof folder, "/dev/input") &&
               ::inotify_add_watch(fd, folder, IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM) >= 0;
    if (watching) ++generation;  // what changed while nobody watched is looked at once
  }

  unsigned poll() noexcept {
    LockGuard g(mu);
    arm();
    if (!watching) return generation;
    alignas(inotify_event) char buf[4096];
    // At most eight reads bound the time spent here; events left over raise the generation on the
    // next poll.
    for (int reads = 0; reads < 8; ++reads) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        // IN_IGNORED (the folder went away) or an error: watch again when the folder is back.
        if (n < 0 && errno != EAGAIN) watching = false;
        break;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_IGNORED) watching = false;
        // Each event raises the number, so a difference tells that something changed, not how
        // much.
        ++generation;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return generation;
  }
};

InputWatch gWatch;

}  // namespace

unsigned inputGeneration() noexcept { return gWatch.poll(); }

// Mixes device, inode and device number to help tell apart files that take turns under one path; 0
// means stat failed.
uint64_t fileIdentity(const char* path) noexcept {
  struct stat st{};
  if (::stat(path, &st) != 0) return 0;
  return (static_cast<uint64_t>(st.st_dev) << 40) ^ static_cast<uint64_t>(st.st_ino) ^
         (static_cast<uint64_t>(st.st_rdev) << 20);
}

const char* errorText(int code) noexcept { return code == 0 ? "fin del flujo de eventos" : std::strerror(code); }

bool RecordStream::open(const char* path) noexcept {
  close();
  fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st{};
  // Remembered because end of file means different things to readSome for a regular file and for a
  // device.
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  carried_ = 0;
  return true;
}

void RecordStream::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  carried_ = 0;
}

// kDrained with *got above 0 delivers bytes, and with 0 it means nothing is there yet. kGone ends
// the stream and is the only result that sets *why, where 0 stands for end of stream, as errorText
// expects.
RecordStream::End RecordStream::readSome(unsigned char* buf, std::size_t cap, long* got, int* why) noexcept {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, cap);
    if (n > 0) {
      *got = n;
      return End::kDrained;
    }
    if (n == 0) {
      *got = 0;
      if (regular_) return End::kDrained;  // a file that may grow: nothing more yet
      *why = 0;
      return End::kGone;
    }
    if (errno == EINTR) continue;
    *got = 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return End::kDrained;
    *why = errno;
    return End::kGone;
  }
}

}  // namespace linuxdev
}  // namespace zrn::platform

// The host lock is an abstract Unix socket named after the port: it needs no file, goes
// with the process however it ends, and lives in the network namespace, as the port does.
// It listens, so that another process can connect and learn its holder from the
// connection's credentials; the connections are never accepted, so once its backlog is
// full the holder is found by a second abstract name that carries its id, as the
// network namespace's list of Unix sockets shows it.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

constexpr int kMaxHeld = 8;
constexpr int kBacklog = 64;  // refused starts that can still learn the holder's id

Mutex gHeldLock;
uint16_t gHeldPort[kMaxHeld];
int gHeldCount = 0;  // under gHeldLock

socklen_t lockAddress(uint16_t port, sockaddr_un* a) noexcept {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // sun_path[0] stays 0: an abstract name, no file.
  const int n = std::snprintf(a->sun_path + 1, sizeof a->sun_path - 1, "ZRNTelvo.host.%u", port);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
}

socklen_t pidAddress(uint16_t port, int pid, sockaddr_un* a) noexcept {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  const int n = std::snprintf(a->sun_path + 1, sizeof a->sun_path - 1, "ZRNTelvo.host.%u.pid.%d", port, pid);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
}

// The holder's id from its second name in /proc/net/unix; 0 when it is not there.
int holderNamed(uint16_t port) noexcept {
  FILE* f = std::fopen("/proc/net/unix", "re");
  if (!f) return 0;
  char want[64];
  const int n = std::snprintf(want, sizeof want, "@ZRNTelvo.host.%u.pid.", port);
  int pid = 0;
  char line[512];
  while (pid == 0 && std::fgets(line, sizeof line, f)) {
    const char* at = std::strstr(line, want);
    if (at) pid = std::atoi(at + n);
  }
  std::fclose(f);
  return pid;
}

int holderOf(const sockaddr_un& a, socklen_t len) noexcept {
  const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c < 0) return 0;
  int pid = 0;
  if (::connect(c, reinterpret_cast<const sockaddr*>(&a), len) == 0) {
    ucred cred{};
    socklen_t n = sizeof cred;
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &n) == 0) pid = static_cast<int>(cred.pid);
  }
  ::close(c);
  return pid;
}

}  // namespace

int hostLockTake(uint16_t port, int* holderPid) noexcept {
  *holderPid = 0;
  LockGuard g(gHeldLock);
  for (int i = 0; i < gHeldCount; ++i)
    if (gHeldPort[i] == port) return 1;
  if (gHeldCount == kMaxHeld) return -1;
  sockaddr_un a;
  const socklen_t len = lockAddress(port, &a);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *holderPid = errno;
    return -1;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0) {
    const int e = errno;
    ::close(fd);
    if (e != EADDRINUSE) {
      *holderPid = e;
      return -1;
    }
    *holderPid = holderOf(a, len);
    if (*holderPid == 0) *holderPid = holderNamed(port);
    return 0;
  }
  ::listen(fd, kBacklog);
  // The second name, kept with the lock; without it the first refused starts still learn the id.
  const int named = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un p;
  const socklen_t plen = pidAddress(port, static_cast<int>(::getpid()), &p);
  if (named >= 0 && ::bind(named, reinterpret_cast<const sockaddr*>(&p), plen) != 0) ::close(named);
  gHeldPort[gHeldCount++] = port;  // fd stays open until the process ends
  return 1;
}

}  // namespace zrn::platform

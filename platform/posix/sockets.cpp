/*
 * Implements IPv4 UDP sockets on the POSIX calls, with a strict address parser beside them. An
 * Endpoint keeps its address in network byte order and its port in host order; toSockaddr converts
 * on the way out, socketRecvFrom on the way in. fail() copies errno into a per-thread slot that
 * socketLastError reads, so a caller asks on the thread that saw the failure. socketLocalPort and
 * socketLastReceiveAgeMs leave that slot alone.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#if __has_include(<linux/sockios.h>)
#include <linux/sockios.h>  // SIOCGSTAMPNS
#endif
#include <unistd.h>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

// Like the Windows socket layer, the last error is kept per thread and only a failing
// socket call changes it.
thread_local int tLastSocketError = 0;

// Must run right after the failed call, before anything else can change errno. The bool functions
// drop the -1 with a comma.
int fail() noexcept {
  tLastSocketError = errno;
  return -1;
}

sockaddr_in toSockaddr(const Endpoint& e) noexcept {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = e.addr;
  a.sin_port = htons(e.port);
  return a;
}

}  // namespace

const int kSocketWouldBlock = EWOULDBLOCK;

bool parseIPv4(const char* s, uint32_t* out) noexcept {
  if (!s) return false;
  uint32_t host = 0;
  for (int part = 0; part < 4; ++part) {
    if (*s < '0' || *s > '9') return false;
    unsigned v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
      v = v * 10 + static_cast<unsigned>(*s - '0');
      // Caps value and length: 256 fails on its third digit, 0001 on its fourth. Leading zeros
      // stay decimal, so 010 is 10.
      if (++digits > 3 || v > 255) return false;
      ++s;
    }
    host = (host << 8) | v;
    if (part < 3) {
      if (*s != '.') return false;
      ++s;
    }
  }
  if (*s != '\0') return false;
  *out = htonl(host);
  return true;
}

bool socketsInit() noexcept { return true; }

Socket udpSocket() noexcept {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) return fail(), kInvalidSocket;
  return s;
}

bool socketNonBlocking(Socket s) noexcept {
  // F_SETFL replaces the status flags as a set, so the present ones are read first and kept.
  int fl = fcntl(static_cast<int>(s), F_GETFL, 0);
  if (fl < 0 || fcntl(static_cast<int>(s), F_SETFL, fl | O_NONBLOCK) < 0) return fail(), false;
  return true;
}

bool socketReuseAddress(Socket s) noexcept {
  int one = 1;
  if (setsockopt(static_cast<int>(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail(), false;
  return true;
}

bool socketBind(Socket s, const Endpoint& local) noexcept {
  sockaddr_in a = toSockaddr(local);
  if (::bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail(), false;
  return true;
}

uint16_t socketLocalPort(Socket s) noexcept {
  // errno is put back, so asking for the port cannot disturb an error the caller has yet to read.
  const int saved = errno;
  sockaddr_in a{};
  socklen_t al = sizeof a;
  const bool ok = ::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &al) == 0;
  errno = saved;
  return ok && a.sin_family == AF_INET ? ntohs(a.sin_port) : 0;
}

int socketSendTo(Socket s, const void* data, std::size_t len, const Endpoint& to) noexcept {
  sockaddr_in a = toSockaddr(to);
  ssize_t n = ::sendto(static_cast<int>(s), data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (n < 0) return fail();
  return static_cast<int>(n);
}

int socketRecvFrom(Socket s, void* buf, std::size_t cap, Endpoint* from, char fromAddr[16]) noexcept {
  sockaddr_in a{};
  socklen_t al = sizeof a;
  // MSG_TRUNC gives a datagram's whole length: one larger than the buffer is refused, as
  // the Windows socket layer does (WSAEMSGSIZE), instead of being decoded cut short.
  ssize_t n = ::recvfrom(static_cast<int>(s), buf, cap, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &al);
  if (n < 0) return fail();
  // With cap 1200, a 1500-byte datagram gives n = 1500 and is refused, though it has left the
  // queue. recvfrom itself succeeded, so the error code is set by hand.
  if (static_cast<std::size_t>(n) > cap) {
    tLastSocketError = EMSGSIZE;
    return -1;
  }
  if (from) {
    from->addr = a.sin_addr.s_addr;
    from->port = ntohs(a.sin_port);
  }
  if (fromAddr) formatIPv4(a.sin_addr.s_addr, fromAddr);
  // 0 means an empty datagram, not an end of stream.
  return static_cast<int>(n);
}

bool socketLastReceiveAgeMs(Socket s, double* ageMs) noexcept {
#ifdef SIOCGSTAMPNS
  // One ioctl, no allocation; the kernel stamps every datagram once a socket asked.
  timespec stamp{}, now{};
  if (::ioctl(static_cast<int>(s), SIOCGSTAMPNS, &stamp) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
    return false;
  // Stamp 10.9 s, now 11.1 s: 1000 - 800 = 200 ms.
  const double age = static_cast<double>(now.tv_sec - stamp.tv_sec) * 1000.0 +
                     static_cast<double>(now.tv_nsec - stamp.tv_nsec) / 1e6;
  if (!(age >= 0 && age < 60000)) return false;  // a stamp from before a clock step
  *ageMs = age;
  return true;
#else
  (void)s;
  (void)ageMs;
  return false;
#endif
}

bool socketShutdown(Socket s) noexcept {
  if (::shutdown(static_cast<int>(s), SHUT_RDWR) != 0) {
    // A UDP socket that never connected reports ENOTCONN: not a failure to close.
    if (errno == ENOTCONN) return true;
    fail();
    return false;
  }
  return true;
}

bool socketClose(Socket s) noexcept {
  // Not retried after EINTR: Linux has released the descriptor by then, and its number may already
  // be in use again.
  if (::close(static_cast<int>(s)) == 0) return true;
  fail();
  return false;
}

int socketLastError() noexcept { return tLastSocketError; }
void socketClearError() noexcept { tLastSocketError = 0; }

}  // namespace zrn::platform

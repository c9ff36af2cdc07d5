#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <atomic>
#include <cstdio>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

SOCKET raw(Socket s) noexcept { return static_cast<SOCKET>(s); }

// The socket layer's own last error is the thread's system error, which any other call
// may change (appending to an existing file sets it even on success). The cycle reads
// the socket error after logging and waiting, so it is kept apart: per thread, and only
// a failing socket call changes it.
thread_local int tLastSocketError = 0;

int fail() noexcept {
  const int e = WSAGetLastError();
  tLastSocketError = e;
  WSASetLastError(e);  // the thread-local store may have touched the system error
  return -1;
}

sockaddr_in toSockaddr(const Endpoint& e) noexcept {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = e.addr;
  a.sin_port = htons(e.port);
  return a;
}

int clampLen(std::size_t len) noexcept { return len > 0x7fffffffu ? 0x7fffffff : static_cast<int>(len); }

// One dotted part: 1 to 3 decimal digits, at most 255. Advances s past it.
bool parsePart(const char*& s, unsigned* v) noexcept {
  unsigned n = 0;
  int digits = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    n = n * 10 + static_cast<unsigned>(*s - '0');
    if (++digits > 3 || n > 255) return false;
  }
  *v = n;
  return digits > 0;
}

}  // namespace

const int kSocketWouldBlock = WSAEWOULDBLOCK;  // 10035

bool parseIPv4(const char* s, uint32_t* out) noexcept {
  if (!s) return false;
  uint32_t host = 0;
  for (int part = 0; part < 4; ++part) {
    unsigned v;
    if (!parsePart(s, &v)) return false;
    host = (host << 8) | v;
    if (part < 3 && *s++ != '.') return false;
  }
  if (*s != '\0') return false;
  *out = htonl(host);
  return true;
}

bool socketsInit() noexcept {
  // Once per process after the first success (the layer stays up until the process ends);
  // a failure is tried again by the next call.
  static std::atomic<bool> started{false};
  if (started.load(std::memory_order_acquire)) return true;
  WSADATA d;
  int rc = WSAStartup(MAKEWORD(2, 2), &d);
  if (rc != 0) {
    WSASetLastError(rc);
    return fail(), false;
  }
  if (LOBYTE(d.wVersion) != 2 || HIBYTE(d.wVersion) != 2) {
    WSACleanup();
    WSASetLastError(WSAVERNOTSUPPORTED);
    return fail(), false;
  }
  started.store(true, std::memory_order_release);
  return true;
}

Socket udpSocket() noexcept {
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return fail(), kInvalidSocket;
  // Not inherited by processes the host starts.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  // A datagram socket on Windows otherwise reports an earlier "port unreachable" as a
  // failed receive (10054); modules that are switched off must look like silence, as on
  // every other platform. Best effort: a layer without the option keeps its behaviour.
  BOOL report = FALSE;
  DWORD unused = 0;
  const int saved = WSAGetLastError();
  if (WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &unused, nullptr, nullptr) != 0)
    WSASetLastError(saved);
  return static_cast<Socket>(s);
}

bool socketNonBlocking(Socket s) noexcept {
  u_long on = 1;
  if (ioctlsocket(raw(s), FIONBIO, &on) != 0) return fail(), false;
  return true;
}

bool socketReuseAddress(Socket s) noexcept {
  BOOL on = TRUE;
  if (setsockopt(raw(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return fail(), false;
  return true;
}

bool socketBind(Socket s, const Endpoint& local) noexcept {
  sockaddr_in a = toSockaddr(local);
  if (::bind(raw(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return fail(), false;
  return true;
}

uint16_t socketLocalPort(Socket s) noexcept {
  const int saved = WSAGetLastError();
  sockaddr_in a{};
  int al = sizeof a;
  const bool ok = ::getsockname(raw(s), reinterpret_cast<sockaddr*>(&a), &al) == 0;
  WSASetLastError(saved);
  return ok && a.sin_family == AF_INET ? ntohs(a.sin_port) : 0;
}

int socketSendTo(Socket s, const void* data, std::size_t len, const Endpoint& to) noexcept {
  sockaddr_in a = toSockaddr(to);
  int n = ::sendto(raw(s), static_cast<const char*>(data), clampLen(len), 0, reinterpret_cast<const sockaddr*>(&a),
                   sizeof a);
  return n == SOCKET_ERROR ? fail() : n;
}

int socketRecvFrom(Socket s, void* buf, std::size_t cap, Endpoint* from, char fromAddr[16]) noexcept {
  sockaddr_in a{};
  int al = sizeof a;
  int n = ::recvfrom(raw(s), static_cast<char*>(buf), clampLen(cap), 0, reinterpret_cast<sockaddr*>(&a), &al);
  if (n == SOCKET_ERROR) return fail();
  if (from) {
    from->addr = a.sin_addr.s_addr;
    from->port = ntohs(a.sin_port);
  }
  if (fromAddr) formatIPv4(a.sin_addr.s_addr, fromAddr);
  return n;
}

// Winsock stamps no received datagram for a plain socket: the read's time stands in.
bool socketLastReceiveAgeMs(Socket, double*) noexcept { return false; }

bool socketShutdown(Socket s) noexcept {
  const int before = WSAGetLastError();
  if (::shutdown(raw(s), SD_BOTH) != 0) {
    // A datagram socket that never connected may report WSAENOTCONN: not a failure to
    // close, and not an error the caller should see afterwards.
    if (WSAGetLastError() == WSAENOTCONN) {
      WSASetLastError(before);
      return true;
    }
    fail();
    return false;
  }
  return true;
}

bool socketClose(Socket s) noexcept {
  if (::closesocket(raw(s)) == 0) return true;
  fail();
  return false;
}

int socketLastError() noexcept {
  const DWORD system = GetLastError();  // reading the thread-local store leaves it as it was
  const int e = tLastSocketError;
  SetLastError(system);
  return e;
}
void socketClearError() noexcept {
  const DWORD system = GetLastError();
  tLastSocketError = 0;
  SetLastError(system);
}

}  // namespace zrn::platform

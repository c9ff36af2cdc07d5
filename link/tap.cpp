#include "link/tap.h"

namespace zrn {

std::atomic<DatagramTap> datagramTap{nullptr};
std::atomic<DatagramTap> channelTap{nullptr};

int sendDatagram(platform::Socket s, const void* data, std::size_t len, const platform::Endpoint& to) noexcept {
  const int n = platform::socketSendTo(s, data, len, to);
  if (n >= 0) {
    if (DatagramTap tap = datagramTap.load(std::memory_order_acquire))
      tap(TapWay::kSent, to, platform::socketLocalPort(s), static_cast<const uint8_t*>(data), len);
    // The flight recorder's copy costs no system call: a send's local port is left 0.
    if (DatagramTap tap = channelTap.load(std::memory_order_acquire))
      tap(TapWay::kSent, to, 0, static_cast<const uint8_t*>(data), len);
  }
  return n;
}

int receiveDatagram(platform::Socket s, void* buf, std::size_t cap, platform::Endpoint* from, char fromAddr[16],
                    uint16_t localPort) noexcept {
  platform::Endpoint sender;
  const int n = platform::socketRecvFrom(s, buf, cap, &sender, fromAddr);
  if (from) *from = sender;
  if (n >= 0) {
    if (DatagramTap tap = datagramTap.load(std::memory_order_acquire))
      tap(TapWay::kReceived, sender, localPort, static_cast<const uint8_t*>(buf), static_cast<std::size_t>(n));
    if (DatagramTap tap = channelTap.load(std::memory_order_acquire))
      tap(TapWay::kReceived, sender, localPort, static_cast<const uint8_t*>(buf), static_cast<std::size_t>(n));
  }
  return n;
}

}  // namespace zrn

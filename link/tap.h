// A tap on every datagram the library sends or receives, for tools that record the
// traffic. Unset by default, it costs one relaxed load per datagram. The tap runs on the
// thread that sends or receives: it must not block for long, allocate or call back into
// the library.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zrn {

enum class TapWay : uint8_t { kSent, kReceived };
// remote: where the datagram went or came from; localPort: the port of the socket that
// received or sent it (a send's, chosen by the system, is looked up only while a tap is set).
using DatagramTap = void (*)(TapWay way, const platform::Endpoint& remote, uint16_t localPort, const uint8_t* data,
                             std::size_t len);

extern std::atomic<DatagramTap> datagramTap;
inline void setDatagramTap(DatagramTap tap) noexcept { datagramTap.store(tap, std::memory_order_release); }
// A second tap of the same kind, the diagnostics channel's flight recorder (run/
// diagnostics.cpp), set only while a subscriber asks for the datagrams; beside the first,
// so that a tool recording in the library's own process and the channel never take each
// other's place. Unset, one more load per datagram.
extern std::atomic<DatagramTap> channelTap;
inline void setChannelTap(DatagramTap tap) noexcept { channelTap.store(tap, std::memory_order_release); }

// Send and receive with the tap: the library's only doors to its UDP sockets.
int sendDatagram(platform::Socket s, const void* data, std::size_t len, const platform::Endpoint& to) noexcept;
int receiveDatagram(platform::Socket s, void* buf, std::size_t cap, platform::Endpoint* from, char fromAddr[16],
                    uint16_t localPort) noexcept;

}  // namespace zrn

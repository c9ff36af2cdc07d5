#pragma once
#include <cstdint>

namespace zrn {

bool discoverModules() noexcept;              // checkModulos; true when every searched module answered
bool receiveUDPforHelo(int module) noexcept;  // true when the module's answer arrived
// A datagram of len bytes from fromAddr answers the search of module: byte 1 is the module
// index and the sender is the module's address.
bool isDiscoveryAnswer(const uint8_t* data, int len, const char* fromAddr, int module) noexcept;

}  // namespace zrn

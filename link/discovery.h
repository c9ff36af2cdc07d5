#pragma once

namespace zrn {

bool checkModulos() noexcept;           // true when every searched module answered
bool receiveUDPforHelo(int module) noexcept;  // true when the module's answer arrived

}  // namespace zrn

#pragma once

namespace zrn {

bool checkModulos() noexcept;  // true when every searched module answered

}  // namespace zrn

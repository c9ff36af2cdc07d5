#pragma once

namespace zrn {

bool initCommSystem() noexcept;  // opens every socket and endpoint of the declared modules
bool closeCon() noexcept;        // true when every socket closed

}  // namespace zrn

#include "link/sockets.h"
// PLACEHOLDER: replaced by the socket set.
namespace zrn { bool initCommSystem() noexcept { return false; } bool closeCon() noexcept { return true; } }

#include "link/discovery.h"
// PLACEHOLDER: replaced by module discovery.
namespace zrn { bool checkModulos() noexcept { return false; } }

#include "config/loader.h"
// PLACEHOLDER: replaced by the configuration loader.
namespace zrn { bool loadConfiguration() { return false; } }

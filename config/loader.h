#pragma once

namespace zrn {

// Reads the main file and the two overlays named in process; fills the module table, the
// name tables, cabin.signals and every setting of the renewed cabin. False on a
// configuration error (logged).
bool loadConfiguration();

}  // namespace zrn

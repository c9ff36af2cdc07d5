#pragma once

namespace zrn {

// Reads the main file and the two overlays named in lib; fills the module table, the
// name tables, signalMap and every setting. False on a configuration error (logged).
bool loadConfiguration();

}  // namespace zrn

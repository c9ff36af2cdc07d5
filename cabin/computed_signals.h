// The names whose reading a cabin's options compute from other signals (the gear and
// indicator hacks, wipers, the retarder's stages, combined pedals...), and getValue, which
// answers them before the records.
#pragma once

namespace zrn {

// A signal's value as a host reads it: a special name's rule when an option gives one,
// else the record's value; -1 for an unknown name.
float getValue(const char* name) noexcept;

}  // namespace zrn

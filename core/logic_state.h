// Run-time fields of the per-cycle cabin logic; part of the cabin state (core/state.h).
#pragma once

namespace zrn {

struct LogicState {};

}  // namespace zrn

/*
 * Defines the process-wide and the per-cabin state that the cabin steps share.
 */
#include "cabin/cabin_state.h"

namespace zrn {

LogicCabin logicCabin;
LogicProcess logicProcess;

}  // namespace zrn

#include "run/run_state.h"

namespace zrn {

RunProcess runProcess;

}  // namespace zrn

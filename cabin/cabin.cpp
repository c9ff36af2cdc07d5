#include "cabin/cabin.h"

// The body tracking and the motorbike rig are not part of this build: their cycle steps
// are empty.
namespace zrn {

void receiveBodyTracking() noexcept {}
void stepRmReset() noexcept {}

}  // namespace zrn

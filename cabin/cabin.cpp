#include "cabin/cabin.h"

// The per-cycle cabin logic and the body tracking are not part of this build: their cycle
// steps are empty, except the clutch rumble and the mapped USB and keyboard signals.
#include "core/records.h"

namespace zrn {

void receiveBodyTracking() noexcept {}
void cabinLogicA() noexcept {
  if (lib.pedalsFound) driveClutchRumble();
}
void cabinLogicB() noexcept { evaluateMappedSignals(); }

}  // namespace zrn

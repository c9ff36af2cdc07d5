#include "cabin/cabin.h"

// The per-cycle cabin logic is not part of this build: its cycle steps are empty, except
// the clutch rumble and the mapped USB and keyboard signals.
#include "core/records.h"

namespace zrn {

void cabinLogicA() noexcept {
  if (lib.pedalsFound) driveClutchRumble();
}
void cabinLogicB() noexcept { evaluateMappedSignals(); }

}  // namespace zrn

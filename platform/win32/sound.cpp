#include <windows.h>
// After windows.h: the lean headers leave the multimedia declarations out.
#include <mmsystem.h>

#include "platform/platform.h"

namespace zrn::platform {

void soundPlay(const char* path, SoundFailureFn onFailure) noexcept {
  if (!path) return;
  // The player plays on a thread of its own; no default sound stands in for a missing file.
  if (PlaySoundA(path, nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT)) return;
  if (onFailure) onFailure(fileExists(path) ? SoundFailure::device : SoundFailure::file, path);
}

void soundStop() noexcept { PlaySoundA(nullptr, nullptr, 0); }

}  // namespace zrn::platform
